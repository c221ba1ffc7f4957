/*
 * Builds the form that asks for a batch of runs, carries its texts to and from a BatchRequest, and
 * lets OK close it only when the texts pass. The values stay text throughout: setRequest fills the
 * fields, the user edits them, accept runs checkInput, and request hands the texts back for the
 * caller to convert. The constructor limits what can be typed, and checkInput looks again because
 * a field may still hold an empty or half-typed text.
 */
#include "dialogs/newrundialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "dialogs/dialogparts.h"
#include "io/run_contract.h"

NewRunDialog::NewRunDialog(QWidget *parent) : QDialog(parent)
{
    // Of the fields made here only the parallel runs and the pseudo-count start with a text; the
    // others stay empty until setRequest fills them.
    runsEdit = new QLineEdit(this);
    clustersEdit = new QLineEdit(this);
    iterationsEdit = new QLineEdit(this);
    clustersToEdit = new QLineEdit(this);
    clustersToEdit->setObjectName(QStringLiteral("clustersToEdit"));
    clustersToEdit->setPlaceholderText(tr("(one K)"));
    parallelEdit = new QLineEdit(QString::number(defaultParallelRuns()), this);
    parallelEdit->setObjectName(QStringLiteral("parallelEdit"));
    // The core count feeds the tooltip only. The field itself takes up to MaxParallelRuns, so on 8
    // cores a 20 is still accepted.
    const int cores = usableCores();
    parallelEdit->setToolTip(
        (cores == 1 ? tr("Runs of the batch that go at once. With 1 every run starts when the one before it has "
                         "finished; this computer has 1 core.")
                    : tr("Runs of the batch that go at once. With 1 every run starts when the one before it has "
                         "finished; this computer has %1 cores, so up to %1 runs can go side by side.")
                          .arg(cores)));

    acceptIntegers(runsEdit, 1);
    acceptIntegers(clustersEdit, 1, 32);
    acceptIntegers(iterationsEdit, 1);
    acceptIntegers(clustersToEdit, 1, 32);
    acceptIntegers(parallelEdit, 1, MaxParallelRuns);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Number of Runs:"), this), 0, 0);
    grid->addWidget(runsEdit, 0, 1);
    grid->addWidget(new QLabel(tr("Number of Clusters:"), this), 1, 0);
    grid->addWidget(clustersEdit, 1, 1);
    grid->addWidget(new QLabel(tr("Number of Iterations:"), this), 2, 0);
    grid->addWidget(iterationsEdit, 2, 1);
    grid->addWidget(new QLabel(tr("to"), this), 1, 2);
    grid->addWidget(clustersToEdit, 1, 3);
    grid->addWidget(new QLabel(tr("Parallel Runs:"), this), 3, 0);
    grid->addWidget(parallelEdit, 3, 1);

    // The engine's options that most runs leave at their defaults.
    advancedButton = new QToolButton(this);
    advancedButton->setObjectName(QStringLiteral("advancedButton"));
    advancedButton->setText(tr("Advanced"));
    advancedButton->setCheckable(true);
    advancedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedButton->setAutoRaise(true);
    advancedButton->setArrowType(Qt::RightArrow);

    // The fields of this part must be its direct children: hiding the part hides them with it, and
    // refuse knows them by their parent.
    advancedPart = new QWidget(this);
    advancedPart->setObjectName(QStringLiteral("advancedPart"));
    seedEdit = new QLineEdit(advancedPart);
    seedEdit->setObjectName(QStringLiteral("seedEdit"));
    seedEdit->setPlaceholderText(tr("(drawn for each run)"));
    pseudoCountEdit = new QLineEdit(QStringLiteral("0"), advancedPart);
    pseudoCountEdit->setObjectName(QStringLiteral("pseudoCountEdit"));
    threadsEdit = new QLineEdit(advancedPart);
    threadsEdit->setObjectName(QStringLiteral("threadsEdit"));
    threadsEdit->setPlaceholderText(QStringLiteral("1"));
    // The seed starts at 1, so a typed seed can't be confused with the 0 that an empty text
    // converts to. The threads below may be 0.
    acceptIntegers(seedEdit, 1, int(kLargestSeed));
    acceptIntegers(threadsEdit, 0);
    // What the engine reads: digits, an optional point and exponent, no sign.
    pseudoCountEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?")), pseudoCountEdit));

    auto *advancedGrid = new QGridLayout(advancedPart);
    advancedGrid->setContentsMargins(0, 0, 0, 0);
    advancedGrid->addWidget(new QLabel(tr("Seed:"), advancedPart), 0, 0);
    advancedGrid->addWidget(seedEdit, 0, 1);
    advancedGrid->addWidget(new QLabel(tr("Pseudo-Count:"), advancedPart), 1, 0);
    advancedGrid->addWidget(pseudoCountEdit, 1, 1);
    advancedGrid->addWidget(new QLabel(tr("Number of Threads:"), advancedPart), 2, 0);
    advancedGrid->addWidget(threadsEdit, 2, 1);
    advancedPart->setVisible(false);
    // Clicks and showAdvanced calls from code both end in the toggled signal, so the arrow, the
    // part and the button's state change together.
    connect(advancedButton, &QToolButton::toggled, this, &NewRunDialog::showAdvanced);

    auto *okButton = new QPushButton(tr("OK"), this);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addLayout(grid);
    mainLayout->addWidget(advancedButton, 0, Qt::AlignLeft);
    mainLayout->addWidget(advancedPart);
    // The stretch takes up spare height, so the fields stay together at the top when the dialog is
    // enlarged.
    mainLayout->addStretch();
    mainLayout->addSpacing(5);
    mainLayout->addLayout(newButtonRow({okButton, cancelButton}));

    connect(okButton, &QPushButton::clicked, this, &NewRunDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &NewRunDialog::reject);

    setWindowTitle(tr("New Run(s)"));
}

