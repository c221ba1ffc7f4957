/*
 * Writes small VCF, BCF and PLINK inputs to disk, reads them back, and compares the array, sizes,
 * sample names or error text with values set out by hand or by a formula. ReadFile is the common
 * path: it picks the format from the file's name, runs the reader and keeps a nested copy of the
 * array for comparison. Good and bad inputs are tables fed to parameterized tests, while tests of
 * growth and block edges generate their data. Tests that touch the disk work in temporary folders
 * of their own, so they share only constants and can run in any order. One test runs bcftools and
 * plink1.9 through the shell and fails where either cannot be run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/structure_file.h"
#include "io/genotype_formats.h"
#include "format_fixtures.h"
#include "test_support.h"

namespace {

// A short name keeps the expected arrays below aligned, where a missing copy stands beside
// one-digit alleles.
constexpr int32_t M = kMissingAllele;

// Lets an expected array be written as nested braces inside a gtest macro: the call's parentheses
// hide the commas, which bare braces would not. The order is individual, copy, locus, so
// Make({{{0, 2}, {1, 2}}}) is one diploid individual with genotypes 0/1 and 2/2.
Vctr3DInt Make(const std::vector<std::vector<std::vector<int32_t>>> &rows) { return rows; }

// What one call of the reader left behind, whether it succeeded or not. The fields belong
// together: X is derived from array after the call, and error has a meaning only when ok is false.
struct Read {
    bool ok = false;
    GenotypeArray array;
    Vctr3DInt X;  // the same, nested
    GenotypeFileInfo info;
    std::string error;
};

// Reads path with the format its ending selects. A zero in expected leaves that size open, so the
// default accepts whatever the file holds, while {0, 3, 0} asks for ploidy 3 and nothing else.
Read ReadFile(const std::string &path, GenotypeSizes expected = {})
{
    Read r;
    r.ok = ReadGenotypeFile(path, GenotypeFormatOfName(path), expected, r.array, r.info, r.error);
    // Converted after a failed read too, because the bad-input test checks that a failure leaves
    // no genotypes in the array.
    r.X = r.array.ToNested();
    return r;
}

// The names cover the near misses: the ending is case sensitive, must be the last one in the name,
// and needs something before it, so "a.VCF", "a.vcf.txt" and a bare ".vcf" all fall back to the
// Structure format.
TEST(GenotypeFormatOfName, ByEndingOnly)
{
    EXPECT_EQ(GenotypeFormatOfName("a.vcf"), GenotypeFormat::Vcf);
    EXPECT_EQ(GenotypeFormatOfName("dir/a.vcf.gz"), GenotypeFormat::Vcf);
    EXPECT_EQ(GenotypeFormatOfName("a.bcf"), GenotypeFormat::Vcf);
    EXPECT_EQ(GenotypeFormatOfName("a.bed"), GenotypeFormat::PlinkBed);
    for (const char *name : {"a.txt", "a.str", "a.VCF", "a.gz", "vcf", "a.vcf.txt", ".vcf", "a.bed.txt", ""})
        EXPECT_EQ(GenotypeFormatOfName(name), GenotypeFormat::Structure) << name;
    // Only the last ending is exchanged; the dot inside "a.b" and the folder stay as they are.
    EXPECT_EQ(PlinkCompanionPath("in/a.b.bed", ".fam"), "in/a.b.fam");
}

// Every kind of call the readers must decode, in the three VCF encodings:
// REF 0 and ALTs 1..n in order, phased and unphased alike, a "." copy
// missing, a wholly missing genotype missing at the file's ploidy whatever
// its own width.
struct VcfCase {
    const char *name;
    VcfSpec spec;
    // Indexed individual, copy, locus, whereas spec lists its genotypes record by record, so a row
    // here is a column there.
    Vctr3DInt expected;
    // The ploidy the reader must find by itself, since the first reading of a case gives no sizes.
    int A;
    bool wide = false;  // a record with more alleles than a byte of codes
};

// REF and n - 1 symbolic ALTs.
std::string ManyAlleles(int n)
{
    // The count includes REF, so ManyAlleles(3) gives "A,<X1>,<X2>" and the highest allele a
    // genotype may call is n - 1.
    std::string alleles = "A";
    for (int k = 1; k < n; ++k)
        alleles += ",<X" + std::to_string(k) + ">";
    return alleles;
}

// In the first case "2|0" at the second record puts 2 in copy 0 and 0 in copy 1 of ind1, and the
// lone "." of ind2 fills both copies with M. In the triploid case the first record has only
// missing calls, one and two copies wide; they must not settle the ploidy, which comes from
// "0/1/1" in the next record.
const VcfCase kVcfCases[] = {
    {"Diploid",
     {{"ind1", "ind2", "ind3"},
      {{"A,G", {"0/0", "0/1", "1|1"}},
       {"C,T,G", {"2|0", ".", "1/2"}},
       {"T,A", {"./.", "0/.", "1|0"}},
       {"G,C,A,T", {"3/3", ".|.", "0/2"}}}},
     Make({{{0, 2, M, 3}, {0, 0, M, 3}}, {{0, M, 0, M}, {1, M, M, M}}, {{1, 1, 1, 0}, {1, 2, 0, 2}}}),
     2},
    {"Haploid",
     {{"a", "b"}, {{"A,G", {"0", "1"}}, {"A,G,T", {".", "2"}}}},
     Make({{{0, M}}, {{1, 2}}}),
     1},
    {"MissingFirstThenTriploid",
     {{"a", "b"}, {{"A,G", {".", "./."}}, {"A,G", {"0/1/1", "1|1|0"}}, {"A,G", {"0/0/0", "."}}}},
     Make({{{M, 0, 0}, {M, 1, 0}, {M, 1, 0}}, {{M, 1, M}, {M, 1, M}, {M, 0, M}}}),
     3},
    // 300 alleles: the array turns wide after a record of codes, and the
    // record after it is read as raw values.
    {"WideRecord",
     {{"a", "b", "c"},
      {{"A,G", {"0/1", "1/1", "./."}}, {ManyAlleles(300), {"0/299", "257|1", "./."}}, {"C,T", {"1/0", ".", "0/0"}}}},
     Make({{{0, 0, 1}, {1, 299, 0}}, {{1, 257, M}, {1, 1, M}}, {{M, M, 0}, {M, M, 0}}}),
     2,
     true},
};

// The parameter is a case together with a file ending, and the ending alone decides which encoding
// the writer produces.
class VcfReading : public testing::TestWithParam<std::tuple<VcfCase, const char *>> {};

// Takes one set of genotypes through four routes that must agree: the reader without sizes, a
// Structure text file, the probe, and the reader with the right sizes given.
TEST_P(VcfReading, SameArrayAsTheStructureLayout)
{
    const auto &[c, ending] = GetParam();
    TempDir dir;
    const std::string path = dir.File(std::string("data") + ending);
    WriteVcf(path, c.spec);
    const Read r = ReadFile(path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.X, c.expected) << ShowX(r.X);
    EXPECT_EQ(r.array.Wide(), c.wide);
    ASSERT_TRUE(r.array.IsShaped(static_cast<int>(c.expected.size()), c.A, static_cast<int>(c.spec.records.size())));
    // X came from ToNested, so the array's own access by individual, copy and locus is checked
    // separately here, for narrow and wide arrays alike.
    for (int i = 0; i < r.array.N(); ++i)
        for (int a = 0; a < c.A; ++a)
            for (int l = 0; l < r.array.L(); ++l)
                EXPECT_EQ(r.array.Value(i, a, l), c.expected[i][a][l]) << i << "," << a << "," << l;
    EXPECT_EQ(r.info.Format, GenotypeFormat::Vcf);
    EXPECT_EQ(r.info.N, static_cast<int>(c.spec.samples.size()));
    EXPECT_EQ(r.info.A, c.A);
    EXPECT_EQ(r.info.L, static_cast<int>(c.spec.records.size()));
    EXPECT_EQ(r.info.SampleNames, c.spec.samples);

    // The Structure-layout file of the same genotypes reads as the same X.
    SaveGenotypeDataToStructureFile(dir.File("data.txt"), c.expected);
    // The Structure loader is handed an array that already has its shape, which is why the sizes
    // found by the first reading are needed before this step.
    GenotypeArray fromText(r.info.N, r.info.A, r.info.L);
    LoadGenotypeDataFromStructureFile(dir.File("data.txt"), fromText, r.info.N, r.info.A, r.info.L, 0, 0);
    EXPECT_EQ(fromText.ToNested(), r.X);

    // The probe gives the same sizes and names without the genotypes; the
    // sizes given as expected are accepted.
    GenotypeFileInfo probed;
    // Probing fills a fresh info, so agreement with r.info cannot come from values left by the
    // full reading.
    std::string error;
    ASSERT_TRUE(ProbeGenotypeFile(path, probed, error)) << error;
    EXPECT_EQ(probed.N, r.info.N);
    EXPECT_EQ(probed.A, r.info.A);
    EXPECT_EQ(probed.L, r.info.L);
    EXPECT_EQ(probed.SampleNames, r.info.SampleNames);
    const Read given = ReadFile(path, {r.info.N, r.info.A, r.info.L});
    ASSERT_TRUE(given.ok) << given.error;
    EXPECT_EQ(given.X, r.X);
}

// Four cases times three endings make twelve tests.
INSTANTIATE_TEST_SUITE_P(Formats, VcfReading,
                         testing::Combine(testing::ValuesIn(kVcfCases), testing::Values(".vcf", ".vcf.gz", ".bcf")),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dots are replaced: Diploid with ".vcf.gz" becomes Diploid_vcf_gz.
                             // The ending has to stay in the name, or the three variants of a case
                             // would have the same one.
                             std::string ending = std::get<1>(info.param);
                             for (char &ch : ending)
                                 if (ch == '.')
                                     ch = '_';
                             return std::string(std::get<0>(info.param).name) + ending;
                         });

// More records than the first estimate of the rows' size, in a file large
// enough to be estimated from its compressed size: every locus lands.
TEST(VcfReading, ManyRecordsGrowTheRows)
{
    TempDir dir;
    VcfSpec spec;
    spec.samples = {"a", "b", "c"};
    const int L = 20000;
    // The alleles depend on l modulo 3, 7 and 2, so a locus that lands in the wrong place tends to
    // show. At l = 7 the three samples are "1/1", "." and "1/1"; at l = 8 they are "2/1", "0|2"
    // and "1/0".
    for (int l = 0; l < L; ++l)
        spec.records.push_back({"A,G,T", {std::to_string(l % 3) + "/1", l % 7 == 0 ? "." : "0|2", "1/" + std::to_string(l % 2)}});
    for (const char *ending : {".bcf", ".vcf"}) {
        const std::string path = dir.File(std::string("many") + ending);
        WriteVcf(path, spec);
        const Read r = ReadFile(path);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.info.L, L);
        // 997 shares no factor with 2, 3 or 7, so the 21 loci looked at, from 0 to 19940, meet
        // every remainder of each pattern.
        for (int l = 0; l < L; l += 997) {
            EXPECT_EQ(r.X[0][0][l], l % 3);
            EXPECT_EQ(r.X[1][1][l], l % 7 == 0 ? M : 2);
            EXPECT_EQ(r.X[2][1][l], l % 2);
        }
        for (const auto &individual : r.X)
            for (const auto &row : individual)
                EXPECT_EQ(row.size(), static_cast<size_t>(L));
        // Room left over from growing may be at most an eighth of the loci: 20,000 loci allow a
        // capacity of 22,500.
        EXPECT_LE(r.array.Capacity(), static_cast<size_t>(L) + static_cast<size_t>(L) / 8);
        // Every record has three alleles: one table for all.
        ASSERT_FALSE(r.array.Wide());
        for (int l = 0; l < L; ++l)
            ASSERT_EQ(r.array.TableIndex(l), r.array.TableIndex(0)) << l;
        // Missing has code 0 and allele k has code k + 1, in the record's allele order and not in
        // the order the calls appear.
        EXPECT_EQ(r.array.Table(0), (Vctr1DInt{M, 0, 1, 2}));
    }
}

// The rows are written from tiles of 64 loci, 8 copies by 8 loci at a
// time: numbers of copies and loci on both sides of those edges, against the
// calls written.
TEST(VcfReading, EveryTileAndCopyEdge)
{
    // With two copies a sample, 4 samples fill one group of 8 copies exactly and 5 spill 2 copies
    // into the next. Likewise 64 loci fill a tile, 65 leave one locus over, and 150 make two full
    // tiles and a part of 22.
    for (const auto &[N, L] : {std::pair{1, 1}, {3, 8}, {4, 64}, {5, 65}, {11, 150}, {17, 9}}) {
        TempDir dir;
        VcfSpec spec;
        for (int i = 0; i < N; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "s%d", i);
            spec.samples.push_back(name);
        }
        // Gives -1 for a missing copy or an allele from 0 to 2. Sample 0 at locus 0 has 0 % 4 - 1
        // = -1 in copy 0 and 3 % 4 - 1 = 2 in copy 1, so its call is written "./2". The same
        // function serves the writing and the check.
        const auto allele = [](int i, int a, int l) { return (i * 5 + a * 3 + l * 7 + i * l) % 4 - 1; };
        for (int l = 0; l < L; ++l) {
            VcfRecordSpec record{"A,C,G", {}};
            for (int i = 0; i < N; ++i) {
                std::string gt;
                for (int a = 0; a < 2; ++a) {
                    const int v = allele(i, a, l);
                    gt += a > 0 ? "/" : "";
                    // v is at most 2, so v % 3 is v itself and stays within the three alleles of
                    // the record; the check below uses the same expression.
                    gt += v < 0 ? '.' : static_cast<char>('0' + v % 3);
                }
                record.gts.push_back(gt);
            }
            spec.records.push_back(record);
        }
        for (const char *ending : {".bcf", ".vcf"}) {
            const std::string path = dir.File(std::string("edges") + ending);
            WriteVcf(path, spec);
            const Read r = ReadFile(path);
            ASSERT_TRUE(r.ok) << r.error;
            for (int i = 0; i < N; ++i)
                for (int a = 0; a < 2; ++a)
                    for (int l = 0; l < L; ++l) {
                        const int v = allele(i, a, l);
                        ASSERT_EQ(r.X[i][a][l], v < 0 ? M : v % 3) << N << " x " << L << " at " << i << "," << a << "," << l;
                    }
        }
    }
}

// A .bed of 5 samples (the last byte of a block holds one sample and
// padding) and 3 loci, with every two-bit code: 00 hom A1 -> (1, 1), 01
// missing, 10 het -> (0, 1), 11 hom A2 -> (0, 0).
TEST(PlinkReading, DecodesEveryCode)
{
    TempDir dir;
    // The codes are listed by locus, one entry per sample. Five samples need two bytes a locus,
    // the second holding only the fifth sample.
    WritePlinkSet(dir.File("set"), {{0, 1, 2, 3, 2}, {3, 3, 0, 1, 1}, {2, 0, 3, 3, 0}}, 5);
    const Read r = ReadFile(dir.File("set.bed"));
    ASSERT_TRUE(r.ok) << r.error;
    // Turned round to one entry per individual: the third sample has codes 2, 0 and 3, so its
    // copies are (0, 1), (1, 1) and (0, 0), giving the rows {0, 1, 0} and {1, 1, 0}.
    const Vctr3DInt expected = Make({{{1, 0, 0}, {1, 0, 1}},
                                     {{M, 0, 1}, {M, 0, 1}},
                                     {{0, 1, 0}, {1, 1, 0}},
                                     {{0, M, 0}, {0, M, 0}},
                                     {{0, M, 1}, {1, M, 1}}});
    EXPECT_EQ(r.X, expected) << ShowX(r.X);
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(r.array.TableIndex(l), r.array.TableIndex(0));
        for (int i = 0; i < 5; ++i)
            for (int a = 0; a < 2; ++a)
                EXPECT_EQ(r.array.Value(i, a, l), expected[i][a][l]);
    }
    // The table is the same for every .bed locus because the two-bit codes can only mean missing,
    // allele 0 or allele 1.
    EXPECT_EQ(r.array.Table(0), (Vctr1DInt{M, 0, 1}));
    EXPECT_EQ(r.info.Format, GenotypeFormat::PlinkBed);
    EXPECT_EQ(r.info.SampleNames, (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5"}));
    EXPECT_EQ(r.info.A, 2);
    EXPECT_EQ(r.info.L, 3);
}

// Samples in bytes of 4, loci in the words of 32 of the packed rows and in
// the reading's chunks (960 loci of 4,099 samples): sizes on both sides of
// those edges, against a direct decoding of each two-bit code. The array is
// packed as it was read, every row zero after its last locus.
TEST(PlinkReading, EveryTileAndByteEdge)
{
    // In the largest size 4,099 samples take 1,025 bytes a locus with three samples in the last
    // one, and 1,030 loci pass the 960 of one chunk by 70. The small sizes sit at or next to 16,
    // 32, 64 and 128 loci.
    for (const auto &[N, L] :
         {std::pair{1, 1}, {4, 16}, {7, 17}, {9, 33}, {3, 40}, {5, 64}, {6, 65}, {2, 130}, {4099, 1030}}) {
        TempDir dir;
        std::vector<std::vector<int>> codes(static_cast<size_t>(L), std::vector<int>(static_cast<size_t>(N)));
        for (int l = 0; l < L; ++l)
            for (int i = 0; i < N; ++i)
                codes[l][i] = (l * 7 + i * 3 + l * i) % 4;
        WritePlinkSet(dir.File("set"), codes, N);
        const Read r = ReadFile(dir.File("set.bed"));
        ASSERT_TRUE(r.ok) << r.error;
        // Indexed by the two-bit code, then by copy. A heterozygote has no phase in a .bed, so its
        // copies are fixed as 0 first and 1 second.
        constexpr int32_t kCopies[4][2] = {{1, 1}, {M, M}, {0, 1}, {0, 0}};
        for (int i = 0; i < N; ++i)
            for (int l = 0; l < L; ++l)
                for (int a = 0; a < 2; ++a)
                    ASSERT_EQ(r.X[i][a][l], kCopies[codes[l][i]][a]) << N << " x " << L << " at " << i << "," << l;
        ASSERT_TRUE(r.array.Packed());
        // RowBytes() * 4 is the number of two-bit places in a row. 33 loci need more than the 32
        // places of one 8-byte word, so the rest of the next word is padding and has to read as 0.
        for (int i = 0; i < N; ++i)
            for (size_t l = static_cast<size_t>(L); l < r.array.RowBytes() * 4; ++l)
                ASSERT_EQ(GenotypeArray::GenotypeAt(r.array.Genotypes(i), l), 0u) << N << " x " << L << " row " << i;
    }
}

// Blank lines are skipped and CR LF line ends read like LF; extra columns
// beyond six are allowed.
TEST(PlinkReading, BlankLinesAndCrLf)
{
    TempDir dir;
    // Writes a valid set whose .fam and .bim are then replaced; the .bed stays, so the new files
    // must still describe two samples and one locus for its size to fit.
    WritePlinkSet(dir.File("set"), {{3, 2}}, 2);
    // Two samples among blank lines of three kinds: empty but for the CR, and spaces with a tab.
    // One sample line is split by spaces and has a seventh field, the other is split by tabs. The
    // name is the second field, and no CR may stick to a line's end.
    WriteWholeFile(dir.File("set.fam"), "\r\nF1 one 0 0 1 -9 extra\r\n\r\n  \t\nF2\ttwo\t0\t0\t2\t1\r\n");
    WriteWholeFile(dir.File("set.bim"), "1 snp1 0 100 G A\r\n\r\n");
    const Read r = ReadFile(dir.File("set.bed"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.info.SampleNames, (std::vector<std::string>{"one", "two"}));
    // Code 3 gives the first sample (0, 0) and code 2 gives the second (0, 1).
    EXPECT_EQ(r.X, Make({{{0}, {0}}, {{0}, {1}}}));
}

// Files as the field's own tools write them: a VCF text, the BCF bcftools
// makes of it, and the .bed plink1.9 makes of it keeping the allele order
// (heterozygotes written 0/1), all read as the same array.
TEST(ToolFiles, BcftoolsAndPlinkGiveTheSameArray)
{
    TempDir dir;
    const std::string vcf = "##fileformat=VCFv4.2\n"
                            "##contig=<ID=1,length=1000000>\n"
                            "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA1\tA2\tA3\tA4\tA5\n"
                            "1\t100\trs1\tA\tG\t.\tPASS\t.\tGT\t0/0\t0/1\t1/1\t./.\t0/1\n"
                            "1\t200\trs2\tC\tT\t.\tPASS\t.\tGT\t1/1\t1/1\t0/1\t0/0\t./.\n"
                            "1\t300\trs3\tG\tA\t.\tPASS\t.\tGT\t0/1\t0/0\t0/0\t1/1\t0/1\n"
                            "1\t400\trs4\tT\tC\t.\tPASS\t.\tGT\t./.\t0/1\t0/0\t0/1\t1/1\n";
    WriteWholeFile(dir.File("calls.vcf"), vcf);
    const std::string quiet = " >/dev/null 2>&1";
    // A command that cannot be run returns a nonzero status, and ASSERT then ends the test before
    // a file that was not made is read. The tools' own output is dropped.
    ASSERT_EQ(std::system(("bcftools view -Ob -o '" + dir.File("calls.bcf") + "' '" + dir.File("calls.vcf") + "'" +
                           quiet).c_str()), 0);
    ASSERT_EQ(std::system(("bcftools view -Oz -o '" + dir.File("calls.vcf.gz") + "' '" + dir.File("calls.vcf") +
                           "'" + quiet).c_str()), 0);
    // Without --keep-allele-order plink makes the rarer allele A1. At rs2 the ALT is called 5
    // times and the REF 3, so the two would change places and 0 and 1 would be swapped in that
    // locus.
    ASSERT_EQ(std::system(("plink1.9 --vcf '" + dir.File("calls.vcf") + "' --keep-allele-order --make-bed --out '" +
                           dir.File("calls") + "'" + quiet).c_str()), 0);
    // One array serves all four files only because the text writes its heterozygotes as 0/1: a 1/0
    // would keep its order in VCF and BCF but come back as (0, 1) from the .bed.
    const Vctr3DInt expected = Make({{{0, 1, 0, M}, {0, 1, 1, M}},
                                     {{0, 1, 0, 0}, {1, 1, 0, 1}},
                                     {{1, 0, 0, 0}, {1, 1, 0, 0}},
                                     {{M, 0, 1, 0}, {M, 0, 1, 1}},
                                     {{0, M, 0, 1}, {1, M, 1, 1}}});
    for (const char *name : {"calls.vcf", "calls.vcf.gz", "calls.bcf", "calls.bed"}) {
        const Read r = ReadFile(dir.File(name));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.X, expected) << name << "\n" << ShowX(r.X);
        EXPECT_EQ(r.info.SampleNames, (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5"})) << name;
    }
}

// Bad input: one line naming the file, the record or sample and the
// problem, in the reader's form, and no genotypes.
struct BadCase {
    const char *name;
    const char *file;                      // the data file, in the test's folder
    // A plain function pointer, so the lambdas in the table cannot capture; what they need comes
    // through dir.
    void (*make)(const TempDir &dir);      // writes it
    // Zeros mean no size was given, and they also decide whether the probe is run on the case.
    GenotypeSizes expected;
    // Normally the exact message. The bare text "cut short" instead asks for a looser check of its
    // parts.
    std::string error;                     // DIR stands for the folder
};

// A file with nothing wrong in it, so the cases that use it fail only because of the sizes given
// with it.
VcfSpec TwoByTwo()
{
    return {{"s1", "s2"}, {{"A,G", {"0/1", "1/1"}}, {"A,T", {"0/0", "0|1"}}}};
}

// A BCF of a few hundred records, so that it spans several BGZF blocks.
void WriteLongBcf(const std::string &path)
{
    VcfSpec spec{{"s1", "s2", "s3"}, {}};
    // The second sample's calls alternate between records.
    for (int l = 0; l < 3000; ++l)
        spec.records.push_back({"A,G", {"0/1", l % 2 ? "1/1" : "0/0", "1|0"}});
    WriteVcf(path, spec);
}

// The routine names that end the messages. These two must stay above the table: strings in one
// source file are initialized in the order they are defined, and the table's entries are built
// from them.
const std::string kVcfRoutine = " - LoadGenotypeDataFromVcfFile";
const std::string kPlinkRoutine = " - LoadGenotypeDataFromPlinkFiles";

// Records and samples are counted from 1 in the messages, and the position follows in brackets. A
// case with a given size fails on that size alone: the last one gives the correct ploidy 2 so that
// only its 5 loci disagree with the .bim.
const BadCase kBadCases[] = {
    {"NoFile", "none.vcf", [](const TempDir &) {}, {}, "Cannot open file DIR/none.vcf" + kVcfRoutine},
    {"Folder", "folder.bcf", [](const TempDir &d) { std::filesystem::create_directory(d.File("folder.bcf")); }, {},
     "Cannot open file DIR/folder.bcf" + kVcfRoutine},
    {"NotAVcf", "text.vcf", [](const TempDir &d) { WriteWholeFile(d.File("text.vcf"), "1 2 3\n4 5 6\n"); }, {},
     "DIR/text.vcf is not a VCF or BCF file" + kVcfRoutine},
    {"NoGtInHeader", "nogt.vcf",
     [](const TempDir &d) {
         VcfSpec spec{{"s1"}, {{"A,G", {}}}};
         // Leaving GT out of the record alone would give the error of the case after this one;
         // here the header must lack it as well.
         spec.gtInHeader = false;
         WriteVcf(d.File("nogt.vcf"), spec);
     },
     {}, "DIR/nogt.vcf has no GT field (its header defines no FORMAT GT)" + kVcfRoutine},
    {"RecordWithoutGt", "gap.bcf",
     [](const TempDir &d) {
         WriteVcf(d.File("gap.bcf"), {{"s1", "s2"}, {{"A,G", {"0/1", "1/1"}}, {"A,G", {}}}});
     },
     {}, "Record 2 (chr1:200) of DIR/gap.bcf has no GT field" + kVcfRoutine},
    {"NoSamples", "sites.vcf", [](const TempDir &d) { WriteVcf(d.File("sites.vcf"), {{}, {{"A,G", {}}}}); }, {},
     "DIR/sites.vcf has no samples" + kVcfRoutine},
    {"NoRecords", "empty.bcf", [](const TempDir &d) { WriteVcf(d.File("empty.bcf"), {{"s1"}, {}}); }, {},
     "DIR/empty.bcf has no records" + kVcfRoutine},
    {"TooManyAlleles", "multi.bcf",
     [](const TempDir &d) {
         // With 1,025 alleles the call of allele 1024 is valid within its record, so the limit on
         // the number of alleles is what has to reject it.
         WriteVcf(d.File("multi.bcf"),
                  {{"s1", "s2"}, {{"A,G", {"0/1", "1/1"}}, {ManyAlleles(1025), {"0/1024", "3/3"}}}});
     },
     {}, "Record 2 (chr1:200) of DIR/multi.bcf has 1025 alleles, more than the 1024 a locus may have" + kVcfRoutine},
    {"AlleleBeyondRecord", "beyond.vcf",
     [](const TempDir &d) { WriteVcf(d.File("beyond.vcf"), {{"s1", "s2"}, {{"A,G", {"0/1", "0/2"}}}}); }, {},
     "Sample s2 at record 1 (chr1:100) of DIR/beyond.vcf calls allele 2, the record has 2 alleles" + kVcfRoutine},
    {"PloidyDiffers", "mixed.bcf",
     [](const TempDir &d) {
         // The "." of s1 says nothing about ploidy, so s2 at record 1 is the first to set it, and
         // the message names that call as the one the haploid call at record 2 conflicts with.
         WriteVcf(d.File("mixed.bcf"),
                  {{"s1", "s2", "s3"}, {{"A,G", {".", "0/1", "1/1"}}, {"A,G", {"0/0", "1", "0/1"}}}});
     },
     {}, "Sample s2 at record 2 (chr1:200) of DIR/mixed.bcf has ploidy 1, sample s2 at record 1 (chr1:100) has ploidy 2" +
             kVcfRoutine},
    {"PloidyNotAsGiven", "two.vcf", [](const TempDir &d) { WriteVcf(d.File("two.vcf"), TwoByTwo()); }, {0, 3, 0},
     "Ploidy (-A) is 3 but sample s1 at record 1 (chr1:100) of DIR/two.vcf has ploidy 2" + kVcfRoutine},
    {"SamplesNotAsGiven", "two.vcf", [](const TempDir &d) { WriteVcf(d.File("two.vcf"), TwoByTwo()); }, {3, 0, 0},
     "Number of Individuals (-N) is 3 but DIR/two.vcf has 2 samples" + kVcfRoutine},
    {"FewerRecordsThanGiven", "two.vcf", [](const TempDir &d) { WriteVcf(d.File("two.vcf"), TwoByTwo()); },
     {0, 0, 3}, "Number of Loci (-L) is 3 but DIR/two.vcf has 2 records" + kVcfRoutine},
    {"MoreRecordsThanGiven", "long.bcf", [](const TempDir &d) { WriteLongBcf(d.File("long.bcf")); }, {0, 0, 10},
     "Number of Loci (-L) is 10 but DIR/long.bcf has 3000 records" + kVcfRoutine},
    {"BcfCutInTheMiddle", "cut.bcf",
     [](const TempDir &d) {
         WriteLongBcf(d.File("cut.bcf"));
         std::filesystem::resize_file(d.File("cut.bcf"), std::filesystem::file_size(d.File("cut.bcf")) * 2 / 3);
     },
     {}, "cut short"},
    {"BcfWithoutEofMarker", "noeof.bcf",
     [](const TempDir &d) {
         // Taking off just the marker leaves all 3,000 records whole. The loss can be noticed only
         // after the last of them, which is why the message counts that far.
         WriteLongBcf(d.File("noeof.bcf"));
         // The empty BGZF block every BGZF file ends with is 28 bytes.
         std::filesystem::resize_file(d.File("noeof.bcf"), std::filesystem::file_size(d.File("noeof.bcf")) - 28);
     },
     {}, "DIR/noeof.bcf is cut short: no end-of-file marker after record 3000" + kVcfRoutine},
    {"VcfCutInALine", "cutline.vcf",
     [](const TempDir &d) {
         // The second record stops after one of its three samples. It cannot be parsed, so its
         // message has a record number but no position.
         WriteWholeFile(d.File("cutline.vcf"),
                        "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1\ts2\ts3\n"
                        "1\t100\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\t0/0\n"
                        "1\t200\t.\tA\tG\t.\t.\t.\tGT\t0/1\n");
     },
     {}, "Record 2 of DIR/cutline.vcf cannot be read: the file is damaged or cut short" + kVcfRoutine},
    {"BedSizeWrong", "set.bed",
     [](const TempDir &d) {
         // The right size is 3 header bytes plus 2 loci of 2 bytes, 7 in all; the added "x" makes
         // 8.
         WritePlinkSet(d.File("set"), {{0, 1, 2, 3, 0}, {3, 3, 3, 3, 3}}, 5);
         WriteWholeFile(d.File("set.bed"), ReadWholeFile(d.File("set.bed")) + "x");
     },
     {}, "DIR/set.bed has 8 bytes, but 2 loci (DIR/set.bim) of 5 samples (DIR/set.fam) need 7" + kPlinkRoutine},
    {"BedMagicWrong", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1, 2, 3}}, 4);
         // Four bytes is the right size for one locus of four samples, so only the wrong second
         // byte can be the cause. The length is passed explicitly, which the next case needs
         // because its string contains a zero byte that would otherwise end it.
         WriteWholeFile(d.File("set.bed"), std::string("\x6c\x1c\x01\x1b", 4));
     },
     {}, "DIR/set.bed is not a PLINK .bed file: it does not begin with the bytes 6c 1b" + kPlinkRoutine},
    {"BedIndividualMajor", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1, 2, 3}}, 4);
         // The first two bytes are right and the third is 0, the mark of a file stored sample by
         // sample.
         WriteWholeFile(d.File("set.bed"), std::string("\x6c\x1b\x00\x1b", 4));
     },
     {},
     "DIR/set.bed is not SNP-major: only SNP-major .bed files are read (plink --make-bed writes them)" + kPlinkRoutine},
    {"NoBim", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1, 2, 3}}, 4);
         std::filesystem::remove(d.File("set.bim"));
     },
     {}, "Cannot open file DIR/set.bim" + kPlinkRoutine},
    {"NoFam", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1, 2, 3}}, 4);
         std::filesystem::remove(d.File("set.fam"));
     },
     {}, "Cannot open file DIR/set.fam" + kPlinkRoutine},
    {"NoBed", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1, 2, 3}}, 4);
         std::filesystem::remove(d.File("set.bed"));
     },
     {}, "Cannot open file DIR/set.bed" + kPlinkRoutine},
    {"FamLineShort", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1}}, 2);
         WriteWholeFile(d.File("set.fam"), "F1 S1 0 0 1 -9\nF2 S2 0 0\n");
     },
     {}, "Line 2 of DIR/set.fam has 4 fields, a .fam line has 6" + kPlinkRoutine},
    {"BimEmpty", "set.bed",
     [](const TempDir &d) {
         WritePlinkSet(d.File("set"), {{0, 1}}, 2);
         // The blank line is skipped like those in a good file, so the .bim opens without trouble
         // but lists nothing.
         WriteWholeFile(d.File("set.bim"), "\n");
     },
     {}, "DIR/set.bim has no loci" + kPlinkRoutine},
    {"PlinkPloidyGiven", "set.bed", [](const TempDir &d) { WritePlinkSet(d.File("set"), {{0, 1}}, 2); }, {0, 1, 0},
     "Ploidy (-A) is 1 but DIR/set.bed is a PLINK binary file, whose genotypes are diploid (2)" + kPlinkRoutine},
    {"PlinkSamplesGiven", "set.bed", [](const TempDir &d) { WritePlinkSet(d.File("set"), {{0, 1}}, 2); }, {3, 0, 0},
     "Number of Individuals (-N) is 3 but DIR/set.fam has 2 samples" + kPlinkRoutine},
    {"PlinkLociGiven", "set.bed", [](const TempDir &d) { WritePlinkSet(d.File("set"), {{0, 1}}, 2); }, {0, 2, 5},
     "Number of Loci (-L) is 5 but DIR/set.bim has 1 locus" + kPlinkRoutine},
};

class BadInput : public testing::TestWithParam<BadCase> {};

// Makes the bad file, reads it and checks the message, then has the probe meet the same file where
// that makes sense.
TEST_P(BadInput, OneLineAndNoGenotypes)
{
    const BadCase &c = GetParam();
    TempDir dir;
    c.make(dir);
    std::string expected = c.error;
    // A message can name the folder more than once, as the one about the wrong .bed size does
    // three times, so the replacement repeats until no DIR is left.
    for (size_t at; (at = expected.find("DIR")) != std::string::npos;)
        expected.replace(at, 3, dir.Path());
    Read r = ReadFile(dir.File(c.file), c.expected);
    EXPECT_FALSE(r.ok);
    if (c.error == "cut short") {
        // Where a cut lands in a block decides which record fails first.
        EXPECT_NE(r.error.find(dir.File(c.file)), std::string::npos) << r.error;
        // The path, the reason and the routine are checked separately, leaving the record number
        // free.
        EXPECT_NE(r.error.find("cut short"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(kVcfRoutine), std::string::npos) << r.error;
    } else {
        EXPECT_EQ(r.error, expected);
    }
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
    // Holds also where good records came before the bad one, as with the differing ploidies:
    // values already read must not be handed over.
    EXPECT_TRUE(r.X.empty());

    GenotypeFileInfo info;
    std::string probeError;
    // The probe takes no expected sizes, so files that fail only because of a given size are left
    // out. For the rest it must refuse with the same words as the full reading, including errors
    // that appear only in later records.
    if (c.expected.N == 0 && c.expected.A == 0 && c.expected.L == 0) {
        EXPECT_FALSE(ProbeGenotypeFile(dir.File(c.file), info, probeError));
        EXPECT_EQ(probeError, r.error);
    }
}

// The case names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, BadInput, testing::ValuesIn(kBadCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
