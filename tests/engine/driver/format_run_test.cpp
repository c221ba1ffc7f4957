#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/structure_file.h"
#include "driver/run_settings.h"
#include "format_fixtures.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Eight individuals in two clear groups at six biallelic loci, heterozygotes
// written 0/1, a few missing calls: the same genotypes as a Structure file,
// a VCF, a BCF and a PLINK set.
const std::vector<std::string> kSamples = {"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4"};
const std::vector<std::vector<std::string>> kCalls = {
    {"0/0", "0/0", "0/1", "0/0", "1/1", "1/1", "0/1", "1/1"},
    {"1/1", "1/1", "1/1", "./.", "0/0", "0/1", "0/0", "0/0"},
    {"0/0", "0/1", "0/0", "0/0", "1/1", "1/1", "1/1", "./."},
    {"0/0", "0/0", "0/0", "0/1", "0/1", "1/1", "1/1", "1/1"},
    {"1/1", "./.", "1/1", "1/1", "0/0", "0/0", "0/1", "0/0"},
    {"0/1", "0/0", "0/0", "0/0", "1/1", "0/1", "1/1", "1/1"},
};
constexpr int kN = 8, kL = 6;

// 0/0 -> 11 (both A2 = REF), 0/1 -> 10, 1/1 -> 00, ./. -> 01.
int BedCode(const std::string &call)
{
    return call == "0/0" ? 3 : call == "0/1" ? 2 : call == "1/1" ? 0 : 1;
}

Vctr3DInt StructureArray()
{
    Vctr3DInt X(kN, Vctr2DInt(2, Vctr1DInt(kL)));
    for (int l = 0; l < kL; ++l)
        for (int i = 0; i < kN; ++i) {
            const std::string &c = kCalls[l][i];
            X[i][0][l] = c[0] == '.' ? -9 : c[0] - '0';
            X[i][1][l] = c[2] == '.' ? -9 : c[2] - '0';
        }
    return X;
}

void WriteAllFormats(const TempDir &dir)
{
    fs::create_directory(dir.File("in"));
    SaveGenotypeDataToStructureFile(dir.File("in/data.txt"), StructureArray());
    VcfSpec spec{kSamples, {}};
    for (const auto &calls : kCalls)
        spec.records.push_back({"C,T", calls});
    WriteVcf(dir.File("in/data.vcf"), spec);
    WriteVcf(dir.File("in/data.vcf.gz"), spec);
    WriteVcf(dir.File("in/data.bcf"), spec);
    std::vector<std::vector<int>> codes(kL);
    for (int l = 0; l < kL; ++l)
        for (int i = 0; i < kN; ++i)
            codes[l].push_back(BedCode(kCalls[l][i]));
    WritePlinkSet(dir.File("in/data"), codes, kN);
    std::string fam;
    for (const std::string &name : kSamples)
        fam += "fam " + name + " 0 0 0 -9\n";
    WriteWholeFile(dir.File("in/data.fam"), fam);
}

struct EngineRun {
    ProcessResult process;
    std::string folder;
};

EngineRun RunEngine(const TempDir &dir, const std::string &out, std::vector<std::string> args)
{
    fs::create_directory(dir.File(out));
    std::vector<std::string> argv = {KELMARA_ENGINE};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-iin");
    argv.push_back("-o" + out);
    return {RunProcess(argv, dir.Path()), dir.File(out)};
}

std::string Text(const EngineRun &run, const std::string &name)
{
    return ReadWholeFile(run.folder + "/" + name);
}

