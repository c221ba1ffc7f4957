#pragma once
// The engine's one way to give up: a routine that cannot go on writes one
// line, problem + " - " + routine, to standard error and ends the process
// with exit code 1. There are no exceptions and no error codes between
// routines; a routine that returns has succeeded.

#include <string>

[[noreturn]] void FailRun(const std::string &message);

// Non-fatal notices ("V Already Initialized - ...", chart messages): one line
// on standard error, flushed, and the run goes on.
void WarnRun(const std::string &message);
