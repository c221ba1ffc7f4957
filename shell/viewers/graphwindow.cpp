#include "viewers/graphwindow.h"
// Placeholder until the graph window is built.
#include <QFileInfo>
GraphWindow::GraphWindow(QWidget *parent) : QScrollArea(parent) { setAttribute(Qt::WA_DeleteOnClose); }
bool GraphWindow::loadFile(const QString &fileName) { curFile = QFileInfo(fileName).canonicalFilePath(); setWindowTitle(fileName); return true; }
QString GraphWindow::currentFile() const { return curFile; }
