/*
 * Checks how names and groups of individuals are read from files and joined into labels for one
 * run. Tests write small inputs into a temporary folder, call a reader, and compare its result or
 * its exact error text. The lower readers come first: extra columns of a data file, a list of
 * sample names, a groups file, then the matching of groups to names. Later tests build a run
 * folder and a run record and go through ReadIndividualLabels, which picks among these sources by
 * the options, the record and the files it finds.
 */
#include "study/sample_labels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace study;
namespace fs = std::filesystem;

class LabelFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number keeps test processes that run at the same time in separate folders;
        // create_directories accepts a folder that exists already, so a fixed name would be
        // shared.
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("kelmara-labels-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string &name, const std::string &content)
    {
        const std::string path = (dir_ / name).string();
        // Subfolders in name must exist, since ofstream does not create them. Binary mode keeps
        // line ends as given. The stream is a temporary, so the file is closed at the end of this
        // statement, before a reader opens it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path dir_;
};

// Three diploid individuals, three loci, a header line, a name and a
// population before the genotypes.
const char *const kWellFormed =
    "locus1 locus2 locus3\n"
    "ind1 popA 1 2 3\n"
    "ind1 popA 1 2 -9\n"
    "ind2 popB 4 5 6\n"
    "ind2 popB 4 5 6\n"
    "ind3 popA 7 8 9\n"
    "ind3 popA 7 8 9\n";

struct LayoutCase {
    const char *what;
    const char *content;
};

class ExtraColumnLayouts : public LabelFiles, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ExtraColumnLayouts, ReadsNamesAndGroupsAsTheEngineWalksFields)
{
    ExtraColumns columns;
    std::string error;
    // The numbers after the path are N = 3, A = 2, L = 3, r = 1, c = 2: skip one line, then read 3
    // x 2 rows of 2 + 3 fields. Each column holds one entry per individual, so six rows give three
    // names.
    ASSERT_TRUE(ReadExtraColumns(Write("data.txt", GetParam().content), 3, 2, 3, 1, 2, columns, &error)) << error;
    ASSERT_EQ(columns.columns.size(), 2u);
    EXPECT_EQ(columns.columns[0], (std::vector<std::string>{"ind1", "ind2", "ind3"}));
    EXPECT_EQ(columns.columns[1], (std::vector<std::string>{"popA", "popB", "popA"}));
}

