#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "project/project.h"
#include "study/bar_plot_study.h"
#include "study/plot/bar_data.h"

class BarPlotView;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QScrollArea;

// The project's runs as a bar plot: the memberships of each chosen K,
// aligned within the K and across Ks so that a cluster keeps its colour,
// drawn by the study library's renderer. The user picks the Ks, the mode
// (the major mode's consensus by default), the column of the data file that
// groups the individuals and how they are sorted; zooms into the width; and
// exports the picture (PNG of a chosen size and resolution, SVG, PDF) and
// the aligned Q files. The alignment is made once per reading of the runs;
// every choice only redraws.
class BarPlotWindow : public QWidget
{
    Q_OBJECT

public:
    explicit BarPlotWindow(QWidget *parent = nullptr);

    // Reads and aligns the project's runs again, keeping the choices that
    // still apply.
    void setProject(const Project &project);
    const Project &project() const { return currentProject; }

    // The Ks with completed runs, ascending.
    QList<int> availableClusters() const;
    QList<int> selectedClusters() const;
    // Shows exactly these Ks (those that have runs); empty: every K.
    void selectClusters(const QList<int> &clusters);

    // 0: each K's major mode; m: its (m + 1)th mode, where it has one.
    void setMode(int mode);
    int mode() const;
    // The extra column of the data file that names the groups (from 1), or
    // 0 for none.
    void setGroupColumn(int column);
    int groupColumn() const;
    void setGroupOrder(barplot::GroupOrder order);
    void setSortWithinGroups(bool sort);
    // The K whose memberships order the individuals inside a group; 0: the
    // largest shown.
    void setSortClusters(int clusters);

    // Width of the plot as a multiple of the window's width (1: fits).
    void setZoom(double zoom);
    double zoom() const { return zoomFactor; }

    BarPlotView *plotView() const { return view; }
    QString noteText() const;

    // PNG, SVG or PDF after the file name's ending. The size is in pixels
    // at the resolution given (dots per inch; 96 draws as on a screen, more
    // draws the same picture finer). False after telling the user why not.
    bool exportPicture(const QString &fileName, const QSize &size, int dotsPerInch = 96);
    // The aligned matrices as Q files, as kelmara-study align writes them,
    // into a folder. False after telling the user why not.
    bool exportQFiles(const QString &folder);

    static constexpr double SimilarityThreshold = study::kDefaultModeThreshold;

private slots:
    void rebuild();
    void exportPictureAs();
    void exportQFilesAs();
    void zoomIn();
    void zoomOut();
    void zoomToFit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void readRuns();
    void fillChoices();
    // The names and groups with this group column, read once per column.
    bool readLabels(int groupColumn, QString *problem);
    void applyZoom();

    Project currentProject;
    study::BarPlotStudy plotStudy;
    QString readProblem;
    // The run whose folder and record tell where names and groups are read.
    std::string labelFolder;
    std::string labelDataFile;
    std::map<std::string, std::string> labelRecord;
    int cachedGroupColumn = -1;
    std::vector<std::string> cachedNames;
    std::vector<std::string> cachedGroups;
    QString cachedLabelProblem;

    bool filling = false;
    double zoomFactor = 1.0;

    QListWidget *clustersList = nullptr;
    QComboBox *modeBox = nullptr;
    QComboBox *groupBox = nullptr;
    QComboBox *groupOrderBox = nullptr;
    QCheckBox *sortBox = nullptr;
    QComboBox *sortClustersBox = nullptr;
    QLabel *noteLabel = nullptr;
    QScrollArea *scrollArea = nullptr;
    BarPlotView *view = nullptr;

    QAction *exportPictureAct = nullptr;
    QAction *exportQFilesAct = nullptr;
    QAction *zoomInAct = nullptr;
    QAction *zoomOutAct = nullptr;
    QAction *zoomFitAct = nullptr;
};