// With a fixed seed, every format of the same genotypes gives the very same
// TR.txt and AL.txt as the Structure file; the new formats need only -D, -F,
// -K and -I, keep their sample names beside the results, and the run record
// says the sizes the file had.
TEST(FormatRuns, SameResultsAsTheStructureFile)
{
    TempDir dir;
    WriteAllFormats(dir);
    const EngineRun text = RunEngine(dir, "text", {"-Dl", "-Fdata.txt", "-N8", "-A2", "-L6", "-K2", "-I40", "-s7"});
    ASSERT_EQ(text.process.exitCode, 0) << text.process.err;
    EXPECT_FALSE(FileExists(text.folder + "/data.txtSamples.txt"));
    const std::string tr = Text(text, "data.txtTR.txt");
    ASSERT_FALSE(tr.empty());

    std::string names;
    for (const std::string &s : kSamples)
        names += s + "\n";
    for (const std::string name : {"data.vcf", "data.vcf.gz", "data.bcf", "data.bed"}) {
        for (const bool sizesGiven : {false, true}) {
            std::vector<std::string> args = {"-Dl", "-F" + name, "-K2", "-I40", "-s7"};
            if (sizesGiven)
                args.insert(args.end(), {"-N8", "-A2", "-L6"});
            const EngineRun run = RunEngine(dir, name + (sizesGiven ? "-given" : ""), args);
            ASSERT_EQ(run.process.exitCode, 0) << name << ": " << run.process.err;
            EXPECT_EQ(run.process.err, "");
            EXPECT_EQ(Text(run, name + "TR.txt"), tr) << name;
            EXPECT_EQ(Text(run, name + "AL.txt"), Text(text, "data.txtAL.txt")) << name;
            EXPECT_EQ(Text(run, name + "Samples.txt"), names) << name;
            const std::string record = Text(run, name + "Run.txt");
            EXPECT_NE(record.find("\nN = 8\nA = 2\nL = 6\n"), std::string::npos) << record;
            EXPECT_NE(record.find("\nr = 0\nc = 0\n"), std::string::npos) << record;
        }
    }
}

// More values at a locus than a byte of codes holds turn the genotype array
// to raw values: a record that declares 300 alleles (only two of them
// called), or a Structure file that writes each missing copy of a locus as a
// different negative number. The results stay those of the same genotypes
// held as codes, or packed two bits a genotype (the Structure file of the
// first part packs: no locus has more than four genotypes).
TEST(FormatRuns, WideArrayGivesTheSameResults)
{
    TempDir dir;
    WriteAllFormats(dir);
    const EngineRun text = RunEngine(dir, "text", {"-Dl", "-Fdata.txt", "-N8", "-A2", "-L6", "-K2", "-I40", "-s7"});
    ASSERT_EQ(text.process.exitCode, 0) << text.process.err;
    std::string manyAlleles = "C,T";
    for (int k = 2; k < 300; ++k)
        manyAlleles += ",<X" + std::to_string(k) + ">";
    VcfSpec spec{kSamples, {}};
    for (size_t l = 0; l < kCalls.size(); ++l)
        spec.records.push_back({l == 2 ? manyAlleles : "C,T", kCalls[l]});
    for (const std::string name : {"wide.bcf", "wide.vcf"}) {
        WriteVcf(dir.File("in/" + name), spec);
        const EngineRun run = RunEngine(dir, name, {"-Dl", "-F" + name, "-K2", "-I40", "-s7"});
        ASSERT_EQ(run.process.exitCode, 0) << name << ": " << run.process.err;
        EXPECT_EQ(Text(run, name + "TR.txt"), Text(text, "data.txtTR.txt")) << name;
        EXPECT_EQ(Text(run, name + "AL.txt"), Text(text, "data.txtAL.txt")) << name;
    }

    // 150 individuals at four loci; at the second, 280 of the 300 copies
    // missing. The random start leaves the missing values' numbers out of
    // the fit.
    const int N = 150;
    std::string minus9, distinct;
    int missing = 0;
    for (int i = 0; i < N; ++i)
        for (int a = 0; a < 2; ++a) {
            for (int l = 0; l < 4; ++l) {
                const int k = 2 * i + a;
                const bool gone = l == 1 ? k % 15 != 0 : (k * 7 + l) % 23 == 0;
                const std::string value = std::to_string((i < N / 2 ? 1 : 3) + (k * 5 + l * 3) % 3);
                minus9 += (gone ? "-9" : value) + " ";
                distinct += (gone ? std::to_string(-1 - missing++) : value) + " ";
            }
            minus9 += "\n";
            distinct += "\n";
        }
    ASSERT_GT(missing, 280);
    WriteWholeFile(dir.File("in/minus9.txt"), minus9);
    WriteWholeFile(dir.File("in/distinct.txt"), distinct);
    const std::vector<std::string> sizes = {"-N150", "-A2", "-L4", "-K2", "-I30", "-mr", "-s7"};
    std::vector<std::string> args = {"-Dl", "-Fminus9.txt"};
    args.insert(args.end(), sizes.begin(), sizes.end());
    const EngineRun codes = RunEngine(dir, "minus9", args);
    args[1] = "-Fdistinct.txt";
    const EngineRun wide = RunEngine(dir, "distinct", args);
    ASSERT_EQ(codes.process.exitCode, 0) << codes.process.err;
    ASSERT_EQ(wide.process.exitCode, 0) << wide.process.err;
    EXPECT_FALSE(Text(codes, "minus9.txtTR.txt").empty());
    EXPECT_EQ(Text(wide, "distinct.txtTR.txt"), Text(codes, "minus9.txtTR.txt"));
    EXPECT_EQ(Text(wide, "distinct.txtAL.txt"), Text(codes, "minus9.txtAL.txt"));
}

