#pragma once
// How a sweep shows its progress on standard error: on a terminal one bar
// redrawn in place with runs done / total and the estimated time left;
// otherwise (a log file, a pipe, a batch job) one plain line per ended run.

#include <ostream>
#include <string>

#include "study/executor.h"

namespace study {

// "0.4 s", "12 s", "3 min 05 s", "2 h 07 min".
std::string FormatDuration(double seconds);

// The time left, from the pace of the runs that ended in this execution;
// negative while no run has ended.
double EstimateSecondsLeft(const SweepProgress &progress);

class ProgressDisplay : public SweepObserver {
public:
    ProgressDisplay(std::ostream &out, bool terminal);
    void RunEnded(const PlanRow &row, const RunOutcome &outcome, const SweepProgress &progress) override;
    void Tick(const SweepProgress &progress) override;
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish();

private:
    void DrawBar(const SweepProgress &progress);
    std::ostream &out_;
    bool terminal_;
    bool barShown_ = false;
};

} // namespace study
