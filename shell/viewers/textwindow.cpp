#include "viewers/textwindow.h"
// Placeholder until the text window is built.
#include <QFileInfo>
TextWindow::TextWindow(QWidget *parent) : QTextEdit(parent) { setAttribute(Qt::WA_DeleteOnClose); }
bool TextWindow::loadFile(const QString &fileName) { curFile = QFileInfo(fileName).canonicalFilePath(); setWindowTitle(fileName); return true; }
QString TextWindow::currentFile() const { return curFile; }
