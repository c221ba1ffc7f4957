#include "dialogs/newrundialog.h"
// Placeholder until the new run dialog is built.
#include <QLineEdit>
NewRunDialog::NewRunDialog(QWidget *parent) : QDialog(parent)
{
    runsEdit = new QLineEdit(this);
    clustersEdit = new QLineEdit(this);
    iterationsEdit = new QLineEdit(this);
}
