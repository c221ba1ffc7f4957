/*
 * Turns the runs of a study into one table row per K. SummariseByK first sorts the runs into
 * groups by K, then averages each group into a row, and last goes over the finished rows again for
 * delta K, which needs the means of the neighbouring rows and so has to wait for them. Mean and
 * SampleSd answer NaN where there is nothing to compute; the table code counts the values before
 * calling them, so an absent figure stays an empty optional.
 */
#include "study/statistics.h"

#include <cmath>
#include <limits>
#include <map>

#include "study/criteria.h"

namespace study {

double Mean(const std::vector<double> &values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

double SampleSd(const std::vector<double> &values)
{
    if (values.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    const double mean = Mean(values);
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

std::vector<KSummary> SummariseByK(const std::vector<RunInfo> &runs)
{
    // What is gathered for one K. The lists can differ in length, since a run adds to bic, aic and
    // cv only when it has the figure. best points into the caller's runs.
    struct Group {
        std::vector<double> al;
        std::vector<double> bic;
        std::vector<double> aic;
        std::vector<double> cv;
        const RunInfo *best = nullptr;
        int failed = 0;
    };
    std::map<int, Group> groups;
    for (const RunInfo &run : runs) {
        if (run.Status != RunStatus::Completed) {
            // A run not started yet is no failure, and one without a positive K has no group to be
            // counted in.
            if (run.K > 0 && run.Status != RunStatus::NotStarted)
                ++groups[run.K].failed;
            continue;
        }
        Group &g = groups[run.K];
        g.al.push_back(run.AverageLogLikelihood);
        if (run.Bic)
            g.bic.push_back(*run.Bic);
        if (run.FinalLogLikelihood && run.Parameters)
            g.aic.push_back(AkaikeInformationCriterion(*run.FinalLogLikelihood, *run.Parameters));
        if (run.CvError)
            g.cv.push_back(*run.CvError);
        // A NaN never wins, so a run with a number is preferred to one without.
        if (!g.best || run.AverageLogLikelihood > g.best->AverageLogLikelihood ||
            (run.AverageLogLikelihood == g.best->AverageLogLikelihood && run.Name < g.best->Name) ||
            (std::isnan(g.best->AverageLogLikelihood) && !std::isnan(run.AverageLogLikelihood)))
            g.best = &run;
    }

    std::vector<KSummary> table;
    for (const auto &[K, g] : groups) {
        // A K with nothing but failures has a group and no row. Its best is null, so this check
        // also protects the reads of g.best below.
        if (g.al.empty())
            continue;
        KSummary row;
        row.K = K;
        row.Runs = static_cast<int>(g.al.size());
        row.Failed = g.failed;
        row.MeanAverageLogLikelihood = Mean(g.al);
        if (g.al.size() >= 2)
            row.SdAverageLogLikelihood = SampleSd(g.al);
        if (!g.bic.empty())
            row.MeanBic = Mean(g.bic);
        if (!g.aic.empty())
            row.MeanAic = Mean(g.aic);
        row.CvRuns = static_cast<int>(g.cv.size());
        if (!g.cv.empty())
            row.MeanCvError = Mean(g.cv);
        if (g.cv.size() >= 2)
            row.SdCvError = SampleSd(g.cv);
        row.BestRun = g.best->Name;
        row.BestAverageLogLikelihood = g.best->AverageLogLikelihood;
        table.push_back(row);
    }

    // Looks for the K itself, not the adjacent row: with rows for K = 2, 3 and 5, the row before 5
    // is 3, and 4 is missing. The pointers lead into table, which must not grow from here on.
    auto findRow = [&](int K) -> const KSummary * {
        for (const KSummary &row : table)
            if (row.K == K)
                return &row;
        return nullptr;
    };
    for (KSummary &row : table) {
        const KSummary *below = findRow(row.K - 1);
        const KSummary *above = findRow(row.K + 1);
        const std::vector<double> &al = groups[row.K].al;
        std::vector<std::string> reasons;
        if (!below)
            reasons.push_back("no completed runs at K = " + std::to_string(row.K - 1));
        if (!above)
            reasons.push_back("no completed runs at K = " + std::to_string(row.K + 1));
        // A missing neighbour passes here because it has given its own reason above.
        bool finite = std::isfinite(row.MeanAverageLogLikelihood) && (!below || std::isfinite(below->MeanAverageLogLikelihood)) &&
                      (!above || std::isfinite(above->MeanAverageLogLikelihood));
        if (row.Runs < 2) {
            reasons.push_back("fewer than two runs at K = " + std::to_string(row.K));
        } else if (!finite) {
            reasons.push_back("a log-likelihood that is not finite");
        }
        if (!reasons.empty()) {
            std::string note;
            for (const std::string &reason : reasons)
                note += (note.empty() ? "" : "; ") + reason;
            row.DeltaKNote = note;
            continue;
        }
        double sum = 0;
        for (double v : al)
            sum += std::fabs(above->MeanAverageLogLikelihood - 2.0 * v + below->MeanAverageLogLikelihood);
        // With means of -2.0 at K - 1 and -0.9 at K + 1 and runs of -1.0 and -1.2 at K, the terms
        // are 0.9 and 0.5 and the change is 0.7. The sd is about 0.141, so delta K is about 4.95.
        const double change = sum / static_cast<double>(al.size());
        row.SecondOrderChange = change;
        // Equal values are tested as such: the sd of equal numbers can come
        // out a little above 0.
        bool allEqual = true;
        for (double v : al)
            allEqual = allEqual && v == al.front();
        // The sd is set here, since a K with fewer than two runs has left the loop above. For a
        // mean of -1.1 an sd up to 1.1e-10 counts as agreement; dividing by it would blow rounding
        // up into a huge delta K.
        if (allEqual || *row.SdAverageLogLikelihood <= kAgreeingSpread * std::fabs(row.MeanAverageLogLikelihood)) {
            if (change > 0) {
                row.DeltaK = std::numeric_limits<double>::infinity();
                row.DeltaKNote = "all runs agree";
            } else {
                row.DeltaKNote = "all runs agree and the slope does not change at K = " + std::to_string(row.K);
            }
            continue;
        }
        row.DeltaK = change / *row.SdAverageLogLikelihood;
    }
    return table;
}

} // namespace study
