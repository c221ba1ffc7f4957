#pragma once

#include <initializer_list>

class QHBoxLayout;
class QIntValidator;
class QLineEdit;
class QObject;
class QPushButton;

// Validators for the dialogs' number fields. They take plain decimal
// integers only: a locale-aware validator would also pass digit grouping
// such as "1,000", which the later conversion to a number and the engine's
// command line do not understand.
QIntValidator *newIntValidator(QObject *parent);

// Whether the field's text is acceptable to the field's own validator.
bool isAcceptable(const QLineEdit *edit);

// The dialogs' button row: the buttons with equal stretches around them.
QHBoxLayout *newButtonRow(std::initializer_list<QPushButton *> buttons);
