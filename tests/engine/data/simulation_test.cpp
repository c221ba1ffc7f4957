/*
 * These tests fix both what SimulateGenotypeData draws and what it writes to its ground truth
 * file. Simulate runs it in a temporary folder and returns the genotypes with the file's text;
 * Replay makes the same draws directly with GSL, so that any change in their order or number shows
 * up as different data. Further tests check the layout and sums of the file, the correction of
 * rounded group sizes, and the messages for input that is refused. Calls expected to end the
 * program run in a child process, whose exit code and error text are then compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>

#include "data/simulation.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

// One simulation: N individuals with A copies of L loci, j alleles at every locus, and K clusters.
// Cases are written as bare lists, so the order of the fields matters.
struct SimCase {
    unsigned long seed;
    int N, A, L, j, K;
};

// Test names may hold only letters, digits and underscores and must be unique within the suite, so
// every parameter goes into the name.
std::string Name(const SimCase &c)
{
    return "seed" + std::to_string(c.seed) + "_N" + std::to_string(c.N) + "_A" + std::to_string(c.A) + "_L" +
           std::to_string(c.L) + "_j" + std::to_string(c.j) + "_K" + std::to_string(c.K);
}

struct Simulated {
    Vctr3DInt X;
    std::string groundTruth;
};

// The file must be read before this function returns, because the temporary folder lives only as
// long as dir. The simulator appends GroundTruth.txt to the name it is given.
Simulated Simulate(const SimCase &c)
{
    TempDir dir;
    RandomSource rng(c.seed);
    Simulated s;
    GenotypeArray X(c.N, c.A, c.L);
    SimulateGenotypeData(dir.File("sim.txt"), rng, c.N, c.A, c.L, Vctr1DInt(static_cast<size_t>(c.L), c.j), c.K, X);
    s.X = X.ToNested();
    s.groundTruth = ReadWholeFile(dir.File("sim.txtGroundTruth.txt"));
    return s;
}

// Blank lines are kept as empty strings, while the newline ending the text adds no further entry.
// The line arithmetic in the tests below depends on both.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Values are compared as the text the file holds, 15 decimals, which avoids parsing them back and
// choosing a tolerance.
std::string Fixed15(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15f", v);
    return text;
}

// Pins the exact layout and numbers for one seed. The sizes 2 and 3 give the weights 2/5 and 3/5,
// and the genotypes below are nested by individual, copy and locus, with the two members of
// cluster 0 first.
TEST(Simulation, GroundTruthFileMatchesTheFixture)
{
    const Simulated s = Simulate({2, 5, 2, 2, 3, 2});
    EXPECT_EQ(s.groundTruth,
              "Number of Individuals: 5\n"
              "A: 2\n"
              "Number of Loci: 2\n"
              "Number of Alleles per Locus: \n"
              "3\n"
              "3\n"
              "Number of Clusters: 2\n"
              "Weight of Clusters:\n"
              "0.400000000000000\n"
              "0.600000000000000\n"
              "Number of Individuals in each Clusters:\n"
              "0002\n"
              "0003\n"
              "Allele Frequencies:\n"
              "Cluster 00\n"
              "Locus 000\n"
              "Allele 000\t0.408395638319249\n"
              "Allele 001\t0.088192008179265\n"
              "Allele 002\t0.503412353501486\n"
              "\n"
              "Locus 001\n"
              "Allele 000\t0.216680094107891\n"
              "Allele 001\t0.269915524658324\n"
              "Allele 002\t0.513404381233785\n"
              "\n"
              "\n"
              "Cluster 01\n"
              "Locus 000\n"
              "Allele 000\t0.243250589052252\n"
              "Allele 001\t0.074895370024599\n"
              "Allele 002\t0.681854040923148\n"
              "\n"
              "Locus 001\n"
              "Allele 000\t0.777585497938006\n"
              "Allele 001\t0.003550301154700\n"
              "Allele 002\t0.218864200907294\n"
              "\n"
              "\n");
    const Vctr3DInt expected = {{{1, 2}, {2, 2}}, {{0, 1}, {1, 2}}, {{0, 0}, {2, 0}}, {{2, 0}, {2, 0}}, {{2, 0}, {2, 0}}};
    EXPECT_EQ(s.X, expected);
}

// The draws replayed straight from the library, in the order they must
// happen: weights, size correction, per cluster and locus a shuffle and a
// Dirichlet draw, then one uniform per genotype value.
struct Replayed {
    // First the drawn weights, in the end size / N, which is what the file reports.
    std::vector<double> w;
    std::vector<int> n;
    // Indexed by cluster, locus and allele.
    std::vector<std::vector<std::vector<double>>> P;
    Vctr3DInt X;
};

Replayed Replay(const SimCase &c)
{
    // The generator type must be the one behind RandomSource, or no draw would agree.
    gsl_rng *g = gsl_rng_alloc(gsl_rng_ranlxs2);
    gsl_rng_set(g, c.seed);
    Replayed r;
    const std::vector<double> alpha(c.K, 8.0);
    r.w.resize(c.K);
    gsl_ran_dirichlet(g, c.K, alpha.data(), r.w.data());
    r.n.resize(c.K);
    for (int k = 0; k < c.K; ++k)
        r.n[k] = static_cast<int>(r.w[k] * c.N + 0.5);
    // Rounding each size on its own can miss N: e is positive when too many individuals were
    // handed out and negative when too few.
    const int e = std::accumulate(r.n.begin(), r.n.end(), 0) - c.N;
    // Drawing a group is allowed only if one is larger than e; without such a group the loop below
    // would never end. For sizes 1, 5, 1 and N = 6, e is 1 and only the middle group qualifies, so
    // draws repeat until it is hit.
    if (e > 0 && std::any_of(r.n.begin(), r.n.end(), [e](int s) { return s > e; })) {
        int k;
        do
            k = static_cast<int>(gsl_rng_uniform_int(g, c.K));
        while (r.n[k] <= e);
        r.n[k] -= e;
    } else if (e > 0) {
        // No random number is used here. The first of equally large groups is taken, so 1, 1, 1
        // with one too many becomes 0, 1, 1.
        for (int left = e; left > 0; --left)
            --*std::max_element(r.n.begin(), r.n.end());
    } else if (e < 0) {
        // Subtracting the negative e adds the missing individuals, all to one drawn group.
        r.n[gsl_rng_uniform_int(g, c.K)] -= e;
    }
    // The weights are recomputed from the corrected sizes and no longer equal the Dirichlet draw.
    for (int k = 0; k < c.K; ++k)
        r.w[k] = static_cast<double>(r.n[k]) / c.N;

    // Each locus starts with the Dirichlet parameters 1 to j. They are set up once, outside the
    // cluster loop, because every shuffle continues from the order the previous cluster left
    // behind.
    std::vector<std::vector<double>> B(c.L, std::vector<double>(c.j));
    for (auto &b : B)
        std::iota(b.begin(), b.end(), 1.0);
    r.P.assign(c.K, std::vector<std::vector<double>>(c.L, std::vector<double>(c.j)));
    for (int k = 0; k < c.K; ++k)
        for (int l = 0; l < c.L; ++l) {
            gsl_ran_shuffle(g, B[l].data(), c.j, sizeof(double));
            gsl_ran_dirichlet(g, c.j, B[l].data(), r.P[k][l].data());
        }

    std::vector<int> cluster;
    // Individuals are laid out in blocks by cluster: sizes 2 and 3 give 0, 0, 1, 1, 1. An empty
    // cluster adds nobody.
    for (int k = 0; k < c.K; ++k)
        cluster.insert(cluster.end(), r.n[k], k);
    r.X.assign(c.N, Vctr2DInt(c.A, Vctr1DInt(c.L)));
    for (int i = 0; i < c.N; ++i)
        for (int a = 0; a < c.A; ++a)
            for (int l = 0; l < c.L; ++l) {
                const auto &p = r.P[cluster[i]][l];
                // The mapping from a uniform number to an allele is the library's own
                // CategoryOfDraw, so this replay checks the order of draws and not that mapping.
                r.X[i][a][l] = CategoryOfDraw(gsl_rng_uniform(g), p.data(), p.size());
            }
    gsl_rng_free(g);
    return r;
}

class SimulationCases : public testing::TestWithParam<SimCase> {};

TEST_P(SimulationCases, DrawsInTheFixedOrder)
{
    const SimCase &c = GetParam();
    const Simulated s = Simulate(c);
    const Replayed r = Replay(c);
    EXPECT_EQ(s.X, r.X);
    const std::vector<std::string> lines = Lines(s.groundTruth);
    // Four lines precede the L allele counts, and the cluster count and the weights heading follow
    // them. With L = 2 the first weight is at index 8.
    size_t at = 4 + c.L + 2;  // first weight
    for (int k = 0; k < c.K; ++k)
        EXPECT_EQ(lines.at(at++), Fixed15(r.w[k])) << "weight " << k;
    // Skips the sizes heading, the K sizes and the heading of the allele frequencies.
    at += 1 + c.K + 1;
    for (int k = 0; k < c.K; ++k) {
        ++at;  // Cluster
        for (int l = 0; l < c.L; ++l) {
            ++at;  // Locus
            // The label, as in "Allele 000" with its tab, takes 11 characters; the frequency is
            // the rest.
            for (int a = 0; a < c.j; ++a)
                EXPECT_EQ(lines.at(at++).substr(11), Fixed15(r.P[k][l][a])) << k << " " << l << " " << a;
            ++at;
        }
        ++at;
    }
    // Nothing may follow the blank line that closes the last cluster.
    EXPECT_EQ(at, lines.size());
}

TEST_P(SimulationCases, KeepsItsInvariants)
{
    const SimCase &c = GetParam();
    const Simulated s = Simulate(c);
    const std::vector<std::string> lines = Lines(s.groundTruth);
    // Each locus takes a heading, j frequencies and a blank line, and each cluster adds a heading
    // and a blank line of its own. For the fixture above that makes 14 + 2 * (2 + 2 * 5) = 38
    // lines. Asserted, because the lines are indexed unchecked from here on.
    ASSERT_EQ(lines.size(), static_cast<size_t>(4 + c.L + 3 + 2 * c.K + 1 + c.K * (2 + c.L * (c.j + 2))));
    EXPECT_EQ(lines[0], "Number of Individuals: " + std::to_string(c.N));
    EXPECT_EQ(lines[4 + c.L], "Number of Clusters: " + std::to_string(c.K));

    // Sizes are not negative, sum to N, and the weights are exactly size / N.
    const size_t weights = 4 + c.L + 2;
    const size_t sizes = weights + c.K + 1;
    EXPECT_EQ(lines[sizes - 1], "Number of Individuals in each Clusters:");
    int sum = 0;
    for (int k = 0; k < c.K; ++k) {
        const int n = std::stoi(lines[sizes + k]);
        EXPECT_GE(n, 0);
        EXPECT_GE(lines[sizes + k].size(), 4u);
        EXPECT_EQ(lines[weights + k], Fixed15(static_cast<double>(n) / c.N));
        sum += n;
    }
    EXPECT_EQ(sum, c.N);

    // Every value an allele index 0..j-1, and every locus's frequencies sum to 1.
    for (const auto &individual : s.X)
        for (const auto &row : individual)
            for (int32_t v : row) {
                EXPECT_GE(v, 0);
                EXPECT_LT(v, c.j);
            }
    size_t at = sizes + c.K + 1;
    for (int k = 0; k < c.K; ++k) {
        char cluster[32];
        std::snprintf(cluster, sizeof cluster, "Cluster %02d", k);
        EXPECT_EQ(lines[at++], cluster);
        for (int l = 0; l < c.L; ++l) {
            ++at;
            double total = 0;
            for (int a = 0; a < c.j; ++a)
                total += std::stod(lines[at++].substr(11));
            // Each printed frequency is off by at most half a unit in the 15th decimal, so even
            // ten of them stay far inside this tolerance.
            EXPECT_NEAR(total, 1.0, 1e-12);
            EXPECT_EQ(lines[at++], "");
        }
        EXPECT_EQ(lines[at++], "");
    }
}

// Edge cases among these are more clusters than individuals (3 in 8, 1 in 5), a single cluster,
// and a single allele, where every genotype value has to be 0.
INSTANTIATE_TEST_SUITE_P(
    Simulation, SimulationCases,
    testing::Values(SimCase{1, 200, 2, 5, 10, 4}, SimCase{99, 37, 3, 3, 4, 3}, SimCase{5, 150, 2, 10, 10, 1},
                    SimCase{7, 3, 2, 2, 3, 8}, SimCase{11, 1, 1, 1, 2, 5}, SimCase{13, 2, 1, 3, 1, 3},
                    SimCase{17, 10, 1, 2, 2, 2}, SimCase{1709290800, 60, 2, 4, 6, 6}),
    [](const testing::TestParamInfo<SimCase> &info) { return Name(info.param); });

// With one locus and one cluster the weight is at index 7 and the size at index 9. A size is
// padded to four digits but not cut: 150 prints as 0150, 12345 in full.
TEST(Simulation, OneClusterTakesEveryoneAndWidthFourIsAMinimum)
{
    const std::vector<std::string> small = Lines(Simulate({3, 150, 1, 1, 2, 1}).groundTruth);
    EXPECT_EQ(small[6], "Weight of Clusters:");
    EXPECT_EQ(small[7], "1.000000000000000");
    EXPECT_EQ(small[9], "0150");
    const std::vector<std::string> large = Lines(Simulate({3, 12345, 1, 1, 2, 1}).groundTruth);
    EXPECT_EQ(large[9], "12345");
}

// The group sizes themselves: the redrawing rule when some group can carry
// the excess, otherwise the largest groups give it up one by one.
struct SizeCase {
    const char *name;
    // The sizes as rounding left them, before CorrectGroupSizes changes them in place.
    Vctr1DInt rounded;
    int N;
    Vctr1DInt expected;  // empty: drawn, only the sum and signs are fixed
    bool draws;
};

class GroupSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(GroupSizes, EndWithSizesThatSumToN)
{
    const SizeCase &c = GetParam();
    RandomSource rng(31), fresh(31);
    Vctr1DInt n = c.rounded;
    CorrectGroupSizes(n, c.N, rng);
    if (!c.expected.empty()) {
        EXPECT_EQ(n, c.expected);
    }
    EXPECT_EQ(std::accumulate(n.begin(), n.end(), 0), c.N);
    for (int32_t size : n)
        EXPECT_GE(size, 0);
    // Both sources start from one seed, so their next numbers agree only if the correction took
    // none from rng.
    EXPECT_EQ(rng.Uniform() != fresh.Uniform(), c.draws);
}

// Where the largest groups give way, the maximum is sought anew after each step: 2, 2, 1 with N =
// 3 goes to 1, 2, 1 and then to 1, 1, 1.
INSTANTIATE_TEST_SUITE_P(
    Simulation, GroupSizes,
    testing::Values(SizeCase{"AlreadyN", {2, 3, 5}, 10, {2, 3, 5}, false},
                    SizeCase{"ExcessFromTheOnlyGroupLargeEnough", {1, 5, 1}, 6, {1, 4, 1}, true},
                    SizeCase{"ShortfallToADrawnGroup", {0, 0, 0, 0}, 1, {}, true},
                    SizeCase{"NoGroupLargerThanExcess", {1, 1, 1}, 2, {0, 1, 1}, false},
                    SizeCase{"ExcessOfTwoFromTheLargest", {2, 2, 1}, 3, {1, 1, 1}, false},
                    SizeCase{"ExcessSpreadOverEqualGroups", {1, 1, 1, 1}, 2, {0, 0, 1, 1}, false},
                    SizeCase{"LargestFirstNotLowestIndex", {1, 2, 2}, 3, {1, 1, 1}, false}),
    [](const testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    int N, A, L;
    Vctr1DInt J;
    int K;
    // The text without the function name, which the test appends.
    std::string message;
};

class SimulationRefuses : public testing::TestWithParam<RefusalCase> {};

// The folder belongs to the parent process, so it can still look for the ground truth file after
// the child has ended.
TEST_P(SimulationRefuses, BeforeAnyDrawOrFile)
{
    const RefusalCase &c = GetParam();
    TempDir dir;
    const ProcessResult r = RunInChild([&] {
        RandomSource rng(1);
        GenotypeArray X(c.N, c.A, c.L);
        SimulateGenotypeData(dir.File("sim.txt"), rng, c.N, c.A, c.L, c.J, c.K, X);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.message + " - SimulateGenotypeData\n");
    EXPECT_FALSE(FileExists(dir.File("sim.txtGroundTruth.txt")));
}

// The message counts loci from 1, so the zero in 3, 0, 3 is reported at locus 2, whereas the
// ground truth file numbers them from 0.
INSTANTIATE_TEST_SUITE_P(
    Simulation, SimulationRefuses,
    testing::Values(RefusalCase{"NoIndividuals", 0, 2, 3, {3, 3, 3}, 2, "Initialize J and X first"},
                    RefusalCase{"NoLoci", 4, 2, 0, {}, 2, "Initialize J and X first"},
                    RefusalCase{"JOfOtherLength", 4, 2, 3, {3, 3}, 2,
                                "X is not shaped N x A x L or J has not L entries"},
                    RefusalCase{"NoCluster", 4, 2, 3, {3, 3, 3}, 0,
                                "Number of Clusters must be at least 1, got 0"},
                    RefusalCase{"LocusWithoutAlleles", 4, 2, 3, {3, 0, 3}, 2,
                                "Number of Alleles at Locus 2 must be at least 1, got 0"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST(Simulation, GroundTruthThatCannotBeCreatedIsReported)
{
    TempDir dir;
    // The folder "missing" is never created, so opening the file fails although the simulation's
    // parameters are all valid.
    const std::string prefix = dir.File("missing/sim.txt");
    const ProcessResult r = RunInChild([&] {
        RandomSource rng(1);
        GenotypeArray X(4, 2, 3);
        SimulateGenotypeData(prefix, rng, 4, 2, 3, Vctr1DInt(3, 3), 2, X);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + prefix + "GroundTruth.txt - SimulateGenotypeData\n");
}

}  // namespace
