#pragma once

#include <climits>
#include <initializer_list>

class QHBoxLayout;
class QLineEdit;
class QPushButton;

// Makes edit take integers from bottom to top. Plain decimal integers only:
// a locale-aware validator would also pass digit grouping such as "1,000",
// which the later conversion to a number and the engine's command line do
// not understand.
void acceptIntegers(QLineEdit *edit, int bottom, int top = INT_MAX);

// Whether the field's text is acceptable to the field's own validator.
bool isAcceptable(const QLineEdit *edit);

// The dialogs' button row: the buttons with equal stretches around them.
QHBoxLayout *newButtonRow(std::initializer_list<QPushButton *> buttons);
