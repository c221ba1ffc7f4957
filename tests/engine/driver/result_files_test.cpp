// How a run's files reach their names: written under temporary names and put
// in place together at the end. Whole engine processes, interrupted by
// signals at points of their writing phase, killed, run twice at once, on a
// full disk and against a link at a result's name; each time the folder
// must hold either the earlier run's files, untouched, or the complete new
// run, and never a temporary or a lock after the engine has ended.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/errors.h"
#include "driver/result_files.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

// ---- names ---------------------------------------------------------------------

TEST(ResultNames, OutputPrefixSplitsIntoFolderAndName)
{
    const struct {
        const char *prefix, *folder, *name;
    } cases[] = {
        {"out/data.txt", "out", "data.txt"}, {"data.txt", ".", "data.txt"},  {"/data.txt", "/", "data.txt"},
        {"a/b/c.txt", "a/b", "c.txt"},       {"out/", "out", ""},            {"", ".", ""},
    };
    for (const auto &c : cases) {
        const auto [folder, name] = SplitOutputPrefix(c.prefix);
        EXPECT_EQ(folder, c.folder) << c.prefix;
        EXPECT_EQ(name, c.name) << c.prefix;
    }
}

// ---- the staging itself, in a child process ------------------------------------

// A result that was not made takes the older file of its name with it, and
// nothing of the run shows before everything is put in place.
TEST(ResultFiles, DroppedResultRemovesTheOlderFileAtTheEnd)
{
    TempDir dir;
    WriteWholeFile(dir.File("d.txtAP.png"), "old chart");
    WriteWholeFile(dir.File("d.txtTR.txt"), "old text");
    const ProcessResult r = RunInChild([&] {
        ResultFiles results(dir.File("d.txt"));
        const OutputTarget chart = results.CreateOptional("AP.png", "Unable to make chart - PlotAP");
        close(chart.fd);
        results.Drop("AP.png");
        FileWriter out(results.Create("TR.txt", "WriteTextResults"), "WriteTextResults");
        out.Text("new text");
        out.Close();
        if (ReadWholeFile(dir.File("d.txtTR.txt")) != "old text" || !FileExists(dir.File("d.txtAP.png")))
            _exit(3);
        results.PutInPlace();
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"d.txtTR.txt"});
    EXPECT_EQ(ReadWholeFile(dir.File("d.txtTR.txt")), "new text");
}

// A fatal error part way: the temporaries and the lock go, the earlier files
// stay.
TEST(ResultFiles, FatalErrorRemovesTheTemporaries)
{
    TempDir dir;
    WriteWholeFile(dir.File("d.txtTR.txt"), "old text");
    const ProcessResult r = RunInChild([&] {
        ResultFiles results(dir.File("d.txt"));
        FileWriter text(results.Create("TR.txt", "WriteTextResults"), "WriteTextResults");
        text.Text("half");
        text.Close();
        FileWriter average(results.Create("AL.txt", "WriteAverageLogLikelihood"), "WriteAverageLogLikelihood");
        average.Text("-1");
        FailRun("Something failed - Test");
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Something failed - Test\n");
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"d.txtTR.txt"});
    EXPECT_EQ(ReadWholeFile(dir.File("d.txtTR.txt")), "old text");
}

TEST(ResultFiles, OutputFolderIsCheckedFirst)
{
    TempDir dir;
    WriteWholeFile(dir.File("file"), "");
    fs::create_directory(dir.File("locked"));
    fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string prefix, err;
        bool asRoot;  // root may write anywhere
    } cases[] = {
        {dir.File("missing/d.txt"), "Output folder " + dir.File("missing") + " does not exist", true},
        {dir.File("file/d.txt"), "Output folder " + dir.File("file") + " is not a folder", true},
        {dir.File("locked/d.txt"), "Output folder " + dir.File("locked") + " is not writable", false},
    };
    for (const Case &c : cases) {
        if (geteuid() == 0 && !c.asRoot)
            continue;
        const ProcessResult r = RunInChild([&] { ResultFiles results(c.prefix); });
        EXPECT_EQ(r.exitCode, 1) << c.prefix;
        EXPECT_EQ(r.err, c.err + " - CheckOutputFolder\n");
    }
    fs::permissions(dir.File("locked"), fs::perms::owner_all);
}

