#pragma once

#include <QDialog>
#include <QString>

// The texts of the About box that are settings of the build. A row whose
// text is empty is left out.
struct AboutTexts
{
    QString citation;     // rich text: journal in <i>, volume in <b>
    QString contactEmail; // without "mailto:"
    QString downloadUrl;

    static AboutTexts fromBuild();
};

// The About box: names the shell and the engine, the paper, contact and
// download addresses.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    explicit AboutDialog(const AboutTexts &texts, QWidget *parent = nullptr);
};
