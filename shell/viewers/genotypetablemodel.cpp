#include "viewers/genotypetablemodel.h"

#include <QFile>

#include <string>

#include "data/genotype_formats.h"

GenotypeTableModel::GenotypeTableModel(QObject *parent) : QAbstractTableModel(parent) {}

bool GenotypeTableModel::load(const QString &fileName, QString *error)
{
    beginResetModel();
    individuals = ploidy = loci = 0;
    copies.clear();
    sampleNames.clear();

    const std::string path = QFile::encodeName(fileName).toStdString();
    Vctr3DInt X;
    GenotypeFileInfo info;
    std::string problem;
    const bool read = ReadGenotypeFile(path, GenotypeFormatOfName(path), GenotypeSizes(), X, info, problem);
    if (read) {
        // The engine's array takes four bytes per copy and a vector per row;
        // each row goes as soon as it is packed, so that both are never
        // whole at once. Allele numbers stay below the readers' limit of
        // 1,024 alleles per locus.
        individuals = info.N;
        ploidy = info.A;
        loci = info.L;
        copies.resize(std::size_t(individuals) * std::size_t(loci) * std::size_t(ploidy));
        for (int i = 0; i < individuals; ++i) {
            for (int a = 0; a < ploidy; ++a)
                for (int l = 0; l < loci; ++l) {
                    const int32_t value = X[std::size_t(i)][std::size_t(a)][std::size_t(l)];
                    copies[(std::size_t(i) * std::size_t(loci) + std::size_t(l)) * std::size_t(ploidy) +
                           std::size_t(a)] = value < 0 ? int16_t(-1) : int16_t(value);
                }
            Vctr2DInt().swap(X[std::size_t(i)]);
        }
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
    const std::size_t first =
        (std::size_t(index.row()) * std::size_t(loci) + std::size_t(index.column())) * std::size_t(ploidy);
    QString text;
    for (int a = 0; a < ploidy; ++a) {
        if (a > 0)
            text += QLatin1Char('/');
        const int16_t value = copies[first + std::size_t(a)];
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
