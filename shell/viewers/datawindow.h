#pragma once

#include <QString>
#include <QTableView>

class DataTableModel;
class GenotypeTableModel;

// Shows a genotype data file as a read-only table, one row per line and one
// cell per whitespace-separated field. A file the engine reads as VCF/BCF or
// PLINK binary (by its name) is shown as its genotypes instead, one row per
// sample and one column per locus, when it can be read so.
class DataWindow : public QTableView
{
    Q_OBJECT

public:
    explicit DataWindow(QWidget *parent = nullptr);
    bool loadFile(const QString &fileName);
    QString currentFile() const;

private:
    DataTableModel *table;
    GenotypeTableModel *genotypes = nullptr;
    QString curFile;
};
