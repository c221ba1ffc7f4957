#pragma once
// A search for a good start: short fits from many diverse starts, each
// finished by single moves of individuals that raise the likelihood of its
// hard partition, and the best partition handed to the run's own EM. One EM
// from one start stops in whichever optimum that start leads to; on data with
// many alleles, many clusters or haploid copies those differ widely.

#include <string>
#include <vector>

#include "base/random_source.h"
#include "clustering/em.h"
#include "clustering/hclustering.h"

// The starts of a search.
enum class StartKind {
    Hierarchical, // the allele-sharing Ward cut with a share of individuals moved at random (-mc)
    Random,       // every individual put into a cluster drawn at random (-mr)
    Dirichlet,    // flat Dirichlet memberships (-md)
    // Ward cuts of the distances between allele profiles: squared Euclidean,
    // and its powers 1.5 and 2. No random draw.
    Profile2,
    Profile3,
    Profile4,
};

// The kind's name in the run record: c, r, d (the -m letters), p2, p3, p4.
const char *StartKindName(StartKind kind);

struct SearchSettings {
    int starts = 0;                // starts in all, the run's own first
    int iterations = 20;           // EM iterations of each short fit
    double pseudoCount = 0.01;     // of the short fits
    int sweeps = 100;              // at most, of the single moves after each short fit
};

struct SearchedStart {
    StartKind kind = StartKind::Hierarchical;
    bool seeded = false;                 // the kind draws random numbers, from `seed`
    unsigned long seed = 0;
    double logLikelihood = 0.0;          // of the last short iteration
    double partitionLogLikelihood = 0.0; // of the hard partition after the moves
    int moves = 0;                       // individuals moved
};

struct SearchOutcome {
    std::vector<SearchedStart> starts;
    int winner = -1;
    Vctr1DInt labels; // the winner's partition
};

// The kinds of a search of n starts from the run's start method: first the
// run's own start; after a hierarchical one the three profile cuts; then in
// turn a hierarchical start, a random and a Dirichlet one (only random and
// Dirichlet ones when the run's start is not hierarchical, so that a search
// never builds the N x N distances a run avoids with -mr or -md).
std::vector<StartKind> SearchKinds(EmStart runStart, int n);

// Runs the search: start 1 is runStart drawn from runSeed, exactly the start
// of a run without a search; the other random starts take their seeds from
// rng, in order. Every start gets `iterations` plain EM iterations with the
// search's pseudo-count, then ClimbPartition on its hard partition, and is
// scored by PartitionLogLikelihood; the highest score wins (the first of
// equal ones). The starts share out over up to `threads` threads, one start
// per thread at a time; every number comes out the same whatever the threads.
SearchOutcome SearchStarts(const GenotypeArray &X, const Vctr2DInt &AlleleValues, int K, EmStart runStart,
                           unsigned long runSeed, RandomSource &rng, const SearchSettings &settings, int threads);

// Squared Euclidean distances between the individuals' allele profiles (per
// locus, the count of each allele scaled to A typed copies; a wholly missing
// locus the sample's mean profile), stored as BuildDistanceMatrix stores its
// distances. Missing copies neither match nor part individuals, unlike the
// allele-sharing distance, which counts two missing copies as equal.
// The rows are shared out over up to `threads` threads.
DistanceArray ProfileDistances(const GenotypeArray &X, int threads);

// Moves individuals one at a time to the cluster that raises the
// classification log-likelihood most (the sum over individuals of
// ln proportion[label] plus the ln frequencies of their copies there, under
// the partition's own estimates), the counts updated after every move,
// until a sweep over all individuals moves none or `sweeps` sweeps are done.
// No cluster is emptied. Returns the moves made.
int ClimbPartition(const GenotypeArray &X, Vctr1DInt &labels, int K, int sweeps);
