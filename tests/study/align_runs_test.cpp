/*
 * Exercises WriteAlignment end to end on real files. The fixture writes six small runs to disk,
 * three at K = 2 and three at K = 3, each a column permutation of one known membership matrix, and
 * keeps those matrices in memory. One test aligns them, reads the Q files and both tables back,
 * and recomputes each result from the kept matrices and the reported column orders. The other
 * spoils a copy of the inputs in one way per case and checks that the call fails with the right
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "study/align_runs.h"
#include "study/q_format.h"
#include "study_test_support.h"

using namespace study;
using namespace study_test;

namespace {

// The memberships section of a TR.txt in the engine's layout, then the start
// of the next section.
void WriteTR(const std::string &path, const MembershipMatrix &q)
{
    std::string text = "Estimated Clustering Probabilities for Samples\nSample\t";
    char cell[64];
    for (int j = 0; j < q.K; ++j) {
        std::snprintf(cell, sizeof cell, "***Cluster  %02d***\t", j + 1);
        text += cell;
    }
    text += '\n';
    for (int i = 0; i < q.N; ++i) {
        std::snprintf(cell, sizeof cell, "%06d\t", i + 1);
        text += cell;
        for (int j = 0; j < q.K; ++j) {
            // Width 17 with 15 decimals suits values from 0 to 1: 13/16 becomes 0.812500000000000.
            std::snprintf(cell, sizeof cell, "%017.15f\t", q.At(i, j));
            text += cell;
        }
        text += '\n';
    }
    text += "\n\n\nEstimated Allele Frequencies\n";
    WriteWholeFile(path, text);
}

// Three groups of individuals (8, 6, 4). At K = 2 the last two groups share a
// cluster; at K = 3 each group has its own. Memberships in sixteenths, so
// that 15 decimals hold them exactly.
MembershipMatrix Groups(int k, const std::vector<int> &columns)
{
    const int sizes[] = {8, 6, 4};
    // Indexed by k - 2, so k must be 2 or 3, and columns must be a permutation of 0 to k - 1.
    const int clusterOf[2][3] = {{0, 1, 1}, {0, 1, 2}};
    MembershipMatrix q = ZeroMembership(18, k);
    int i = 0;
    for (int g = 0; g < 3; ++g)
        for (int member = 0; member < sizes[g]; ++member, ++i) {
            const double rest = (i % 3 + 1) / 16.0;  // varies a little from individual to individual
            // With k = 3 and columns {2, 0, 1}, individual 8 is the first of the second group and
            // has rest 3/16. Its own cluster 1 goes to column 0 with 13/16; clusters 0 and 2 go to
            // columns 2 and 1 with 3/32 each.
            for (int j = 0; j < k; ++j)
                q.At(i, columns[j]) = j == clusterOf[k - 2][g] ? 1.0 - rest : rest / (k - 1);
        }
    return q;
}

// Rows include the header line. An empty cell at the very end of a line is not returned, because
// getline finds nothing after the last tab.
std::vector<std::vector<std::string>> ReadTable(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);) {
        rows.emplace_back();
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            rows.back().push_back(cell);
    }
    return rows;
}

// Turns the tables' orders, which count columns from 1, into the indices from 0 that
// PermuteColumns takes: "3,1,2" gives {2, 0, 1}.
std::vector<int> ParseOrder(const std::string &text)
{
    std::vector<int> order;
    std::istringstream cells(text);
    for (std::string cell; std::getline(cells, cell, ',');)
        order.push_back(std::stoi(cell) - 1);
    return order;
}

// On a tie the lowest column wins, since only a strictly larger value replaces the best.
int Dominant(const MembershipMatrix &q, int i)
{
    int best = 0;
    for (int j = 1; j < q.K; ++j)
        if (q.At(i, j) > q.At(i, best))
            best = j;
    return best;
}

class AlignRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // K, number, the run's column of each true cluster, average log-likelihood.
        const struct {
            int k;
            int number;
            std::vector<int> columns;
            double al;
        } made[] = {{2, 1, {1, 0}, -50.0},   {2, 2, {0, 1}, -49.0},   {2, 3, {1, 0}, -51.0},
                    {3, 1, {2, 0, 1}, -40.0}, {3, 2, {1, 2, 0}, -41.0}, {3, 3, {0, 2, 1}, -39.5}};
        for (const auto &m : made) {
            AlignInput input;
            input.K = m.k;
            input.Number = m.number;
            char name[32];
            std::snprintf(name, sizeof name, "K%d_R%d", m.k, m.number);
            input.Folder = dir.File(name);
            input.ResultsPath = input.Folder + "/dataTR.txt";
            input.AverageLogLikelihood = m.al;
            std::filesystem::create_directories(input.Folder);
            matrices.push_back(Groups(m.k, m.columns));
            WriteTR(input.ResultsPath, matrices.back());
            inputs.push_back(input);
        }
    }

    TempDir dir;
    // Indices 0 to 2 are R1 to R3 at K = 2 and 3 to 5 are R1 to R3 at K = 3. The tests address
    // runs by these positions, and matrices runs parallel to this vector, so a change to the list
    // in SetUp must be carried through to them.
    std::vector<AlignInput> inputs;
    std::vector<MembershipMatrix> matrices;  // as written to each TR.txt
};

} // namespace

TEST_F(AlignRunsTest, WritesQFilesAndTables)
{
    const std::string out = dir.File("aligned");
    std::filesystem::create_directories(out);
    // Left by an earlier alignment: removed.
    for (const char *name : {"K5_R9.Q", "K12_M10.Q"})
        WriteWholeFile(out + "/" + name, "1\n");
    // Not ours: they stay.
    const std::vector<std::string> others = {"notes.txt", "K5_R9.Qx", "K_R1.Q", "K5_X1.Q",
                                             "K5_R.Q",    "k5_R1.Q",  "K5R1.Q"};
    // Apart from notes.txt, each name misses the K5_R9.Q pattern in a single detail, such as the
    // suffix, a number, the letter or the underscore.
    for (const std::string &name : others)
        WriteWholeFile(out + "/" + name, "mine\n");
    std::string summary, error;
    ASSERT_TRUE(WriteAlignment(inputs, 0.97, out, &summary, &error)) << error;
    // The runs of one K differ only in column order, so the similarity is exactly 1 and can be
    // compared as text.
    EXPECT_EQ(summary, "K = 2: 3 runs, 1 mode (3); major mode mean similarity 1; all runs 1\n"
                       "K = 3: 3 runs, 1 mode (3); major mode mean similarity 1; all runs 1\n");

    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(out))
        files.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so both lists are sorted before comparing.
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {"K2_M1.Q", "K2_R1.Q", "K2_R2.Q", "K2_R3.Q", "K3_M1.Q",
                                         "K3_R1.Q", "K3_R2.Q", "K3_R3.Q", "modes.tsv", "runs.tsv"};
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);

    const auto modes = ReadTable(out + "/modes.tsv");
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0], (std::vector<std::string>{"K", "mode", "runs", "mean_similarity", "best_run", "members",
                                                  "best_run_folder", "best_al", "order", "modes_at_k", "runs_at_k",
                                                  "similarity_all_runs"}));
    // R2 is best with -49, and the members follow by falling log-likelihood: -49, -50, -51. The
    // order cell is compared with itself here; its content is tested further down by applying it
    // to the best run's matrix.
    EXPECT_EQ(modes[1], (std::vector<std::string>{"2", "M1", "3", "1", "R2", "R2,R1,R3", inputs[1].Folder, "-49",
                                                  modes[1][8], "1", "3", "1"}));
    EXPECT_EQ(modes[2], (std::vector<std::string>{"3", "M1", "3", "1", "R3", "R3,R1,R2", inputs[5].Folder, "-39.5",
                                                  modes[2][8], "1", "3", "1"}));

    const auto runs = ReadTable(out + "/runs.tsv");
    // One header and six runs, in the order of the inputs, so run r is in row r + 1.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"K", "run", "folder", "mode", "similarity", "al", "order"}));
    std::vector<MembershipMatrix> aligned;
    for (std::size_t r = 0; r < inputs.size(); ++r) {
        SCOPED_TRACE(inputs[r].Folder);
        const std::vector<std::string> &row = runs[r + 1];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[0], std::to_string(inputs[r].K));
        EXPECT_EQ(row[1], inputs[r].Name());
        EXPECT_EQ(row[2], inputs[r].Folder);
        EXPECT_EQ(row[3], "M1");
        EXPECT_EQ(row[4], "1");
        // Each Q file is the run's TR.txt memberships in the order given,
        // digit for digit.
        MembershipMatrix q;
        ASSERT_TRUE(ReadQFile(out + "/K" + row[0] + "_" + row[1] + ".Q", q, &error, 18, inputs[r].K)) << error;
        // Column j of the Q file is column order[j] of the run. Exact equality is fair because the
        // memberships survive the trip through 15 decimals.
        EXPECT_EQ(q.Values, PermuteColumns(matrices[r], ParseOrder(row[6])).Values);
        aligned.push_back(q);
    }
    // Every run of a K agrees, with the best run's order of modes.tsv too.
    for (std::size_t r = 1; r < 3; ++r)
        EXPECT_EQ(aligned[r].Values, aligned[0].Values);
    for (std::size_t r = 4; r < 6; ++r)
        EXPECT_EQ(aligned[r].Values, aligned[3].Values);
    EXPECT_EQ(PermuteColumns(matrices[1], ParseOrder(modes[1][8])).Values, aligned[0].Values);
    EXPECT_EQ(PermuteColumns(matrices[5], ParseOrder(modes[2][8])).Values, aligned[3].Values);
    MembershipMatrix consensus;
    ASSERT_TRUE(ReadQFile(out + "/K3_M1.Q", consensus, &error)) << error;
    // The members are identical once aligned, so their consensus must equal any one of them.
    EXPECT_EQ(consensus.Values, aligned[3].Values);

    // Across K: groups 1 and 2 keep their K = 2 colours, group 3 takes colour 3.
    const int first[] = {0, 8, 14};
    // The arrays hold the first individual of each group: 0, 8 and 8 + 6 = 14. Which colours the
    // first two groups get is left open; only their agreement across K is required.
    EXPECT_EQ(Dominant(aligned[3], first[0]), Dominant(aligned[0], first[0]));
    EXPECT_EQ(Dominant(aligned[3], first[1]), Dominant(aligned[0], first[1]));
    EXPECT_EQ(Dominant(aligned[3], first[2]), 2);

    // A second alignment into the same folder with fewer runs leaves no file
    // of the first behind.
    inputs.pop_back();
    ASSERT_TRUE(WriteAlignment(inputs, 0.97, out, &summary, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(out + "/K3_R3.Q"));
    EXPECT_TRUE(std::filesystem::exists(out + "/K3_R2.Q"));
}

TEST_F(AlignRunsTest, RefusesWhatCannotBeAligned)
{
    // Values are stored row by row, so cutting them to 17 * 3 drops the last individual.
    MembershipMatrix fewer = Groups(3, {0, 1, 2});
    fewer.N = 17;
    fewer.Values.resize(17 * 3);
    const std::string spoiltFolder = dir.File("spoilt");
    std::filesystem::create_directories(spoiltFolder);
    WriteTR(spoiltFolder + "/fewer.txt", fewer);
    struct Case {
        const char *name;
        std::size_t run;      // the run to spoil
        std::string tr;       // its TR.txt's new content; empty: keep
        int number;           // its new number; 0: keep
        int k;                // its new K; 0: keep
        double threshold;
        std::string message;  // found in the error
        bool namesFile;       // the error begins with the run's TR.txt
    };
    // Run 4 is R2 at K = 3. Giving it number 1 collides with run 3, and giving it K = 4
    // contradicts the three clusters in its file. The threshold case leaves the runs alone.
    const std::vector<Case> cases = {
        {"fewer individuals", 4, ReadWholeFile(spoiltFolder + "/fewer.txt"), 0, 0, 0.97,
         "run R2 (K = 3) has 17 individuals where the others have 18", false},
        {"a damaged TR.txt", 4, "Estimated Clustering Probabilities for Samples\n", 0, 0, 0.97,
         ", line 2: the clusters' header line is missing", true},
        {"two runs with one number", 4, "", 1, 0, 0.97, "two runs named R1 at K = 3: ", false},
        {"a TR.txt of another K", 4, "", 0, 4, 0.97, " has 3 clusters where its run has K = 4", true},
        {"threshold", 0, "", 0, 0, -0.1, "the similarity threshold -0.1 is not between 0 and 1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AlignInput> spoilt = inputs;
        // Spoilt content goes to a separate folder, so the fixture's own TR.txt files stay intact
        // for the cases that follow.
        if (!c.tr.empty()) {
            spoilt[c.run].Folder = spoiltFolder;
            spoilt[c.run].ResultsPath = spoiltFolder + "/dataTR.txt";
            WriteWholeFile(spoilt[c.run].ResultsPath, c.tr);
        }
        if (c.number > 0)
            spoilt[c.run].Number = c.number;
        if (c.k > 0)
            spoilt[c.run].K = c.k;
        std::string summary, error;
        EXPECT_FALSE(WriteAlignment(spoilt, c.threshold, dir.File("out"), &summary, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        if (c.namesFile) {
            // A search with rfind from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(error.rfind(spoilt[c.run].ResultsPath, 0), 0u) << error;
        }
    }
}
