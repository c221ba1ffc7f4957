/*
 * Turns sweep counters into progress text. Ended runs and timer ticks both arrive with a fresh
 * SweepProgress; on a terminal they redraw one bar in place, otherwise an ended run prints a line
 * and a tick prints nothing. The sole state kept between calls is whether a bar is on screen,
 * which Finish needs to close its line.
 */
#include "study/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace study {

std::string FormatDuration(double seconds)
{
    char text[64];
    const long long s = std::llround(std::max(0.0, seconds));
    // From 9.95 on, one decimal would print as "10.0 s", so whole seconds take over. Units are
    // chosen from the rounded count: 59.7 gives "1 min 00 s", not "60 s".
    if (seconds < 9.95) {
        std::snprintf(text, sizeof text, "%.1f s", std::max(0.0, seconds));
        return text;
    }
    if (s < 60)
        std::snprintf(text, sizeof text, "%lld s", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, (s % 3600) / 60);
    return text;
}

double EstimateSecondsLeft(const SweepProgress &p)
{
    if (p.EndedNow == 0 || p.ElapsedSeconds <= 0)
        return -1;
    const int left = p.Total - p.Done - p.Failed;
    // With 4 runs ended in 120 s and 6 left, this gives 6 * 120 / 4 = 180 s.
    return left * p.ElapsedSeconds / p.EndedNow;
}

ProgressDisplay::ProgressDisplay(std::ostream &out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressDisplay::DrawBar(const SweepProgress &p)
{
    const int width = 30;
    const int ended = p.Done + p.Failed;
    // Integer division rounds down, so the bar is full only when all runs ended: 7 of 20 fills 30
    // * 7 / 20 = 10 cells. An empty sweep shows a full bar.
    const int filled = p.Total > 0 ? width * ended / p.Total : width;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    const double left = EstimateSecondsLeft(p);
    // Erasing to the line's end keeps remnants of a longer previous text from showing.
    out_ << "\r\033[K[" << bar << "] " << p.Done << "/" << p.Total << " runs";
    if (p.Failed > 0)
        out_ << ", " << p.Failed << " failed";
    if (p.Running > 0)
        out_ << ", " << p.Running << " running";
    if (ended < p.Total)
        out_ << (left < 0 ? ", estimating the time left" : ", about " + FormatDuration(left) + " left");
    out_.flush();
    barShown_ = true;
}

void ProgressDisplay::RunEnded(const PlanRow &row, const RunOutcome &outcome, const SweepProgress &p)
{
    if (terminal_) {
        if (!outcome.Finished) {
            // A failure stays visible above the bar.
            out_ << "\r\033[K" << row.Folder << " failed: " << outcome.Problem << '\n';
        }
        DrawBar(p);
        return;
    }
    out_ << "[" << (p.Done + p.Failed) << "/" << p.Total << "] " << row.Folder << " (K = " << row.K
         << ", seed " << row.Seed << ") ";
    if (outcome.Finished)
        out_ << "finished in " << FormatDuration(outcome.Seconds);
    else
        out_ << "failed: " << outcome.Problem;
    const double left = EstimateSecondsLeft(p);
    if (left >= 0 && p.Done + p.Failed < p.Total)
        out_ << "; about " << FormatDuration(left) << " left";
    out_ << std::endl;
}

void ProgressDisplay::Tick(const SweepProgress &p)
{
    if (terminal_)
        DrawBar(p);
}

void ProgressDisplay::Finish()
{
    if (terminal_ && barShown_)
        out_ << '\n';
    out_.flush();
    barShown_ = false;
}

} // namespace study
