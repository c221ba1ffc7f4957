#include "dialogs/newrundialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialogparts.h"

NewRunDialog::NewRunDialog(QWidget *parent) : QDialog(parent)
{
    runsEdit = new QLineEdit(this);
    clustersEdit = new QLineEdit(this);
    iterationsEdit = new QLineEdit(this);

    acceptIntegers(runsEdit, 1);
    acceptIntegers(clustersEdit, 1, 32);
    acceptIntegers(iterationsEdit, 1);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Number of Runs:"), this), 0, 0);
    grid->addWidget(runsEdit, 0, 1);
    grid->addWidget(new QLabel(tr("Number of Clusters:"), this), 1, 0);
    grid->addWidget(clustersEdit, 1, 1);
    grid->addWidget(new QLabel(tr("Number of Iterations:"), this), 2, 0);
    grid->addWidget(iterationsEdit, 2, 1);

    auto *okButton = new QPushButton(tr("OK"), this);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(grid);
    mainLayout->addStretch();
    mainLayout->addSpacing(5);
    mainLayout->addLayout(newButtonRow({okButton, cancelButton}));

    connect(okButton, &QPushButton::clicked, this, &NewRunDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &NewRunDialog::reject);

    setWindowTitle(tr("New Run(s)"));
}

void NewRunDialog::accept()
{
    if (checkInput())
        QDialog::accept();
}

RunRequest NewRunDialog::request() const
{
    return {runsEdit->text(), clustersEdit->text(), iterationsEdit->text()};
}

void NewRunDialog::setRequest(const RunRequest &request)
{
    runsEdit->setText(request.numberOfRuns);
    clustersEdit->setText(request.clusters);
    iterationsEdit->setText(request.iterations);
}

bool NewRunDialog::checkInput()
{
    const std::pair<QLineEdit *, QString> checks[] = {
        {runsEdit, tr("Invalid Number of Runs")},
        {clustersEdit, tr("Please input an integer from 1 to 32 for number of clusters.")},
        {iterationsEdit, tr("Invalid Number of Iterations")},
    };
    for (const auto &[edit, message] : checks) {
        if (!isAcceptable(edit)) {
            QMessageBox::warning(this, tr("KELMARA GUI"), message);
            return false;
        }
    }
    return true;
}
