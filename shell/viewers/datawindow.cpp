#include "viewers/datawindow.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QStringDecoder>

#include "io/genotype_formats.h"
#include "viewers/datatablemodel.h"
#include "viewers/genotypetablemodel.h"
#include "common/waitcursor.h"

namespace {

// The text as a text stream would decode it, in UTF-8: a byte order mark is
// dropped, and a UTF-16 or UTF-32 file announced by its mark is converted.
QByteArray toUtf8Text(QByteArray bytes)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
    if (!encoding)
        return bytes;
    if (*encoding == QStringConverter::Utf8) {
        bytes.remove(0, 3);
        return bytes;
    }
    QStringDecoder decoder(*encoding);
    const QString text = decoder(bytes);
    return text.toUtf8();
}

} // namespace

DataWindow::DataWindow(QWidget *parent) : QTableView(parent), table(new DataTableModel(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(":/images/filedata.png"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setModel(table);
}

bool DataWindow::loadFile(const QString &fileName)
{
    // A name such as a genome browser's ".bed" need not be a genotype file:
    // what cannot be read as one is shown as text, as every other file.
    if (GenotypeFormatOfName(QFile::encodeName(fileName).toStdString()) != GenotypeFormat::Structure) {
        auto *model = new GenotypeTableModel(this);
        bool read = false;
        {
            WaitCursor wait;
            read = model->load(fileName);
        }
        if (read) {
            setModel(model);
            delete genotypes;
            genotypes = model;
            setWindowTitle(fileName);
            curFile = QFileInfo(fileName).canonicalFilePath();
            return true;
        }
        delete model;
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("Cannot load data file %1!").arg(fileName));
        return false;
    }

    {
        WaitCursor wait;
        table->setContent(toUtf8Text(file.readAll()));
    }
    // A window that showed genotypes before shows this file as text.
    if (genotypes) {
        setModel(table);
        delete genotypes;
        genotypes = nullptr;
    }

    setWindowTitle(fileName);
    curFile = QFileInfo(fileName).canonicalFilePath();
    return true;
}

QString DataWindow::currentFile() const
{
    return curFile;
}
