#include <QApplication>
#include <QLabel>
// Placeholder until the main window is built.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel label("KELMARA GUI");
    label.show();
    return app.exec();
}
