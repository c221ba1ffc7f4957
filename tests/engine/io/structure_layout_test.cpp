/*
 * Checks how the layout of a genotype text file is guessed from its content: extra rows and
 * columns, loci, data rows, individuals and a suggested ploidy. A table of texts drives one
 * parameterized test on the text form of the detection. Separate tests cover input that gives no
 * proposal and check that reading from a file proposes the same as reading from text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/structure_layout.h"

namespace {

struct DetectCase {
    const char *name;
    std::string text;
    // Zero stands for no ploidy given; the expected number of individuals is then 0.
    int ploidy;
    int r, c, L;
    long long rows, N;
    int suggested;
    std::vector<std::string> notes;  // a word or two each note must contain, in order
};

// Individuals are data rows divided by ploidy, so 4 rows at ploidy 2 give 2. In RaggedRow the
// short line is left out, and the 3 remaining rows cannot be halved, so N is 0 and a note says so.
// A leading blank line counts as an extra row, which makes 3 with the two header lines.
const DetectCase kCases[] = {
    {"PlainRows", "1 2 3\n4 5 6\n7 8 9\n1 1 1\n", 2, 0, 0, 3, 4, 2, 0, {}},
    {"HeaderAndNamePopulation",
     "Loc1 Loc2 Loc3\nind1 popA 102 -9 110\nind1 popA 98 104 110\nind2 popB 102 100 -9\nind2 popB 98 100 112\n", 2, 1,
     2, 3, 4, 2, 2, {}},
    {"TwoHeaderRowsAndBlankLines",
     "\nL1 L2 L3 L4\n-1 0.5 12.5\n\nA 1 1 2 2\n\nA 1 2 2 2\nB 2 1 1 2\nB 1 1 2 2\n\n", 2, 3, 1, 4, 4, 2, 2, {}},
    // A sample id of whole numbers reads as one more locus: the documented limit.
    {"NumericIdColumnIsALocus", "Loc1 Loc2\n1 12 14\n1 12 16\n2 14 14\n2 16 16\n", 2, 1, 0, 3, 4, 2, 0, {}},
    {"PopulationNumberAfterName", "a 1 5 6\na 1 5 5\nb 2 6 6\nb 2 5 6\n", 2, 0, 1, 3, 4, 2, 2, {}},
    {"CrLf", "Loc1 Loc2\r\nx 1 2\r\nx 2 2\r\ny 1 1\r\ny 2 1\r\n", 2, 1, 1, 2, 4, 2, 2, {}},
    {"ByteOrderMarkBeforeHeader", "\xEF\xBB\xBFLoc1 Loc2\nx 1 2\nx 2 2\n", 2, 1, 1, 2, 2, 1, 2, {}},
    {"ByteOrderMarkOnData", "\xEF\xBB\xBF" "1 2\n3 4\n", 1, 0, 0, 2, 2, 2, 0, {"byte order mark"}},
    {"RaggedRow", "h1 h2 h3\nx 1 2 3\nx 1 2\ny 1 2 3\ny 3 3 3\n", 2, 1, 1, 3, 3, 0, 0,
     {"1 line below", "line 3", "not a whole number of individuals"}},
    {"QuestionMarkGenotype", "x 1 2 3\nx 1 ? 3\ny 1 2 3\ny 1 2 3\n", 2, 0, 1, 3, 4, 2, 2, {"line 2"}},
    {"Haploid", "a 1 2\nb 2 2\nc 1 1\n", 0, 0, 1, 2, 3, 0, 1, {}},
    {"NoPloidyGiven", "1 2\n3 4\n", 0, 0, 0, 2, 2, 0, 0, {}},
};

class Detection : public testing::TestWithParam<DetectCase> {};

TEST_P(Detection, ProposesTheLayout)
{
    const DetectCase &c = GetParam();
    LayoutProposal p;
    std::string error;
    ASSERT_TRUE(DetectStructureLayoutOfText(c.text, c.ploidy, p, error)) << error;
    EXPECT_EQ(p.ExtraRows, c.r);
    EXPECT_EQ(p.ExtraColumns, c.c);
    EXPECT_EQ(p.Loci, c.L);
    EXPECT_EQ(p.DataRows, c.rows);
    EXPECT_EQ(p.Individuals, c.N);
    EXPECT_EQ(p.SuggestedPloidy, c.suggested);
    std::string notes;
    for (const std::string &n : p.Notes)
        notes += n + "\n";
    size_t at = 0;
    for (const std::string &word : c.notes) {
        // Searching from the last match enforces the order of the notes. After a miss the position
        // stays put, so later words are still checked.
        const size_t found = notes.find(word, at);
        EXPECT_NE(found, std::string::npos) << word << " in\n" << notes;
        at = found == std::string::npos ? at : found;
    }
    // A case without expected words demands that there are no notes at all.
    if (c.notes.empty()) {
        EXPECT_EQ(notes, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Study, Detection, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Text without a single genotype row, empty text and a missing file must each return false.
TEST(Detection, NothingToPropose)
{
    LayoutProposal p;
    std::string error;
    EXPECT_FALSE(DetectStructureLayoutOfText("name pop\nx y\n", 2, p, error));
    EXPECT_NE(error.find("no genotype rows"), std::string::npos) << error;
    EXPECT_FALSE(DetectStructureLayoutOfText("", 2, p, error));
    EXPECT_FALSE(DetectStructureLayout("/nonexistent/data.txt", 2, p, error));
    EXPECT_EQ(error, "Cannot open /nonexistent/data.txt");
}

// The file reader proposes what the text reader does.
TEST(Detection, FileLikeText)
{
    const std::string path = (std::filesystem::temp_directory_path() / "kelmara-detect-test.txt").string();
    // Picks HeaderAndNamePopulation by its index, so a case inserted before it would change the
    // text and possibly the one extra row expected below.
    const std::string text = kCases[1].text;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << text;
    LayoutProposal fromFile, fromText;
    std::string error;
    ASSERT_TRUE(DetectStructureLayout(path, 2, fromFile, error)) << error;
    ASSERT_TRUE(DetectStructureLayoutOfText(text, 2, fromText, error));
    std::remove(path.c_str());
    EXPECT_EQ(DescribeLayoutProposal(fromFile), DescribeLayoutProposal(fromText));
    EXPECT_EQ(fromFile.ExtraRows, 1);
}

}  // namespace
