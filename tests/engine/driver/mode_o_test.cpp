/*
 * Tests mode "o", which simulates a data set and saves it without analysing it. SimulateOnly
 * starts the engine in a given folder at a given clock time, and the tests inspect the files left
 * there. Because the clock supplies the seed, the same second must reproduce the files, a
 * different second must change them, and an in-process simulation with that seed must match them.
 * The remaining tests cover output folder handling and a data file that cannot be written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "io/structure_file.h"
#include "base/random_source.h"
#include "data/simulation.h"
#include "test_support.h"

namespace {

const char *kClock = "2024-03-01 11:00:00";
// Has to change together with kClock, or the in-process simulation below starts from another seed
// than the engine.
constexpr unsigned long kClockSeconds = 1709290800;  // kClock in seconds since 1970, UTC

ProcessResult SimulateOnly(const TempDir &cwd, const std::string &clock, std::vector<std::string> extra = {})
{
    // The output folder is relative to cwd, so a test that expects success must create "out" there
    // first.
    std::vector<std::string> argv = {KELMARA_ENGINE, "-Do", "-Fsim.txt", "-N30", "-A2", "-L4", "-K3", "-I0",
                                     "-j5", "-oout"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv, cwd.Path(), clock);
}

TEST(ModeO, SameSecondGivesByteIdenticalFiles)
{
    TempDir first, second;
    for (const TempDir *cwd : {&first, &second}) {
        std::filesystem::create_directory(cwd->File("out"));
        const ProcessResult r = SimulateOnly(*cwd, kClock);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");  // no progress, no timing line
        EXPECT_EQ(r.err, "");
        // The exact set also shows that no TR.txt or AL.txt was written.
        EXPECT_EQ(FilesIn(cwd->File("out")),
                  (std::set<std::string>{"sim.txt", "sim.txtGroundTruth.txt", "sim.txtRun.txt"}));
        EXPECT_EQ(FilesIn(cwd->Path()), std::set<std::string>{"out"});
    }
    for (const char *name : {"out/sim.txt", "out/sim.txtGroundTruth.txt"}) {
        const std::string a = ReadWholeFile(first.File(name));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, ReadWholeFile(second.File(name))) << name;
    }
}

// The process seeds from the calendar second and saves exactly what the
// simulation put in X.
TEST(ModeO, SeedIsTheCalendarSecondAndTheFileHoldsTheSimulatedData)
{
    TempDir cwd;
    std::filesystem::create_directory(cwd.File("out"));
    ASSERT_EQ(SimulateOnly(cwd, kClock).exitCode, 0);

    TempDir here;
    // Repeats the engine's run in this process: the arguments mirror -N30 -A2 -L4 -K3, and
    // Vctr1DInt(4, 5) gives each of the four loci the five alleles of -j5. The simulation call
    // also writes the ground truth file compared below, naming it after the path it receives.
    RandomSource rng(kClockSeconds);
    GenotypeArray X(30, 2, 4);
    SimulateGenotypeData(here.File("sim.txt"), rng, 30, 2, 4, Vctr1DInt(4, 5), 3, X);
    SaveGenotypeDataToStructureFile(here.File("sim.txt"), X);
    EXPECT_EQ(ReadWholeFile(cwd.File("out/sim.txt")), ReadWholeFile(here.File("sim.txt")));
    EXPECT_EQ(ReadWholeFile(cwd.File("out/sim.txtGroundTruth.txt")), ReadWholeFile(here.File("sim.txtGroundTruth.txt")));

    // N x A rows of L values in 0..j-1, each followed by a tab.
    std::istringstream rows(ReadWholeFile(cwd.File("out/sim.txt")));
    std::string row;
    int count = 0;
    while (std::getline(rows, row)) {
        ++count;
        // Four one-digit values with a tab each make 8 characters; the fixed positions below rely
        // on j staying at 10 or less.
        ASSERT_EQ(row.size(), 8u) << row;
        for (int l = 0; l < 4; ++l) {
            EXPECT_GE(row[2 * l], '0');
            EXPECT_LE(row[2 * l], '4');
            EXPECT_EQ(row[2 * l + 1], '\t');
        }
    }
    // 30 individuals with 2 rows each.
    EXPECT_EQ(count, 60);
}

TEST(ModeO, AnotherSecondGivesOtherData)
{
    TempDir first, second;
    std::filesystem::create_directory(first.File("out"));
    std::filesystem::create_directory(second.File("out"));
    ASSERT_EQ(SimulateOnly(first, kClock).exitCode, 0);
    ASSERT_EQ(SimulateOnly(second, "2024-03-01 11:00:01").exitCode, 0);
    EXPECT_NE(ReadWholeFile(first.File("out/sim.txt")), ReadWholeFile(second.File("out/sim.txt")));
}

TEST(ModeO, MissingOutputFolderIsReportedBeforeAnyFile)
{
    TempDir cwd;
    const ProcessResult r = SimulateOnly(cwd, kClock);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Output folder out does not exist - CheckOutputFolder\n");
    EXPECT_EQ(r.out, "");
    // The engine must not create the missing folder itself.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

TEST(ModeO, DataFileThatCannotBeWrittenIsReported)
{
    TempDir cwd;
    std::filesystem::create_directories(cwd.File("out/sim.txt"));  // a folder where the data file should go
    const ProcessResult r = SimulateOnly(cwd, kClock);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file out/sim.txt - SaveGenotypeDataToStructureFile\n");
    // The ground truth was written first, but a failed run puts nothing in
    // place and leaves no temporary.
    EXPECT_EQ(FilesIn(cwd.File("out")), std::set<std::string>{"sim.txt"});
}

TEST(ModeO, NoFolderOptionWritesIntoTheCurrentFolder)
{
    TempDir cwd;
    // Without -o the files go to the working folder. -Do comes last here, so the mode must be
    // recognised at any position, and -I1 must not start an analysis.
    const ProcessResult r = RunProcess(
        {KELMARA_ENGINE, "-Fx.txt", "-N3", "-A1", "-L2", "-K5", "-I1", "-j2", "-Do"}, cwd.Path(), kClock);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FilesIn(cwd.Path()), (std::set<std::string>{"x.txt", "x.txtGroundTruth.txt", "x.txtRun.txt"}));
}

}  // namespace
