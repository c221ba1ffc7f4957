#pragma once
// SIGINT and SIGTERM end a sweep in order: the handlers only note the signal,
// and the executor, which polls it, stops the engines and cleans up.

// Installs the handlers (without restarting interrupted calls).
void InstallStopHandlers();

// The signal that asked to stop, 0 when none did.
int StopSignal();
