/*
 * Shows blank-separated text as a table without storing a string per cell. setContent scans the
 * text once for line starts and the widest line; data() splits a row when it is asked for and
 * keeps the field offsets of recently split rows. Line and field positions are offsets into
 * content, so the three must change together.
 */
#include "viewers/datatablemodel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/fieldsplit.h"

namespace {
constexpr std::size_t SplitRowsKept = 128;
}

DataTableModel::DataTableModel(QObject *parent) : QAbstractTableModel(parent)
{
    // lineStarts holds one entry more than there are rows, so an empty model still needs this one
    // for rowCount to give 0.
    lineStarts.push_back(0);
}

void DataTableModel::setContent(QByteArray text)
{
    beginResetModel();
    content = std::move(text);
    lineStarts.assign(1, 0);
    // The kept offsets point into the old text.
    splitRows.clear();

    const char *data = content.constData();
    const qsizetype size = content.size();
    qsizetype widest = 0;
    qsizetype pos = 0;
    while (pos < size) {
        const void *nl = std::memchr(data + pos, '\n', static_cast<std::size_t>(size - pos));
        const qsizetype lineEnd = nl ? static_cast<const char *>(nl) - data : size;
        widest = std::max(widest, fieldsplit::countFields(data + pos, data + lineEnd));
        // A last line without a newline is given an imaginary one, so that a line's end is always
        // the next start less one. "a b\nc" gives 0, 4 and 6: two rows, ending at 3 and 5.
        pos = lineEnd + 1;
        lineStarts.push_back(pos);
    }
    columns = static_cast<int>(std::min<qsizetype>(widest, INT_MAX));
    endResetModel();
}

int DataTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(std::min<std::size_t>(lineStarts.size() - 1, INT_MAX));
}

int DataTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

// The returned reference lasts until the next call that splits a row, which may move or drop
// entries.
const std::vector<qsizetype> &DataTableModel::fieldStartsOf(int row) const
{
    for (auto it = splitRows.rbegin(); it != splitRows.rend(); ++it)
        if (it->row == row)
            return it->fieldStarts;

    // The entry split longest ago goes first, however recently it was used.
    if (splitRows.size() >= SplitRowsKept)
        splitRows.erase(splitRows.begin());
    SplitRow split{row, {}};
    const char *data = content.constData();
    const qsizetype begin = lineStarts[row];
    const qsizetype end = lineStarts[row + 1] - 1;
    fieldsplit::forEachField(data + begin, data + end,
                             [&](const char *f, const char *) { split.fieldStarts.push_back(f - data); });
    splitRows.push_back(std::move(split));
    return splitRows.back().fieldStarts;
}

QVariant DataTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole))
        return QVariant();
    const std::vector<qsizetype> &starts = fieldStartsOf(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // Rows may have fewer fields than the widest line; the cells beyond them stay empty.
    if (column >= starts.size())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);

    const char *data = content.constData();
    const qsizetype lineEnd = lineStarts[index.row() + 1] - 1;
    const char *first = data + starts[column];
    // Only field starts are kept, so the end is found by scanning to the next blank or the end of
    // the line.
    const char *last = first;
    while (last != data + lineEnd && !fieldsplit::isBlank(*last))
        ++last;
    return QString::fromUtf8(first, last - first);
}

Qt::ItemFlags DataTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
