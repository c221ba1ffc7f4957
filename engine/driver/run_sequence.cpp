#include "driver/run_sequence.h"

#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>

#include "charts/plots.h"
#include "clustering/em.h"
#include "clustering/genotype_model.h"
#include "data/genotype_file.h"
#include "base/random_source.h"
#include "data/simulation.h"
#include "base/errors.h"
#include "driver/run_settings.h"
#include "driver/text_results.h"

namespace {

int RunFromSettings(const RunSettings &s)
{
    const unsigned long seed = s.SeedGiven ? s.Seed : RandomSource::CalendarSeed();
    auto rng = std::make_unique<RandomSource>(seed);

    Vctr3DInt X;
    InitVctr3D(X, s.N, s.A, s.L, 0);
    Vctr1DInt J;
    if (s.Simulates()) {
        J.assign(static_cast<size_t>(s.L), s.SimAlleles);
        SimulateGenotypeData(s.OutputPrefix, *rng, s.N, s.A, s.L, J, s.K, X);
        SaveGenotypeDataToStructureFile(s.OutputPrefix, X);
        if (s.Mode == RunMode::SimulateOnly)
            return 0;
    } else {
        LoadGenotypeDataFromStructureFile(s.InputDataPath, X, s.N, s.A, s.L, s.ExtraRows, s.ExtraColumns);
    }

    Vctr2DInt AlleleValues;
    const int largestAlleleCount = RecodeAlleles(X, s.N, s.A, s.L, AlleleValues, J);

    // Elapsed wall time on a monotonic clock: what a user timing a run expects,
    // and immune to clock adjustments during long runs.
    const auto start = std::chrono::steady_clock::now();

    EmEstimates em;
    RunEM(X, AlleleValues, s.K, s.I, s.StartMethod, s.UpdateVariant, *rng, em);

    PlotAP(em.ClusteringProb, s.OutputPrefix + "AP.png");

    SmoothAlleleFreq(em.AlleleFreq, largestAlleleCount, *rng);
    rng.reset();

    WriteTextResults(s.OutputPrefix + "TR.txt", em.ClusteringProb, em.AlleleFreq, em.MixingProp, AlleleValues);
    PlotLH(em.LogLikHistory, s.OutputPrefix + "LH.png");
    WriteAverageLogLikelihood(s.OutputPrefix + "AL.txt", AverageLogLikelihood(em.LogLikHistory, em.EarlyPhaseLength));

    const auto stop = std::chrono::steady_clock::now();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count();
    std::cout << "This run takes " << std::fixed << std::setprecision(3) << static_cast<double>(ms) / 1000.0
              << " seconds to complete on this computer." << std::endl;
    return 0;
}

}  // namespace

int RunKelmara(int argc, char **argv)
{
    const RunSettings s = ParseCommandLine(argc, argv);
    CheckRunSettings(s);
    // Sizes from the command line can ask for more memory than the machine
    // has; say so in one line instead of aborting.
    try {
        return RunFromSettings(s);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    FailRun("Not enough memory for N x A x L = " + std::to_string(s.N) + " x " + std::to_string(s.A) + " x " +
            std::to_string(s.L) + " - RunKelmara");
}
