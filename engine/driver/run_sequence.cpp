#include "driver/run_sequence.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "charts/plots.h"
#include "clustering/cross_validation.h"
#include "clustering/em.h"
#include "clustering/genotype_model.h"
#include "io/partition_score.h"
#include "clustering/hclustering.h"
#include "clustering/start_search.h"
#include "io/structure_file.h"
#include "base/random_source.h"
#include "data/simulation.h"
#include "base/errors.h"
#include "data/file_digest.h"
#include "driver/genotype_input.h"
#include "driver/run_record.h"
#include "driver/result_files.h"
#include "driver/run_memory.h"
#include "driver/run_settings.h"
#include "driver/text_results.h"
#include "io/run_contract.h"

namespace {

long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
}

// The results a run of these settings makes, by the suffix each adds to
// the output prefix.
std::vector<std::string> ResultSuffixes(const RunSettings &s)
{
    std::vector<std::string> suffixes;
    if (s.Simulates())
        suffixes.insert(suffixes.end(), {kGroundTruthSuffix, kSimulatedDataSuffix});
    if (s.Analyses())
        suffixes.insert(suffixes.end(), {kMembershipChartSuffix, kLikelihoodChartSuffix, kTextResultsSuffix,
                                         kAverageLogLikelihoodSuffix});
    if (s.LoadsOtherFormat())
        suffixes.push_back(kSampleNamesSuffix);
    suffixes.push_back(kRunRecordSuffix);
    return suffixes;
}

