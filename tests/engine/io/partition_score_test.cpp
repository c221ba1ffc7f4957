#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "io/genotype_array.h"
#include "io/partition_score.h"

namespace {

// Genotypes from rows of raw values: rows[i * A + a] is copy a of individual i.
GenotypeArray Genotypes(int A, const std::vector<std::vector<int32_t>> &rows)
{
    Vctr3DInt nested(rows.size() / A);
    for (size_t r = 0; r < rows.size(); ++r)
        nested[r / A].push_back(rows[r]);
    return GenotypeArray(nested);
}

struct ScoreCase {
    const char *name;
    int A, K;
    std::vector<std::vector<int32_t>> rows;
    Vctr1DInt labels;
    double expected;
};

// Worked by hand from the formula: proportions and frequencies from the
// partition, then ln of the mixture density per individual.
const ScoreCase kScoreCases[] = {
    // Every cluster holds its members' alleles only: each individual's sum
    // is its own cluster's term.
    {"SeparateClusters", 1, 2, {{1}, {1}, {2}}, {0, 0, 1}, 2 * std::log(2.0 / 3) + std::log(1.0 / 3)},
    // Cluster 0 = {1, 2}, cluster 1 = {1}: the first and last individuals
    // (allele 1) have (2/3)(1/2) + (1/3)(1) = 2/3, the second (2/3)(1/2).
    {"SharedAllele", 1, 2, {{1}, {2}, {1}}, {0, 0, 1}, 2 * std::log(2.0 / 3) + std::log(1.0 / 3)},
    // A missing copy counts for nothing, in the frequencies and in the
    // individual's product: locus 2's frequencies in cluster 0 come from
    // the second individual alone.
    {"MissingCopiesSkipped", 1, 1, {{1, -9}, {2, 5}}, {0, 0}, std::log(0.5) + std::log(0.5) + std::log(1.0)},
    // Diploids: cluster 0 = (1,1),(1,2): f(1) = 3/4, f(2) = 1/4; cluster 1 =
    // (3,3). Individual 1: (2/3)(9/16); 2: (2/3)(3/4)(1/4); 3: (1/3)(1).
    {"Diploid", 2, 2, {{1}, {1}, {1}, {2}, {3}, {3}},
     {0, 0, 1},
     std::log(2.0 / 3 * 9 / 16) + std::log(2.0 / 3 * 3 / 16) + std::log(1.0 / 3)},
    // An empty cluster has no term.
    {"EmptyCluster", 1, 3, {{1}, {2}}, {0, 0}, 2 * std::log(0.5)},
};

class PartitionScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(PartitionScore, IsTheMixtureLogLikelihoodOfThePartition)
{
    const ScoreCase &c = GetParam();
    const GenotypeArray X = Genotypes(c.A, c.rows);
    EXPECT_NEAR(PartitionLogLikelihood(X, c.labels, c.K), c.expected, 1e-12);
    // Wide arrays (one raw value per copy) and packed ones (two bits per
    // genotype, which every case here allows) give the same score.
    GenotypeArray wide = X;
    wide.Widen();
    EXPECT_NEAR(PartitionLogLikelihood(wide, c.labels, c.K), c.expected, 1e-12);
    GenotypeArray packed = X;
    ASSERT_TRUE(packed.Pack());
    EXPECT_NEAR(PartitionLogLikelihood(packed, c.labels, c.K), c.expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PartitionScore, testing::ValuesIn(kScoreCases),
                         [](const testing::TestParamInfo<ScoreCase> &info) { return std::string(info.param.name); });

TEST(PartitionScore, DoesNotDependOnClusterNamesOrValueCoding)
{
    std::mt19937 gen(5);
    const int N = 40, A = 2, L = 7, K = 3;
    std::vector<std::vector<int32_t>> rows(N * A, std::vector<int32_t>(L));
    for (auto &row : rows)
        for (int32_t &x : row)
            x = gen() % 6 == 0 ? -9 : static_cast<int32_t>(100 + gen() % 5);
    Vctr1DInt labels(N), renamed(N);
    for (int i = 0; i < N; ++i) {
        labels[i] = i % K;
        renamed[i] = (labels[i] + 1) % K;
    }
    // Other values for the same alleles (and another missing code) leave the
    // partition's likelihood as it was.
    std::vector<std::vector<int32_t>> recoded = rows;
    for (auto &row : recoded)
        for (int32_t &x : row)
            x = x < 0 ? -1 : 7 * (x - 100) + 3;
    const double score = PartitionLogLikelihood(Genotypes(A, rows), labels, K);
    EXPECT_TRUE(std::isfinite(score));
    EXPECT_DOUBLE_EQ(PartitionLogLikelihood(Genotypes(A, rows), renamed, K), score);
    EXPECT_DOUBLE_EQ(PartitionLogLikelihood(Genotypes(A, recoded), labels, K), score);
}

TEST(HardLabels, TakeTheLargestMembershipAndTheLowerClusterOnATie)
{
    const Vctr2DDbl P = {{0.2, 0.7, 0.1}, {0.4, 0.2, 0.4}, {0.0, 0.0, 1.0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}};
    EXPECT_EQ(HardLabels(P), (Vctr1DInt{1, 0, 2, 0}));
}

TEST(CopyAlleles, NumberEveryLocusApartAndMarkMissingCopies)
{
    const GenotypeArray X = Genotypes(1, {{5, 7}, {-9, 7}, {6, 8}});
    // Codes, wide (form 1) and packed (form 2).
    for (const int form : {0, 1, 2}) {
        GenotypeArray Y = X;
        if (form == 1)
            Y.Widen();
        if (form == 2) {
            ASSERT_TRUE(Y.Pack());
        }
        const CopyAlleles alleles(Y);
        std::vector<int32_t> row(2);
        std::vector<std::vector<int32_t>> seen;
        for (int i = 0; i < 3; ++i) {
            alleles.Row(i, 0, row.data());
            seen.push_back(row);
            for (int l = 0; l < 2; ++l)
                EXPECT_EQ(alleles.Index(i, 0, l), row[l]) << form;
        }
        EXPECT_EQ(seen[1][0], -1) << form;
        // Equal values share an index, different ones do not, and each
        // locus's indices lie in its own range.
        EXPECT_EQ(seen[0][1], seen[1][1]) << form;
        EXPECT_NE(seen[0][0], seen[2][0]) << form;
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 3; ++i)
                if (seen[i][l] >= 0) {
                    EXPECT_GE(static_cast<size_t>(seen[i][l]), alleles.Offset(l)) << form;
                    EXPECT_LT(static_cast<size_t>(seen[i][l]), alleles.Offset(l + 1)) << form;
                }
    }
}

}  // namespace
