#include "viewers/textwindow.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTextStream>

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
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::warning(this, tr("KELMARA GUI"), tr("Cannot load text file %1!").arg(fileName));
        return false;
    }

    {
        WaitCursor wait;
        QTextStream in(&file);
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
