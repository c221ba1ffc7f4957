#include "dialogs/newprojectdialog.h"
// Placeholder until the new project dialog is built.
#include <QLineEdit>
NewProjectDialog::NewProjectDialog(QWidget *parent) : QDialog(parent)
{
    for (QLineEdit **e : {&projectNameEdit, &projectPathEdit, &projectDataEdit, &individualsEdit, &ploidyEdit,
                          &lociEdit, &missingDataEdit, &extraRowsEdit, &extraColumnsEdit})
        *e = new QLineEdit(this);
}
