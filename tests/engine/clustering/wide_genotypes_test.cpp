// The genotype array holds codes or, where a locus has too many values for
// a byte, raw values. Every consumer must give the very same numbers from
// either form of the same data.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "clustering/em.h"
#include "clustering/hclustering.h"

namespace {

struct DataCase {
    const char *name;
    int N, A, L;
    int values;      // distinct non-negative values per locus
    double missing;  // share of copies missing, as -9 or -1
};

GenotypeArray RandomData(const DataCase &c, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> allele(0, c.values - 1);
    Vctr3DInt X(c.N, Vctr2DInt(c.A, Vctr1DInt(c.L)));
    for (int i = 0; i < c.N; ++i)
        for (int a = 0; a < c.A; ++a)
            for (int l = 0; l < c.L; ++l) {
                // Two groups with different favourite alleles, so the fit has
                // something to find.
                const int v = allele(gen);
                X[i][a][l] = unit(gen) < c.missing ? (unit(gen) < 0.5 ? -9 : -1)
                                                   : (i < c.N / 2 ? v : (v * 7 + l) % c.values) * 10 + 100;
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

// Recoding, both distances, the hierarchical start and the iterations with
// every update variant: codes and raw values give identical bits.
TEST(WideGenotypes, EveryConsumerGivesTheSameNumbers)
{
    const DataCase cases[] = {
        {"Diploid", 24, 2, 9, 3, 0.05},
        {"Haploid", 17, 1, 12, 4, 0.1},
        {"Tetraploid", 15, 4, 6, 5, 0.0},
        {"ManyAllelesPerLocus", 40, 2, 5, 30, 0.2},
    };
    unsigned seed = 11;
    for (const DataCase &c : cases) {
        const GenotypeArray narrow = RandomData(c, seed++);
        ASSERT_FALSE(narrow.Wide()) << c.name;
        GenotypeArray wide = narrow;
        wide.Widen();

        Vctr2DInt valuesN, valuesW;
        Vctr1DInt jN, jW;
        EXPECT_EQ(RecodeAlleles(narrow, c.N, c.A, c.L, valuesN, jN), RecodeAlleles(wide, c.N, c.A, c.L, valuesW, jW));
        EXPECT_EQ(valuesN, valuesW) << c.name;
        EXPECT_EQ(jN, jW) << c.name;

        for (const bool sharing : {true, false}) {
            const DistanceArray dN = BuildDistanceMatrix(narrow, sharing);
            const DistanceArray dW = BuildDistanceMatrix(wide, sharing);
            ASSERT_EQ(dN.size(), dW.size());
            for (size_t k = 0; k < dN.size(); ++k)
                ASSERT_TRUE(SameBits(dN[k], dW[k])) << c.name << (sharing ? " sharing " : " euclidean ") << k;
        }

        for (const EmVariant variant : {EmVariant::Plain, EmVariant::Annealed, EmVariant::Stochastic}) {
            EmEstimates emN, emW;
            RandomSource rngN(99), rngW(99);
            RunEM(narrow, valuesN, 3, 30, EmStart::Hierarchical, variant, rngN, emN);
            RunEM(wide, valuesW, 3, 30, EmStart::Hierarchical, variant, rngW, emW);
            const std::string what = std::string(c.name) + " variant " + static_cast<char>(variant);
            ExpectSameBits(emN.ClusteringProb, emW.ClusteringProb, what);
            ASSERT_EQ(emN.AlleleFreq.size(), emW.AlleleFreq.size());
            for (size_t k = 0; k < emN.AlleleFreq.size(); ++k)
                ExpectSameBits(emN.AlleleFreq[k], emW.AlleleFreq[k], what);
            ExpectSameBits(Vctr2DDbl{emN.LogLikHistory}, Vctr2DDbl{emW.LogLikHistory}, what);
        }
    }
}

}  // namespace
