/*
 * Opens a text file, decodes it through a text stream and shows it in a read-only, unwrapped
 * editor; the title and the stored path change only once the file has opened.
 */
#include "viewers/textwindow.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTextStream>

#include "common/inputfile.h"
#include "common/waitcursor.h"

TextWindow::TextWindow(QWidget *parent) : QTextEdit(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(":/images/filetext.png"));
    setReadOnly(true);
    setCurrentFont(QFont("Courier", 10, QFont::Bold));
    setLineWrapMode(QTextEdit::NoWrap);
}

bool TextWindow::loadFile(const QString &fileName)
{
    QFile file;
    QString problem;
    if (!inputfile::open(file, fileName, inputfile::kTextWindowBytes, &problem, QIODevice::Text)) {
        QMessageBox::warning(this, tr("KELMARA GUI"), inputfile::cannotLoad(tr("text file"), fileName, problem));
        return false;
    }

    {
        WaitCursor wait;
        QTextStream in(&file);
        // Set as plain text so that markup characters in a result file appear literally instead of
        // being interpreted.
        setPlainText(in.readAll());
    }

    setWindowTitle(fileName);
    curFile = QFileInfo(fileName).canonicalFilePath();
    return true;
}

QString TextWindow::currentFile() const
{
    return curFile;
}
