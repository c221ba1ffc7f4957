#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

#include "studies/projectstudy.h"

// One row per recorded run of a project: what its run record says (or,
// without one, what the project and the result files say), and whether it is
// the best run of its K. Every cell shows the text as the engine or the
// project wrote it; SortRole gives numbers as numbers, so that sorting a
// column orders values, not characters.
class RunsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        RunColumn,
        ClustersColumn,
        IterationsColumn,
        SeedColumn,
        PseudoCountColumn,
        AverageLogLikelihoodColumn,
        BicColumn,
        TimeColumn,
        DateColumn,
        BestColumn,
        NoteColumn,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;

    explicit RunsTableModel(QObject *parent = nullptr);

    void setStudy(const ProjectStudy &study);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    QString text(int row, Column column) const { return rows.at(row).cells[column]; }
    bool isBest(int row) const { return rows.at(row).best; }
    int clusters(int row) const { return rows.at(row).clusters; }
    // The run's assignment chart, relative to the project folder.
    QString assignmentChart(int row) const { return rows.at(row).assignmentChart; }

    // The column names of the table file, and one row's fields.
    static std::vector<std::string> tsvHeader();
    std::vector<std::string> tsvFields(int row) const;

private:
    struct Row
    {
        QString cells[ColumnCount];
        QVariant sortKeys[ColumnCount];
        bool best = false;
        int clusters = 0;
        QString assignmentChart;
    };
    static Row makeRow(const ProjectRun &recorded, const study::RunInfo &info,
                       const std::vector<study::KSummary> &table);

    QList<Row> rows;
};
