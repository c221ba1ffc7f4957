/*
 * Keeps the latest SIGINT or SIGTERM in a sig_atomic_t, which a handler may set at any moment and
 * StopSignal reads.
 */
#include "stop_signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void NoteSignal(int signal)
{
    stopSignal = signal;
}

} // namespace

void InstallStopHandlers()
{
    struct sigaction action = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal()
{
    return stopSignal;
}
