#pragma once

// The engine's one run, from the command line to the exit code.
int RunKelmara(int argc, char **argv);