// A VCF/BCF or PLINK file sets N, A and L in s.
int RunFromSettings(RunSettings &s, const std::vector<std::string> &arguments)
{
    // Before anything is read or drawn: the run fits in memory, the output
    // folder can take the results, and no other engine writes to this
    // prefix. Every file below is written under a temporary name and put in
    // place at the end. A VCF/BCF or PLINK file gives its own sizes: its run
    // is checked as soon as the reader knows them, not with the defaults of
    // options that were never given.
    if (!s.LoadsOtherFormat())
        CheckRunSize(s, 0);
    ResultFiles results(s.OutputPrefix, ResultSuffixes(s));

    // One reading of the calendar clock serves as the seed when -s is absent
    // and as the record's start time, so the two always agree.
    RunFacts facts;
    facts.Arguments = arguments;
    facts.Started = static_cast<std::time_t>(RandomSource::CalendarSeed());
    facts.SeedFromOption = s.SeedGiven;
    facts.Seed = s.SeedGiven ? s.Seed : static_cast<unsigned long>(facts.Started);
    const auto runStart = std::chrono::steady_clock::now();
    auto rng = std::make_unique<RandomSource>(facts.Seed);

    GenotypeArray X;
    Vctr1DInt J;
    std::vector<std::string> sampleNames;
    if (s.Simulates()) {
        X = GenotypeArray(s.N, s.A, s.L);
        J.assign(static_cast<size_t>(s.L), s.SimAlleles);
        const GroundTruth truth = DrawFromRandomMixture(*rng, s.N, s.A, s.L, J, s.K, X);
        WriteGroundTruth(results.Create(kGroundTruthSuffix, "SimulateGenotypeData"), s.N, s.A, s.L, J, s.K, truth);
        SaveGenotypeDataToStructureFile(results.Create(kSimulatedDataSuffix, "SaveGenotypeDataToStructureFile"), X);
        facts.Input = s.OutputPrefix;
        facts.InputDigest = DigestFile(results.TemporaryPath(kSimulatedDataSuffix));
        if (s.Mode == RunMode::SimulateOnly) {
            facts.ElapsedMilliseconds = MillisecondsSince(runStart);
            WriteRunRecord(results.Create(kRunRecordSuffix, "WriteRunRecord"), RunRecordLines(s, facts));
            results.PutInPlace();
            return 0;
        }
    } else {
        LoadGenotypeInput(s, X, sampleNames);
        facts.Input = s.InputDataPath;
        facts.InputDigest = DigestFile(facts.Input);
    }

    // Data with at most four genotypes at every locus (SNPs above all) take
    // two bits per genotype from here on; a .bed comes so.
    X.Pack();

    Vctr2DInt AlleleValues;
    const int largestAlleleCount = RecodeAlleles(X, s.N, s.A, s.L, AlleleValues, J);
    // Now that the alleles are known, the EM's tables are too.
    double alleles = 0;
    for (const int32_t count : J)
        alleles += count;
    CheckRunSize(s, alleles, largestAlleleCount, X.Packed());

    // Elapsed wall time on a monotonic clock: what a user timing a run expects,
    // and immune to clock adjustments during long runs.
    const auto start = std::chrono::steady_clock::now();

    EmEstimates em;
    EmOptions options;
    options.threads = s.Threads;
    options.pseudoCount = s.PseudoCount;
    if (s.Starts > 1) {
        // The search's best partition, a hard start, then the run's own
        // iterations from it. The data stay for the score of the fit's
        // partition, and go after it unless the cross-validation needs them.
        SearchSettings &search = facts.SearchSettingsUsed;
        search.starts = s.Starts;
        facts.Search = SearchStarts(X, AlleleValues, s.K, s.StartMethod, facts.Seed, *rng, search, s.Threads);
        CreateEstimates(s.N, s.K, s.I, em);
        StartMatrixFromLabels(facts.Search.labels, em.ClusteringProb);
        IterateEM(X, AlleleValues, s.K, s.I, s.UpdateVariant, *rng, em, options);
        facts.PartitionLogLikelihood = PartitionLogLikelihood(X, HardLabels(em.ClusteringProb), s.K);
        if (s.CrossValidationFolds == 0)
            X = GenotypeArray();
    } else if (s.CrossValidationFolds > 0) {
        // The cross-validation reads the data after the fit.
        RunEM(std::as_const(X), AlleleValues, s.K, s.I, s.StartMethod, s.UpdateVariant, *rng, em, options);
    } else {
        // Nothing after the fit reads the data: they go once it is done.
        RunEM(std::move(X), AlleleValues, s.K, s.I, s.StartMethod, s.UpdateVariant, *rng, em, options);
    }

    if (!PlotAP(em.ClusteringProb, results.CreateOptional(kMembershipChartSuffix, "Unable to make chart - PlotAP"))) {
        results.Drop(kMembershipChartSuffix);
        facts.MissingCharts.push_back(kMembershipChartSuffix);
    }

    SmoothAlleleFreq(em.AlleleFreq, largestAlleleCount, *rng);
    rng.reset();

    WriteTextResults(results.Create(kTextResultsSuffix, "WriteTextResults"), em.ClusteringProb, em.AlleleFreq,
                     em.MixingProp, AlleleValues);
    if (!sampleNames.empty())
        WriteSampleNames(results.Create(kSampleNamesSuffix, "WriteSampleNames"), sampleNames);
    if (!PlotLH(em.LogLikHistory, results.CreateOptional(kLikelihoodChartSuffix, "Unable to make chart - PlotLH"))) {
        results.Drop(kLikelihoodChartSuffix);
        facts.MissingCharts.push_back(kLikelihoodChartSuffix);
    }
    facts.AverageLogLikelihood = AverageLogLikelihood(em.LogLikHistory, em.EarlyPhaseLength);
    WriteAverageLogLikelihood(results.Create(kAverageLogLikelihoodSuffix, "WriteAverageLogLikelihood"),
                              facts.AverageLogLikelihood);

    facts.ElapsedMilliseconds = MillisecondsSince(start);
    facts.FinalLogLikelihood = em.LogLikHistory.empty() ? std::nan("") : em.LogLikHistory.back();
    facts.Parameters = FreeParameterCount(s.K, J);

    // After every result of the fit is made, so that they come out as in a
    // run without it; the folds draw from a generator of their own.
    if (s.CrossValidationFolds > 0) {
        const auto cvStart = std::chrono::steady_clock::now();
        facts.CrossValidated = true;
        facts.Cv = CrossValidate(X, AlleleValues, largestAlleleCount, s.K, s.I, em, s.CrossValidationFolds,
                                 facts.Seed, options, [&s](int fold) {
                                     std::cout << "Cross-validation Fold " << fold << " of "
                                               << s.CrossValidationFolds << " Completed" << std::endl;
                                 });
        facts.CvMilliseconds = MillisecondsSince(cvStart);
    }
    // Put in place last of the run's files: its presence says the run
    // completed.
    WriteRunRecord(results.Create(kRunRecordSuffix, "WriteRunRecord"), RunRecordLines(s, facts));
    results.PutInPlace();

    std::cout << "This run takes " << std::fixed << std::setprecision(3)
              << static_cast<double>(facts.ElapsedMilliseconds) / 1000.0
              << " seconds to complete on this computer." << std::endl;
    return 0;
}

}  // namespace

int RunKelmara(int argc, char **argv)
{
    RunSettings s = ParseCommandLine(argc, argv);
    CheckRunSettings(s);
    const std::vector<std::string> arguments(argv, argv + argc);
    // Sizes from the command line can ask for more memory than the machine
    // has; say so in one line instead of aborting.
    try {
        return RunFromSettings(s, arguments);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    FailRun("Not enough memory for N x A x L = " + std::to_string(s.N) + " x " + std::to_string(s.A) + " x " +
            std::to_string(s.L) + " - RunKelmara");
}
