#pragma once
// Aligning the runs of a folder from their files, one K at a time, and
// writing the aligned Q files and the tables of modes and runs.

#include <functional>
#include <string>
#include <vector>

#include "study/align.h"
#include "study/run_set.h"

namespace study {

// A completed run to align, as the folder reader found it.
struct AlignInput {
    int K = 0;
    int Number = 0;                // r of its name R<r>: unique within its K
    std::string Folder;            // the run's folder
    std::string ResultsPath;       // its TR.txt
    double AverageLogLikelihood = 0.0;  // NaN when unknown

    std::string Name() const;
};

// The completed runs of a set, numbered: a sweep's K<k>_R<r> is number r;
// the other runs of a K are numbered after the sweep's, in the set's order
// (a shell project's runs by their folders' names). Runs that do not count
// (failed, unfinished, unreadable) are left out but keep their numbers, so
// that a failed run does not rename the runs after it.
std::vector<AlignInput> AlignInputsFromRunSet(const RunSet &set);

// One K, read and aligned (to the K before it too).
struct AlignedK {
    std::vector<AlignInput> Inputs;  // by Number
    std::vector<RunMembership> Runs; // the matrices as the engine wrote them, in the order of Inputs
    KAlignment Alignment;
};

// Reads and aligns the runs K by K in increasing K and hands each K to use
// as soon as it is aligned to the K before it; only one K's matrices are held
// at a time. Returns false with a message when a TR.txt cannot be read, the
// runs differ in their numbers of individuals, a TR.txt's clusters disagree
// with its run's K, two runs of a K share a number, the threshold is outside
// [0, 1], or use returns false (its message is passed on).
bool AlignRunsByK(std::vector<AlignInput> inputs, double threshold,
                  const std::function<bool(const AlignedK &, std::string *)> &use, std::string *error);

// One K's agreement for people: "5 runs, 2 modes (4, 1); major mode mean
// similarity 0.99; all runs 0.93", and the note when the runs disagree much.
std::string AgreementText(const KAlignment &alignment);

// Writes every run's renumbered matrix to OUT/K<k>_R<r>.Q, every mode's
// consensus to OUT/K<k>_M<m>.Q, and OUT/modes.tsv and OUT/runs.tsv, after
// removing the K<k>_R<r>.Q and K<k>_M<m>.Q files an earlier alignment left
// in OUT. Creates OUT when it does not exist. On success summary holds one
// line per K for people.
bool WriteAlignment(const std::vector<AlignInput> &inputs, double threshold, const std::string &outDir,
                    std::string *summary, std::string *error);

} // namespace study
