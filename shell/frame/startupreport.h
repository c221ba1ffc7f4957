#pragma once

class KELMARAGUI;

// For checks of an installed shell, where no test can look inside the
// process: with the environment variable KELMARA_GUI_REPORT naming a file,
// the shell, once its event loop runs (the window shown, the project named
// on the command line opened), writes what it found into that file and
// closes its window. One "key = value" line each: version, project (the open
// project's file; empty when none is open), manual (the reference manual
// found; empty when it is missing) and engine (the engine a run starts).
// Without the variable nothing happens.
void reportStartupIfAsked(KELMARAGUI &window);
