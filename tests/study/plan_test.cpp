/*
 * Checks how a sweep's settings become a plan of engine commands, how that plan is written as text
 * and read back, and how a folder that already holds one is gone on with or refused. Settings
 * gives one valid sweep, and the tests change single fields of it. Plans are first compared in
 * memory and as text, then as plan.tsv in a temporary folder, where PrepareSweep writes the file
 * on the first call and compares against it on later ones. The tests start no engine: commands are
 * compared word by word, and a finished run is only a record file put in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "study/plan.h"
#include "study/sweep.h"
#include "study/text_files.h"
#include "study_test_support.h"

namespace {

using namespace study_test;

// K from 2 to 4 with three runs each makes nine runs, with seeds from 41 to 49. The space in the
// data file's name makes the tests cover quoting. The tests create no file at that path.
study::SweepSettings Settings(const std::string &out)
{
    study::SweepSettings s;
    s.DataPath = "/data/my geno.txt";
    s.N = 150;
    s.A = 2;
    s.L = 10;
    s.ExtraRows = 1;
    s.ExtraColumns = 2;
    s.KFrom = 2;
    s.KTo = 4;
    s.Runs = 3;
    s.Iterations = 200;
    s.BaseSeed = 41;
    s.OutDir = out;
    return s;
}

TEST(Plan, OneRowPerRunWithTheExactEngineCommand)
{
    study::SweepSettings s = Settings("/sweeps/a");
    s.PseudoCount = "0.001";
    s.Threads = 2;
    const study::Plan plan = study::MakePlan(s);
    ASSERT_EQ(plan.Rows.size(), 9u);
    // Rows go through the replicates of one K before the next K. Index 4 is therefore (3 - 2) * 3
    // + (2 - 1), which is K = 3, replicate 2, and its seed is 41 + 4 = 45.
    const study::PlanRow &row = plan.Rows[4];
    EXPECT_EQ(row.Index, 4);
    EXPECT_EQ(row.K, 3);
    EXPECT_EQ(row.Replicate, 2);
    EXPECT_EQ(row.Seed, 45u);
    EXPECT_EQ(row.Folder, "K3_R2");
    // The data path is split: its folder goes to -i and its file name to -F. In memory the name
    // with the space is one word without quotes. The comparison also fixes the order of the
    // options.
    EXPECT_EQ(row.Command,
              (std::vector<std::string>{"kelmara", "-Dl", "-Fmy geno.txt", "-N150", "-A2", "-L10", "-K3", "-I200",
                                        "-r1", "-c2", "-i/data", "-o/sweeps/a/K3_R2", "-s45", "-p0.001", "-t2"}));
    EXPECT_EQ(study::CommandOption(row, 'F'), "my geno.txt");
    EXPECT_EQ(study::CommandOption(row, 'o'), "/sweeps/a/K3_R2");

    // The inner find gives the end of the header and the outer one the end of the first row, so
    // the text compared is exactly these two lines. The quotes around '-Fmy geno.txt' appear only
    // in the text form.
    const std::string text = study::FormatPlan(plan);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "index\tK\treplicate\tseed\tfolder\tcommand\n"
              "0\t2\t1\t41\tK2_R1\tkelmara -Dl '-Fmy geno.txt' -N150 -A2 -L10 -K2 -I200 -r1 -c2 -i/data "
              "-o/sweeps/a/K2_R1 -s41 -p0.001 -t2\n");
    std::string error;
    const std::optional<study::Plan> back = study::ParsePlan(text, &error);
    ASSERT_TRUE(back) << error;
    // Reading back must undo the quoting, or the file name would fall into two words and the
    // commands would differ.
    ASSERT_EQ(back->Rows.size(), plan.Rows.size());
    for (size_t i = 0; i < plan.Rows.size(); ++i) {
        EXPECT_EQ(back->Rows[i].Command, plan.Rows[i].Command);
        EXPECT_EQ(back->Rows[i].Seed, plan.Rows[i].Seed);
    }
}

TEST(Plan, WithoutOptionalValuesTheEngineKeepsItsDefaults)
{
    const study::Plan plan = study::MakePlan(Settings("/o"));
    // CommandOption gives an empty string for an option the command does not hold. Settings sets
    // neither a pseudo-count nor threads, so neither option may be written.
    for (const study::PlanRow &row : plan.Rows) {
        EXPECT_EQ(study::CommandOption(row, 'p'), "");
        EXPECT_EQ(study::CommandOption(row, 't'), "");
    }
}

// The engine refuses -r and -c for VCF/BCF and PLINK files: a sweep over one
// leaves them out, and keeps them for the Structure layout.
TEST(Plan, NoExtraRowsOrColumnsForVcfAndPlinkFiles)
{
    for (const char *name : {"/data/calls.bcf", "/data/calls.vcf.gz", "/data/set.bed"}) {
        study::SweepSettings s = Settings("/o");
        s.DataPath = name;
        s.ExtraRows = 0;
        s.ExtraColumns = 0;
        for (const study::PlanRow &row : study::MakePlan(s).Rows) {
            // rfind at position 0 tests how a word begins, so even -r0 or -c0 would fail here: a
            // zero must leave the option out, not be written as a value.
            for (const std::string &word : row.Command)
                EXPECT_TRUE(word.rfind("-r", 0) != 0 && word.rfind("-c", 0) != 0) << name << ": " << word;
            EXPECT_EQ(study::CommandOption(row, 'N'), "150");
            EXPECT_EQ(study::CommandOption(row, 'i'), "/data");
        }
    }
    const study::Plan text = study::MakePlan(Settings("/o"));
    EXPECT_EQ(study::CommandOption(text.Rows[0], 'r'), "1");
    EXPECT_EQ(study::CommandOption(text.Rows[0], 'c'), "2");
}

TEST(Plan, RefusesRowsThatCouldDoHarm)
{
    const std::string header = "index\tK\treplicate\tseed\tfolder\tcommand\n";
    const std::string good = "0\t2\t1\t5\tK2_R1\tkelmara -Dl -Fa -N1 -A1 -L1 -K2 -I1 -o/x/K2_R1 -s5\n";
    struct Case {
        std::string Text;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"", "the first line is not the plan's header"},
        {header, "no rows"},
        {header + "0\t2\t1\t5\t../../home\tkelmara -Dl\n", "line 2: the folder is not K2_R1"},
        {header + "0\t2\t1\t5\t/tmp/K2_R1\tkelmara -Dl\n", "line 2: the folder is not K2_R1"},
        {header + "0\t2\t1\t5\tK2_R1\trm -rf /\n", "line 2: the command does not start the engine kelmara"},
        {header + "0\t2\t1\t5\tK2_R1\tkelmara '-Fa\n", "line 2: the command does not start the engine kelmara"},
        {header + good + good, "line 3: the index is not 1"},
        {header + "0\t2\t1\tx\tK2_R1\tkelmara\n", "line 2: bad seed"},
        {header + "0\t0\t1\t5\tK0_R1\tkelmara\n", "line 2: bad K or replicate"},
        {header + "0\t2\t1\t5\tK2_R1\n", "line 2: not six fields"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(study::ParsePlan(c.Text, &error)) << c.Text;
        EXPECT_EQ(error, c.Error) << c.Text;
    }
    // The good row passes alone, so in the doubled case above only the repeated index can be at
    // fault.
    std::string error;
    EXPECT_TRUE(study::ParsePlan(header + good, &error)) << error;
}

TEST(Plan, ChecksTheSettings)
{
    struct Case {
        void (*Change)(study::SweepSettings &);
        const char *Error;
    };
    // Several values lie just past a limit: 10001 starts, or a seed of 2147483648. KTo = 1 fails
    // because KFrom is 2, which turns the range round. 1e999 is written as a decimal number but is
    // too large for a double.
    const Case cases[] = {
        {[](study::SweepSettings &s) { s.N = 0; }, "-N must be a whole number from 1 to 2147483647"},
        {[](study::SweepSettings &s) { s.L = 3000000000LL; }, "-L must be a whole number from 1 to 2147483647"},
        {[](study::SweepSettings &s) { s.ExtraRows = -1; }, "-r must be a whole number from 0 to 2147483647"},
        {[](study::SweepSettings &s) { s.KTo = 1; }, "-K must be a number of clusters from 1, or a range from-to with from <= to"},
        {[](study::SweepSettings &s) { s.Runs = 0; }, "--runs must be at least 1"},
        {[](study::SweepSettings &s) { s.Iterations = 0; }, "-I must be a whole number from 1 to 2147483647"},
        {[](study::SweepSettings &s) { s.PseudoCount = "-1"; }, "-p must be a decimal number >= 0, not -1"},
        {[](study::SweepSettings &s) { s.PseudoCount = "nan"; }, "-p must be a decimal number >= 0, not nan"},
        {[](study::SweepSettings &s) { s.PseudoCount = "+0.5"; }, "-p must be a decimal number >= 0, not +0.5"},
        {[](study::SweepSettings &s) { s.PseudoCount = "1e999"; }, "-p must be a decimal number >= 0, not 1e999"},
        {[](study::SweepSettings &s) { s.Threads = -1; }, "-t must be a whole number >= 0"},
        {[](study::SweepSettings &s) { s.Starts = 0; }, "--starts must be a whole number from 1 to 10000"},
        {[](study::SweepSettings &s) { s.Starts = 10001; }, "--starts must be a whole number from 1 to 10000"},
        {[](study::SweepSettings &s) { s.BaseSeed = 2147483648u; }, "--seed must be a whole number from 1 to 2147483647"},
        {[](study::SweepSettings &s) { s.OutDir = "/a\tb"; }, "the path /a\tb holds a tab or a line end, which the plan cannot hold"},
    };
    for (const Case &c : cases) {
        // Each case starts from fresh valid settings, so the message can come only from its own
        // change.
        study::SweepSettings s = Settings("/o");
        c.Change(s);
        EXPECT_EQ(study::CheckSweepSettings(s), c.Error);
    }
    EXPECT_EQ(study::CheckSweepSettings(Settings("/o")), "");
    // Zero, a missing digit before the point and an exponent with either letter are all accepted.
    for (const char *p : {"0", "0.01", ".5", "1e-3", "2E+2"}) {
        study::SweepSettings s = Settings("/o");
        s.PseudoCount = p;
        EXPECT_EQ(study::CheckSweepSettings(s), "") << p;
    }
}

TEST(Tables, TsvRowKeepsItsColumnsWhateverTheFieldsHold)
{
    // Each tab, carriage return and line feed inside a field becomes one space, so "c\r\nd" turns
    // into "c  d" with two spaces. Four fields always have three tabs between them.
    EXPECT_EQ(study::TsvRow({"K", "runs"}), "K\truns\n");
    // An empty first or last field still has its tab; tabs and line ends
    // inside a field would make new columns or rows.
    EXPECT_EQ(study::TsvRow({"", "a\tb", "c\r\nd", ""}), "\ta b\tc  d\t\n");
    // SplitTabs takes the line without its line end and keeps empty fields at both ends, so the
    // number of columns survives the round trip.
    EXPECT_EQ(study::SplitTabs("\ta b\tc  d\t"), (std::vector<std::string>{"", "a b", "c  d", ""}));
    EXPECT_EQ(study::TsvRow({}), "\n");
}

TEST(Sweep, WritesThePlanOnceAndGoesOnWithTheSameCommand)
{
    TempDir dir;
    const std::string out = dir.File("sweep");
    // The second argument says whether the seed was given by the user: with true it must match a
    // plan already there, with false the plan's own seed is taken.
    study::PreparedSweep first = study::PrepareSweep(Settings(out), true);
    ASSERT_EQ(first.Error, "");
    EXPECT_FALSE(first.Reused);
    EXPECT_EQ(first.Unfinished.size(), 9u);
    const std::string planText = ReadWholeFile(out + "/plan.tsv");
    EXPECT_EQ(planText, study::FormatPlan(first.SweepPlan));

    // One run finished: its record exists.
    std::filesystem::create_directories(out + "/K3_R1");
    // A run counts as finished by its record, named after the data file with Run.txt added. K3_R1
    // is index (3 - 2) * 3 + 0 = 3, the one missing from the unfinished list below.
    WriteWholeFile(out + "/K3_R1/my geno.txtRun.txt", "K = 3\n");

    // The same command without --seed takes the plan's base seed.
    study::SweepSettings again = Settings(out);
    again.BaseSeed = 999;
    const study::PreparedSweep second = study::PrepareSweep(again, false);
    ASSERT_EQ(second.Error, "");
    EXPECT_TRUE(second.Reused);
    EXPECT_EQ(second.Unfinished, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ReadWholeFile(out + "/plan.tsv"), planText);

    // Another command for the same folder is refused, naming the difference.
    study::SweepSettings other = Settings(out);
    other.Iterations = 500;
    const study::PreparedSweep refused = study::PrepareSweep(other, false);
    EXPECT_NE(refused.Error.find("holds a sweep made by a different command (run 0 was planned as\n  kelmara"),
              std::string::npos)
        << refused.Error;
    EXPECT_NE(refused.Error.find("-I500"), std::string::npos) << refused.Error;
    study::SweepSettings wider = Settings(out);
    // K from 2 to 5 with three runs each plans 12 runs against the 9 in the file. The first nine
    // would be the same, but a sweep is not widened in place.
    wider.KTo = 5;
    EXPECT_NE(study::PrepareSweep(wider, false).Error.find("the plan has 9 runs, this command plans 12"),
              std::string::npos);
    study::SweepSettings reseeded = Settings(out);
    reseeded.BaseSeed = 7;
    // Here the seed counts as given, so 7 against the plan's 41 is a different command, while 999
    // above was passed over.
    EXPECT_NE(study::PrepareSweep(reseeded, true).Error.find("different command"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(out + "/plan.tsv"), planText);
}

// A plan that an earlier kelmara-study wrote, with the seed after -p and -t,
// goes on as it is: the same runs, in the plan's own words.
TEST(Sweep, GoesOnWithAPlanThatListsTheOptionsInAnotherOrder)
{
    TempDir dir;
    const std::string out = dir.File("sweep");
    study::SweepSettings s = Settings(out);
    s.KTo = 2;
    s.Runs = 2;
    s.PseudoCount = "0.001";
    s.Threads = 2;
    std::filesystem::create_directories(out);
    const std::string row = "kelmara -Dl '-Fmy geno.txt' -N150 -A2 -L10 -K2 -I200 -r1 -c2 -i/data -o" + out;
    const std::string earlier = "index\tK\treplicate\tseed\tfolder\tcommand\n"
                                "0\t2\t1\t41\tK2_R1\t" + row + "/K2_R1 -p0.001 -t2 -s41\n"
                                "1\t2\t2\t42\tK2_R2\t" + row + "/K2_R2 -p0.001 -t2 -s42\n";
    WriteWholeFile(out + "/plan.tsv", earlier);
    const study::PreparedSweep again = study::PrepareSweep(s, false);
    ASSERT_EQ(again.Error, "");
    EXPECT_TRUE(again.Reused);
    // A newly made command would end in -t2. Ending in -s42 shows that the row comes from the file
    // and not from the settings.
    EXPECT_EQ(again.SweepPlan.Rows.at(1).Command.back(), "-s42");
    EXPECT_EQ(ReadWholeFile(out + "/plan.tsv"), earlier);
    // Only the order of the options is free: -t3 against the planned -t2 is still another command.
    s.Threads = 3;
    EXPECT_NE(study::PrepareSweep(s, false).Error.find("different command"), std::string::npos);
}

TEST(Sweep, RefusesAFolderThatHoldsSomethingElse)
{
    TempDir dir;
    WriteWholeFile(dir.File("thesis.tex"), "x");
    const study::PreparedSweep sweep = study::PrepareSweep(Settings(dir.Path()), true);
    EXPECT_EQ(sweep.Error, dir.Path() + " is not empty and holds no plan.tsv: give a new or empty folder for a sweep");
    // The refusal comes before anything is written, so no plan.tsv is left among the files already
    // there.
    EXPECT_FALSE(std::filesystem::exists(dir.File("plan.tsv")));
}

} // namespace
