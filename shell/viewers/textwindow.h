#pragma once

#include <QString>
#include <QTextEdit>

// Shows a text result file, read-only, in a fixed font, without wrapping.
class TextWindow : public QTextEdit
{
    Q_OBJECT

public:
    explicit TextWindow(QWidget *parent = nullptr);
    bool loadFile(const QString &fileName);
    QString currentFile() const;

private:
    QString curFile;
};
