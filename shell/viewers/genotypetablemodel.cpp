/*
 * Fills a table from the engine's genotype reader and forms cell text on demand. A load replaces
 * the sizes, the genotype array and the sample names together inside one model reset, and the row,
 * column, cell and header queries then read that shared state. The sizes stay 0 until a read
 * succeeds, so views see an empty table before that.
 */
#include "viewers/genotypetablemodel.h"

#include <QFile>

#include <string>

#include "io/genotype_formats.h"

GenotypeTableModel::GenotypeTableModel(QObject *parent) : QAbstractTableModel(parent) {}

bool GenotypeTableModel::load(const QString &fileName, QString *error)
{
    // The reset spans both the clearing and the refilling, so attached views drop their old
    // indexes and ask for sizes again only when the new state is complete. Zeroing the sizes first
    // leaves a failed read with no rows or columns.
    beginResetModel();
    individuals = ploidy = loci = 0;
    genotypes = GenotypeArray();
    sampleNames.clear();

    const std::string path = QFile::encodeName(fileName).toStdString();
    GenotypeFileInfo info;
    std::string problem;
    const bool read = ReadGenotypeFile(path, GenotypeFormatOfName(path), GenotypeSizes(), genotypes, info, problem);
    if (read) {
        individuals = info.N;
        ploidy = info.A;
        loci = info.L;
        for (const std::string &name : info.SampleNames)
            sampleNames << QString::fromStdString(name);
    } else if (error) {
        *error = QString::fromStdString(problem);
    }
    endResetModel();
    return read;
}

int GenotypeTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : individuals;
}

int GenotypeTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : loci;
}

QVariant GenotypeTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= individuals || index.column() >= loci)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    QString text;
    // Copies are joined in order: values 0 and 1 give "0/1", and a negative value marks a missing
    // copy, so -1 and 1 give "./1".
    for (int a = 0; a < ploidy; ++a) {
        if (a > 0)
            text += QLatin1Char('/');
        const int32_t value = genotypes.Value(index.row(), a, index.column());
        text += value < 0 ? QStringLiteral(".") : QString::number(value);
    }
    return text;
}

QVariant GenotypeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole && section >= 0 && section < sampleNames.size())
        return sampleNames.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags GenotypeTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
