// Drives the main window through a small study as a user would: creates a
// project from the example data through the New Project dialog, runs a
// batch of replicates for every K from 1 to 5 through the New Run(s)
// dialog, then opens the Runs, Choose K and Bar Plot windows and saves a
// picture of each. The engine is found the way the shell always finds it
// (beside the program, then on the search path).
//
//   study_screenshot <example data file> <work folder> <picture folder>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "dialogs/newprojectdialog.h"
#include "dialogs/newrundialog.h"
#include "frame/kelmaragui.h"
#include "screenshot_support.h"
#include "studies/barplotwindow.h"
#include "studies/choosekwindow.h"
#include "studies/runswindow.h"

namespace {

constexpr int HighestK = 5;
constexpr int Replicates = 4;

template <class Window>
Window *studyWindow(QMdiArea *workspace)
{
    for (QMdiSubWindow *window : workspace->subWindowList())
        if (auto *found = qobject_cast<Window *>(window->widget()))
            return found;
    return nullptr;
}

bool savePicture(QWidget *widget, const QString &path)
{
    if (widget && widget->grab().save(path)) {
        std::printf("wrote %s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "Usage: study_screenshot <example data> <work folder> <picture folder>\n");
        return 1;
    }
    const QString data = QString::fromLocal8Bit(argv[1]);
    const QString work = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString pictures = QString::fromLocal8Bit(argv[3]);

    const QString folder = freshExampleFolder(work, data);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work + "/settings");

    KELMARAGUI window;
    window.resize(1280, 900);
    window.show();

    auto action = [&](const QString &text) { return findAction(window, text); };
    auto *workspace = window.findChild<QMdiArea *>();
    auto *tree = window.findChild<QTreeWidget *>();
    for (QDockWidget *dock : window.findChildren<QDockWidget *>())
        dock->hide(); // the study windows get the whole workspace

    // One batch per K, each of a few replicates.
    int nextK = 1;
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
            dialog->runsEdit->setText(QString::number(Replicates));
            dialog->clustersEdit->setText(QString::number(nextK++));
            dialog->iterationsEdit->setText("300");
            dialog->accept();
        } else if (modal) {
            std::fprintf(stderr, "Unexpected window: %s\n", qPrintable(modal->windowTitle()));
            app.exit(1);
        }
    });
    dialogs.start(50);

    QTimer::singleShot(300, [&] { action("&New Project...")->trigger(); });

    QTimer batches;
    QObject::connect(&batches, &QTimer::timeout, [&] {
        QAction *run = action("&Run...");
        if (!run->isEnabled())
            return; // no project yet, or a batch is running
        QTreeWidgetItem *runs = tree->topLevelItemCount() ? findItem(tree->topLevelItem(0), "Project Runs") : nullptr;
        const int done = runs ? runs->childCount() : 0;
        if (nextK <= HighestK && done == (nextK - 1) * Replicates) {
            run->trigger();
            return;
        }
        if (done < HighestK * Replicates)
            return;
        batches.stop();

        bool ok = true;
        action("Ru&ns")->trigger();
        if (RunsWindow *runsWindow = studyWindow<RunsWindow>(workspace)) {
            runsWindow->tableView()->sortByColumn(0, Qt::AscendingOrder);
            runsWindow->tableView()->selectRow(9);
            ok = savePicture(runsWindow->parentWidget(), pictures + "/runs.png") && ok;
        }
        action("Choose &K")->trigger();
        ChooseKWindow *chooseK = studyWindow<ChooseKWindow>(workspace);
        QTimer::singleShot(500, [&, chooseK, ok]() mutable {
            ok = savePicture(chooseK ? chooseK->parentWidget() : nullptr, pictures + "/choosek.png") && ok;
            if (chooseK)
                if (QAction *barPlot = chooseK->findChild<QAction *>("barPlotAct"))
                    barPlot->trigger();
            BarPlotWindow *plot = studyWindow<BarPlotWindow>(workspace);
            if (plot)
                plot->selectClusters({2, 3, 4, 5});
            QTimer::singleShot(500, [&, plot, ok]() mutable {
                ok = savePicture(plot ? plot->parentWidget() : nullptr, pictures + "/barplot.png") && ok;
                QApplication::exit(ok ? 0 : 1);
            });
        });
    });
    batches.start(200);

    QTimer::singleShot(600000, [&] {
        std::fprintf(stderr, "The study did not finish in time\n");
        app.exit(1);
    });
    return app.exec();
}
