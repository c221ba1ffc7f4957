/*
 * Builds the About box from three texts, taken from build macros or passed in by the caller. The
 * default constructor fetches the build's texts and delegates to the other one, which lays out
 * introduction, citation, links, warranty and button from top to bottom. The citation and both
 * link rows depend on their texts being there.
 */
#include "dialogs/aboutdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialogparts.h"

#ifndef KELMARA_CITATION
// Fallback for a build that does not define the macro; fromBuild() needs a string literal in
// either case.
#define KELMARA_CITATION ""
#endif
#ifndef KELMARA_CONTACT_EMAIL
#define KELMARA_CONTACT_EMAIL ""
#endif
#ifndef KELMARA_DOWNLOAD_URL
#define KELMARA_DOWNLOAD_URL ""
#endif

namespace {

QLabel *newWrappedLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// The single arg() call fills both places, the link target and the visible text. Escaping keeps
// the markup whole: an address with x=1&y=2 is written with &amp; and shown with a plain
// ampersand.
QLabel *newLinkLabel(const QString &href, const QString &name, QWidget *parent)
{
    const QString escaped = href.toHtmlEscaped();
    auto *label = new QLabel(QString("<a href=\"%1\">%1</a>").arg(escaped), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    // Lets the label open the address in the desktop's own program, so no slot for linkActivated
    // is needed.
    label->setOpenExternalLinks(true);
    return label;
}

} // namespace

AboutTexts AboutTexts::fromBuild()
{
    return {QString::fromUtf8(KELMARA_CITATION), QString::fromUtf8(KELMARA_CONTACT_EMAIL),
            QString::fromUtf8(KELMARA_DOWNLOAD_URL)};
}

AboutDialog::AboutDialog(QWidget *parent) : AboutDialog(AboutTexts::fromBuild(), parent)
{
}

AboutDialog::AboutDialog(const AboutTexts &texts, QWidget *parent) : QDialog(parent)
{
    auto *mainLayout = new QVBoxLayout(this);

    QLabel *introLabel = newWrappedLabel(
        QString("<b>%1</b> is a user friendly shell for <b>%2</b>, which is an EM algorithm for inference of "
                "population structure.")
            .arg(tr("KELMARA GUI"), tr("KELMARA")),
        "introLabel", this);
    introLabel->setTextFormat(Qt::RichText);
    mainLayout->addWidget(introLabel);

    if (!texts.citation.isEmpty()) {
        QLabel *citationLabel =
            newWrappedLabel(tr("For details, refer to the paper: ") + texts.citation, "citationLabel", this);
        // The citation goes in unescaped because it carries its own italic and bold tags.
        citationLabel->setTextFormat(Qt::RichText);
        mainLayout->addWidget(citationLabel);
    }

    auto *linkGrid = new QGridLayout;
    // Counts only rows really added: without a contact, the download link takes row 0.
    int row = 0;
    if (!texts.contactEmail.isEmpty()) {
        linkGrid->addWidget(new QLabel(tr("Contact Author: "), this), row, 0);
        linkGrid->addWidget(newLinkLabel("mailto:" + texts.contactEmail, "contactLink", this), row, 1);
        ++row;
    }
    if (!texts.downloadUrl.isEmpty()) {
        linkGrid->addWidget(new QLabel(tr("Download Latest Version: "), this), row, 0);
        linkGrid->addWidget(newLinkLabel(texts.downloadUrl, "downloadLink", this), row, 1);
    }
    mainLayout->addLayout(linkGrid);

    mainLayout->addWidget(newWrappedLabel(
        tr("This program is provided \"as is\", without warranty of any kind, either expressed or implied."),
        "warrantyLabel", this));

    auto *okButton = new QPushButton(tr("OK"), this);
    mainLayout->addStretch();
    mainLayout->addSpacing(5);
    mainLayout->addLayout(newButtonRow({okButton}));
    connect(okButton, &QPushButton::clicked, this, &AboutDialog::accept);

    setWindowTitle(QString("About %1").arg(tr("KELMARA GUI")));
}
