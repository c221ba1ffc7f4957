#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "data/file_digest.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

struct DigestCase {
    const char *name;
    std::string content;
    std::string sha256;
};

class KnownDigest : public testing::TestWithParam<DigestCase> {};

// The test vectors of FIPS 180-2; the million bytes span many read chunks.
TEST_P(KnownDigest, MatchesTheStandardVector)
{
    TempDir dir;
    WriteWholeFile(dir.File("data"), GetParam().content);
    const FileDigest digest = DigestFile(dir.File("data"));
    EXPECT_EQ(digest.Sha256, GetParam().sha256);
    EXPECT_EQ(digest.Bytes, GetParam().content.size());
}

INSTANTIATE_TEST_SUITE_P(
    FileDigest, KnownDigest,
    testing::Values(
        DigestCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"MillionAs", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const testing::TestParamInfo<DigestCase> &info) { return std::string(info.param.name); });

// The bytes as stored: text-mode line ends or a NUL are not changed.
TEST(FileDigest, ReadsBinaryBytes)
{
    TempDir dir;
    WriteWholeFile(dir.File("data"), std::string("a\r\nb\0c", 6));
    const FileDigest digest = DigestFile(dir.File("data"));
    EXPECT_EQ(digest.Bytes, 6u);
    const ProcessResult sha = RunProcess({"sha256sum", dir.File("data")});
    ASSERT_EQ(sha.exitCode, 0) << sha.err;
    EXPECT_EQ(sha.out.substr(0, 64), digest.Sha256);
}

TEST(FileDigest, MissingFileEndsTheRun)
{
    TempDir dir;
    const std::string path = dir.File("missing.txt");
    const ProcessResult r = RunInChild([&] { DigestFile(path); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + path + " - DigestFile\n");
}

TEST(FileDigest, FolderIsNotTakenForAnEmptyFile)
{
    TempDir dir;
    const ProcessResult r = RunInChild([&] { DigestFile(dir.Path()); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + dir.Path() + " - DigestFile\n");
}

// The data file is read again for its digest: a pipe put at its name would
// keep the run waiting for a writer, a device would never end.
TEST(FileDigest, PipeOrDeviceEndsTheRunAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, std::string("/dev/zero")}) {
        const ProcessResult r = RunInChild([&] { DigestFile(path); });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Cannot open file " + path + ": not a regular file - DigestFile\n");
    }
}

}  // namespace
