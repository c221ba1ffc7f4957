/*
 * Makes integer validators that take plain ungrouped digits, and tests a field against its
 * validator.
 */
#include "dialogs/intfield.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>

QIntValidator *newIntValidator(QObject *parent)
{
    auto *validator = new QIntValidator(parent);
    QLocale plain(QLocale::C);
    plain.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    validator->setLocale(plain);
    return validator;
}

// Unfinished input such as a lone minus sign is Intermediate and thus refused.
bool isAcceptable(const QLineEdit *edit)
{
    QString text = edit->text();
    int pos = 0;
    return edit->validator() && edit->validator()->validate(text, pos) == QValidator::Acceptable;
}
