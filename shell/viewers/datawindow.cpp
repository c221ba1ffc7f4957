#include "viewers/datawindow.h"
// Placeholder until the data window is built.
#include <QFileInfo>
DataWindow::DataWindow(QWidget *parent) : QTableView(parent) { setAttribute(Qt::WA_DeleteOnClose); }
bool DataWindow::loadFile(const QString &fileName) { curFile = QFileInfo(fileName).canonicalFilePath(); setWindowTitle(fileName); return true; }
QString DataWindow::currentFile() const { return curFile; }
