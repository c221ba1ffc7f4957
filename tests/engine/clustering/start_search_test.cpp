/*
 * These tests check the search for EM starting partitions against values recomputed by slower,
 * direct code. ClassificationLogLikelihood and ProfileDistanceByHand rebuild from nested vectors
 * what the library computes from a GenotypeArray, with negative values counting as missing copies.
 * The climb tests start from spoiled or random labels and look at the moves, the score and the
 * cluster sizes afterwards. The search tests run SearchStarts with equal seeds, changing only the
 * thread count or the storage form, and expect exactly equal results. Data come from fixed seeds,
 * so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "clustering/start_search.h"
#include "em_reference.h"
#include "io/partition_score.h"

namespace {

// The classification log-likelihood ClimbPartition raises: sum over
// individuals of ln(members / N) and the ln frequencies of their typed
// copies in their own cluster, from the partition's own counts.
double ClassificationLogLikelihood(const Vctr3DInt &X, const Vctr1DInt &labels, int K)
{
    // The shape is read from the first individual's first copy, so X must not be empty and its
    // rows must have equal lengths.
    const int N = static_cast<int>(X.size()), L = static_cast<int>(X[0][0].size());
    std::vector<std::vector<std::map<int, double>>> counts(K, std::vector<std::map<int, double>>(L));
    std::vector<std::vector<double>> typed(K, std::vector<double>(L, 0.0));
    std::vector<double> members(K, 0.0);
    // All counts must be complete before the first logarithm is taken, hence two passes over the
    // same individuals.
    for (int i = 0; i < N; ++i) {
        members[labels[i]] += 1;
        for (const Vctr1DInt &copy : X[i])
            for (int l = 0; l < L; ++l)
                if (copy[l] >= 0) {
                    counts[labels[i]][l][copy[l]] += 1;
                    typed[labels[i]][l] += 1;
                }
    }
    double total = 0.0;
    for (int i = 0; i < N; ++i) {
        const int k = labels[i];
        // No logarithm of zero can arise: individual i was itself counted in cluster k, and so was
        // each of its typed copies. A cluster of 15 among 30 individuals adds ln(0.5) for each
        // member.
        total += std::log(members[k] / N);
        for (const Vctr1DInt &copy : X[i])
            for (int l = 0; l < L; ++l)
                if (copy[l] >= 0)
                    total += std::log(counts[k][l][copy[l]] / typed[k][l]);
    }
    return total;
}

// Two groups of `each` diploids at L loci, group g mostly carrying alleles
// 2g + 1 and 2g + 2.
Vctr3DInt TwoGroups(int each, int L, unsigned seed)
{
    // The remainder of the raw generator output is used below, not a standard distribution, whose
    // results may differ between standard libraries. The same seed thus gives the same genotypes
    // everywhere.
    std::mt19937 gen(seed);
    Vctr3DInt X;
    for (int g = 0; g < 2; ++g)
        for (int n = 0; n < each; ++n) {
            Vctr2DInt individual(2, Vctr1DInt(L));
            for (Vctr1DInt &copy : individual)
                for (int32_t &x : copy) {
                    const unsigned r = gen() % 20;
                    // Of 20 outcomes, 0-8 give the group's first allele, 9-17 its second, 18 gives
                    // 5 and 19 gives 6. Group 0 therefore carries 1 and 2, group 1 carries 3 and
                    // 4, each at 90 percent, and the two share only the rare alleles 5 and 6.
                    x = r < 9 ? 2 * g + 1 : r < 18 ? 2 * g + 2 : 5 + static_cast<int32_t>(r % 2);
                }
            X.push_back(individual);
        }
    return X;
}

TEST(ClimbPartition, PutsMisplacedIndividualsBack)
{
    const Vctr3DInt X = TwoGroups(15, 20, 3);
    Vctr1DInt labels(30);
    for (int i = 0; i < 30; ++i)
        labels[i] = i < 15 ? 0 : 1;
    const Vctr1DInt truth = labels;
    // One member of the first group and two of the second change sides. The expected count of 3
    // means that each goes home in a single move and nobody else is moved on the way.
    labels[2] = 1;
    labels[20] = 0;
    labels[21] = 0;
    EXPECT_EQ(ClimbPartition(GenotypeArray(X), labels, 2, 100), 3);
    EXPECT_EQ(labels, truth);
    // From the best partition nothing moves.
    EXPECT_EQ(ClimbPartition(GenotypeArray(X), labels, 2, 100), 0);
}

TEST(ClimbPartition, RaisesTheClassificationLikelihoodAndEmptiesNoCluster)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        const Data d = RandomData(50, 2, 12, 4, 0.1, seed);
        for (const int K : {2, 5}) {
            Vctr1DInt labels(50);
            std::mt19937 gen(seed);
            for (int32_t &k : labels)
                k = static_cast<int32_t>(gen() % K);
            // A cluster of one member, which a move would empty.
            labels[0] = K - 1;
            // Everyone else leaves cluster K - 1, so individual 0 is alone there. With K = 2 this
            // puts the other 49 into cluster 0.
            for (int i = 1; i < 50; ++i)
                labels[i] = labels[i] == K - 1 ? 0 : labels[i];
            const double before = ClassificationLogLikelihood(d.X, labels, K);
            const int moves = ClimbPartition(GenotypeArray(d.X), labels, K, 100);
            const double after = ClassificationLogLikelihood(d.X, labels, K);
            EXPECT_GT(moves, 0) << seed << " " << K;
            // Strictly greater, because at least one move was made and each move has to pay for
            // itself in the score.
            EXPECT_GT(after, before) << seed << " " << K;
            std::vector<int> members(K, 0);
            for (const int32_t k : labels)
                ++members[k];
            for (int k = 0; k < K; ++k)
                EXPECT_GE(members[k], 1) << "cluster " << k << ", seed " << seed << ", K " << K;
            // A sweep that moves nobody ends the climb: one more finds no move.
            EXPECT_EQ(ClimbPartition(GenotypeArray(d.X), labels, K, 100), 0);
        }
    }
}

// The profiles written out: per locus a vector over the alleles (counts
// scaled to A typed copies, the mean profile where no copy is typed), and the
// squared Euclidean distance between them.
double ProfileDistanceByHand(const Vctr3DInt &X, int i, int k)
{
    const int N = static_cast<int>(X.size()), A = static_cast<int>(X[0].size()), L = static_cast<int>(X[0][0].size());
    double d = 0.0;
    for (int l = 0; l < L; ++l) {
        // Holds the pooled allele counts of the locus, not yet scaled; its keys are also the full
        // list of alleles that any profile here can contain.
        std::map<int, double> mean;
        double typed = 0;
        for (int m = 0; m < N; ++m)
            for (int a = 0; a < A; ++a)
                if (X[m][a][l] >= 0) {
                    mean[X[m][a][l]] += 1;
                    typed += 1;
                }
        const auto profile = [&](int m) {
            std::map<int, double> p;
            double n = 0;
            for (int a = 0; a < A; ++a)
                if (X[m][a][l] >= 0) {
                    p[X[m][a][l]] += 1;
                    n += 1;
                }
            // If nobody is typed at the locus, mean is empty, so the division by typed is never
            // reached and the locus adds nothing. Otherwise a missing individual gets the pooled
            // frequencies times A: counts 3 and 2 of 5 typed copies become 1.2 and 0.8 for
            // diploids.
            if (n == 0)
                for (const auto &[allele, count] : mean)
                    p[allele] = A * count / typed;
            else
                for (auto &[allele, count] : p)
                    count *= A / n;
            return p;
        };
        std::map<int, double> p = profile(i), q = profile(k);
        // Indexing p and q inserts 0 for an allele the individual lacks, so both vectors cover the
        // same alleles. Profiles {1: 2} and {1: 1, 2: 1} differ by 1 at either allele and add 2.
        for (const auto &[allele, count] : mean) {
            const double diff = p[allele] - q[allele];
            d += diff * diff;
        }
    }
    return d;
}

TEST(ProfileDistances, AreSquaredDistancesOfProfilesWithMissingLociAtTheMean)
{
    // Wholly and partly missing loci, in one individual or in both.
    const Vctr3DInt X = {
        {{1, 2, -9}, {1, -9, -9}},
        {{1, -9, 3}, {2, -9, 3}},
        {{2, 2, 3}, {2, 4, 4}},
        {{-9, 4, 3}, {-9, 2, -9}},
    };
    for (const int threads : {1, 3}) {
        const DistanceArray D = ProfileDistances(GenotypeArray(X), threads);
        // One entry per unordered pair, 4 * 3 / 2 = 6. The assertion stops the test before
        // PairPosition indexes an array of another size.
        ASSERT_EQ(D.size(), 6u);
        for (int i = 0; i < 4; ++i)
            for (int k = i + 1; k < 4; ++k)
                EXPECT_NEAR(D[PairPosition(4, i, k)], ProfileDistanceByHand(X, i, k), 1e-12)
                    << i << "," << k << " threads " << threads;
    }
    const Data d = RandomData(30, 3, 9, 5, 0.15, 7);
    const DistanceArray D = ProfileDistances(GenotypeArray(d.X), 2);
    // A sample of pairs is enough here, as the reference recounts the whole data set at every
    // locus for each pair.
    for (int i = 0; i < 30; i += 7)
        for (int k = i + 1; k < 30; k += 5)
            EXPECT_NEAR(D[PairPosition(30, i, k)], ProfileDistanceByHand(d.X, i, k), 1e-9) << i << "," << k;
}

TEST(SearchKinds, FollowTheRunsStartMethod)
{
    using enum StartKind;
    // The run's own method comes first, then each profile cut once; after that Hierarchical,
    // Random and Dirichlet repeat in turn. A shorter search takes the front of the same list, as
    // the next check shows.
    EXPECT_EQ(SearchKinds(EmStart::Hierarchical, 9),
              (std::vector<StartKind>{Hierarchical, Profile2, Profile3, Profile4, Hierarchical, Random, Dirichlet,
                                      Hierarchical, Random}));
    EXPECT_EQ(SearchKinds(EmStart::Hierarchical, 2), (std::vector<StartKind>{Hierarchical, Profile2}));
    // No kind that needs the N x N distances a run avoids with -mr or -md.
    EXPECT_EQ(SearchKinds(EmStart::Random, 5), (std::vector<StartKind>{Random, Random, Dirichlet, Random, Dirichlet}));
    // After the run's own start the list goes on with Random and Dirichlet alternately, just as it
    // does for a Random run.
    EXPECT_EQ(SearchKinds(EmStart::Dirichlet, 3), (std::vector<StartKind>{Dirichlet, Random, Dirichlet}));
}

TEST(SearchStarts, ChoosesTheBestPartitionWhateverTheThreads)
{
    const Data d = RandomData(60, 2, 15, 5, 0.05, 11);
    const GenotypeArray X(d.X);
    SearchSettings settings;
    settings.starts = 9;
    settings.iterations = 6;
    std::vector<SearchOutcome> outcomes;
    for (const int threads : {1, 2, 4}) {
        // A fresh source with the same seed for each thread count, since a source carried over
        // would give the later searches other draws.
        RandomSource rng(77);
        outcomes.push_back(SearchStarts(X, d.AlleleValues, 4, EmStart::Hierarchical, 77, rng, settings, threads));
    }
    const SearchOutcome &one = outcomes[0];
    ASSERT_EQ(one.starts.size(), 9u);
    // The run's own start first, with the run's seed; the profile cuts draw
    // nothing.
    EXPECT_EQ(one.starts[0].kind, StartKind::Hierarchical);
    EXPECT_TRUE(one.starts[0].seeded);
    EXPECT_EQ(one.starts[0].seed, 77u);
    EXPECT_FALSE(one.starts[1].seeded);
    // The winner is judged by partitionLogLikelihood, not by the logLikelihood that each start
    // also reports.
    for (const SearchedStart &start : one.starts)
        EXPECT_LE(start.partitionLogLikelihood, one.starts[one.winner].partitionLogLikelihood);
    // The returned labels must be the winner's own: scoring them afresh gives the score recorded
    // for it.
    EXPECT_NEAR(PartitionLogLikelihood(X, one.labels, 4), one.starts[one.winner].partitionLogLikelihood, 1e-9);
    for (size_t t = 1; t < outcomes.size(); ++t) {
        EXPECT_EQ(outcomes[t].winner, one.winner);
        EXPECT_EQ(outcomes[t].labels, one.labels);
        for (size_t s = 0; s < one.starts.size(); ++s) {
            EXPECT_EQ(outcomes[t].starts[s].seed, one.starts[s].seed);
            // Exact equality of doubles is intended: the thread count may not even change the
            // order in which terms are summed.
            EXPECT_EQ(outcomes[t].starts[s].logLikelihood, one.starts[s].logLikelihood);
            EXPECT_EQ(outcomes[t].starts[s].partitionLogLikelihood, one.starts[s].partitionLogLikelihood);
        }
    }
}

// SNP-like data are held two bits per genotype: the search reads them so and
// comes to the same numbers as from one byte per copy.
TEST(SearchStarts, GivesThePackedFormTheSameOutcome)
{
    const Data d = RandomData(50, 2, 40, 2, 0.0, 13);
    const GenotypeArray X(d.X);
    GenotypeArray packed = X;
    // Packing is done on a copy, so X stays in its byte form for the comparison. If the data could
    // not be packed, both searches would read the same form and the test would prove nothing.
    ASSERT_TRUE(packed.Pack());
    SearchSettings settings;
    settings.starts = 6;
    settings.iterations = 5;
    RandomSource a(9), b(9);
    const SearchOutcome bytes = SearchStarts(X, d.AlleleValues, 3, EmStart::Hierarchical, 9, a, settings, 1);
    const SearchOutcome bits = SearchStarts(packed, d.AlleleValues, 3, EmStart::Hierarchical, 9, b, settings, 2);
    EXPECT_EQ(bits.labels, bytes.labels);
    ASSERT_EQ(bits.starts.size(), bytes.starts.size());
    for (size_t s = 0; s < bytes.starts.size(); ++s)
        EXPECT_EQ(bits.starts[s].partitionLogLikelihood, bytes.starts[s].partitionLogLikelihood) << s;
    const DistanceArray D = ProfileDistances(X, 1), P = ProfileDistances(packed, 1);
    ASSERT_EQ(P.size(), D.size());
    // Asserting stops at the first difference; 50 individuals make 1225 pairs that could otherwise
    // each print a failure.
    for (size_t at = 0; at < D.size(); ++at)
        ASSERT_EQ(P[at], D[at]) << at;
}

}  // namespace
