// Creating, opening, saving and closing projects, and the project file.

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTreeWidget>

#include <memory>

#include "dialogs/newprojectdialog.h"
#include "frame/kelmaragui.h"

// Moves the project between memory and an INI file, and steers opening and closing through two
// flags, projectOpen and projectModified. Opening goes through loadProject, which reads the file,
// builds the tree and opens the data file before it sets projectOpen. The new, open and recent
// commands first call closeProject and then test projectOpen: if it is still set, the user refused
// to drop unsaved changes and the command stops. The signature returned here is written to each
// project file and must match on reading.
QString KELMARAGUI::projectSignature() const
{
    return tr("%1 Project").arg(tr("KELMARA GUI"));
}

// Runs when a project is loaded and when one is closed, so settings used in one project don't
// carry over to the next. The cluster count is left blank because the run dialog is filled from
// these values.
void KELMARAGUI::resetRunDefaults()
{
    lastRunSettings.numberOfRuns = QStringLiteral("1");
    lastRunSettings.clusters.clear();
    lastRunSettings.iterations = QStringLiteral("200");
}

// Returns true only once the data has reached the disk. It doesn't touch projectModified, so the
// caller decides what a failure means. Group and key names must stay the same as those in
// readProjectFile.
bool KELMARAGUI::saveProjectFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    {
        // The inner block ends the life of the settings object before the warning below opens and
        // waits for the user.
        QSettings settings(fileName, QSettings::IniFormat);
        // Start from an empty file so that no run of an older, longer list
        // lingers in it.
        settings.clear();
        settings.setValue(tr("projectSignature"), projectSignature());

        settings.beginGroup(tr("projectInfo"));
        settings.setValue(tr("data"), project.dataFile);
        settings.endGroup();

        settings.beginGroup(tr("dataInfo"));
        settings.setValue(tr("N"), project.individuals);
        settings.setValue(tr("A"), project.ploidy);
        settings.setValue(tr("L"), project.loci);
        settings.setValue(tr("M"), project.missingDataValue);
        settings.endGroup();

        settings.beginGroup(tr("dataFormat"));
        settings.setValue(tr("R"), project.extraRows);
        settings.setValue(tr("C"), project.extraColumns);
        settings.endGroup();

        settings.beginGroup(tr("runInfo"));
        settings.setValue(tr("i"), project.runCounter);
        settings.endGroup();

        // The size is written up front, so a project without runs still records a length of 0.
        // QSettings numbers the entries from 1 in the file: index 0 becomes runs/1/name.
        settings.beginWriteArray(tr("runs"), int(project.runs.size()));
        for (int n = 0; n < project.runs.size(); ++n) {
            const ProjectRun &run = project.runs.at(n);
            settings.setArrayIndex(n);
            settings.setValue(tr("name"), run.name);
            settings.setValue(tr("K"), run.clusters);
            settings.setValue(tr("I"), run.iterations);
            settings.setValue(tr("LH"), run.logLikelihoodHistory);
            settings.setValue(tr("L"), run.averageLogLikelihood);
            settings.setValue(tr("AL"), run.averageLogLikelihoodFile);
            settings.setValue(tr("AP"), run.assignmentProbabilities);
            settings.setValue(tr("TR"), run.textualResults);
        }
        settings.endArray();

        // QSettings otherwise delays its writing, and the status would not yet show a file that
        // can't be written.
        settings.sync();
        if (settings.status() == QSettings::NoError)
            return true;
    }
    QMessageBox::warning(this, tr("KELMARA GUI"),
                         tr("Cannot write project file %1!\nThe project keeps its unsaved changes; "
                            "use Save Project to try again.")
                             .arg(QDir::toNativeSeparators(fileName)));
    return false;
}