RunSettings Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "kelmara");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

// The format comes from the -F name in load mode only; the settings know
// which sizes the command line gave, so that only those are checked against
// the file.
TEST(FormatSettings, FormatAndGivenSizes)
{
    const RunSettings vcf = Parse({"-Dl", "-Fdir/x.vcf.gz", "-K3", "-I10", "-L5"});
    EXPECT_EQ(vcf.InputFormat, GenotypeFormat::Vcf);
    EXPECT_TRUE(vcf.LoadsOtherFormat());
    EXPECT_FALSE(vcf.Given('N'));
    EXPECT_FALSE(vcf.Given('A'));
    EXPECT_TRUE(vcf.Given('L'));
    EXPECT_EQ(Parse({"-Dl", "-Fx.bed", "-K3", "-I10"}).InputFormat, GenotypeFormat::PlinkBed);

    const RunSettings simulated = Parse({"-Ds", "-Fx.bcf", "-N4", "-A2", "-L3", "-K2", "-I10"});
    EXPECT_EQ(simulated.InputFormat, GenotypeFormat::Structure);
    EXPECT_FALSE(simulated.LoadsOtherFormat());
    const RunSettings text = Parse({"-Dl", "-Fx.txt", "-N4", "-A2", "-L3", "-K2", "-I10"});
    EXPECT_EQ(text.InputFormat, GenotypeFormat::Structure);
    EXPECT_TRUE(text.Given('N') && text.Given('I') && !text.Given('r'));
}

