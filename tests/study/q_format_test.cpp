/*
 * Checks the two readers that fill a MembershipMatrix, one for Q files and one for the engine's
 * text results, and the writer of Q files. Memberships are held individual by individual with K
 * values each, and written with 15 decimals. The tests put literal file contents into a temporary
 * folder, read them back and compare shape, values and bytes. For refused files they compare the
 * message, which begins with the path and, where one line is at fault, its number.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "study/q_format.h"
#include "study/result_files.h"
#include "study_test_support.h"

using namespace study;
using namespace study_test;

namespace {

// Values go in individual by individual, so entry i * k + j belongs to individual i and cluster j.
// The size is not checked here: the caller has to pass n * k values.
MembershipMatrix Matrix(int n, int k, std::vector<double> values)
{
    MembershipMatrix q;
    q.N = n;
    q.K = k;
    q.Values = std::move(values);
    return q;
}

}  // namespace

// The third value has more digits than the file keeps: 0.123456789012345678 is rounded at the 15th
// decimal to ...346. Fields are separated by one blank, with none at the end of a line.
TEST(QFile, WritesOneLinePerIndividual)
{
    TempDir dir;
    const std::string path = dir.File("K3_R1.Q");
    std::string error;
    ASSERT_TRUE(WriteQFile(path, Matrix(2, 3, {1.0, 0.0, 0.123456789012345678, 0.25, 0.5, 0.25}), &error)) << error;
    EXPECT_EQ(ReadWholeFile(path), "1.000000000000000 0.000000000000000 0.123456789012346\n"
                                   "0.250000000000000 0.500000000000000 0.250000000000000\n");
}

// Write, read, write: the same bytes, and values within half a unit of the
// 15th decimal.
TEST(QFile, RoundTrip)
{
    TempDir dir;
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The shapes take in the edges: a single value, a single row, a single column, and a larger
    // matrix.
    for (const auto &[n, k] : std::vector<std::pair<int, int>>{{1, 1}, {1, 12}, {200, 1}, {500, 7}}) {
        SCOPED_TRACE(testing::Message() << n << " x " << k);
        MembershipMatrix q = Matrix(n, k, std::vector<double>(static_cast<std::size_t>(n * k)));
        for (double &v : q.Values)
            v = unit(gen);
        // Puts both ends of the allowed range into the file, which the random draws would hardly
        // hit. In the 1 x 1 case both lines set the same value, and the 1.0 stays.
        q.Values.front() = 0.0;
        q.Values.back() = 1.0;
        std::string error;
        ASSERT_TRUE(WriteQFile(dir.File("a.Q"), q, &error)) << error;
        MembershipMatrix back;
        // Here the expected N and K are passed along, so the reader also checks the shape against
        // them.
        ASSERT_TRUE(ReadQFile(dir.File("a.Q"), back, &error, n, k)) << error;
        EXPECT_EQ(back.N, n);
        EXPECT_EQ(back.K, k);
        ASSERT_EQ(back.Values.size(), q.Values.size());
        for (std::size_t v = 0; v < q.Values.size(); ++v)
            EXPECT_NEAR(back.Values[v], q.Values[v], 5e-16);
        ASSERT_TRUE(WriteQFile(dir.File("b.Q"), back, &error)) << error;
        // The first write rounds, the second must not change anything more: a double carries 15
        // significant digits through text and back, so the digits read are the digits written
        // again.
        EXPECT_EQ(ReadWholeFile(dir.File("b.Q")), ReadWholeFile(dir.File("a.Q")));
        // Without expectations the shape comes from the file.
        MembershipMatrix free;
        ASSERT_TRUE(ReadQFile(dir.File("a.Q"), free, &error)) << error;
        // Exact equality is right here, as both matrices were read from the same digits.
        EXPECT_EQ(free.Values, back.Values);
    }
}

// Files from other tools: fewer decimals, tabs or several blanks, CR LF line
// ends, empty lines at the end.
TEST(QFile, ReadsOtherToolsLayouts)
{
    TempDir dir;
    // Three rows in one file: a CR LF end, a gap of tab, blank and tab, and blanks around the
    // fields. The empty lines after them add no individuals, so N is 3.
    WriteWholeFile(dir.File("other.Q"), "0.000010 0.999990\r\n0.5\t \t0.5\r\n  1 0  \r\n\r\n\n");
    MembershipMatrix q;
    std::string error;
    ASSERT_TRUE(ReadQFile(dir.File("other.Q"), q, &error)) << error;
    EXPECT_EQ(q.N, 3);
    EXPECT_EQ(q.K, 2);
    EXPECT_EQ(q.Values, (std::vector<double>{0.00001, 0.99999, 0.5, 0.5, 1.0, 0.0}));
}

// Empty lines are accepted at the end of a file but not before or between rows. Without an
// expected K the first line sets it, and the message for a later line refers to that line; with
// one, the message speaks of clusters instead.
TEST(QFile, RefusesWrongShapesAndBadFields)
{
    TempDir dir;
    struct Case {
        const char *name;
        std::string content;
        // 0 for either number means no expectation, and the shape comes from the file.
        int expectedN;
        int expectedK;
        std::string message;  // after the path
    };
    const std::vector<Case> cases = {
        {"a short line", "0.5 0.5\n0.2 0.8\n1\n", 0, 0, ", line 3: 1 fields, expected 2 (as on line 1)"},
        {"a long line", "0.5 0.5\n0.2 0.3 0.5\n", 0, 0, ", line 2: 3 fields, expected 2 (as on line 1)"},
        {"K other than expected", "0.5 0.5\n0.2 0.8\n", 2, 3, ", line 1: 2 fields, expected 3 (one per cluster)"},
        {"N other than expected", "0.5 0.5\n0.2 0.8\n", 3, 2, ": 2 lines, expected 3 (one per individual)"},
        {"an empty line inside", "0.5 0.5\n\n0.2 0.8\n", 0, 0, ", line 2: 0 fields, expected 2 (as on line 1)"},
        {"an empty first line", "\n0.5 0.5\n", 0, 0, ", line 1: no memberships"},
        {"not a number", "0.5 0.5\n0.2 abc\n", 0, 0, ", line 2, field 2: \"abc\" is not a membership between 0 and 1"},
        {"trailing characters", "0.5 0.5x\n", 0, 0, ", line 1, field 2: \"0.5x\" is not a membership between 0 and 1"},
        {"above 1", "1.5 -0.5\n", 0, 0, ", line 1, field 1: \"1.5\" is not a membership between 0 and 1"},
        {"negative", "0.5 0.5\n1.5e0 -0.5\n", 0, 2, ", line 2, field 1: \"1.5e0\" is not"},
        {"not a number spelled nan", "nan 0.5\n", 0, 0, ", line 1, field 1: \"nan\" is not a membership"},
        {"empty file", "", 0, 0, ": no individuals"},
        {"empty file, N expected", "\n\n", 4, 2, ": 0 lines, expected 4 (one per individual)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bad.Q");
        WriteWholeFile(path, c.content);
        // A known matrix goes in, so that a reader which stores rows before it has accepted the
        // whole file would be caught below.
        MembershipMatrix q = Matrix(1, 1, {0.5});
        std::string error;
        EXPECT_FALSE(ReadQFile(path, q, &error, c.expectedN, c.expectedK));
        // Only the start of the message has to match, so a case may give a shortened text such as
        // "is not". Fields are checked from the left: for "1.5 -0.5" the message names field 1.
        EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
        EXPECT_EQ(q.Values, (std::vector<double>{0.5}));  // left as it was
    }
    MembershipMatrix q;
    std::string error;
    EXPECT_FALSE(ReadQFile(dir.File("missing.Q"), q, &error));
    EXPECT_EQ(error, "cannot open " + dir.File("missing.Q"));
    // The writer does not create folders: a path in a folder that does not exist is an error.
    EXPECT_FALSE(WriteQFile(dir.File("no-such-folder/a.Q"), Matrix(1, 1, {1.0}), &error));
    EXPECT_EQ(error, "cannot write " + dir.File("no-such-folder/a.Q"));
}

// The start of a TR.txt as the engine writes it (its own byte-for-byte test
// holds the same lines): the memberships come back as the digits written,
// and a Q file of them repeats those digits.
TEST(TRMemberships, ReadsTheEnginesTextResults)
{
    TempDir dir;
    // The header line gives the number of clusters, and each row ends with a tab. The empty line
    // after the third row closes the block, so the allele frequencies further down are not taken
    // for individuals.
    WriteWholeFile(dir.File("dataTR.txt"), "Estimated Clustering Probabilities for Samples\n"
                                      "Sample\t***Cluster  01***\t***Cluster  02***\t***Cluster  03***\t\n"
                                      "000001\t1.000000000000000\t0.000000000000000\t0.123456789012346\t\n"
                                      "000002\t0.250000000000000\t0.500000000000000\t0.250000000000000\t\n"
                                      "000003\t0.100000000000000\t0.200000000000000\t0.700000000000000\t\n"
                                      "\n\n\nEstimated Allele Frequencies\nCluster 01\n");
    MembershipMatrix q;
    std::string error;
    ASSERT_TRUE(ReadMemberships(dir.File("dataTR.txt"), q, &error)) << error;
    EXPECT_EQ(q.N, 3);
    EXPECT_EQ(q.K, 3);
    // The values are compared exactly: reading the decimal text gives the same double as the
    // literal with those digits.
    EXPECT_EQ(q.Values, (std::vector<double>{1.0, 0.0, 0.123456789012346, 0.25, 0.5, 0.25, 0.1, 0.2, 0.7}));
    ASSERT_TRUE(WriteQFile(dir.File("a.Q"), q, &error));
    EXPECT_EQ(ReadWholeFile(dir.File("a.Q")), "1.000000000000000 0.000000000000000 0.123456789012346\n"
                                         "0.250000000000000 0.500000000000000 0.250000000000000\n"
                                         "0.100000000000000 0.200000000000000 0.700000000000000\n");
}

// Damage has to be reported with the line where it shows, not read as a smaller matrix. The sample
// number is field 1 of a row, so the first membership is field 2.
TEST(TRMemberships, ReportsDamagedFiles)
{
    TempDir dir;
    const std::string title = "Estimated Clustering Probabilities for Samples\n";
    const std::string header = "Sample\t***Cluster  01***\t***Cluster  02***\t\n";
    struct Case {
        const char *name;
        std::string content;
        std::string message;  // after the path
    };
    // Two cases show why the row and block ends matter. "0.5" at the end of the file could be the
    // start of a longer number, so a membership counts only with its tab. A file that stops after
    // a full row may lack further individuals, so the block counts only with the empty line behind
    // it.
    const std::vector<Case> cases = {
        {"empty", "", ", line 1: not the text results of a run"},
        {"no header", title, ", line 2: the clusters' header line is missing"},
        {"header without clusters", title + "Sample\t\n\n", ", line 2: no clusters in the header line"},
        {"truncated inside the rows", title + header + "000001\t0.500000000000000\t0.500000000000000\t\n000002\t0.5",
         ", line 4, field 2: a membership between 0 and 1 followed by a tab expected"},
        {"ends after a row", title + header + "000001\t0.500000000000000\t0.500000000000000\t\n",
         ", line 4: the file ends inside the memberships (truncated)"},
        {"sample out of order", title + header + "000002\t0.5\t0.5\t\n\n", ", line 3: sample number 1 expected"},
        {"too many values", title + header + "000001\t0.5\t0.25\t0.25\t\n\n", ", line 3: more than 2 memberships"},
        {"value above 1", title + header + "000001\t1.5\t0.5\t\n\n",
         ", line 3, field 2: a membership between 0 and 1 followed by a tab expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("dataTR.txt");
        WriteWholeFile(path, c.content);
        MembershipMatrix q;
        std::string error;
        EXPECT_FALSE(ReadMemberships(path, q, &error));
        // Compares the start of the message only, as for the Q files.
        EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
    }
}
