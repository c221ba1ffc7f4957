#pragma once
// The memory a run will take, estimated from its settings before anything
// large exists, against what the process may use: a run that cannot fit is
// refused with one line naming the figure that drives it, instead of filling
// the machine for minutes or being killed without a word by a memory limit.

#include <string>

#include "driver/run_settings.h"

// One part of a run's memory.
struct MemoryFigure {
    std::string what;  // "the log-likelihood history (I = 1000)"
    double bytes = 0;
};

struct MemoryEstimate {
    double bytes = 0;      // at the run's peak
    MemoryFigure largest;  // the largest part held at that peak
};

// Estimate of the peak for the settings. alleles is the number of distinct
// alleles over all loci once the data are known (after recoding), or 0
// before: the estimate then leaves out what grows with it, so that it never
// refuses a run that fits. The figures follow the arrays of the engine as
// built: the genotype array and the EM's per-copy tables (N x A x L), the
// distance matrix of the hierarchical start (N(N-1)/2 doubles), the
// membership probabilities (N x K), the allele frequency tables (alleles x
// K), the log-likelihood history (I) and, in the simulation modes, the
// simulated frequencies (K x L x j).
// mostAlleles is the largest number of alleles at one locus (0 before the
// data are known): with at most 254 the EM holds each copy's row as one byte,
// above that as four. packed: the genotypes take two bits per genotype
// (a .bed, or data that packed), and the EM reads them as they are.
MemoryEstimate EstimateRunMemory(const RunSettings &s, double alleles, int mostAlleles = 0, bool packed = false);

// What the process may still take: the smallest of the address-space limit
// (less what is mapped already), the memory limit of its cgroup (v2
// memory.max or v1 memory.limit_in_bytes, on the way up to the root) and the
// memory available on the machine (MemAvailable). Infinite when none is
// known.
struct MemoryLimit {
    double bytes;
    std::string what;  // "address-space limit", "cgroup memory limit", "memory available"
};
MemoryLimit ProcessMemoryLimit();

// Ends the run when the settings cannot make a run here: more clusters than
// the EM's tables can index, or an estimate above the limit:
// "Not enough memory: the run needs about 17.2 GB, of which 17.2 GB for the
// log-likelihood history (I = 2147483647), but the process may use 536.9 MB
// (address-space limit) - CheckRunSize".
void CheckRunSize(const RunSettings &s, double alleles, int mostAlleles = 0, bool packed = false);

// Bytes for people: "512 B", "1.5 kB", "536.9 MB", "17.2 GB" (powers of 1000).
std::string ReadableBytes(double bytes);
