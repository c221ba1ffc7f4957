/*
 * Checks how a folder of finished, failed and damaged runs is turned into a summary. The first
 * tests cover the readers of single files: text results, average log-likelihood and run record.
 * The later ones build run folders in a temporary directory, let ReadRunSet give each run a status
 * and a problem text, and check what SummariseFolder, FindOddRuns and SummariseByK make of the
 * set. The last test formats hand-filled summaries as a table. Problem texts are compared
 * literally, so a change of wording in the library needs a change here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "study/result_files.h"
#include "study/run_set.h"
#include "study_test_support.h"

namespace {

using namespace study_test;
using study::RunInfo;
using study::RunStatus;

// Looks a run up by folder name, as the set has its own order. The reference points into the set,
// which must outlive it; an unknown name throws and so fails the test instead of giving back some
// other run.
const RunInfo &Find(const study::RunSet &set, const std::string &name)
{
    for (const RunInfo &run : set.Runs)
        if (run.Name == name)
            return run;
    throw std::runtime_error("no run " + name);
}

TEST(TextResults, ReadsClustersSamplesAndAlleles)
{
    TempDir dir;
    // Three clusters, five individuals and four loci. The locus with 0 alleles must keep its place
    // in the list, or the counts after it would belong to the wrong loci.
    WriteWholeFile(dir.File("TR.txt"), TextResults(3, 5, {3, 0, 2, 1}));
    const study::TextResultsInfo counted = study::ReadTextResults(dir.File("TR.txt"), true);
    EXPECT_EQ(counted.Problem, "");
    EXPECT_EQ(counted.K, 3);
    EXPECT_EQ(counted.N, 5);
    EXPECT_EQ(counted.AllelesPerLocus, (std::vector<int>{3, 0, 2, 1}));
    // With false the clusters are still found and the file is still judged whole; the allele
    // counts are not looked at here.
    const study::TextResultsInfo ends = study::ReadTextResults(dir.File("TR.txt"), false);
    EXPECT_EQ(ends.Problem, "");
    EXPECT_EQ(ends.K, 3);
}

TEST(TextResults, ReportsFilesCutShortOrNotResults)
{
    TempDir dir;
    const std::string whole = TextResults(2, 4, {3, 2});
    struct Case {
        std::string Text;
        std::string Problem;
    };
    // The mixing proportions come last in the file, so they show whether it is whole. Half the
    // text holds none of them; cutting just before the last "0.5000" leaves one of the two. Empty
    // and binary files fail at the first line, before any cluster is looked for.
    const std::vector<Case> cases = {
        {whole.substr(0, whole.size() / 2), "cut short (no mixing proportions)"},
        {whole.substr(0, whole.rfind("0.5000") - 1), "cut short (1 of 2 mixing proportions)"},
        {"", "does not begin with \"Estimated Clustering Probabilities for Samples\""},
        {"Estimated Clustering Probabilities for Samples\nSample\t\n", "has no cluster header"},
        {"\x89PNG\r\n", "does not begin with \"Estimated Clustering Probabilities for Samples\""},
    };
    for (const Case &c : cases) {
        WriteWholeFile(dir.File("TR.txt"), c.Text);
        // Shows the length of the text on failure rather than the text, which may be long or
        // binary.
        EXPECT_EQ(study::ReadTextResults(dir.File("TR.txt"), true).Problem, c.Problem) << c.Text.size();
    }
    EXPECT_EQ(study::ReadTextResults(dir.File("missing"), true).Problem, "cannot be read");
}

TEST(AverageLogLikelihood, ReadsTheFirstLine)
{
    TempDir dir;
    struct Case {
        const char *Text;
        double Value;
        const char *Problem;
    };
    // The whole line has to be a number, so "-12.5 junk" is refused although it begins with one.
    // Minus infinity is accepted as a value.
    const Case cases[] = {
        {"-123.457\n", -123.457, ""},
        {"-1.23457e+06\n", -1234570, ""},
        {"-inf\n", -std::numeric_limits<double>::infinity(), ""},
        {"", 0, "is empty"},
        {"abc\n", 0, "does not hold a number"},
        {"-12.5 junk\n", 0, "does not hold a number"},
    };
    for (const Case &c : cases) {
        WriteWholeFile(dir.File("AL.txt"), c.Text);
        const study::AverageLogLikelihoodInfo info = study::ReadAverageLogLikelihood(dir.File("AL.txt"));
        EXPECT_EQ(info.Problem, c.Problem) << c.Text;
        // Where a problem is expected, Value has no meaning and is not compared.
        if (info.Problem.empty()) {
            EXPECT_EQ(info.Value, c.Value) << c.Text;
        }
    }
}

TEST(RunRecord, ReadsKeyValueLinesLeniently)
{
    // The lines try the lenient cases in turn: an empty value, a value that holds " = " itself, an
    // equals sign without blanks before a CR LF end, a line without any equals sign, and a key
    // given twice.
    const study::RunRecordText record = study::ParseRunRecord(
        "version = 1.0.0\noutput_folder = \ninput_folder = a = b \nnew_key=7\r\nno equals sign\nseed = 1\nseed = 2\n");
    EXPECT_EQ(record.Values.at("version"), "1.0.0");
    EXPECT_EQ(record.Values.at("output_folder"), "");
    EXPECT_EQ(record.Values.at("input_folder"), "a = b "); // everything after the first " = "
    EXPECT_EQ(record.Values.at("new_key"), "7");
    // The first value of a repeated key is kept; the second is only counted as a bad line.
    EXPECT_EQ(record.Values.at("seed"), "1");
    EXPECT_EQ(record.BadLines, 2); // the line without "=", the repeated key
}

// Runs with records, without, and broken ones side by side, as a shell
// project or a hand-made folder holds them.
TEST(RunSet, ReadsMixedAndMissingRecords)
{
    TempDir dir;
    const std::string data = "geno.txt";
    WriteRun(dir.Path(), data, {"with_record", 2, "-100", Record(2, "-100", 7)});
    WriteRun(dir.Path(), data, {"without_record", 2, "-101", ""});
    // The first 300 characters end before the average_log_likelihood entry, which gives the
    // message expected below.
    WriteRun(dir.Path(), data, {"cut_record", 2, "-99", Record(2, "-99", 8).substr(0, 300)});
    // The text results have 3 clusters while the record says 2; neither is preferred, and the run
    // is not used.
    WriteRun(dir.Path(), data, {"k_mismatch", 3, "-99", Record(2, "-99", 9)});
    WriteRun(dir.Path(), data, {"bad_al", 2, "oops", ""});
    std::filesystem::create_directories(dir.File("no_al"));
    WriteWholeFile(dir.File("no_al/" + data + "TR.txt"), TextResults(2, 4, {3, 2}));
    std::filesystem::create_directories(dir.File("failed"));
    WriteWholeFile(dir.File("failed/engine.log"), "Cannot open file x - LoadGenotypeDataFromStructureFile\n");
    WriteWholeFile(dir.File("failed/engine.exit"), "exited with code 1\n");
    std::filesystem::create_directories(dir.File("K4_R1")); // empty: named like a run
    std::filesystem::create_directories(dir.File("notes")); // not a run folder
    WriteWholeFile(dir.File("notes/readme.txt"), "x");

    const study::RunSet set = study::ReadRunSet(dir.Path());
    EXPECT_EQ(set.Problem, "");
    // The eight runs include the empty K4_R1, which counts because of its name; "notes" has
    // neither such a name nor run files and is passed over.
    ASSERT_EQ(set.Runs.size(), 8u);

    const RunInfo &full = Find(set, "with_record");
    EXPECT_EQ(full.Status, RunStatus::Completed);
    EXPECT_TRUE(full.HasRecord);
    EXPECT_EQ(full.K, 2);
    EXPECT_EQ(full.AverageLogLikelihood, -100);
    // Seed and Bic are optional values, and for this run they come from its record.
    EXPECT_EQ(*full.Seed, 7u);
    EXPECT_EQ(*full.Bic, 12.5);
    EXPECT_EQ(full.Record.at("version"), "1.0.0");

    const RunInfo &bare = Find(set, "without_record");
    EXPECT_EQ(bare.Status, RunStatus::Completed);
    EXPECT_FALSE(bare.HasRecord);
    EXPECT_EQ(bare.K, 2);
    EXPECT_EQ(bare.AverageLogLikelihood, -101);
    // Without a record N comes from the text results, and the number of parameters is worked out
    // from K and the allele counts: 1 + 2 * (2 + 1) = 7.
    EXPECT_EQ(*bare.N, 4);
    EXPECT_EQ(*bare.Parameters, 1 + 2 * (2 + 1));
    EXPECT_FALSE(bare.Bic); // needs the final log-likelihood

    EXPECT_EQ(Find(set, "cut_record").Status, RunStatus::Unreadable);
    EXPECT_EQ(Find(set, "cut_record").Problem, "geno.txtRun.txt has no average_log_likelihood (cut short?)");
    EXPECT_EQ(Find(set, "k_mismatch").Status, RunStatus::Unreadable);
    EXPECT_EQ(Find(set, "k_mismatch").Problem, "geno.txtRun.txt says K = 2 but geno.txtTR.txt has 3 clusters");
    EXPECT_EQ(Find(set, "bad_al").Status, RunStatus::Unreadable);
    EXPECT_EQ(Find(set, "bad_al").Problem, "geno.txtAL.txt does not hold a number");
    EXPECT_EQ(Find(set, "no_al").Status, RunStatus::Failed);
    EXPECT_EQ(Find(set, "no_al").Problem, "no geno.txtAL.txt");
    EXPECT_EQ(Find(set, "failed").Status, RunStatus::Failed);
    // The text of engine.exit becomes part of the problem, and the reader is sent to engine.log
    // for the rest.
    EXPECT_EQ(Find(set, "failed").Problem, "engine exited with code 1 (see engine.log)");
    EXPECT_EQ(Find(set, "K4_R1").Status, RunStatus::Failed);
    // An empty folder holds nothing to read K from, so its name supplies the 4.
    EXPECT_EQ(Find(set, "K4_R1").K, 4);
    EXPECT_EQ(Find(set, "K4_R1").Problem, "empty folder");

    // Runs are ordered by K; the statistics take only the completed ones.
    EXPECT_EQ(set.Runs.front().K, 2);
    const std::vector<study::KSummary> table = study::SummariseByK(set.Runs);
    // Only K = 2 has completed runs and so a row; K = 4, with nothing but a failed run, gets none.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].Runs, 2);
    EXPECT_EQ(table[0].Failed, 3); // cut_record, bad_al, no_al are at K = 2 (k_mismatch's K is 2 by its record)
    const std::string problems = study::DescribeRunProblems(set);
    // The first "failed" is the folder's name, the second the run's status.
    EXPECT_NE(problems.find("failed: failed: engine exited with code 1 (see engine.log)\n"), std::string::npos) << problems;
}

TEST(RunSet, ReadsAShellProjectsRunFolders)
{
    TempDir dir;
    // The project file and the data file lie beside the run folders and must not be taken for
    // runs.
    WriteWholeFile(dir.File("study.kpj"), "[General]\nprojectSignature=KELMARA GUI Project\n\n[projectInfo]\ndata=geno.txt\n\n"
                                     "[runInfo]\ni=3\n");
    WriteWholeFile(dir.File("geno.txt"), "data");
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000001", 2, "-50", ""});
    WriteRun(dir.Path(), "geno.txt", {"study_RUN_000002", 3, "-40", ""});
    // A failed run of the shell: the folder stays, with what the engine left.
    std::filesystem::create_directories(dir.File("study_RUN_000003"));

    const study::RunSet set = study::ReadRunSet(dir.Path());
    ASSERT_EQ(set.Runs.size(), 3u);
    EXPECT_EQ(Find(set, "study_RUN_000001").Status, RunStatus::Completed);
    EXPECT_EQ(Find(set, "study_RUN_000001").DataFile, "geno.txt");
    EXPECT_EQ(Find(set, "study_RUN_000002").K, 3);
    EXPECT_EQ(Find(set, "study_RUN_000003").Status, RunStatus::Failed);
    EXPECT_EQ(Find(set, "study_RUN_000003").Problem, "empty folder");

    const study::StudySummary summary = study::SummariseFolder(dir.Path());
    EXPECT_EQ(summary.Error, "");
    // One row each for K = 2 and K = 3: the failed run neither stops the summary nor adds a row.
    ASSERT_EQ(summary.Table.size(), 2u);
}

TEST(RunSet, RefusesRunsOfOtherDataOrSettings)
{
    TempDir dir;
    WriteRun(dir.Path(), "geno.txt", {"K2_R1", 2, "-100", Record(2, "-100", 1)});
    WriteRun(dir.Path(), "geno.txt", {"K2_R2", 2, "-101", Record(2, "-101", 2)});
    WriteRun(dir.Path(), "geno.txt", {"K3_R1", 3, "-90", Record(3, "-90", 3)});
    WriteRun(dir.Path(), "geno.txt", {"K3_R2", 3, "-91", Replace(Record(3, "-91", 4), "I = 100", "I = 500")});
    WriteRun(dir.Path(), "other.txt", {"K3_R3", 3, "-92", Replace(Record(3, "-92", 5), "input_sha256 = 00ff", "input_sha256 = 1234")});
    // Seeds, threads and times may differ.
    WriteRun(dir.Path(), "geno.txt", {"K3_R4", 3, "-93", Replace(Record(3, "-93", 6), "threads = 1", "threads = 4")});

    const study::StudySummary summary = study::SummariseFolder(dir.Path());
    ASSERT_EQ(summary.Odd.size(), 2u);
    EXPECT_TRUE(summary.Table.empty());
    EXPECT_EQ(summary.Error,
              "runs of different data or settings other than K (refused):\n"
              "K3_R2: I = 500 (the others: 100)\n"
              "K3_R3: data_file = other.txt (the others: geno.txt), input_sha256 = 1234 (the others: 00ff)\n");
}

TEST(RunSet, RefusesRunsWithoutRecordOfOtherData)
{
    TempDir dir;
    WriteRun(dir.Path(), "geno.txt", {"a", 2, "-100", "", 4});
    WriteRun(dir.Path(), "geno.txt", {"b", 2, "-101", "", 4});
    WriteRun(dir.Path(), "geno.txt", {"c", 3, "-90", "", 5}); // one individual more
    // Without records the numbers in the text results are compared instead. N = 4 in two runs
    // outvotes N = 5 in the third, while the different K of that run is no reason to refuse it.
    const std::vector<study::OddRun> odd = study::FindOddRuns(study::ReadRunSet(dir.Path()).Runs);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(study::DescribeOddRuns(odd), "c: N = 5 (the others: 4)\n");
}

TEST(RunSet, ReportsWhatCannotBeRead)
{
    TempDir dir;
    EXPECT_EQ(study::ReadRunSet(dir.File("missing")).Problem, dir.File("missing") + " is not a folder");
    // This has to come before plan.tsv is written, while the folder is still empty: from then on
    // the plan's first line is checked and its error is reported.
    EXPECT_EQ(study::SummariseFolder(dir.Path()).Error, "no run folders in " + dir.Path());
    WriteWholeFile(dir.File("plan.tsv"), "not a plan\n");
    EXPECT_EQ(study::ReadRunSet(dir.Path()).Problem,
              dir.File("plan.tsv") + " cannot be read: the first line is not the plan's header");

    // Only failed runs: no table, and the reason.
    TempDir other;
    std::filesystem::create_directories(other.File("K2_R1"));
    EXPECT_EQ(study::SummariseFolder(other.Path()).Error, "no completed runs in " + other.Path());

    // A record that cannot be read (a folder in its place).
    TempDir third;
    WriteRun(third.Path(), "geno.txt", {"K2_R1", 2, "-100", ""});
    // A record that exists but cannot be opened as a file is not the same as no record: without
    // the folder in its place this run would count as completed.
    std::filesystem::create_directories(third.File("K2_R1/geno.txtRun.txt"));
    const study::RunSet set = study::ReadRunSet(third.Path());
    ASSERT_EQ(set.Runs.size(), 1u);
    EXPECT_EQ(set.Runs[0].Status, RunStatus::Unreadable);
}

// One row has its values set, the other leaves its optional ones unset. An undefined value becomes
// an empty field, never a 0 that could pass for a result, while a count such as cv_runs is written
// as 0. Tabs are written for empty fields too, so the columns stay in line.
TEST(SummaryTable, HasTheColumnsAndEmptyFieldsWhereUndefined)
{
    study::KSummary defined;
    defined.K = 3;
    defined.Runs = 5;
    defined.MeanAverageLogLikelihood = -1234.5;
    defined.SdAverageLogLikelihood = 2.25;
    defined.MeanBic = 2500.125;
    defined.BestRun = "K3_R4";
    defined.BestAverageLogLikelihood = -1230;
    defined.DeltaK = 12.75;
    study::KSummary undefined;
    undefined.K = 4;
    undefined.Runs = 1;
    undefined.Failed = 2;
    undefined.MeanAverageLogLikelihood = -1200;
    // A tab inside a name would shift the columns after it, so it is written as a blank: "K4 R1".
    undefined.BestRun = "K4\tR1";
    undefined.BestAverageLogLikelihood = -1200;
    undefined.DeltaKNote = "no completed runs at K = 5; fewer than two runs at K = 4";
    // The comparisons of the runs, where they were made.
    defined.MeanAic = 2480;
    defined.MeanIcl = 2510.5;
    defined.CvRuns = 5;
    defined.MeanCvError = 1.5;
    defined.SdCvError = 0.25;
    defined.Agreement = study::KAgreement{5, 2, 4, 0.9, 0.99, ""};
    undefined.Agreement = study::KAgreement{1, 1, 1, std::nullopt, std::nullopt, ""};
    // The four estimates fill the columns medmeak to maxmedk in this order. Only the two that
    // equal this row's K of 3, maxmeak and maxmedk, appear under picked_by; 2 and 2.5 do not.
    defined.Groups = study::GroupEstimates{2, 3, 2.5, 3};
    EXPECT_EQ(study::FormatSummaryTable({defined, undefined}),
              "K\truns\tfailed\tmean_al\tsd_al\tmean_bic\tbest_run\tbest_al\tdelta_k\tdelta_k_note"
              "\tmean_aic\tmean_icl\tcv_runs\tmean_cv_error\tsd_cv_error"
              "\tmodes\tmajor_mode_runs\tsimilarity_all_runs\tsimilarity_major_mode\tagreement_note"
              "\tmedmeak\tmaxmeak\tmedmedk\tmaxmedk\tpicked_by\n"
              "3\t5\t0\t-1234.5\t2.25\t2500.125\tK3_R4\t-1230\t12.75\t"
              "\t2480\t2510.5\t5\t1.5\t0.25\t2\t4\t0.9\t0.99\t\t2\t3\t2.5\t3"
              "\tdelta_k,bic,aic,icl,cv_error,maxmeak,maxmedk\n"
              "4\t1\t2\t-1200\t\t\tK4 R1\t-1200\t\tno completed runs at K = 5; fewer than two runs at K = 4"
              "\t\t\t0\t\t\t1\t1\t\t\t\t\t\t\t\t\n");
}

} // namespace
