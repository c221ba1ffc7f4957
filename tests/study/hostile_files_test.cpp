// Every reader of the study library opens its file through the formats
// library's check: a named pipe or a device in a result's, a record's or a
// labels file's place is refused at once, saying so, instead of waiting for
// a writer or growing without end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "study/q_format.h"
#include "study/result_files.h"
#include "study/run_folder.h"
#include "study/sample_labels.h"
#include "study/text_files.h"
#include "study_test_support.h"

namespace {

using namespace study_test;
namespace fs = std::filesystem;

struct Reader {
    const char *name;
    // Reads path; gives what the reader says of it (empty when it accepted it).
    std::function<std::string(const std::string &path)> read;
};

const Reader kReaders[] = {
    {"ReadTextResults", [](const std::string &p) { return study::ReadTextResults(p, true).Problem; }},
    {"ReadAverageLogLikelihood", [](const std::string &p) { return study::ReadAverageLogLikelihood(p).Problem; }},
    {"ReadMemberships",
     [](const std::string &p) {
         study::MembershipMatrix q;
         std::string error;
         return study::ReadMemberships(p, q, &error) ? std::string() : error;
     }},
    {"ReadQFile",
     [](const std::string &p) {
         study::MembershipMatrix q;
         std::string error;
         return study::ReadQFile(p, q, &error) ? std::string() : error;
     }},
    {"ReadSampleNames",
     [](const std::string &p) {
         std::vector<std::string> names;
         std::string error;
         return study::ReadSampleNames(p, names, &error) ? std::string() : error;
     }},
    {"ReadGroupFile",
     [](const std::string &p) {
         std::vector<study::SampleGroup> rows;
         std::string error;
         return study::ReadGroupFile(p, rows, &error) ? std::string() : error;
     }},
    {"ReadExtraColumns",
     [](const std::string &p) {
         study::ExtraColumns columns;
         std::string error;
         return study::ReadExtraColumns(p, 1, 1, 1, 0, 1, columns, &error) ? std::string() : error;
     }},
    {"ReadTextFile",
     [](const std::string &p) { return study::ReadTextFile(p) ? std::string() : std::string("no text"); }},
};

TEST(HostileFiles, PipeOrDeviceIsRefusedAtOnceByEveryReader)
{
    TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = dir.File("zero");
    fs::create_symlink("/dev/zero", zero);
    for (const Reader &reader : kReaders)
        for (const std::string &path : {pipe, zero}) {
            const auto start = std::chrono::steady_clock::now();
            const std::string said = reader.read(path);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << reader.name;
            EXPECT_FALSE(said.empty()) << reader.name << " accepted " << path;
            if (std::string(reader.name) != "ReadTextFile") {
                EXPECT_NE(said.find("not a regular file"), std::string::npos) << reader.name << ": " << said;
            }
        }
}

// A run folder whose record or results are no files: the run does not count,
// and the study says why.
TEST(HostileFiles, RunFolderWithADeviceForItsResults)
{
    TempDir dir;
    const std::string run = dir.File("K2_R1");
    fs::create_directory(run);
    WriteWholeFile(run + "/dataRun.txt", Record(2, "-100.5", 1));
    fs::create_symlink("/dev/zero", run + "/dataTR.txt");
    const study::RunInfo info = study::ReadRunFolder(run, {"data", true});
    EXPECT_EQ(info.Status, study::RunStatus::Unreadable);
    EXPECT_EQ(info.Problem, "dataTR.txt cannot be read: not a regular file");

    fs::remove(run + "/dataRun.txt");
    fs::create_symlink("/dev/zero", run + "/dataRun.txt");
    const study::RunInfo record = study::ReadRunFolder(run, {"data", true});
    EXPECT_EQ(record.Status, study::RunStatus::Unreadable);
    EXPECT_EQ(record.Problem, "dataRun.txt cannot be read");
}

}  // namespace
