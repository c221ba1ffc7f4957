// Packed genotypes (two bits per genotype) must give every consumer the very
// same numbers as the array of one byte per copy they were packed from:
// recoding, both distances, the hierarchical start and the iterations with
// every update variant, thread count and pseudo-count.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "clustering/em.h"
#include "clustering/hclustering.h"

namespace {

struct DataCase {
    const char *name;
    int N, A, L;
    double missing;      // share of genotypes with a missing copy
    bool halfMissing;    // missing genotypes keep their other copies
    double oneAllele;    // share of loci with a single allele
    enum { Unphased, Phased, Random } calls;  // heterozygotes (first, second), either order, any copies
};

// Two groups with their own genotype frequencies; per locus at most four
// distinct genotypes (ordered copies), so that the array packs.
GenotypeArray RandomData(const DataCase &c, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Vctr3DInt X(c.N, Vctr2DInt(c.A, Vctr1DInt(c.L)));
    for (int l = 0; l < c.L; ++l) {
        const int32_t v0 = 1 + static_cast<int32_t>(unit(gen) * 3), v1 = v0 + 1 + static_cast<int32_t>(unit(gen) * 2);
        const bool single = unit(gen) < c.oneAllele;
        // Genotypes 0 to 2 are drawn; 3 stands for a missing one, or for
        // the second phase of a heterozygote.
        std::vector<Vctr1DInt> genotypes(4, Vctr1DInt(c.A));
        for (int g = 0; g < 4; ++g)
            for (int a = 0; a < c.A; ++a) {
                bool first = unit(gen) < 0.5;
                if (c.calls == DataCase::Unphased)
                    first = a < g;
                else if (c.calls == DataCase::Phased)
                    first = g == 3 ? a > 0 : a < g;
                genotypes[g][a] = single || first ? v0 : v1;
            }
        if (c.missing > 0) {
            // The last genotype missing, wholly or in one copy; unphased
            // calls with one missing value per locus, the others with -9 or
            // -1 in any copy.
            const int32_t missing = unit(gen) < 0.8 ? -9 : -1;
            for (int a = 0; a < c.A; ++a)
                if (!c.halfMissing || a == c.A - 1)
                    genotypes[3][a] = c.calls == DataCase::Unphased ? missing : unit(gen) < 0.8 ? -9 : -1;
        }
        const double p0 = 0.1 + 0.8 * unit(gen), p1 = 0.1 + 0.8 * unit(gen);
        for (int i = 0; i < c.N; ++i) {
            const double p = i < c.N / 2 ? p0 : p1;
            int g = unit(gen) < p ? 0 : unit(gen) < 0.5 ? 1 : 2;
            if (unit(gen) < c.missing || (c.calls == DataCase::Phased && g == 1 && unit(gen) < 0.5))
                g = 3;
            // Both phases at every phased locus: the first two individuals.
            if (c.calls == DataCase::Phased && i < 2)
                g = i == 0 ? 1 : 3;
            for (int a = 0; a < c.A; ++a)
                X[i][a][l] = genotypes[g][a];
        }
    }
    return GenotypeArray(X);
}

bool SameBits(double x, double y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

template <typename Rows>
void ExpectSameBits(const Rows &x, const Rows &y, const std::string &what)
{
    ASSERT_EQ(x.size(), y.size()) << what;
    for (size_t r = 0; r < x.size(); ++r) {
        ASSERT_EQ(x[r].size(), y[r].size()) << what;
        for (size_t k = 0; k < x[r].size(); ++k)
            ASSERT_TRUE(SameBits(x[r][k], y[r][k])) << what << " at " << r << "," << k;
    }
}

void ExpectSameFit(const EmEstimates &x, const EmEstimates &y, const std::string &what)
{
    ExpectSameBits(x.ClusteringProb, y.ClusteringProb, what);
    ASSERT_EQ(x.AlleleFreq.size(), y.AlleleFreq.size()) << what;
    for (size_t k = 0; k < x.AlleleFreq.size(); ++k)
        ExpectSameBits(x.AlleleFreq[k], y.AlleleFreq[k], what);
    ExpectSameBits(Vctr2DDbl{x.MixingProp}, Vctr2DDbl{y.MixingProp}, what);
    ExpectSameBits(Vctr2DDbl{x.LogLikHistory}, Vctr2DDbl{y.LogLikHistory}, what);
}

TEST(PackedGenotypes, EveryConsumerGivesTheSameNumbers)
{
    // Sizes across the edges of a byte (4 genotypes), a word (32) and the
    // tiles; haploid, diploid and triploid; missing copies whole and half.
    const DataCase cases[] = {
        {"Unphased", 37, 2, 75, 0.05, false, 0.1, DataCase::Unphased},
        {"UnphasedNoMissing", 9, 2, 130, 0.0, false, 0.2, DataCase::Unphased},
        {"Phased", 30, 2, 300, 0.0, false, 0.0, DataCase::Phased},
        {"RandomCopies", 19, 2, 40, 0.05, false, 0.1, DataCase::Random},
        {"HalfMissing", 30, 2, 33, 0.1, true, 0.0, DataCase::Unphased},
        {"Haploid", 23, 1, 290, 0.1, false, 0.1, DataCase::Random},
        {"Triploid", 21, 3, 45, 0.05, true, 0.1, DataCase::Random},
        {"Tetraploid", 13, 4, 20, 0.0, false, 0.0, DataCase::Unphased},
        {"OneLocus", 6, 2, 1, 0.2, false, 0.0, DataCase::Unphased},
    };
    unsigned seed = 5;
    for (const DataCase &c : cases) {
        const GenotypeArray bytes = RandomData(c, seed++);
        GenotypeArray packed = bytes;
        ASSERT_TRUE(packed.Pack()) << c.name;
        ASSERT_TRUE(packed.Packed());
        ASSERT_TRUE(packed == bytes) << c.name;

        Vctr2DInt valuesB, valuesP;
        Vctr1DInt jB, jP;
        EXPECT_EQ(RecodeAlleles(bytes, c.N, c.A, c.L, valuesB, jB), RecodeAlleles(packed, c.N, c.A, c.L, valuesP, jP));
        ASSERT_EQ(valuesB, valuesP) << c.name;
        ASSERT_EQ(jB, jP) << c.name;

        for (const bool sharing : {true, false}) {
            const DistanceArray dB = BuildDistanceMatrix(bytes, sharing);
            const DistanceArray dP = BuildDistanceMatrix(packed, sharing);
            ASSERT_EQ(dB.size(), dP.size());
            for (size_t k = 0; k < dB.size(); ++k)
                ASSERT_TRUE(SameBits(dB[k], dP[k])) << c.name << (sharing ? " sharing " : " euclidean ") << k;
        }

        for (const EmVariant variant : {EmVariant::Plain, EmVariant::Annealed, EmVariant::Stochastic})
            for (const int threads : {1, 2, 3}) {
                EmOptions options;
                options.threads = threads;
                options.pseudoCount = variant == EmVariant::Plain && threads == 2 ? 0.01 : 0.0;
                EmEstimates emB, emP;
                RandomSource rngB(99), rngP(99);
                RunEM(bytes, valuesB, 3, 30, EmStart::Hierarchical, variant, rngB, emB, options);
                RunEM(packed, valuesP, 3, 30, EmStart::Hierarchical, variant, rngP, emP, options);
                ExpectSameFit(emB, emP,
                              std::string(c.name) + " variant " + static_cast<char>(variant) + " -t" +
                                  std::to_string(threads));
            }
    }
}

// Many clusters (past the unrolled widths) and many loci (past the tiles of
// the E-step and the M-step and the distances' tiles), every iteration
// computed.
TEST(PackedGenotypes, LargeShapesGiveTheSameFit)
{
    const DataCase c{"Large", 41, 2, 9000, 0.02, false, 0.05, DataCase::Unphased};
    const GenotypeArray bytes = RandomData(c, 77);
    GenotypeArray packed = bytes;
    ASSERT_TRUE(packed.Pack());
    Vctr2DInt values;
    Vctr1DInt J;
    RecodeAlleles(bytes, c.N, c.A, c.L, values, J);
    for (const int K : {5, 19}) {
        EmOptions options;
        options.threads = 2;
        options.computeSettled = true;
        EmEstimates emB, emP;
        RandomSource rngB(3), rngP(3);
        RunEM(bytes, values, K, 6, EmStart::Hierarchical, EmVariant::Plain, rngB, emB, options);
        RunEM(packed, values, K, 6, EmStart::Hierarchical, EmVariant::Plain, rngP, emP, options);
        ExpectSameFit(emB, emP, "K = " + std::to_string(K));
    }
}

}  // namespace
