#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <vector>

// A read-only table over a text file held as one block of UTF-8 bytes: one row
// per line, one cell per white-space separated field. A line is split only
// when one of its cells is asked for, so that files of a hundred megabytes
// open quickly and cost little more than their own size.
class DataTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DataTableModel(QObject *parent = nullptr);

    // Takes the file's text, UTF-8 with lines ending in '\n'. A last line
    // without a line end still counts.
    void setContent(QByteArray text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct SplitRow
    {
        int row;
        std::vector<qsizetype> fieldStarts;
    };

    const std::vector<qsizetype> &fieldStartsOf(int row) const;

    QByteArray content;
    // Start of every line, plus one entry past the end of the last line.
    std::vector<qsizetype> lineStarts;
    int columns = 0;
    // The rows split most recently, the newest last; enough for a screenful.
    mutable std::vector<SplitRow> splitRows;
};