int NewRunDialog::defaultParallelRuns()
{
    // This number is used twice: as the field's first text above and in the main window's
    // resetRunDefaults.
    return 1;
}

int NewRunDialog::usableCores()
{
    // Keeps the result within what the field accepts: 8 stays 8, and 300 threads would give 256.
    return std::clamp(QThread::idealThreadCount(), 1, int(MaxParallelRuns));
}

void NewRunDialog::accept()
{
    // A failed check leaves the dialog open with its texts as typed; the caller's exec returns
    // Accepted only by way of QDialog::accept.
    if (checkInput())
        QDialog::accept();
}

BatchRequest NewRunDialog::request() const
{
    // The values are matched to the members of BatchRequest by position alone. As all are texts, a
    // swapped pair would still compile and put, say, the iterations into the seed.
    return {runsEdit->text(),     clustersEdit->text(), clustersToEdit->text(),  iterationsEdit->text(),
            parallelEdit->text(), seedEdit->text(),     pseudoCountEdit->text(), threadsEdit->text()};
}

void NewRunDialog::setRequest(const BatchRequest &request)
{
    // setText takes texts that the validators would not let a user type, so checkInput remains the
    // check for preset values too. The advanced part is not opened: values set there count even
    // while it is closed.
    runsEdit->setText(request.numberOfRuns);
    clustersEdit->setText(request.clusters);
    clustersToEdit->setText(request.clustersTo);
    iterationsEdit->setText(request.iterations);
    parallelEdit->setText(request.parallelRuns);
    seedEdit->setText(request.seed);
    pseudoCountEdit->setText(request.pseudoCount);
    threadsEdit->setText(request.threads);
}

bool NewRunDialog::isAdvancedShown() const
{
    // The button's checked state is the record of open or closed. The part's own visibility would
    // read false whenever the dialog itself is not on screen.
    return advancedButton->isChecked();
}

void NewRunDialog::showAdvanced(bool shown)
{
    // A call from code that changes the state only flips the button; the nested call made by
    // toggled then does the work below, once.
    if (advancedButton->isChecked() != shown) {
        advancedButton->setChecked(shown); // comes back here through toggled
        return;
    }
    advancedButton->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    advancedPart->setVisible(shown);
    adjustSize();
}

// Returns false in every case, so that a check can show its message and fail in one return
// statement.
bool NewRunDialog::refuse(QLineEdit *edit, const QString &message)
{
    // A field of the closed part is shown before it is complained about.
    if (edit->parentWidget() == advancedPart)
        showAdvanced(true);
    QMessageBox::warning(this, tr("KELMARA GUI"), message);
    return false;
}

bool NewRunDialog::checkInput()
{
    // Checks run in this order and stop at the first failure, so one press of OK shows at most one
    // message.
    const std::pair<QLineEdit *, QString> requiredChecks[] = {
        {runsEdit, tr("Invalid Number of Runs")},
        {clustersEdit, tr("Please input an integer from 1 to 32 for number of clusters.")},
        {iterationsEdit, tr("Invalid Number of Iterations")},
    };
    for (const auto &[edit, message] : requiredChecks)
        if (!isAcceptable(edit))
            return refuse(edit, message);

    // The fields beyond the three above may stay empty, except the number of
    // parallel runs.
    const QString clustersTo = clustersToEdit->text();
    if (!clustersTo.isEmpty()) {
        if (!isAcceptable(clustersToEdit))
            return refuse(clustersToEdit, tr("Please input an integer from 1 to 32 for number of clusters."));
        // Both texts are known to be valid numbers by now, so toInt can't fail here. 3 to 3 passes
        // as a range of one; 5 to 3 is refused.
        if (clustersTo.toInt() < clustersEdit->text().toInt())
            return refuse(clustersToEdit, tr("The clusters of a range run from the smaller number to the larger."));
    }
    if (!isAcceptable(parallelEdit))
        return refuse(parallelEdit,
                      tr("Please input an integer from 1 to %1 for number of parallel runs.").arg(MaxParallelRuns));

    if (!seedEdit->text().isEmpty() && !isAcceptable(seedEdit))
        return refuse(seedEdit, tr("Please input an integer from 1 to %1 for the seed,\n"
                                   "or leave it empty for a seed drawn for each run.")
                                    .arg(kLargestSeed));
    // The validator only limits typing: a half-typed "1e" can stand in the field when OK is
    // pressed, so the text is read as a number here.
    if (!pseudoCountEdit->text().isEmpty() && !ReadPseudoCount(pseudoCountEdit->text().toStdString()))
        return refuse(pseudoCountEdit, tr("Please input a decimal number of at least 0 for the pseudo-count."));
    if (!threadsEdit->text().isEmpty() && !isAcceptable(threadsEdit))
        return refuse(threadsEdit, tr("Please input an integer from 0 to %1 for number of threads.").arg(INT_MAX));
    return true;
}
