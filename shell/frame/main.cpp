#include <QApplication>
#include <QIcon>

#include "frame/kelmaragui.h"

int main(int argc, char *argv[])
{
#ifdef KELMARA_HAS_IMAGES
    Q_INIT_RESOURCE(kelmara_images);
#endif
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/images/kelmara.png")));

    KELMARAGUI mainWindow;
    mainWindow.showMaximized();
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