// After the skipped line, fields count and line breaks do not. In the last case ind1, popA, 1, 2,
// 3 come from three lines yet form one row, and what follows the 30th field is left alone. In the
// tab case the tab before CR LF must not count as an empty field, which would shift the fields
// after it.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ExtraColumnLayouts,
    ::testing::Values(LayoutCase{"one row per line", kWellFormed},
                      LayoutCase{"CR LF line ends and tabs",
                                 "locus1\tlocus2\tlocus3\r\n"
                                 "ind1\tpopA\t1\t2\t3\t\r\nind1\tpopA\t1\t2\t-9\t\r\n"
                                 "ind2\tpopB\t4\t5\t6\t\r\nind2\tpopB\t4\t5\t6\t\r\n"
                                 "ind3\tpopA\t7\t8\t9\t\r\nind3\tpopA\t7\t8\t9\t\r\n"},
                      LayoutCase{"rows broken over lines and joined",
                                 "header that looks like data 1 2 3\n"
                                 "ind1\npopA 1\n2 3 ind1 popA 1 2 -9\n"
                                 "ind2 popB 4 5 6 ind2 popB 4 5 6\n"
                                 "ind3 popA 7 8 9\nind3 popA 7 8 9 trailing fields are ignored\n"}),
    [](const auto &info) {
        // GoogleTest wants unique test names of letters, digits and underscores, so "one row per
        // line" becomes one_row_per_line. The cast matters because isalnum is undefined for
        // negative char values.
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(LabelFiles, ExtraRowsLongerThanTheEnginesLineBufferAreSkippedWhole)
{
    // If the skip stopped at a buffer's end instead of the newline, the remaining x characters
    // would be read as the first individual's name.
    const std::string longHeader(20000, 'x');
    ExtraColumns columns;
    std::string error;
    ASSERT_TRUE(ReadExtraColumns(Write("data.txt", longHeader + "\nA 1\nB 2\n"), 2, 1, 1, 1, 1, columns, &error))
        << error;
    EXPECT_EQ(columns.columns[0], (std::vector<std::string>{"A", "B"}));
}

TEST_F(LabelFiles, FileLargerThanOneReadChunkKeepsFieldsThatCrossChunks)
{
    // 3,000 individuals of 200 loci: well over the reader's 1 MB chunk.
    std::string content;
    for (int i = 0; i < 3000; ++i) {
        content += "sample_" + std::to_string(i) + " ";
        for (int l = 0; l < 200; ++l)
            content += "123 ";
        content += "\n";
    }
    // The loop gives 2,437,890 bytes, above 2 MiB (2,097,152). The check keeps the test from
    // passing on a file too small to cross chunks if the loop is changed.
    ASSERT_GT(content.size(), size_t(2) << 20);
    ExtraColumns columns;
    std::string error;
    ASSERT_TRUE(ReadExtraColumns(Write("big.txt", content), 3000, 1, 200, 0, 1, columns, &error)) << error;
    // Comparing every name also covers the genotypes: a 123 split in two at a chunk's end would
    // shift the field count and spoil the next individual's name.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(columns.columns[0][i], "sample_" + std::to_string(i));
}

TEST_F(LabelFiles, NoExtraColumnsGivesNoLabels)
{
    ExtraColumns columns;
    std::string error;
    ASSERT_TRUE(ReadExtraColumns(Write("data.txt", "1 2\n3 4\n"), 2, 1, 2, 0, 0, columns, &error)) << error;
    EXPECT_TRUE(columns.columns.empty());
}

TEST_F(LabelFiles, RefusesFilesItCannotReadWhole)
{
    ExtraColumns columns;
    std::string error;
    // Five fields make a row. The first two rows complete individual 1, and the third stops after
    // four fields, so the message names individual 2, copy 1, field 5, counted from 1.
    const std::string truncated = Write("short.txt", "h\nind1 popA 1 2 3\nind1 popA 1 2 3\nind2 popB 4 5\n");
    EXPECT_FALSE(ReadExtraColumns(truncated, 3, 2, 3, 1, 2, columns, &error));
    EXPECT_EQ(error, truncated + ": the file ends in individual 2 of 3 (copy 1, field 5 of 5)");
    EXPECT_TRUE(columns.columns.empty());

    const std::string onlyHeader = Write("header.txt", "one line\n");
    EXPECT_FALSE(ReadExtraColumns(onlyHeader, 1, 1, 1, 2, 1, columns, &error));
    EXPECT_EQ(error, onlyHeader + ": the file ends within its 2 extra rows");

    const std::string missing = (dir_ / "none.txt").string();
    EXPECT_FALSE(ReadExtraColumns(missing, 1, 1, 1, 0, 1, columns, &error));
    EXPECT_EQ(error, "Cannot open " + missing);
}

TEST_F(LabelFiles, SampleNamesOnePerLine)
{
    std::vector<std::string> names;
    std::string error;
    // A whole line is one name: the blank in NA 12878 stays, while the CR of a CR LF line end is
    // dropped.
    ASSERT_TRUE(ReadSampleNames(Write("Samples.txt", "HG00096\r\nHG00097\nNA 12878\n"), names, &error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"HG00096", "HG00097", "NA 12878"}));
}

struct GroupFileCase {
    const char *what;
    const char *content;
    std::vector<SampleGroup> rows;  // expected; empty with an error
    const char *error;              // after "<path> "
};

class GroupFiles : public LabelFiles, public ::testing::WithParamInterface<GroupFileCase> {};

