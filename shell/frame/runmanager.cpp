// The run manager's slots. They are filled in together with run folders,
// the engine's command line and the recording of completed runs; until then
// Run and Abort only follow their enabling rules.

#include "frame/kelmaragui.h"

void KELMARAGUI::run()
{
    // Run manager: ask for the batch and start it.
}

void KELMARAGUI::abort()
{
    // Run manager: confirm, kill the engine, remove the current run's files.
}

void KELMARAGUI::kelmaraStarted()
{
    // Run manager: report the start in the information window.
}

void KELMARAGUI::kelmaraReadStandardOutput()
{
    // Run manager: copy the engine's output into the information window.
}

void KELMARAGUI::kelmaraReadStandardError()
{
    // Standard error arrives merged with standard output.
}

void KELMARAGUI::kelmaraError(QProcess::ProcessError error)
{
    // Run manager: report the process error.
    Q_UNUSED(error);
}

void KELMARAGUI::kelmaraFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Run manager: record a completed run and start the next one.
    Q_UNUSED(exitCode);
    Q_UNUSED(exitStatus);
}
