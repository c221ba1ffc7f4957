#pragma once

#include <QScrollArea>
#include <QString>

// Shows a chart image; zoom, fit to window and print.
class GraphWindow : public QScrollArea
{
    Q_OBJECT

public:
    explicit GraphWindow(QWidget *parent = nullptr);
    bool loadFile(const QString &fileName);
    QString currentFile() const;

private:
    QString curFile;
};
