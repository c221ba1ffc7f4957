/*
 * Gives the dialogs their common parts: number fields checked by a validator, and an evenly spaced
 * button row.
 */
#include "dialogs/dialogparts.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

void acceptIntegers(QLineEdit *edit, int bottom, int top)
{
    // Made a child of edit, since setValidator() takes no ownership.
    auto *validator = new QIntValidator(bottom, top, edit);
    QLocale plain(QLocale::C);
    plain.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    validator->setLocale(plain);
    edit->setValidator(validator);
}

bool isAcceptable(const QLineEdit *edit)
{
    QString text = edit->text();
    int pos = 0;
    // False without a validator, and for empty text, which is only Intermediate. validate() needs
    // modifiable arguments, hence the copies.
    return edit->validator() && edit->validator()->validate(text, pos) == QValidator::Acceptable;
}

QHBoxLayout *newButtonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons) {
        row->addWidget(button);
        row->addStretch();
    }
    return row;
}
