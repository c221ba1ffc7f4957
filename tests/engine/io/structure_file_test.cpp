/*
 * Feeds small genotype text files to the loader and arrays to the writer, and compares the filled
 * array, the saved bytes or the error text with what is expected. Most loader cases run at several
 * read-chunk sizes, because the result must not depend on where a chunk ends. A rejected input
 * ends the process with exit code 1, so such calls run in a child through RunInChild and the
 * parent checks its exit code and output. Expected messages carry the placeholder PATH, which each
 * test replaces once its temporary folder exists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <tuple>

#include <sys/stat.h>

#include "io/structure_file.h"
#include "fatal_call.h"
#include "test_support.h"

namespace {

// The cases fill this by position, so the order of the members matters. The first three shape the
// GenotypeArray, while the last two go to the loader alone: {2, 2, 3, 1, 2} goes with a file of
// one header line and two text columns before the values.
struct Layout {
    int N, A, L, r, c;
};

// Leaves r and c out, since skipped rows and columns take no room in the array.
GenotypeArray Shaped(const Layout &s)
{
    return GenotypeArray(s.N, s.A, s.L);
}

// X flattened in file order: individual, copy, locus.
std::vector<int32_t> Flat(const GenotypeArray &X)
{
    std::vector<int32_t> values;
    // Each innermost row is appended whole, so for shape 2, 2, 3 the value at [1][0][2] lands at
    // index 1*2*3 + 0*3 + 2 = 8, which is the 6 in k223.
    for (const auto &individual : X.ToNested())
        for (const auto &row : individual)
            values.insert(values.end(), row.begin(), row.end());
    return values;
}

// The name becomes part of the GoogleTest name, so it may hold only letters, digits and
// underscores. The expected values stand in the order Flat gives.
struct ReadCase {
    const char *name;
    std::string content;
    Layout layout;
    std::vector<int32_t> expected;
};

// At a chunk of 7 bytes this row spans more than 2800 chunks, so skipping a row has to carry over
// from one chunk to the next.
const std::string kLongRow(20000, 'h');
// Ends in text that would be refused as a genotype, which shows that extra columns are passed over
// without being parsed.
const std::string kLongColumn = std::string(20000, 'x') + "?12a";

// Chunk sizes from a single byte up, so that every field, line end and extra
// row also straddles a chunk boundary somewhere.
class Reading : public testing::TestWithParam<std::tuple<ReadCase, size_t>> {};

TEST_P(Reading, FillsXInFieldOrder)
{
    const auto &[c, chunk] = GetParam();
    TempDir dir;
    // The helper writes in binary mode, so carriage returns and a missing last line end reach the
    // loader unchanged.
    WriteWholeFile(dir.File("data.txt"), c.content);
    GenotypeArray X = Shaped(c.layout);
    // Runs in the test process itself: if the loader refused one of these files, the whole test
    // program would end, not just this case.
    EXPECT_TRUE(LoadGenotypeDataFromStructureFile(dir.File("data.txt"), X, c.layout.N, c.layout.A, c.layout.L,
                                                  c.layout.r, c.layout.c, chunk));
    EXPECT_EQ(Flat(X), c.expected);
    // The shape never changes.
    ASSERT_TRUE(X.IsShaped(c.layout.N, c.layout.A, c.layout.L));
}

const std::vector<int32_t> k223 = {12, -9, 7, 1, 2, 3, 4, 5, 6, -1, 0, 8};  // N=2, A=2, L=3

// Thirteen contents times five chunk sizes give 65 tests. Line ends matter only while extra rows
// are skipped; after that any blank separates fields, so one long line and one field per line both
// give k223. An empty line counts as an extra row, as in the case that skips the long row and the
// empty line after it with r = 2. The c extra columns are skipped before every group of L values,
// and with L = 0 even an empty file loads.
INSTANTIATE_TEST_SUITE_P(
    GenotypeFile, Reading,
    testing::Combine(
        testing::Values(
            ReadCase{"WellFormed", "12\t-9\t7\t\n1\t2\t3\t\n4\t5\t6\t\n-1\t0\t8\t\n", {2, 2, 3, 0, 0}, k223},
            ReadCase{"AllOnOneLine", "12 -9 7 1 2 3 4 5 6 -1 0 8", {2, 2, 3, 0, 0}, k223},
            ReadCase{"OneFieldPerLine", "12\n-9\n7\n1\n2\n3\n4\n5\n6\n-1\n0\n8\n", {2, 2, 3, 0, 0}, k223},
            ReadCase{"CrLfAndEveryBlank", "\r\n  12\t-9 \v7\r\n1\f2 3\r\n4 5 6\r\n-1 0 8\r\n", {2, 2, 3, 0, 0}, k223},
            ReadCase{"ExtraRowsLookingLikeData", "1 1 1\n2 2 2\n12 -9 7\n1 2 3\n4 5 6\n-1 0 8\n", {2, 2, 3, 2, 0}, k223},
            ReadCase{"ExtraRowOf20000Characters", "L1 L2 " + kLongRow + "\n\n12 -9 7 1 2 3 4 5 6 -1 0 8\n",
                     {2, 2, 3, 2, 0}, k223},
            ReadCase{"EmptyExtraRowsAndCrLf", "\r\n\r\n12 -9 7 1 2 3 4 5 6 -1 0 8", {2, 2, 3, 2, 0}, k223},
            ReadCase{"ExtraColumnsOfAnyText",
                     "ind1 5 12 -9 7\nind1 ? 1 2 3\n" + kLongColumn + " pop2 4 5 6\nind2 1e5 -1 0 8\n",
                     {2, 2, 3, 0, 2}, k223},
            ReadCase{"HeaderAndColumns", "locA locB locC\r\ns1 p1 12 -9 7\r\ns1 p1 1 2 3\r\ns2 p2 4 5 6\r\ns2 p2 -1 0 8\r\n",
                     {2, 2, 3, 1, 2}, k223},
            ReadCase{"AnythingAfterTheLastFieldIgnored", "12 -9 7 1 2 3 4 5 6 -1 0 8\n? 12a\n" + kLongRow,
                     {2, 2, 3, 0, 0}, k223},
            ReadCase{"SignsZerosAndRangeEnds", "+5 -0 007 -2147483648 2147483647 +0000000000000000000000042",
                     {1, 1, 6, 0, 0}, {5, 0, 7, INT_MIN, INT_MAX, 42}},
            ReadCase{"Haploid", "3\n4\n5\n", {3, 1, 1, 0, 0}, {3, 4, 5}},
            ReadCase{"NoLociReadsNothing", "", {2, 2, 0, 0, 0}, {}}),
        testing::Values(size_t{1}, size_t{2}, size_t{3}, size_t{7}, kGenotypeReadChunk)),
    [](const testing::TestParamInfo<std::tuple<ReadCase, size_t>> &info) {
        // GoogleTest needs unique names within a suite, so the chunk size is added, as in
        // WellFormed_chunk1.
        return std::string(std::get<0>(info.param).name) + "_chunk" + std::to_string(std::get<1>(info.param));
    });

struct BadCase {
    const char *name;
    std::string content;
    Layout layout;
    // Must contain PATH, since the test looks it up and replaces it.
    std::string message;  // without the path prefix and routine
};

class BadContent : public testing::TestWithParam<std::tuple<BadCase, size_t>> {};

TEST_P(BadContent, EndsTheRunNamingWhere)
{
    const auto &[c, chunk] = GetParam();
    TempDir dir;
    const std::string path = dir.File("data.txt");
    WriteWholeFile(path, c.content);
    // The array is built inside the child as well, so the parent keeps no half-filled X when the
    // loader ends the process.
    const ProcessResult r = RunInChild([&] {
        GenotypeArray X = Shaped(c.layout);
        LoadGenotypeDataFromStructureFile(path, X, c.layout.N, c.layout.A, c.layout.L, c.layout.r, c.layout.c, chunk);
    });
    std::string expected = c.message;
    // The 4 is the length of PATH. A message without the placeholder would make find return npos,
    // and replace would then throw std::out_of_range.
    expected.replace(expected.find("PATH"), 4, path);
    EXPECT_EQ(r.exitCode, 1);
    // The whole of standard error is compared, so a second message or a stray warning fails the
    // test too.
    EXPECT_EQ(r.err, expected + " - LoadGenotypeDataFromStructureFile\n");
    EXPECT_EQ(r.out, "");
}

#define BAD_FIELD(text, line, where) \
    "Bad genotype field \"" text "\" at line " #line " of PATH: " where " needs a whole number in the 32-bit range"

INSTANTIATE_TEST_SUITE_P(
    GenotypeFile, BadContent,
    testing::Combine(
        testing::Values(
            BadCase{"QuestionMark", "1 2\n3 ?\n", {1, 2, 2, 0, 0}, BAD_FIELD("?", 2, "individual 1, copy 2, locus 2")},
            BadCase{"TrailingLetters", "h\n1 2\n3 4\n5 12a\n", {2, 2, 2, 1, 0}, BAD_FIELD("12a", 4, "individual 2, copy 1, locus 2")},
            BadCase{"Exponent", "s1 1e5 2\n", {1, 1, 2, 0, 1}, BAD_FIELD("1e5", 1, "individual 1, copy 1, locus 1")},
            BadCase{"TooLarge", "1 99999999999\n", {1, 1, 2, 0, 0}, BAD_FIELD("99999999999", 1, "individual 1, copy 1, locus 2")},
            BadCase{"JustAboveRange", "2147483648\n", {1, 1, 1, 0, 0}, BAD_FIELD("2147483648", 1, "individual 1, copy 1, locus 1")},
            BadCase{"JustBelowRange", "\n\n-2147483649\n", {1, 1, 1, 0, 0}, BAD_FIELD("-2147483649", 3, "individual 1, copy 1, locus 1")},
            BadCase{"SignAlone", "- 1\n", {1, 1, 2, 0, 0}, BAD_FIELD("-", 1, "individual 1, copy 1, locus 1")},
            BadCase{"TwoSigns", "+-1\n", {1, 1, 1, 0, 0}, BAD_FIELD("+-1", 1, "individual 1, copy 1, locus 1")},
            BadCase{"SignAfterDigits", "1-\n", {1, 1, 1, 0, 0}, BAD_FIELD("1-", 1, "individual 1, copy 1, locus 1")},
            BadCase{"Decimal", "1.5\n", {1, 1, 1, 0, 0}, BAD_FIELD("1.5", 1, "individual 1, copy 1, locus 1")},
            BadCase{"ControlCharacterShownEscaped", "7\x01\n", {1, 1, 1, 0, 0}, BAD_FIELD("7\\x01", 1, "individual 1, copy 1, locus 1")},
            BadCase{"LongFieldShortened", "1 " + std::string(50, '9') + "x\n", {1, 1, 2, 0, 0},
                    BAD_FIELD("9999999999999999999999999999999999999999...", 1, "individual 1, copy 1, locus 2")},
            BadCase{"LastFieldWithoutLineEnd", "1 2\n3 ?", {1, 2, 2, 0, 0}, BAD_FIELD("?", 2, "individual 1, copy 2, locus 2")},
            BadCase{"LongLastFieldWithoutLineEnd", "1 " + std::string(50, '9') + "x", {1, 1, 2, 0, 0},
                    BAD_FIELD("9999999999999999999999999999999999999999...", 1, "individual 1, copy 1, locus 2")},
            BadCase{"EndsInsideARow", "1 2 3\n4 5 6\n7\n", {2, 2, 3, 0, 0},
                    "File ends early after line 3 of PATH: no field for individual 2, copy 1, locus 2"},
            BadCase{"EndsWithoutLastLineEnd", "1 2 3\n4 5", {1, 2, 3, 0, 0},
                    "File ends early after line 2 of PATH: no field for individual 1, copy 2, locus 3"},
            BadCase{"EndsBeforeExtraColumn", "a 1\n", {2, 1, 1, 0, 1},
                    "File ends early after line 1 of PATH: no field for individual 2, copy 1, extra column 1"},
            BadCase{"EndsInTheExtraRows", "header\n", {1, 1, 1, 3, 0},
                    "File ends early after line 1 of PATH: no field for individual 1, copy 1, locus 1"},
            BadCase{"EmptyFile", "", {1, 1, 1, 0, 0},
                    "File ends early after line 0 of PATH: no field for individual 1, copy 1, locus 1"},
            BadCase{"OnlyBlanks", " \r\n\t\n", {1, 1, 1, 0, 0},
                    "File ends early after line 2 of PATH: no field for individual 1, copy 1, locus 1"}),
        testing::Values(size_t{1}, size_t{3}, kGenotypeReadChunk)),
    [](const testing::TestParamInfo<std::tuple<BadCase, size_t>> &info) {
        return std::string(std::get<0>(info.param).name) + "_chunk" + std::to_string(std::get<1>(info.param));
    });

// The folder "nowhere" is never created, so the open must fail. The chunk argument is left to its
// default here.
TEST(GenotypeFileReader, MissingFileIsReported)
{
    TempDir dir;
    const std::string path = dir.File("nowhere/data.txt");
    const ProcessResult r = RunInChild([&] {
        GenotypeArray X = Shaped({1, 1, 1, 0, 0});
        LoadGenotypeDataFromStructureFile(path, X, 1, 1, 1, 0, 0);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + path + " - LoadGenotypeDataToStructureFile\n");
}

// The temporary folder exists, so this covers a path that is present but cannot be read as a file.
TEST(GenotypeFileReader, FolderIsNotAFile)
{
    TempDir dir;
    const ProcessResult r = RunInChild([&] {
        GenotypeArray X = Shaped({1, 1, 1, 0, 0});
        LoadGenotypeDataFromStructureFile(dir.Path(), X, 1, 1, 1, 0, 0);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + dir.Path() + " - LoadGenotypeDataToStructureFile\n");
}

// The path does not exist either, so the message reveals the order of the checks: had the file
// been opened first, the error would be about opening it.
TEST(GenotypeFileReader, EmptyXIsRefusedBeforeTheFileIsOpened)
{
    const ProcessResult r = RunInChild([] {
        GenotypeArray X;
        LoadGenotypeDataFromStructureFile("/nonexistent", X, 0, 2, 3, 0, 0);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Uninitialized X - LoadGenotypeDataFromStructureFile\n");
}

// X is shaped for 3 loci while the call asks for 4. As above, the path that does not exist shows
// that the shape is compared before the file is opened.
TEST(GenotypeFileReader, XOfAnotherShapeIsRefused)
{
    const ProcessResult r = RunInChild([] {
        GenotypeArray X = Shaped({2, 2, 3, 0, 0});
        LoadGenotypeDataFromStructureFile("/nonexistent", X, 2, 2, 4, 0, 0);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "X is not shaped N x A x L - LoadGenotypeDataFromStructureFile\n");
}

// The tab also follows the last value of a row, so each line ends in a tab and a line feed. Rows
// come out individual by individual, and copy by copy within each.
TEST(GenotypeFileWriter, EveryValueFollowedByATabAndEveryRowByALineEnd)
{
    TempDir dir;
    Vctr3DInt X = {{{12, -9, 7}, {0, INT_MIN, INT_MAX}}, {{-1, 3, 100}, {5, 5, 5}}};
    EXPECT_TRUE(SaveGenotypeDataToStructureFile(dir.File("out.txt"), X));
    EXPECT_EQ(ReadWholeFile(dir.File("out.txt")),
              "12\t-9\t7\t\n0\t-2147483648\t2147483647\t\n-1\t3\t100\t\n5\t5\t5\t\n");
}

TEST(GenotypeFileWriter, TruncatesAnExistingFile)
{
    TempDir dir;
    // The new content is only 3 bytes long, so without truncation 997 of these characters would
    // remain behind it.
    WriteWholeFile(dir.File("out.txt"), std::string(1000, 'z'));
    SaveGenotypeDataToStructureFile(dir.File("out.txt"), Vctr3DInt{{{1}}});
    EXPECT_EQ(ReadWholeFile(dir.File("out.txt")), "1\t\n");
}

TEST(GenotypeFileWriter, NoRowsGiveAnEmptyFile)
{
    TempDir dir;
    SaveGenotypeDataToStructureFile(dir.File("none.txt"), Vctr3DInt{});
    // The first individual has no copies, and the file is expected to be empty even though the
    // second one holds a row.
    SaveGenotypeDataToStructureFile(dir.File("ploidy0.txt"), Vctr3DInt{{}, {{1, 2}}});
    // Needed because ReadWholeFile also returns an empty string for a file that does not exist, so
    // the comparison below could not tell the two apart.
    EXPECT_TRUE(FileExists(dir.File("none.txt")));
    EXPECT_EQ(ReadWholeFile(dir.File("none.txt")), "");
    EXPECT_EQ(ReadWholeFile(dir.File("ploidy0.txt")), "");
}

// The writer does not create the missing folder; it ends the run with an error.
TEST(GenotypeFileWriter, FileThatCannotBeOpenedIsReported)
{
    TempDir dir;
    const std::string path = dir.File("missing/out.txt");
    const ProcessResult r = RunInChild([&] { SaveGenotypeDataToStructureFile(path, Vctr3DInt{{{1}}}); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot open file " + path + " - SaveGenotypeDataToStructureFile\n");
}

// On Linux /dev/full opens normally but fails every write with "No space left on device". These
// twenty short rows make little output, so a buffering writer may meet the error only when it
// flushes, and it has to check that step as well.
TEST(GenotypeFileWriter, FullDiskIsReportedNotClaimedAsSuccess)
{
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const ProcessResult r = RunInChild([] {
        Vctr3DInt X;
        InitVctr3D(X, 10, 2, 10, 7);
        SaveGenotypeDataToStructureFile("/dev/full", X);
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Cannot write file /dev/full: No space left on device - SaveGenotypeDataToStructureFile\n");
}

// Larger than the writer's buffer and the reader's chunk, with values of
// every width, so both cross their buffer boundaries many times.
TEST(GenotypeFileRoundTrip, ReaderGivesBackWhatTheWriterWrote)
{
    const int N = 700, A = 3, L = 97;
    Vctr3DInt X;
    InitVctr3D(X, N, A, L, 0);
    // A fixed start gives the same values on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (auto &individual : X)
        for (auto &row : individual)
            for (auto &value : row) {
                // Unsigned arithmetic wraps modulo 2^32, so the overflow here is well defined.
                state = state * 1664525u + 1013904223u;
                // Gives a shift from 0 to 30. Shifting the signed value right keeps its sign: 0
                // leaves all 32 bits, while 30 leaves only values from -2 to 1, so the written
                // widths vary.
                const int shift = static_cast<int>(state % 31);
                value = static_cast<int32_t>(state) >> shift;
            }
    // The two range ends are set by hand, at the first and last positions, because the generated
    // values need not include them.
    X[0][0][0] = INT_MIN;
    X[N - 1][A - 1][L - 1] = INT_MAX;
    TempDir dir;
    SaveGenotypeDataToStructureFile(dir.File("round.txt"), X);
    // The array has 700 * 3 * 97 = 203700 values of at least two bytes each with the tab. If the
    // file still fitted in one chunk, the loop below would not cross a chunk edge, so the test
    // stops here.
    ASSERT_GT(ReadWholeFile(dir.File("round.txt")).size(), kGenotypeReadChunk);
    for (size_t chunk : {size_t{4093}, kGenotypeReadChunk}) {
        // A fresh array for each chunk size keeps values from an earlier load from hiding a failed
        // one.
        GenotypeArray Y(N, A, L);
        LoadGenotypeDataFromStructureFile(dir.File("round.txt"), Y, N, A, L, 0, 0, chunk);
        EXPECT_EQ(Y.ToNested(), X) << "chunk " << chunk;
    }
}

}  // namespace

namespace {

// The shipped example must stay readable with the settings its README gives.
TEST(ExampleData, ReadsWithItsDocumentedSettings)
{
    GenotypeArray X(150, 2, 10);
    // Skips one header row and two leading columns; the figures must agree with the example file,
    // since a mismatch could end the test program.
    LoadGenotypeDataFromStructureFile(std::string(KELMARA_SOURCE_DIR) + "/examples/example.txt", X, 150, 2, 10, 1, 2);
    int missing = 0;
    for (int32_t v : Flat(X)) {
        // Either -9, counted as missing, or a value from 100 to 109 is accepted, so a wrongly
        // skipped column is likely to show up as a value outside the range.
        EXPECT_TRUE(v == -9 || (v >= 100 && v <= 109)) << v;
        missing += v == -9;
    }
    EXPECT_GT(missing, 0);
}

}  // namespace

namespace {

// A bad last field without a final line end, at every kind of chunk
// boundary: a byte at a time, two, exactly the field's length, and a whole
// file of exactly one chunk. The message must show the field itself, never
// bytes of an earlier chunk (AddressSanitizer in the sanitizer build
// catches a read past the buffer).
struct LastFieldCase {
    const char *name;
    std::string content;
    Layout layout;
    // Also used as a chunk size, so it must equal the length of the last field, such as 7 for
    // "abcdefg".
    size_t fieldLength;
    std::string message;  // without the path and routine
};

std::string ExactlyOneChunk()
{
    const std::string head = "1 2 3\n4 5", field = "x";
    // The head takes 9 bytes and the field 1, and blanks fill the rest, so the bad byte is the
    // very last one of the chunk. The chunk must be at least 10 bytes, or the unsigned subtraction
    // would wrap.
    return head + std::string(kGenotypeReadChunk - head.size() - field.size(), ' ') + field;
}

class LastFieldAtChunkEdges : public testing::TestWithParam<LastFieldCase> {};

TEST_P(LastFieldAtChunkEdges, MessageShowsTheFieldOnly)
{
    const LastFieldCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.File("data.txt");
    WriteWholeFile(path, c.content);
    std::string expected = c.message;
    expected.replace(expected.find("PATH"), 4, path);
    // A loop instead of testing::Combine, because one of the sizes depends on the case.
    for (size_t chunk : {size_t{1}, size_t{2}, c.fieldLength, kGenotypeReadChunk}) {
        const ProcessResult r = RunInChild([&] {
            GenotypeArray X = Shaped(c.layout);
            LoadGenotypeDataFromStructureFile(path, X, c.layout.N, c.layout.A, c.layout.L, c.layout.r, c.layout.c,
                                              chunk);
        });
        EXPECT_EQ(r.exitCode, 1) << "chunk " << chunk;
        EXPECT_EQ(r.err, expected + " - LoadGenotypeDataFromStructureFile\n") << "chunk " << chunk;
    }
}

// In the layout {2, 1, 3} the bad field is the sixth value, hence individual 2, copy 1, locus 3.
// "1 2 3\n4 5 x" has 11 bytes, so with chunks of 2 the x arrives alone in the last one.
// DigitsThenLetter starts like a valid number and must still be shown whole.
INSTANTIATE_TEST_SUITE_P(
    GenotypeFile, LastFieldAtChunkEdges,
    testing::Values(
        LastFieldCase{"ElevenBytes", "1 2 3\n4 5 x", {2, 1, 3, 0, 0}, 1,
                      BAD_FIELD("x", 2, "individual 2, copy 1, locus 3")},
        LastFieldCase{"LongerField", "1 2 3\n4 5 abcdefg", {2, 1, 3, 0, 0}, 7,
                      BAD_FIELD("abcdefg", 2, "individual 2, copy 1, locus 3")},
        LastFieldCase{"DigitsThenLetter", "1 2 3\n4 5 123456x", {2, 1, 3, 0, 0}, 7,
                      BAD_FIELD("123456x", 2, "individual 2, copy 1, locus 3")},
        LastFieldCase{"FieldLongerThanShown", "7 " + std::string(45, 'y'), {1, 1, 2, 0, 0}, 45,
                      BAD_FIELD("yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy...", 1, "individual 1, copy 1, locus 2")},
        LastFieldCase{"FileOfExactlyOneChunk", ExactlyOneChunk(), {2, 1, 3, 0, 0}, 1,
                      BAD_FIELD("x", 2, "individual 2, copy 1, locus 3")}),
    [](const testing::TestParamInfo<LastFieldCase> &info) { return std::string(info.param.name); });

// A UTF-8 byte-order mark is skipped at the very start of a file only;
// anywhere else, and a partial mark, it is content, shown byte by byte.
TEST(GenotypeFileReader, ByteOrderMarkAtTheStartIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string content;
        Layout layout;
        std::vector<int32_t> expected;
    } good[] = {
        {bom + "100 -9\r\n101 102\r\n", {1, 2, 2, 0, 0}, {100, -9, 101, 102}},
        {bom + "Loc1 Loc2\nind1 100 101\n", {1, 1, 2, 1, 1}, {100, 101}},
        {bom, {1, 1, 0, 0, 0}, {}},
    };
    // The mark is three bytes long, so chunks of 1 and 2 split it and chunks of 3 hold exactly the
    // mark.
    for (const auto &c : good)
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, kGenotypeReadChunk}) {
            TempDir dir;
            WriteWholeFile(dir.File("data.txt"), c.content);
            GenotypeArray X = Shaped(c.layout);
            LoadGenotypeDataFromStructureFile(dir.File("data.txt"), X, c.layout.N, c.layout.A, c.layout.L,
                                              c.layout.r, c.layout.c, chunk);
            EXPECT_EQ(Flat(X), c.expected) << "chunk " << chunk;
        }

    // With two marks only the first is skipped, and the second appears in the message as part of
    // the field. The literal "\xEF\xBB" is kept apart from "100" because a hex escape would
    // otherwise take in the digits that follow.
    const struct {
        std::string content;
        std::string message;
    } bad[] = {
        {"100 101\n" + bom + "102 103\n", BAD_FIELD("\\xEF\\xBB\\xBF102", 2, "individual 2, copy 1, locus 1")},
        {"\xEF\xBB" "100 101\n102 103\n", BAD_FIELD("\\xEF\\xBB100", 1, "individual 1, copy 1, locus 1")},
        {bom + bom + "100 101\n102 103\n", BAD_FIELD("\\xEF\\xBB\\xBF100", 1, "individual 1, copy 1, locus 1")},
        {"100 101\n102 7\xC3\xA9\n", BAD_FIELD("7\\xC3\\xA9", 2, "individual 2, copy 1, locus 2")},
    };
    for (const auto &c : bad) {
        TempDir dir;
        const std::string path = dir.File("data.txt");
        WriteWholeFile(path, c.content);
        const ProcessResult r = RunInChild([&] {
            GenotypeArray X = Shaped({2, 1, 2, 0, 0});
            LoadGenotypeDataFromStructureFile(path, X, 2, 1, 2, 0, 0, 2);
        });
        std::string expected = c.message;
        expected.replace(expected.find("PATH"), 4, path);
        EXPECT_EQ(r.err, expected + " - LoadGenotypeDataFromStructureFile\n");
    }
}

// Extra rows beyond the end of the file: the reader stops at the end at once
// (it used to spin through every one of 2147483647 rows).
TEST(GenotypeFileReader, ExtraRowsPastTheEndStopAtTheEnd)
{
    TempDir dir;
    const std::string path = dir.File("data.txt");
    WriteWholeFile(path, "header\n1 2\n");
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = RunInChild([&] {
        GenotypeArray X = Shaped({1, 1, 1, 0, 0});
        LoadGenotypeDataFromStructureFile(path, X, 1, 1, 1, INT_MAX, 0);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.err, "File ends early after line 2 of " + path +
                         ": no field for individual 1, copy 1, locus 1 - LoadGenotypeDataFromStructureFile\n");
    // Not a timing test: a reader that skipped every row one by one would
    // take half a minute here.
    EXPECT_LT(seconds, 10.0);
}

// Only a regular file is read: a device that never ends and a pipe that
// never begins are refused at once.
TEST(GenotypeFileReader, PathThatIsNoRegularFileIsRefused)
{
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    // Opening a pipe for reading normally blocks until a writer opens it, and none does here, so a
    // loader that simply opened it would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {std::string("/dev/zero"), fifo}) {
        const ProcessResult r = RunInChild([&] {
            GenotypeArray X = Shaped({1, 1, 1, 0, 0});
            LoadGenotypeDataFromStructureFile(path, X, 1, 1, 1, 0, 0);
        });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Cannot open file " + path + ": not a regular file - LoadGenotypeDataToStructureFile\n");
    }
}

}  // namespace
