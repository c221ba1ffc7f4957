#pragma once
// Agglomerative hierarchical clustering of the individuals, the hard start of
// the EM: a dissimilarity matrix from the genotypes, a Lance-Williams merge
// engine, a cut of the merge history into K clusters, then a random
// relabelling of a share of the individuals.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "clustering/genotype_model.h"
#include "base/large_block.h"
#include "base/random_source.h"

// Method codes of the Lance-Williams update rules.
enum ClusteringMethod : int32_t {
    kGroupAverage = 0,
    kCentroid = 1,
    kCompleteLinkage = 2,
    kWeightedAverage = 3,
    kMedian = 4,
    kSingleLinkage = 5,
    kWard = 6,
};

// Searches for the closest pair start from this value; a distance that is not
// below it (or is not a number) only wins when no pair is below it, and then
// the smallest active pair (p, then q) is merged.
constexpr double kInfiniteDistance = 1e300;

// The distance matrix, the one array of a run that grows with N^2: its
// entries are left uninitialised (every one is written before it is read),
// and a large one sits in large pages (base/large_block.h), which spares the
// page faults and TLB misses of the scattered column accesses of the merges.
using DistanceArray = std::vector<double, LargeBlockAllocator<double>>;

// Position of the pair (i, j), i < j, in the strict upper triangle stored row
// by row: (0,1), (0,2), ..., (0,N-1), (1,2), ..., (N-2,N-1).
inline size_t PairPosition(size_t N, size_t i, size_t j)
{
    return i * N + j - (i + 1) * (i + 2) / 2;
}

// Cluster labels 0..K-1 of the individuals of X: distance matrix (allele
// sharing when alleleSharing, else Euclidean), HClusteringEngine with the
// method code, CutTree with K. No individual ends the run with
// "Empty Data - HClustering".
Vctr1DInt HClustering(const GenotypeArray &X, int32_t method, int32_t K, bool alleleSharing);

// The N(N-1)/2 dissimilarities of the individuals of X. Allele sharing: 1 - M / (L A A), M the number of
// equal (locus, copy of i, copy of j) triples, missing codes compared like
// any value. Euclidean: the root of the summed squared differences of equal
// copies.
DistanceArray BuildDistanceMatrix(const GenotypeArray &X, bool alleleSharing);

// Merges the N singletons bottom-up, always the closest active pair (ties to
// the smallest p, then the smallest q), updating the distances of the
// survivor p by the method's rule. DistanceMatrix is consumed. MergeFirst[t]
// is the survivor of step t, MergeSecond[t] the cluster merged into it. An
// unknown method code ends the run with
// "Unsupported Clustering Method - HClusteringEngine" when the first update is
// due (never for N below 3).
void HClusteringEngine(int32_t N, DistanceArray &DistanceMatrix, int32_t method, Vctr1DInt &MergeFirst,
                       Vctr1DInt &MergeSecond);

// The new distance between the merged cluster p+q and k by the method's rule,
// from the distances and member counts before the merge. An unknown code ends
// the run as in HClusteringEngine.
double LanceWilliamsUpdate(int32_t method, double dpk, double dqk, double dpq, int32_t np, int32_t nq, int32_t nk);

// Labels after the first N - K merges of the history (N = entries + 1):
// surviving clusters are numbered 0, 1, ... in the order of their smallest
// member. K >= N gives every individual its own label; K <= 1 applies every
// merge.
Vctr1DInt CutTree(const Vctr1DInt &MergeFirst, const Vctr1DInt &MergeSecond, int32_t K);

// How many individuals the relabelling moves: a quarter of N when L is below
// 120, a twentieth otherwise, truncated, at least 1.
int RelabelShare(int N, int L);

// Moves RelabelShare(N, L) individuals, chosen together, each to a cluster
// drawn from 0..K-1 until it differs from its current one. Draws nothing and
// changes nothing when K is below 2.
void RelabelClusters(Vctr1DInt &ClusterLabels, int32_t K, int L, RandomSource &rng);

// Fills ClusteringProb (already N x K) with 0 and puts 1 at (i, label of i).
void StartMatrixFromLabels(const Vctr1DInt &ClusterLabels, Vctr2DDbl &ClusteringProb);
