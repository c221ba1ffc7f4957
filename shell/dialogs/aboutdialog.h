#pragma once

#include <QDialog>

// The About box: names the shell and the engine, the paper, contact and
// download addresses.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
};
