/*
 * Writes a short report of what the started shell found and then closes the window, if an
 * environment variable asks for it.
 */
#include "frame/startupreport.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include "frame/kelmaragui.h"
#include "frame/referencemanual.h"
#include "runs/runmanager.h"

void reportStartupIfAsked(KELMARAGUI &window)
{
    const QString reportFile = qEnvironmentVariable("KELMARA_GUI_REPORT");
    if (reportFile.isEmpty())
        return;
    // The zero timer waits for the event loop. With the window as context, the call is dropped if
    // the window is destroyed first.
    QTimer::singleShot(0, &window, [&window, reportFile] {
        const RunManager runs; // finds the engine as the window's own runs do
        QSaveFile file(reportFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            QTextStream out(&file);
            out << "version = " << QCoreApplication::applicationVersion() << '\n'
                << "project = " << window.openProjectFileName() << '\n'
                << "manual = " << findReferenceManual() << '\n'
                << "engine = " << runs.engineProgram() << '\n';
            out.flush();
        }
        // Also fails when the file couldn't be opened, so one check covers both cases.
        if (!file.commit())
            std::fprintf(stderr, "kelmara-gui: cannot write %s\n", qPrintable(reportFile));
        window.close();
    });
}
