/*
 * Presents a ProjectStudy as a flat, read-only table. setStudy turns each recorded run and the
 * folder read for it into a Row, which holds the text of every cell, a separate sort key per
 * column, and the facts the window asks for, such as K and the best mark. data() then only looks
 * things up, so nothing is read or parsed while the view paints or sorts. The same cells feed the
 * exported table through tsvHeader and tsvFields.
 */
#include "studies/runstablemodel.h"

#include <QFont>

#include <cmath>

#include "study/text_numbers.h"

namespace {

// Text that is no whole number gets an invalid QVariant, which the sort proxy places after the
// valid keys in ascending order; a 0 would mix it with real values.
QVariant integerKey(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? QVariant(value) : QVariant();
}

// NaN gets no key either: it compares false with every number and would leave the sort without a
// consistent order.
QVariant numberKey(const QString &text)
{
    const std::optional<double> value = study::ParseDouble(text.toStdString());
    return value && !std::isnan(*value) ? QVariant(*value) : QVariant();
}

} // namespace

RunsTableModel::RunsTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

// Cells are filled first and the sort keys derived from them, so a cell must be final before its
// key is taken. The best mark has to be settled before both the Best cell and its key.
RunsTableModel::Row RunsTableModel::makeRow(const ProjectRun &recorded, const study::RunInfo &info,
                                            const std::vector<study::KSummary> &table)
{
    Row row;
    // What the run record says, where the engine wrote one.
    auto record = [&](const char *key) {
        const auto at = info.Record.find(key);
        return at == info.Record.end() ? QString() : fromUtf8(at->second);
    };
    // A key missing from the record and one with an empty value are treated alike: both give what
    // the project recorded.
    auto recordOr = [&](const char *key, const QString &fallback) {
        const QString value = record(key);
        return value.isEmpty() ? fallback : value;
    };

    // The K read from the folder wins over the recorded text. toInt gives 0 for text that is no
    // number, and 0 then means that K is unknown: it gets no sort key and no bar plot of its own.
    row.clusters = info.K > 0 ? info.K : recorded.clusters.toInt();
    row.assignmentChart = recorded.assignmentProbabilities;
    row.cells[RunColumn] = recorded.name;
    row.cells[ClustersColumn] = info.K > 0 ? QString::number(info.K) : recorded.clusters;
    row.cells[IterationsColumn] = recordOr("I", recorded.iterations);
    row.cells[SeedColumn] = record("seed");
    row.cells[PseudoCountColumn] = record("pseudo_count");
    row.cells[AverageLogLikelihoodColumn] = recordOr("average_log_likelihood", recorded.averageLogLikelihood);
    row.cells[BicColumn] = record("bic");
    if (row.cells[BicColumn].isEmpty() && info.Bic)
        row.cells[BicColumn] = numberText(*info.Bic);
    row.cells[TimeColumn] = record("elapsed_s");
    row.cells[DateColumn] = record("started_utc");

    const bool completed = info.Status == study::RunStatus::Completed;
    if (completed) {
        // Matched by K as well as by name, against the best run the summary names for that K. Runs
        // that did not complete never reach this loop and carry a note instead.
        for (const study::KSummary &k : table)
            if (k.K == info.K && k.BestRun == info.Name)
                row.best = true;
    } else {
        row.cells[NoteColumn] = fromUtf8(study::StatusName(info.Status));
        // The problem is added only when it says more than the status name, which would otherwise
        // appear twice.
        if (!info.Problem.empty() && info.Problem != study::StatusName(info.Status))
            row.cells[NoteColumn] += QStringLiteral(": ") + fromUtf8(info.Problem);
    }
    if (row.best)
        row.cells[BestColumn] = tr("yes");

    row.sortKeys[RunColumn] = row.cells[RunColumn];
    row.sortKeys[ClustersColumn] = row.clusters > 0 ? QVariant(row.clusters) : QVariant();
    for (Column column : {IterationsColumn, SeedColumn})
        row.sortKeys[column] = integerKey(row.cells[column]);
    for (Column column : {PseudoCountColumn, BicColumn, TimeColumn})
        row.sortKeys[column] = numberKey(row.cells[column]);
    // A completed run sorts by the figure held as a number; the cell's text is parsed only when
    // the run did not complete or that figure is NaN.
    row.sortKeys[AverageLogLikelihoodColumn] = completed && !std::isnan(info.AverageLogLikelihood)
                                                   ? QVariant(info.AverageLogLikelihood)
                                                   : numberKey(row.cells[AverageLogLikelihoodColumn]);
    // ISO 8601 times in UTC sort as text.
    row.sortKeys[DateColumn] = row.cells[DateColumn].isEmpty() ? QVariant() : QVariant(row.cells[DateColumn]);
    row.sortKeys[BestColumn] = row.best ? 1 : 0;
    row.sortKeys[NoteColumn] = row.cells[NoteColumn];
    return row;
}

void RunsTableModel::setStudy(const ProjectStudy &study)
{
    beginResetModel();
    rows.clear();
    // Pairs the two lists by index and stops at the end of the shorter one, so neither is read out
    // of range.
    for (qsizetype i = 0; i < study.recorded.size() && size_t(i) < study.runs.size(); ++i)
        rows.append(makeRow(study.recorded.at(i), study.runs.at(size_t(i)), study.table));
    endResetModel();
}

int RunsTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a question about a cell's children, and cells of a table have none.
    return parent.isValid() ? 0 : int(rows.size());
}

int RunsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RunsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= ColumnCount)
        return {};
    const Row &row = rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row.cells[index.column()];
    case SortRole:
        return row.sortKeys[index.column()];
    case Qt::FontRole:
        if (row.best) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == RunColumn || index.column() == DateColumn || index.column() == NoteColumn)
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        if (index.column() == BestColumn)
            return QVariant(Qt::AlignCenter);
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant RunsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case RunColumn: return tr("Run");
    case ClustersColumn: return tr("K");
    case IterationsColumn: return tr("Iterations");
    case SeedColumn: return tr("Seed");
    case PseudoCountColumn: return tr("Pseudo-count");
    case AverageLogLikelihoodColumn: return tr("Average Log-Likelihood");
    case BicColumn: return tr("BIC");
    case TimeColumn: return tr("Time (s)");
    case DateColumn: return tr("Date (UTC)");
    case BestColumn: return tr("Best of K");
    case NoteColumn: return tr("Note");
    default: return {};
    }
}

// The names of the engine's run record where the column shows one of its
// values, so that scripts read the table as they read the records.
std::vector<std::string> RunsTableModel::tsvHeader()
{
    // The order must follow the Column enum, because tsvFields writes the cells by column index
    // beneath these names.
    return {"run",        "K",           "iterations", "seed", "pseudo_count", "average_log_likelihood",
            "bic",        "elapsed_s",   "started_utc", "best", "note"};
}

std::vector<std::string> RunsTableModel::tsvFields(int row) const
{
    std::vector<std::string> fields;
    const Row &r = rows.at(row);
    // The Best cell holds translated text and is empty for the other runs, so the file gets a
    // fixed yes or no from the flag instead.
    for (int column = 0; column < ColumnCount; ++column)
        fields.push_back(column == BestColumn ? std::string(r.best ? "yes" : "no")
                                              : r.cells[column].toUtf8().toStdString());
    return fields;
}
