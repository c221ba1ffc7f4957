#pragma once

#include <QString>
#include <QTableView>

class DataTableModel;

// Shows a genotype data file as a read-only table, one row per line and one
// cell per whitespace-separated field.
class DataWindow : public QTableView
{
    Q_OBJECT

public:
    explicit DataWindow(QWidget *parent = nullptr);
    bool loadFile(const QString &fileName);
    QString currentFile() const;

private:
    DataTableModel *table;
    QString curFile;
};
