#pragma once
// Fixtures for the main window tests: a script of answers for the modal
// windows a command opens, small projects on disk, and isolated settings.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>

#include "dialogs/newprojectdialog.h"
#include "project/project.h"

// Answers, in order, every modal window that opens while it lives: each
// step handles one window and must close it. Message box texts are kept. A
// modal window with no step left is rejected and counted as unexpected, so
// a test never blocks.
class ModalScript
{
public:
    using Step = std::function<void(QWidget *)>;

    ModalScript()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start(5);
    }

    ModalScript &then(Step step)
    {
        steps.append(std::move(step));
        return *this;
    }

    ModalScript &answer(QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        return then([button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY2(box, qPrintable(QStringLiteral("expected a message box, got ") + w->metaObject()->className()));
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->done(button);
        });
    }

    // An empty path cancels the dialog.
    ModalScript &chooseFile(const QString &path)
    {
        return then([path](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY2(dialog, qPrintable(QStringLiteral("expected a file dialog, got ") + w->metaObject()->className()));
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept(); // validates like the OK button
            if (dialog->isVisible())
                dialog->reject();
        });
    }

    ModalScript &fillNewProject(const QStringList &fields)
    {
        return then([fields](QWidget *w) {
            auto *dialog = qobject_cast<NewProjectDialog *>(w);
            QVERIFY2(dialog, qPrintable(QStringLiteral("expected the new project dialog, got ") +
                                        w->metaObject()->className()));
            QLineEdit *edits[] = {dialog->projectNameEdit, dialog->projectPathEdit, dialog->projectDataEdit,
                                  dialog->individualsEdit, dialog->ploidyEdit,      dialog->lociEdit,
                                  dialog->missingDataEdit, dialog->extraRowsEdit,   dialog->extraColumnsEdit};
            for (int i = 0; i < fields.size(); ++i)
                edits[i]->setText(fields.at(i));
            static_cast<QDialog *>(dialog)->accept(); // runs the dialog's checks
            if (dialog->isVisible())
                dialog->reject();
        });
    }

    bool finished() const { return next == steps.size(); }
    QStringList messages;
    QStringList titles;
    QStringList unexpected;
    QStringList captions;    // every modal window's title
    QStringList fileFilters; // every file dialog's name filters

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == last)
            return;
        last = w;
        captions << w->windowTitle();
        if (auto *fileDialog = qobject_cast<QFileDialog *>(w))
            fileFilters << fileDialog->nameFilters().join(QStringLiteral(";;"));
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            messages << box->text();
            titles << box->windowTitle();
        }
        const QString className = QString::fromLatin1(w->metaObject()->className());
        QPointer<QWidget> guard(w);
        if (next < steps.size())
            steps.at(next++)(w);
        else
            unexpected << className;
        // A step that failed must not leave the test blocked on its window.
        if (guard && guard->isVisible()) {
            unexpected << className + QStringLiteral(" (left open)");
            if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                dialog->reject();
            else
                guard->close();
        }
    }

    QTimer timer;
    QList<Step> steps;
    qsizetype next = 0;
    QPointer<QWidget> last;
};

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Three diploid individuals at four loci, no header.
inline QByteArray genotypeText()
{
    return "101 102 103 104\n"
           "101 105 103 -9\n"
           "102 102 104 104\n"
           "101 105 103 104\n"
           "102 102 103 104\n"
           "101 102 104 -9\n";
}

inline ProjectRun makeRun(const QString &projectBase, const QString &dataFile, int number, const QString &clusters,
                          const QString &iterations, const QString &averageLogLikelihood)
{
    const QString folder = QStringLiteral("%1_RUN_%2").arg(projectBase).arg(number, 6, 10, QLatin1Char('0'));
    ProjectRun run;
    run.name = folder;
    run.clusters = clusters;
    run.iterations = iterations;
    run.logLikelihoodHistory = folder + '/' + dataFile + "LH.png";
    run.averageLogLikelihood = averageLogLikelihood;
    run.averageLogLikelihoodFile = folder + '/' + dataFile + "AL.txt";
    run.assignmentProbabilities = folder + '/' + dataFile + "AP.png";
    run.textualResults = folder + '/' + dataFile + "TR.txt";
    return run;
}

