/*
 * Checks the exact text that WriteTextResults and WriteAverageLogLikelihood put on disk, and how
 * they end the run when they can't write. The format tests call the writers directly and compare
 * the file with literal text or with StreamProbability, which formats through a standard stream.
 * The failure tests call them through RunInChild, because ending the process would otherwise end
 * the test program too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

#include "driver/text_results.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

// The reference format for one probability. A value from 0 to 1 fills the width exactly, as in
// 0.250000000000000 with its 17 characters.
std::string StreamProbability(double v)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(15) << std::setw(17) << std::setfill('0') << v;
    return s.str();
}

}  // namespace

TEST(TextResults, SmallFixtureByteForByte)
{
    TempDir dir;
    const std::string path = dir.File("dataTR.txt");
    // Indexed by sample, then cluster. The last value of the first row has more than 15 decimals,
    // so the expected text ends in a rounded 346.
    const Vctr2DDbl P = {{1.0, 0.0, 0.123456789012345678}, {0.25, 0.5, 0.25}};
    // Allele values by locus. The second locus has none and must still print its heading, while 98
    // is padded to 098 and 1234 keeps its four digits.
    const Vctr2DInt alleles = {{98, 102, 110}, {}, {5, 1234}};
    // Indexed by cluster, then locus, then allele, with the inner sizes matching the allele table
    // above, including the empty second locus.
    const Vctr3DDbl freq = {{{0.5, 0.25, 0.25}, {}, {1.0, 0.0}},
                            {{0.1, 0.2, 0.7}, {}, {0.3, 0.7}},
                            {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {}, {0.0015, 0.9985}}};
    const Vctr1DDbl mix = {0.5, 0.25, 0.25};
    WriteTextResults(path, P, freq, mix, alleles);

    // The tabs at the line ends and the runs of blank lines are part of the format, so they are
    // compared as well.
    const std::string expected =
        "Estimated Clustering Probabilities for Samples\n"
        "Sample\t***Cluster  01***\t***Cluster  02***\t***Cluster  03***\t\n"
        "000001\t1.000000000000000\t0.000000000000000\t0.123456789012346\t\n"
        "000002\t0.250000000000000\t0.500000000000000\t0.250000000000000\t\n"
        "\n\n\n"
        "Estimated Allele Frequencies\n"
        "Cluster 01\n"
        "Locus 001\n"
        "Allele 098\t0.500000000000000\n"
        "Allele 102\t0.250000000000000\n"
        "Allele 110\t0.250000000000000\n"
        "\n"
        "Locus 002\n"
        "\n"
        "Locus 003\n"
        "Allele 005\t1.000000000000000\n"
        "Allele 1234\t0.000000000000000\n"
        "\n"
        "\n"
        "Cluster 02\n"
        "Locus 001\n"
        "Allele 098\t0.100000000000000\n"
        "Allele 102\t0.200000000000000\n"
        "Allele 110\t0.700000000000000\n"
        "\n"
        "Locus 002\n"
        "\n"
        "Locus 003\n"
        "Allele 005\t0.300000000000000\n"
        "Allele 1234\t0.700000000000000\n"
        "\n"
        "\n"
        "Cluster 03\n"
        "Locus 001\n"
        "Allele 098\t0.333333333333333\n"
        "Allele 102\t0.333333333333333\n"
        "Allele 110\t0.333333333333333\n"
        "\n"
        "Locus 002\n"
        "\n"
        "Locus 003\n"
        "Allele 005\t0.001500000000000\n"
        "Allele 1234\t0.998500000000000\n"
        "\n"
        "\n"
        "\n"
        "Estimated Mixing Proportions\n"
        "0.500000000000000\n"
        "0.250000000000000\n"
        "0.250000000000000\n"
        "\n\n\n";
    EXPECT_EQ(ReadWholeFile(path), expected);
}

// Probabilities look exactly as a stream set to fixed, 15 decimals, width 17
// and fill '0' prints them, last-digit rounding included.
TEST(TextResults, ProbabilitiesMatchTheStreamFormat)
{
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Edge cases for rounding: 5e-16 is half a unit of the fifteenth decimal, 0.9999999999999999
    // prints as 1.000000000000000, and 1e-300 prints as zero.
    Vctr1DDbl values = {0.0, 1.0, 5e-16, 4.9999999999999996e-16, 0.9999999999999999, 1e-300, 0.0625};
    for (int n = 0; n < 2000; ++n)
        values.push_back(unit(gen));
    // Scaling by powers of two from 2^0 down to 2^-59 adds small values, including some below the
    // last printed digit.
    for (int n = 0; n < 200; ++n)
        values.push_back(std::ldexp(unit(gen), -static_cast<int>(unit(gen) * 60)));
    // One distinct allele value per probability, since all of them go into a single locus of a
    // single cluster.
    Vctr1DInt alleleValues;
    for (size_t j = 0; j < values.size(); ++j)
        alleleValues.push_back(static_cast<int32_t>(j));
    TempDir dir;
    const std::string path = dir.File("TR.txt");
    WriteTextResults(path, {}, {{values}}, {1.0}, {alleleValues});
    std::istringstream lines(ReadWholeFile(path));
    std::string line;
    size_t j = 0;
    while (std::getline(lines, line))
        if (line.rfind("Allele ", 0) == 0) {
            // Guards the index if the file has too many allele lines. The count after the loop
            // catches too few.
            ASSERT_LT(j, values.size());
            EXPECT_EQ(line.substr(line.find('\t') + 1), StreamProbability(values[j])) << values[j];
            ++j;
        }
    EXPECT_EQ(j, values.size());
}

TEST(TextResults, SampleNumbersGrowBeyondSixDigits)
{
    const size_t N = 1000001;
    const Vctr2DDbl P(N, Vctr1DDbl{1.0});
    TempDir dir;
    const std::string path = dir.File("TR.txt");
    WriteTextResults(path, P, {{}}, {1.0}, {});
    const std::string text = ReadWholeFile(path);
    // Six digits is a minimum width: 999999 fills it and 1000000 must follow uncut. The leading
    // line break in the search text rules out extra padding.
    EXPECT_NE(text.find("\n999999\t1.000000000000000\t\n1000000\t1.000000000000000\t\n1000001\t"), std::string::npos);
}

TEST(AverageLogLikelihoodFile, DefaultStreamNotation)
{
    struct Row {
        double value;
        const char *text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Default notation keeps six significant digits and switches to an exponent for large and
    // small magnitudes, so -1234567 becomes -1.23457e+06.
    for (const Row &row : std::vector<Row>{{-123.4567, "-123.457\n"},
                                           {-1234567.0, "-1.23457e+06\n"},
                                           {-0.00001234, "-1.234e-05\n"},
                                           {-42.0, "-42\n"},
                                           {0.0, "0\n"},
                                           {-inf, "-inf\n"}}) {
        TempDir dir;
        WriteAverageLogLikelihood(dir.File("AL.txt"), row.value);
        EXPECT_EQ(ReadWholeFile(dir.File("AL.txt")), row.text) << row.value;
    }
}

// Selects one of the two writers through averageFile. The routine is the name expected at the end
// of the error message, and name becomes the test's suffix.
struct UnwritableCase {
    const char *name;
    bool averageFile;
    const char *routine;
};

class UnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableTest, MissingFolderEndsTheRunNamingTheFile)
{
    TempDir dir;
    const std::string path = dir.File("missing/dataTR.txt");
    // The parent folder doesn't exist, so opening the file fails. A writer that returned normally
    // would give exit code 0 from the child, which the check for 1 catches.
    const ProcessResult r = RunInChild([&] {
        if (GetParam().averageFile)
            WriteAverageLogLikelihood(path, -1.0);
        else
            WriteTextResults(path, {{1.0}}, {{{1.0}}}, {1.0}, {{1}});
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + path + " - " + GetParam().routine + "\n");
    EXPECT_EQ(r.out, "");
}

// On Linux /dev/full opens normally but refuses every write with "No space left on device". Output
// this short can wait in a buffer until it is flushed or closed, so the writer has to notice
// errors that late too.
TEST_P(UnwritableTest, FullDeviceEndsTheRun)
{
    const ProcessResult r = RunInChild([&] {
        if (GetParam().averageFile)
            WriteAverageLogLikelihood("/dev/full", -1.0);
        else
            WriteTextResults("/dev/full", {{1.0}}, {{{1.0}}}, {1.0}, {{1}});
    });
    EXPECT_EQ(r.exitCode, 1);
    // The same form as every other writer: the reason before the routine.
    EXPECT_EQ(r.err, std::string("Cannot write file /dev/full: No space left on device - ") + GetParam().routine + "\n");
}

// GoogleTest needs unique parameter names made of letters, digits and underscores, so keep to that
// when adding a case.
INSTANTIATE_TEST_SUITE_P(Files, UnwritableTest,
                         ::testing::Values(UnwritableCase{"TextResults", false, "WriteTextResults"},
                                           UnwritableCase{"AverageLogLikelihood", true, "WriteAverageLogLikelihood"}),
                         [](const auto &info) { return std::string(info.param.name); });
