// Drives the main window as a user would: creates a project from the example
// data through the New Project dialog, asks for a batch of three runs through
// the New Run(s) dialog, waits for the batch to finish, opens the last run's
// chart and text results from the project tree and saves a picture of the
// window. The engine is found the way the shell always finds it (beside the
// program, then on the search path).
//
//   batch_screenshot <example data file> <work folder> <picture.png>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "dialogs/newprojectdialog.h"
#include "dialogs/newrundialog.h"
#include "frame/kelmaragui.h"
#include "screenshot_support.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "Usage: batch_screenshot <example data> <work folder> <picture.png>\n");
        return 1;
    }
    const QString data = QString::fromLocal8Bit(argv[1]);
    const QString work = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString picture = QString::fromLocal8Bit(argv[3]);

    const QString folder = freshExampleFolder(work, data);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work + "/settings");

    KELMARAGUI window;
    window.resize(1280, 960);
    window.show();

    auto action = [&](const QString &text) { return findAction(window, text); };
    auto *tree = window.findChild<QTreeWidget *>();
    QTextEdit *info = nullptr;
    for (QDockWidget *dock : window.findChildren<QDockWidget *>()) {
        if (dock->windowTitle() == "Information") {
            info = qobject_cast<QTextEdit *>(dock->widget());
            window.resizeDocks({dock}, {250}, Qt::Vertical);
        }
    }

    // Answers the two dialogs as they come up.
    QTimer dialogs;
    QObject::connect(&dialogs, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<NewProjectDialog *>(modal)) {
            const QStringList fields = {"study", folder, folder + "/example.txt", "150", "2", "10", "-9", "1", "2"};
            QLineEdit *edits[] = {dialog->projectNameEdit, dialog->projectPathEdit, dialog->projectDataEdit,
                                  dialog->individualsEdit, dialog->ploidyEdit,      dialog->lociEdit,
                                  dialog->missingDataEdit, dialog->extraRowsEdit,   dialog->extraColumnsEdit};
            for (int i = 0; i < fields.size(); ++i)
                edits[i]->setText(fields.at(i));
            dialog->accept();
        } else if (auto *dialog = qobject_cast<NewRunDialog *>(modal)) {
            dialog->runsEdit->setText("3");
            dialog->clustersEdit->setText("3");
            dialog->iterationsEdit->setText("500");
            dialog->accept();
        } else if (modal) {
            std::fprintf(stderr, "Unexpected window: %s\n", qPrintable(modal->windowTitle()));
            app.exit(1);
        }
    });
    dialogs.start(50);

    QTimer::singleShot(300, [&] {
        action("&New Project...")->trigger();
        action("&Run...")->trigger();
    });

    // Once the batch is over: the last run's results from the tree.
    QTimer finished;
    QObject::connect(&finished, &QTimer::timeout, [&] {
        QTreeWidgetItem *runs = tree->topLevelItemCount() ? findItem(tree->topLevelItem(0), "Project Runs") : nullptr;
        if (!runs || runs->childCount() < 3 || !action("&Run...")->isEnabled())
            return;
        finished.stop();
        QTreeWidgetItem *run = runs->child(2);
        runs->setExpanded(true);
        run->setExpanded(true);
        emit tree->itemDoubleClicked(findItem(run, "Textual Results"), 0);
        emit tree->itemDoubleClicked(findItem(run, "Assignment Probabilities"), 0);
        tree->setCurrentItem(findItem(run, "Assignment Probabilities"));
        action("&Tile")->trigger();
        QTimer::singleShot(1000, [&] {
            std::printf("%s", qPrintable(info->toPlainText()));
            grabAndQuit(window, picture);
        });
    });
    finished.start(200);

    QTimer::singleShot(300000, [&] {
        std::fprintf(stderr, "The batch did not finish in time\n");
        app.exit(1);
    });
    return app.exec();
}
