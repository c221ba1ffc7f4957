/*
 * Reads the command line, shows the main window, opens the project named there, if one is, and
 * runs the event loop.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>

#include "frame/kelmaragui.h"
#include "frame/startupreport.h"

int main(int argc, char *argv[])
{
#ifdef KELMARA_HAS_IMAGES
    // Without this, images linked in from a static library may stay unregistered.
    Q_INIT_RESOURCE(kelmara_images);
#endif
    QApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral(KELMARA_VERSION));
    app.setWindowIcon(QIcon(QStringLiteral(":/images/kelmara.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KELMARA GUI: projects and runs of the kelmara engine"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("project"), QStringLiteral("KELMARA GUI project file (.kpj) to open"),
                                 QStringLiteral("[project]"));
    // Ends the process itself for help, version or an unknown option, so no window appears then.
    parser.process(app);
    if (parser.positionalArguments().size() > 1) {
        std::fputs("kelmara-gui: one project file at most\n", stderr);
        return 1;
    }

    KELMARAGUI mainWindow;
    mainWindow.showMaximized();
    // The result is ignored: after a failed open the window stays up for other work.
    if (!parser.positionalArguments().isEmpty())
        mainWindow.openProjectFile(parser.positionalArguments().constFirst());
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    reportStartupIfAsked(mainWindow);
    return app.exec();
}