// Writes the result files of a run under the project folder.
inline void writeRunResults(const QString &projectFolder, const ProjectRun &run)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const QString &chart : {run.logLikelihoodHistory, run.assignmentProbabilities}) {
        QDir().mkpath(QFileInfo(projectFolder + '/' + chart).absolutePath());
        QVERIFY(image.save(projectFolder + '/' + chart));
    }
    writeFile(projectFolder + '/' + run.textualResults, "Estimated Clustering Probabilities for Samples\n");
    writeFile(projectFolder + '/' + run.averageLogLikelihoodFile, run.averageLogLikelihood.toUtf8() + "\n");
}

struct ProjectFileOptions
{
    QString signature = QStringLiteral("KELMARA GUI Project");
    bool withAverageLogLikelihood = true; // the run keys "L" and "AL"
    int runCounter = -1;                  // -1: the number of runs
};

// Writes a project file by hand, as the settings layer lays it out, with the
// data file beside it and the results of every run.
inline QString writeProject(const QString &folder, const QString &name, const QString &dataFile,
                            const QList<ProjectRun> &runs = {}, const ProjectFileOptions &options = {})
{
    QByteArray text;
    text += "[General]\nprojectSignature=" + options.signature.toUtf8() + "\n\n";
    text += "[projectInfo]\ndata=" + dataFile.toUtf8() + "\n\n";
    text += "[dataInfo]\nN=3\nA=2\nL=4\nM=-9\n\n";
    text += "[dataFormat]\nR=0\nC=0\n\n";
    text += "[runInfo]\ni=" + QByteArray::number(options.runCounter < 0 ? runs.size() : options.runCounter) + "\n\n";
    text += "[runs]\n";
    for (int n = 0; n < runs.size(); ++n) {
        const ProjectRun &run = runs.at(n);
        const QByteArray prefix = QByteArray::number(n + 1) + "\\";
        text += prefix + "name=" + run.name.toUtf8() + "\n";
        text += prefix + "K=" + run.clusters.toUtf8() + "\n";
        text += prefix + "I=" + run.iterations.toUtf8() + "\n";
        text += prefix + "LH=" + run.logLikelihoodHistory.toUtf8() + "\n";
        if (options.withAverageLogLikelihood) {
            text += prefix + "L=" + run.averageLogLikelihood.toUtf8() + "\n";
            text += prefix + "AL=" + run.averageLogLikelihoodFile.toUtf8() + "\n";
        }
        text += prefix + "AP=" + run.assignmentProbabilities.toUtf8() + "\n";
        text += prefix + "TR=" + run.textualResults.toUtf8() + "\n";
        writeRunResults(folder, run);
    }
    text += "size=" + QByteArray::number(runs.size()) + "\n";

    const QString fileName = folder + '/' + name + ".kpj";
    writeFile(fileName, text);
    if (!QFile::exists(folder + '/' + dataFile))
        writeFile(folder + '/' + dataFile, genotypeText());
    return fileName;
}

// The entries of an INI file as "section/key" -> raw value, read without
// the settings layer so that the layout on disk is what is checked.
inline QMap<QString, QString> iniEntries(const QString &path)
{
    QMap<QString, QString> entries;
    QString section;
    const QList<QByteArray> lines = readFile(path).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = QString::fromUtf8(line.mid(1, line.size() - 2));
            continue;
        }
        const int equals = line.indexOf('=');
        entries.insert(section + '/' + QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return entries;
}

// The user settings live in the test's own folder, and the recent list
// starts empty.
inline void isolateUserSettings(const QString &folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings settings(QStringLiteral("Orvanti"), QStringLiteral("KELMARA GUI"));
    settings.remove(QStringLiteral("recentProjectList"));
}

inline QStringList storedRecentProjects()
{
    return QSettings(QStringLiteral("Orvanti"), QStringLiteral("KELMARA GUI"))
        .value(QStringLiteral("recentProjectList"))
        .toStringList();
}

// Sub-windows closed by the code under test are deleted later; let that
// happen before counting.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

template <class Window>
QList<Window *> viewers(QMdiArea *workspace)
{
    settle();
    QList<Window *> found;
    const QList<QMdiSubWindow *> windows = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows)
        if (auto *viewer = qobject_cast<Window *>(window->widget()))
            found << viewer;
    return found;
}
