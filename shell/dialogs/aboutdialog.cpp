#include "dialogs/aboutdialog.h"
// Placeholder until the About box is built.
AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent) {}