// The rule that fewer than seven options print the usage stays for the
// Structure layout, and for simulations whatever the name; a VCF/BCF or
// PLINK load still needs -K and -I.
TEST(FormatRuns, ArgumentCountRuleOnlyForTheStructureLayout)
{
    TempDir dir;
    WriteAllFormats(dir);
    const struct {
        std::vector<std::string> args;
        bool usage;
    } cases[] = {
        {{"-Dl", "-Fdata.txt", "-K2", "-I10"}, true},
        {{"-Dl", "-Fdata.txt", "-K2", "-I10", "-N8", "-A2"}, true},
        {{"-Ds", "-Fdata.vcf", "-K2", "-I10"}, true},
        {{"-Dl", "-Fdata.vcf", "-K2"}, true},
        {{"-Dl", "-Fdata.bed", "-I10"}, true},
        {{"-Dl", "-Fdata.bed", "-K2", "-I10"}, false},
        {{"-Ds", "-Dl", "-Fdata.txt", "-Fdata.bcf", "-K2", "-I10"}, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const EngineRun run = RunEngine(dir, "out" + std::to_string(n++), c.args);
        if (c.usage) {
            EXPECT_EQ(run.process.exitCode, 1) << c.args[1];
            EXPECT_EQ(run.process.out.rfind("Typical Usage: kelmara -DD -FF -NN -AA -LL -KK -II\n", 0), 0u);
            EXPECT_EQ(run.process.err, "");
            EXPECT_TRUE(fs::is_empty(run.folder));
        } else {
            EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
        }
    }
}

// Refusals: one line naming the file and the problem, exit code 1, and no
// result file at all.
struct Refusal {
    const char *name;
    std::vector<std::string> args;
    void (*spoil)(const TempDir &dir);
    std::string err;
};

const Refusal kRefusals[] = {
    {"ExtraRows", {"-Dl", "-Fdata.vcf", "-K2", "-I10", "-r1"}, nullptr,
     "Number of Extra Rows (-r) does not apply to data.vcf (VCF/BCF) - CheckRunSettings"},
    {"ExtraColumnsEvenZero", {"-Dl", "-Fdata.bed", "-K2", "-I10", "-c0"}, nullptr,
     "Number of Extra Columns (-c) does not apply to data.bed (PLINK binary) - CheckRunSettings"},
    {"SamplesDiffer", {"-Dl", "-Fdata.bcf", "-K2", "-I10", "-N9"}, nullptr,
     "Number of Individuals (-N) is 9 but in/data.bcf has 8 samples - LoadGenotypeDataFromVcfFile"},
    {"LociDiffer", {"-Dl", "-Fdata.bed", "-K2", "-I10", "-L7"}, nullptr,
     "Number of Loci (-L) is 7 but in/data.bim has 6 loci - LoadGenotypeDataFromPlinkFiles"},
    {"BcfCut", {"-Dl", "-Fdata.bcf", "-K2", "-I10"},
     [](const TempDir &d) { fs::resize_file(d.File("in/data.bcf"), fs::file_size(d.File("in/data.bcf")) - 28); },
     "in/data.bcf is cut short: no end-of-file marker after record 6 - LoadGenotypeDataFromVcfFile"},
    {"VcfWithoutGt", {"-Dl", "-Fdata.vcf", "-K2", "-I10"},
     [](const TempDir &d) {
         VcfSpec spec{kSamples, {{"C,T", {}}}};
         spec.gtInHeader = false;
         WriteVcf(d.File("in/data.vcf"), spec);
     },
     "in/data.vcf has no GT field (its header defines no FORMAT GT) - LoadGenotypeDataFromVcfFile"},
    {"TooManyAlleles", {"-Dl", "-Fdata.vcf.gz", "-K2", "-I10"},
     [](const TempDir &d) {
         std::string alleles = "A";
         for (int k = 1; k < 1100; ++k)
             alleles += ",<X" + std::to_string(k) + ">";
         VcfSpec spec{kSamples, {{"C,T", kCalls[0]}, {alleles, kCalls[1]}}};
         WriteVcf(d.File("in/data.vcf.gz"), spec);
     },
     "Record 2 (chr1:200) of in/data.vcf.gz has 1100 alleles, more than the 1024 a locus may have - "
     "LoadGenotypeDataFromVcfFile"},
    {"BedSize", {"-Dl", "-Fdata.bed", "-K2", "-I10"},
     [](const TempDir &d) { fs::resize_file(d.File("in/data.bed"), fs::file_size(d.File("in/data.bed")) - 1); },
     "in/data.bed has 14 bytes, but 6 loci (in/data.bim) of 8 samples (in/data.fam) need 15 - "
     "LoadGenotypeDataFromPlinkFiles"},
    {"BedMagic", {"-Dl", "-Fdata.bed", "-K2", "-I10"},
     [](const TempDir &d) {
         std::string bed = ReadWholeFile(d.File("in/data.bed"));
         bed[1] = 'x';
         WriteWholeFile(d.File("in/data.bed"), bed);
     },
     "in/data.bed is not a PLINK .bed file: it does not begin with the bytes 6c 1b - LoadGenotypeDataFromPlinkFiles"},
    {"NoFam", {"-Dl", "-Fdata.bed", "-K2", "-I10"}, [](const TempDir &d) { fs::remove(d.File("in/data.fam")); },
     "Cannot open file in/data.fam - LoadGenotypeDataFromPlinkFiles"},
};

class FormatRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(FormatRefusal, OneLineAndNoResultFiles)
{
    TempDir dir;
    WriteAllFormats(dir);
    if (GetParam().spoil)
        GetParam().spoil(dir);
    const EngineRun run = RunEngine(dir, "out", GetParam().args);
    EXPECT_EQ(run.process.exitCode, 1);
    EXPECT_EQ(run.process.err, GetParam().err + "\n");
    EXPECT_EQ(run.process.out, "");
    EXPECT_TRUE(fs::is_empty(run.folder));
}

INSTANTIATE_TEST_SUITE_P(FormatRuns, FormatRefusal, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