TEST_P(GroupFiles, ReadOrRefuse)
{
    const GroupFileCase &c = GetParam();
    const std::string path = Write("groups.tsv", c.content);
    std::vector<SampleGroup> rows;
    std::string error;
    const bool ok = ReadGroupFile(path, rows, &error);
    if (*c.error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, path + " " + c.error);
        EXPECT_TRUE(rows.empty());
        return;
    }
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].sample, c.rows[i].sample);
        EXPECT_EQ(rows[i].group, c.rows[i].group);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupFiles,
    ::testing::Values(
        GroupFileCase{"plain", "s1\tA\ns2\tB\n", {{"s1", "A"}, {"s2", "B"}}, ""},
        GroupFileCase{"header_blank_lines_CRLF", "Sample\tGroup\r\n\r\ns1\tYoruba West\r\n\ns2\tB\r\n",
                      {{"s1", "Yoruba West"}, {"s2", "B"}}, ""},
        GroupFileCase{"header_only_on_the_first_line", "s1\tA\nsample\tgroup\n", {{"s1", "A"}, {"sample", "group"}},
                      ""},
        GroupFileCase{"repeat_with_the_same_group", "s1\tA\ns1\tA\n", {{"s1", "A"}}, ""},
        GroupFileCase{"blanks_are_not_a_tab", "s1\tA\ns2 B\n", {}, "line 2: expected sample<TAB>group"},
        GroupFileCase{"three_fields", "s1\tA\tx\n", {}, "line 1: expected sample<TAB>group"},
        GroupFileCase{"empty_group", "s1\t\n", {}, "line 1: expected sample<TAB>group"},
        GroupFileCase{"two_groups_for_one_sample", "s1\tA\ns2\tB\ns1\tC\n", {},
                      "line 3: sample s1 is in group A and in group C"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(LabelFiles, GroupsFollowNamesWithUnlistedOnesSetApart)
{
    const std::vector<SampleGroup> rows = {{"s3", "B"}, {"s1", "A"}, {"other", "C"}};
    // The result follows the order of the names, not of the rows: s3 is listed first, yet its B
    // lands third. The row for "other" matches no name and appears in neither list.
    const GroupAssignment g = AssignGroups({"s1", "s2", "s3", "s4"}, rows);
    EXPECT_EQ(g.groups, (std::vector<std::string>{"A", "unassigned", "B", "unassigned"}));
    EXPECT_EQ(g.missing, (std::vector<std::string>{"s2", "s4"}));
}

// A study folder with one run folder whose record points at a data file with
// a name and a population column (kWellFormed: r = 1, c = 2, N = 3, A = 2,
// L = 3).
class RunLabels : public LabelFiles {
protected:
    void SetUp() override
    {
        LabelFiles::SetUp();
        fs::create_directories(dir_ / "K2_R1");
        Write("data.txt", kWellFormed);
        record_ = {{"input", "data.txt"}, {"N", "3"}, {"A", "2"}, {"L", "3"}, {"r", "1"}, {"c", "2"}, {"K", "2"}};
    }

    // The second argument stays data.txt even when a test points the record's input elsewhere; it
    // starts the name of the sample list looked for in the run folder, data.txtSamples.txt.
    bool Read(const LabelOptions &options, IndividualLabels &labels, std::string &error)
    {
        return ReadIndividualLabels((dir_ / "K2_R1").string(), "data.txt", record_, options, labels, &error);
    }

    std::map<std::string, std::string> record_;
};

TEST_F(RunLabels, NamesAndGroupsFromTheDataFilesColumns)
{
    IndividualLabels labels;
    std::string error;
    ASSERT_TRUE(Read({}, labels, error)) << error;
    EXPECT_EQ(labels.names, (std::vector<std::string>{"ind1", "ind2", "ind3"}));
    EXPECT_TRUE(labels.groups.empty());
    // The record's relative input was found in the study's folder.
    EXPECT_EQ(labels.namesFrom, "column 1 of " + (dir_ / "data.txt").string());

    LabelOptions options;
    options.groupColumn = 2;
    ASSERT_TRUE(Read(options, labels, error)) << error;
    EXPECT_EQ(labels.groups, (std::vector<std::string>{"popA", "popB", "popA"}));

    options.nameColumn = 2;
    options.groupColumn = 0;
    ASSERT_TRUE(Read(options, labels, error)) << error;
    EXPECT_EQ(labels.names, (std::vector<std::string>{"popA", "popB", "popA"}));
}

TEST_F(RunLabels, SampleListOverTheDataFileAndGroupsFromAFile)
{
    // A sample list in the run folder takes precedence over column 1 of the data file when no name
    // column is asked for.
    Write("K2_R1/data.txtSamples.txt", "HG1\nHG2\nHG3\n");
    const std::string groups = Write("groups.tsv", "sample\tgroup\nHG3\tEast\nHG1\tWest\n");
    LabelOptions options;
    options.groupFile = groups;
    IndividualLabels labels;
    std::string error;
    ASSERT_TRUE(Read(options, labels, error)) << error;
    EXPECT_EQ(labels.names, (std::vector<std::string>{"HG1", "HG2", "HG3"}));
    EXPECT_EQ(labels.groups, (std::vector<std::string>{"West", "unassigned", "East"}));
    EXPECT_EQ(labels.unassigned, (std::vector<std::string>{"HG2"}));

    // An asked-for column still comes from the data file.
    options.nameColumn = 1;
    ASSERT_TRUE(Read(options, labels, error)) << error;
    EXPECT_EQ(labels.names, (std::vector<std::string>{"ind1", "ind2", "ind3"}));
}

TEST_F(RunLabels, TheRecordsEscapesAreUndoneInTheDataPath)
{
    // The engine writes a backslash as \\ and a tab as \t in the record.
    Write("odd\\na\tme.txt", kWellFormed);
    // With the C++ escapes removed, the record holds odd\\na\tme.txt. Decoding must go by pairs
    // from the left: the two backslashes become one and the n stays a letter, where a search for
    // \n would find a line break.
    record_["input"] = (dir_ / "odd\\\\na\\tme.txt").string();
    IndividualLabels labels;
    std::string error;
    ASSERT_TRUE(Read({}, labels, error)) << error;
    EXPECT_EQ(labels.namesFrom, "column 1 of " + (dir_ / "odd\\na\tme.txt").string());
}

TEST_F(RunLabels, WithoutExtraColumnsIndividualsAreNumbered)
{
    Write("plain.txt", "1 2 3\n1 2 3\n4 5 6\n4 5 6\n7 8 9\n7 8 9\n");
    record_["input"] = (dir_ / "plain.txt").string();
    record_["r"] = "0";
    record_["c"] = "0";
    IndividualLabels labels;
    std::string error;
    ASSERT_TRUE(Read({}, labels, error)) << error;
    EXPECT_EQ(labels.names, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(RunLabels, Refusals)
{
    struct Case {
        const char *what;
        LabelOptions options;
        void (*spoil)(std::map<std::string, std::string> &, LabelFiles &);
        std::string message;
    };
    auto none = [](std::map<std::string, std::string> &, LabelFiles &) {};
    auto options = [](int nameColumn, int groupColumn, const char *groupFile) {
        LabelOptions o;
        o.nameColumn = nameColumn;
        o.groupColumn = groupColumn;
        o.groupFile = groupFile;
        return o;
    };
    const std::string data = (dir_ / "data.txt").string(), run = (dir_ / "K2_R1").string();
    // No groups.tsv is written, so the clash of two group sources must be reported ahead of a file
    // that cannot be opened. For a value that is present but unusable, the message also shows the
    // text found.
    const std::vector<Case> cases = {
        {"group column beyond c", options(0, 3, ""), none,
         data + " has 2 extra columns before the genotypes: there is no column 3"},
        {"both group sources", options(0, 2, "groups.tsv"), none,
         "Groups come from a data file column or from a groups file, not both"},
        {"no N in the record", options(0, 0, ""), [](auto &r, LabelFiles &) { r.erase("N"); },
         run + ": the run record has no usable N"},
        {"bad c in the record", options(0, 0, ""), [](auto &r, LabelFiles &) { r["c"] = "two"; },
         run + ": the run record has no usable c (two)"},
        {"data file gone", options(0, 0, ""), [](auto &r, LabelFiles &) { r["input"] = "/nonexistent/gone.txt"; },
         "Cannot open /nonexistent/gone.txt"},
    };
    for (const Case &c : cases) {
        auto record = record_;
        c.spoil(record, *this);
        IndividualLabels labels;
        std::string error;
        EXPECT_FALSE(ReadIndividualLabels(run, "data.txt", record, c.options, labels, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(labels.names.empty()) << c.what;
    }

    // Written after the cases above, since in them the list would take the place of the data
    // file's names. Two names against N = 3 are refused rather than padded.
    Write("K2_R1/data.txtSamples.txt", "HG1\nHG2\n");
    IndividualLabels labels;
    std::string error;
    EXPECT_FALSE(Read({}, labels, error));
    EXPECT_EQ(error, run + "/data.txtSamples.txt names 2 samples, the run has 3 individuals");
}

TEST(NumberNames, CountFromOne)
{
    EXPECT_EQ(NumberNames(3), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(NumberNames(0).empty());
}

}  // namespace
