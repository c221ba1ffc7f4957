/*
 * Prepares the data of a bar plot in two steps. ReadBarPlotStudy numbers the completed runs and
 * finds the odd ones without reading any matrix; AlignBarPlotStudy then aligns the stored inputs
 * and fills Ks. The inputs stay unchanged, so a study can be aligned again with another threshold
 * or largest K.
 */
#include "study/bar_plot_study.h"

#include <algorithm>

namespace study {

std::set<int> BarPlotStudy::CompletedKs() const
{
    std::set<int> ks;
    for (const AlignInput &input : Inputs)
        ks.insert(input.K);
    return ks;
}

BarPlotStudy ReadBarPlotStudy(const RunSet &set)
{
    BarPlotStudy study;
    study.Odd = FindOddRuns(set.Runs);
    study.Inputs = AlignInputsFromRunSet(set);
    return study;
}

bool AlignBarPlotStudy(BarPlotStudy &study, double threshold, int largestK, std::string *error)
{
    // A copy, because the filter below removes runs and AlignRunsByK takes its inputs by value.
    std::vector<AlignInput> inputs = study.Inputs;
    if (largestK > 0)
        inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                                    [&](const AlignInput &input) { return input.K > largestK; }),
                     inputs.end());
    study.Ks.clear();
    const bool aligned = AlignRunsByK(
        std::move(inputs), threshold,
        [&study](const AlignedK &k, std::string *) {
            BarPlotK plotted;
            plotted.K = k.Alignment.K;
            plotted.Runs = static_cast<int>(k.Runs.size());
            for (const Mode &mode : k.Alignment.Modes) {
                // The alignment is only lent to this callback, so names, folders and consensus are
                // copied into the study.
                const AlignInput &best = k.Inputs.at(static_cast<size_t>(mode.BestRun()));
                plotted.Modes.push_back(
                    {static_cast<int>(mode.Runs.size()), mode.MeanSimilarity, best.Name(), best.Folder, mode.Consensus});
            }
            plotted.Agreement = AgreementText(k.Alignment);
            study.Ks.push_back(std::move(plotted));
            return true;
        },
        error);
    // Ks aligned before the failure have already been added; dropping them leaves either a full
    // result or none.
    if (!aligned)
        study.Ks.clear();
    return aligned;
}

const RunInfo *LabelRun(const std::vector<RunInfo> &runs, const std::set<int> &ks)
{
    for (const RunInfo &run : runs)
        if (run.Status == RunStatus::Completed && (ks.empty() || ks.count(run.K)))
            return &run;
    return nullptr;
}

} // namespace study