// Fills the shared project record in place, and name and path change even when the signature is
// then refused. After a false result the record is a mixture, so callers must treat the project as
// closed.
bool KELMARAGUI::readProjectFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;

    const QFileInfo info(fileName);
    project.name = info.fileName();
    project.path = info.absolutePath();

    QSettings settings(fileName, QSettings::IniFormat);
    // QSettings gives no error for a missing file, only empty values, so this test turns away
    // missing files as well as foreign ones.
    if (settings.value(tr("projectSignature")).toString() != projectSignature())
        return false;

    // A slash in the key reaches into a group just as beginGroup does, here for a group with a
    // single value.
    project.dataFile = settings.value(tr("projectInfo") + '/' + tr("data")).toString();
    settings.beginGroup(tr("dataInfo"));
    project.individuals = settings.value(tr("N")).toString();
    project.ploidy = settings.value(tr("A")).toString();
    project.loci = settings.value(tr("L")).toString();
    project.missingDataValue = settings.value(tr("M")).toString();
    settings.endGroup();
    settings.beginGroup(tr("dataFormat"));
    project.extraRows = settings.value(tr("R")).toString();
    project.extraColumns = settings.value(tr("C")).toString();
    settings.endGroup();
    project.runCounter = settings.value(tr("runInfo") + '/' + tr("i")).toInt();

    // The record is reused from project to project; without this, runs would be appended to those
    // already in it.
    project.runs.clear();
    const int count = settings.beginReadArray(tr("runs"));
    for (int n = 0; n < count; ++n) {
        settings.setArrayIndex(n);
        ProjectRun run;
        run.name = settings.value(tr("name")).toString();
        run.clusters = settings.value(tr("K")).toString();
        run.iterations = settings.value(tr("I")).toString();
        run.logLikelihoodHistory = settings.value(tr("LH")).toString();
        // Entries without this key show NA instead of an empty text.
        run.averageLogLikelihood = settings.value(tr("L"), tr("NA")).toString();
        run.averageLogLikelihoodFile = settings.value(tr("AL"), tr("NA")).toString();
        run.assignmentProbabilities = settings.value(tr("AP")).toString();
        run.textualResults = settings.value(tr("TR")).toString();
        project.runs.append(run);
    }
    settings.endArray();
    return true;
}

// The order matters: the tree and the data file path are both made from the record that
// readProjectFile fills. On failure projectOpen isn't set, though the tree may already have
// entries, so the callers have to clean up.
bool KELMARAGUI::loadProject(const QString &fileName)
{
    if (fileName.isEmpty() || !readProjectFile(fileName) || !buildProjectTree())
        return false;
    if (!openDataFile(project.path + '/' + project.dataFile))
        return false;
    projectOpen = true;
    currentProjectFile = fileName;
    setCurrentProject(fileName);
    resetRunDefaults();
    return true;
}

// Reports nothing to its caller; whoever needs the outcome looks at projectModified afterwards, as
// keepOrDiscardUnsavedProject does.
void KELMARAGUI::saveProject()
{
    if (!projectModified)
        return;
    // A failed write has warned the user; the flag stays so that Save
    // Project remains available and the records are not dropped.
    if (saveProjectFile(currentProjectFile))
        projectModified = false;
    updateMenus();
}