// ---- whole engines -----------------------------------------------------------

constexpr int N = 2000, A = 2, L = 20;

void WriteDataFile(const std::string &path)
{
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> allele(0, 7);
    std::ostringstream text;
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < A; ++a) {
            for (int l = 0; l < L; ++l)
                text << 100 + (allele(gen) < 5 ? i % 3 + l % 2 : allele(gen)) << ' ';
            text << '\n';
        }
    WriteWholeFile(path, text.str());
}

// Every entry of a folder, hidden ones included, with its content.
Snapshot Contents(const std::string &folder)
{
    Snapshot files;
    for (const auto &entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? ReadWholeFile(entry.path().string()) : "<not a file>";
    return files;
}

bool AnyHidden(const Snapshot &files)
{
    for (const auto &[name, content] : files)
        if (name[0] == '.')
            return true;
    return false;
}

// A data file and the results of two complete runs of it with different
// seeds: the earlier result in out/, and, in reference/, what the second
// run gives when nothing stops it.
class Staging : public testing::Test {
protected:
    void SetUp() override
    {
        WriteDataFile(dir.File("data.txt"));
        fs::create_directory(dir.File("out"));
        fs::create_directory(dir.File("reference"));
        ASSERT_EQ(RunProcess(Command(1, "out")).exitCode, 0);
        earlier = Contents(dir.File("out"));
        ASSERT_EQ(earlier.size(), 5u);
        const ProcessResult r = RunProcess(Command(2, "reference"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Names as in out/: the record names its own output folder.
        later = Contents(dir.File("reference"));
        later.erase("data.txtRun.txt");
    }

    std::vector<std::string> Command(int seed, const std::string &out) const
    {
        return {KELMARA_ENGINE, "-Dl", "-Fdata.txt", "-N" + std::to_string(N), "-A" + std::to_string(A),
                "-L" + std::to_string(L), "-K3", "-I40", "-s" + std::to_string(seed), "-i" + dir.Path(),
                "-o" + dir.File(out)};
    }

    // Starts the engine without waiting for it.
    pid_t Start(const std::vector<std::string> &argv) const
    {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid;
    }

    // The exit code, or minus the signal that ended the process.
    static int Wait(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Waits until a temporary of the given result exists in out/ (or the
    // engine has ended); true when it was seen.
    bool WaitForTemporary(pid_t pid, const std::string &suffix) const
    {
        const std::string head = ".data.txt" + suffix + ".kelmara-tmp.";
        for (;;) {
            for (const auto &entry : fs::directory_iterator(dir.File("out")))
                if (entry.path().filename().string().rfind(head, 0) == 0)
                    return true;
            siginfo_t info{};
            if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    // The folder holds the earlier run untouched or the complete later run,
    // and nothing else.
    void ExpectEarlierOrComplete(const std::string &when) const
    {
        Snapshot now = Contents(dir.File("out"));
        EXPECT_FALSE(AnyHidden(now)) << when << ": a temporary or the lock is left";
        if (now == earlier)
            return;
        EXPECT_EQ(now.count("data.txtRun.txt"), 1u) << when;
        now.erase("data.txtRun.txt");
        EXPECT_EQ(now, later) << when << ": the folder mixes two runs";
    }

    TempDir dir;
    Snapshot earlier, later;
};

// SIGTERM while the engine computes, and while each of its files is being
// written: whatever the engine was doing, the earlier result stays byte for
// byte, or (when the signal came after the last file was written) the new
// result is complete.
TEST_F(Staging, SigtermAtEveryPointOfTheWritingPhaseKeepsTheEarlierResult)
{
    int interrupted = 0;
    for (const std::string suffix : {"", "AP.png", "TR.txt", "LH.png", "AL.txt", "Run.txt"}) {
        const pid_t pid = Start(Command(2, "out"));
        if (suffix.empty()) {
            // Still computing: give it time to start, no file of it exists.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (!WaitForTemporary(pid, suffix) && suffix == "AP.png") {
            // The small files live for microseconds under their temporary
            // names, so a poller on a loaded machine may never see them; then
            // the signal comes late and the folder must hold the later run.
            // The chart of 2,000 bars takes long enough to be seen always.
            ADD_FAILURE() << "the engine ended before writing " << suffix;
        }
        kill(pid, SIGTERM);
        const int exitCode = Wait(pid);
        const std::string when = "SIGTERM at " + (suffix.empty() ? std::string("the computation") : suffix);
        EXPECT_TRUE(exitCode == -SIGTERM || exitCode == 0) << when << ": exit " << exitCode;
        ExpectEarlierOrComplete(when);
        if (exitCode == -SIGTERM && Contents(dir.File("out")) == earlier)
            ++interrupted;
        // Back to the earlier result for the next point.
        for (const auto &[name, content] : earlier)
            WriteWholeFile(dir.File("out/" + name), content);
        for (const auto &entry : fs::directory_iterator(dir.File("out")))
            if (!earlier.count(entry.path().filename().string()))
                fs::remove(entry.path());
    }
    // The computation and the chart of 2,000 bars take far longer than the
    // time between seeing a file and the signal's arrival.
    EXPECT_GE(interrupted, 2);
}

TEST_F(Staging, SigintAndSighupLikewise)
{
    for (int sig : {SIGINT, SIGHUP}) {
        const pid_t pid = Start(Command(2, "out"));
        ASSERT_TRUE(WaitForTemporary(pid, "AP.png"));
        kill(pid, sig);
        // Ended by the signal itself, as an uncaught one would.
        EXPECT_EQ(Wait(pid), -sig);
        EXPECT_EQ(Contents(dir.File("out")), earlier) << "signal " << sig;
    }
}

// SIGKILL cannot be caught: the temporaries and the lock stay, recognisable
// by name, and the next run of the same prefix removes them.
TEST_F(Staging, NextRunRemovesWhatAKilledEngineLeft)
{
    const pid_t pid = Start(Command(2, "out"));
    ASSERT_TRUE(WaitForTemporary(pid, "AP.png"));
    kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), -SIGKILL);
    EXPECT_TRUE(AnyHidden(Contents(dir.File("out"))));
    // Look-alikes that are not this prefix's, or whose engine lives (this
    // test's process), stay.
    const std::string alive = ".data.txtTR.txt.kelmara-tmp." + std::to_string(getpid()) + ".0123456789abcdef";
    const std::string other = ".other.txtTR.txt.kelmara-tmp.99999999.0123456789abcdef";
    WriteWholeFile(dir.File("out/" + alive), "live");
    WriteWholeFile(dir.File("out/" + other), "other");

    const ProcessResult r = RunProcess(Command(2, "out"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Snapshot now = Contents(dir.File("out"));
    EXPECT_EQ(now[alive], "live");
    EXPECT_EQ(now[other], "other");
    now.erase(alive);
    now.erase(other);
    EXPECT_FALSE(AnyHidden(now));
    now.erase("data.txtRun.txt");
    EXPECT_EQ(now, later);
}

// Two engines with one output prefix: the second is refused at its start and
// the first completes as if alone. Another prefix in the same folder runs
// beside them.
TEST_F(Staging, SecondEngineWithTheSamePrefixIsRefused)
{
    const pid_t first = Start(Command(2, "out"));
    // The lock exists from the start of the run until its end.
    while (!FileExists(dir.File("out/.data.txt.kelmara-lock")))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const ProcessResult second = RunProcess(Command(3, "out"));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "Another kelmara run is writing results with the output prefix " + dir.File("out/data.txt") +
                              " - LockOutputPrefix\n");
    EXPECT_EQ(second.out, "");

    fs::copy_file(dir.File("data.txt"), dir.File("data2.txt"));
    std::vector<std::string> other = Command(2, "out");
    other[2] = "-Fdata2.txt";
    EXPECT_EQ(RunProcess(other).exitCode, 0);

    EXPECT_EQ(Wait(first), 0);
    Snapshot now = Contents(dir.File("out"));
    EXPECT_FALSE(AnyHidden(now));
    for (auto it = now.begin(); it != now.end();)
        it = it->first.rfind("data2.txt", 0) == 0 || it->first == "data.txtRun.txt" ? now.erase(it) : ++it;
    EXPECT_EQ(now, later);
}

// A link placed at a result's name is replaced, never followed: the file it
// points to stays as it was.
TEST_F(Staging, LinkAtAResultNameIsReplacedNotFollowed)
{
    WriteWholeFile(dir.File("precious.txt"), "precious");
    for (const char *suffix : {"TR.txt", "AP.png", "Run.txt"}) {
        fs::remove(dir.File(std::string("out/data.txt") + suffix));
        fs::create_symlink(dir.File("precious.txt"), dir.File(std::string("out/data.txt") + suffix));
    }
    const ProcessResult r = RunProcess(Command(2, "out"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWholeFile(dir.File("precious.txt")), "precious");
    for (const char *suffix : {"TR.txt", "AP.png", "Run.txt"})
        EXPECT_FALSE(fs::is_symlink(dir.File(std::string("out/data.txt") + suffix))) << suffix;
    Snapshot now = Contents(dir.File("out"));
    now.erase("data.txtRun.txt");
    EXPECT_EQ(now, later);

    // A link at the lock's name is not followed either: the run is refused.
    fs::create_symlink(dir.File("precious.txt"), dir.File("out/.data.txt.kelmara-lock"));
    const ProcessResult locked = RunProcess(Command(3, "out"));
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_NE(locked.err.find(" - LockOutputPrefix"), std::string::npos) << locked.err;
    EXPECT_EQ(ReadWholeFile(dir.File("precious.txt")), "precious");
}

// A chart that cannot be made is not fatal (here a folder stands where it
// would go); the rest of the run is put in place.
TEST_F(Staging, ChartThatCannotBeMadeLeavesTheRunGoing)
{
    fs::remove(dir.File("out/data.txtAP.png"));
    fs::create_directory(dir.File("out/data.txtAP.png"));
    const ProcessResult r = RunProcess(Command(2, "out"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "Unable to make chart - PlotAP\n");
    EXPECT_TRUE(fs::is_directory(dir.File("out/data.txtAP.png")));
    Snapshot now = Contents(dir.File("out"));
    EXPECT_FALSE(AnyHidden(now));
    EXPECT_EQ(now["data.txtTR.txt"], later.at("data.txtTR.txt"));
    EXPECT_EQ(now["data.txtLH.png"], later.at("data.txtLH.png"));
}

// A disk that fills while the results are written: a fatal error for the
// text results, and the earlier files stay. Needs a small file system of its
// own, which only root can mount.
TEST_F(Staging, FullDiskKeepsTheEarlierResult)
{
    const std::string small = dir.File("small");
    fs::create_directory(small);
    if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small tmpfs for a full disk needs root (and the right to mount)";
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{small};
    fs::create_directory(small + "/out");
    // 40 individuals of the same data fit; their earlier results are the
    // ones to keep.
    auto command = [&](int seed, int individuals, int clusters) {
        std::vector<std::string> argv = Command(seed, "small/out");
        argv[3] = "-N" + std::to_string(individuals);
        argv[6] = "-K" + std::to_string(clusters);
        return argv;
    };
    ASSERT_EQ(RunProcess(command(1, 40, 3)).exitCode, 0);
    const Snapshot before = Contents(small + "/out");
    // 2,000 individuals and 30 clusters: TR.txt alone takes about 1 MB.
    const ProcessResult r = RunProcess(command(2, N, 30));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No space left on device - "), std::string::npos) << r.err;
    EXPECT_EQ(Contents(small + "/out"), before);
}

}  // namespace
