#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "io/genotype_array.h"

// A read-only table of the genotypes in a VCF/BCF file or a PLINK binary
// file set, read through the engine's own readers: one row per sample (its
// name in the row header), one column per locus, each cell an individual's
// allele copies at the locus as "0/1" (0 the reference allele, "." a missing
// copy). The genotypes are kept as the engine's readers give them, a byte
// per copy; a cell's text is formed only when it is shown.
class GenotypeTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GenotypeTableModel(QObject *parent = nullptr);

    // Reads the file, chosen by its name as the engine chooses. False, with
    // the reader's one-line message in error, when it cannot be read; the
    // table is then empty.
    bool load(const QString &fileName, QString *error = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    int individuals = 0;
    int ploidy = 0;
    int loci = 0;
    GenotypeArray genotypes;
    QStringList sampleNames;
};