// Called before the open project's records are dropped. Normally nothing is
// pending; after a failed write, try again and let the user decide.
bool KELMARAGUI::keepOrDiscardUnsavedProject()
{
    if (!projectModified)
        return true;
    // The flag is still set after this call only if the write failed, so the question below
    // appears only then, with No as the default.
    saveProject();
    if (!projectModified)
        return true;
    const auto answer = QMessageBox::question(
        this, tr("KELMARA GUI"),
        tr("The project file %1 could not be written.\nDo you want to discard the unsaved changes of the project?")
            .arg(QDir::toNativeSeparators(currentProjectFile)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // Clearing the flag records the decision to discard, so a later closeProject doesn't save or
    // ask again.
    projectModified = false;
    updateMenus();
    return true;
}

// Writes the new project to disk first and then loads it back through loadProject, so a new
// project takes the same path as an opened one.
void KELMARAGUI::newProject()
{
    auto dialog = std::make_unique<NewProjectDialog>(nullptr);
    if (dialog->exec() != QDialog::Accepted)
        return;

    // Must come before the fields are filled, since the old project lives in the same record and
    // may still have to be saved from it.
    closeProject();
    if (projectOpen)
        return; // the user kept a project whose changes could not be written

    project.name = dialog->projectNameEdit->text();
    project.path = dialog->projectPathEdit->text();
    // Only the file name is kept, because loadProject looks for the data file in the project
    // folder.
    project.dataFile = QFileInfo(dialog->projectDataEdit->text()).fileName();
    project.individuals = dialog->individualsEdit->text();
    project.ploidy = dialog->ploidyEdit->text();
    project.loci = dialog->lociEdit->text();
    project.missingDataValue = dialog->missingDataEdit->text();
    project.extraRows = dialog->extraRowsEdit->text();
    project.extraColumns = dialog->extraColumnsEdit->text();
    project.runCounter = 0;
    project.runs.clear();
    projectModified = true;

    // Folder /data and name study give /data/study.kpj. Reading the file back then changes
    // project.name from study to study.kpj.
    currentProjectFile = project.path + '/' + project.name + QStringLiteral(".kpj");
    if (!saveProjectFile(currentProjectFile)) {
        // Nothing was recorded yet and no project is open: the warning said
        // which file could not be made, and there is nothing to keep.
        projectModified = false;
        updateMenus();
        return;
    }
    projectModified = false;
    updateMenus();

    clearInfoWindow();

    if (!loadProject(currentProjectFile)) {
        // closeProject does nothing while projectOpen is false, so it is set briefly to have the
        // half-loaded tree, windows and runs cleared.
        projectOpen = true;
        closeProject();
    }
    updateMenus();
}

void KELMARAGUI::openProject()
{
    // Settles pending changes before the file dialog appears. Cancelling that dialog leaves the
    // current project open.
    if (!keepOrDiscardUnsavedProject())
        return;

    const QString title = tr("KELMARA GUI");
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open %1 Project").arg(title), QDir::currentPath(),
                                                          tr("%1 Projects (*.kpj);;All Files (*.*)").arg(title));
    if (fileName.isEmpty())
        return;
    // Choosing the project that is already open changes nothing; the paths are compared as plain
    // text.
    if (projectOpen && fileName == currentProjectFile)
        return;

    closeProject();
    if (projectOpen)
        return;
    if (!loadProject(fileName)) {
        // As in newProject, the flag is raised so that closeProject clears what the failed load
        // left. The previous project is already closed and doesn't come back.
        projectOpen = true;
        closeProject();
        QMessageBox::warning(this, title, tr("Cannot open project!"));
    }
    updateMenus();
}

// Works only as a slot of a menu action, which carries the full path as its data. Called directly,
// sender() is null and nothing happens.
void KELMARAGUI::openRecentProject()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || isBusy())
        return;
    const QString fileName = action->data().toString();
    if (projectOpen && fileName == currentProjectFile)
        return;

    closeProject();
    if (projectOpen)
        return;
    if (!QFileInfo(fileName).isFile() || !loadProject(fileName)) {
        projectOpen = true;
        closeProject();
        QMessageBox::warning(
            this, tr("KELMARA GUI"),
            tr("Cannot open this recent project!\nIt will be removed from the recent project list."));
        removeRecentProject(fileName);
    }
    updateMenus();
}

// Has no return value: projectOpen still being true afterwards means that the user chose to keep
// the project.
void KELMARAGUI::closeProject()
{
    if (!projectOpen)
        return;
    if (!keepOrDiscardUnsavedProject())
        return;

    // Clearing the tree deletes its items, so the pointer to the runs entry has to be reset with
    // it or it would dangle.
    projectTree->clear();
    projectRunsItem = nullptr;
    workspace->closeAllSubWindows();
    clearInfoWindow();

    project.runs.clear();
    resetRunDefaults();

    projectOpen = false;
    updateMenus();
}
