#pragma once

#include <QDialog>

#include "project/project.h"

class QLineEdit;
class QToolButton;
class QWidget;

// Asks for a batch: the number of runs, the clusters (one K or a range of
// them) and the iterations, how many runs go at once, and in an "Advanced"
// part, closed at first, the seed, pseudo-count and threads of the engine.
class NewRunDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NewRunDialog(QWidget *parent = nullptr);

    // Runs checkInput and closes the dialog only if every check passed.
    void accept() override;

    // The batch asked for, and the values the fields start from.
    BatchRequest request() const;
    void setRequest(const BatchRequest &request);

    // Whether the advanced part is open.
    bool isAdvancedShown() const;
    void showAdvanced(bool shown);

    QLineEdit *runsEdit = nullptr;
    QLineEdit *clustersEdit = nullptr;
    QLineEdit *iterationsEdit = nullptr;
    QLineEdit *clustersToEdit = nullptr;
    QLineEdit *parallelEdit = nullptr;
    QLineEdit *seedEdit = nullptr;
    QLineEdit *pseudoCountEdit = nullptr;
    QLineEdit *threadsEdit = nullptr;

    // The largest number of runs that go at once, and the number the dialog
    // offers: one, so that an untouched batch runs one engine after another
    // and the information pane reads as a plain sequence of runs.
    static constexpr int MaxParallelRuns = 256;
    static int defaultParallelRuns();
    // The cores this process may use, which the parallel field's tooltip names.
    static int usableCores();

private:
    bool checkInput();
    bool refuse(QLineEdit *edit, const QString &message);

    QToolButton *advancedButton = nullptr;
    QWidget *advancedPart = nullptr;
};
