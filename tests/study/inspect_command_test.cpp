#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "study_test_support.h"

namespace {

// A header row, then a name and a population before three loci: two diploid
// individuals.
const char kHeaderAndNamePopulation[] =
    "Loc1 Loc2 Loc3\nind1 popA 102 -9 110\nind1 popA 98 104 110\nind2 popB 102 100 -9\nind2 popB 98 100 112\n";

}  // namespace

namespace {

// kelmara-study inspect: the proposal for a Structure file, the sizes read
// from a PLINK set, and a one-line refusal of a file it cannot read.
TEST(Inspect, PrintsTheProposalOrTheSizes)
{
    TempDir dir;
    std::ofstream(dir.File("data.txt"), std::ios::binary) << kHeaderAndNamePopulation;
    const ProcessResult text =
        RunProcess({KELMARA_STUDY, "inspect", dir.File("data.txt"), "--ploidy", "2"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Extra rows (-r):     1\nExtra columns (-c):  2\nLoci (-L):           3\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(" -r1 -c2 -L3 -A2 -N2\n"), std::string::npos) << text.out;

    std::ofstream(dir.File("set.bed"), std::ios::binary) << std::string("\x6c\x1b\x01\x0e", 4);
    std::ofstream(dir.File("set.bim"), std::ios::binary) << "1 rs1 0 100 G A\n";
    std::ofstream(dir.File("set.fam"), std::ios::binary) << "f one 0 0 0 -9\nf two 0 0 0 -9\n";
    const ProcessResult bed = RunProcess({KELMARA_STUDY, "inspect", dir.File("set.bed")});
    EXPECT_EQ(bed.exitCode, 0) << bed.err;
    EXPECT_NE(bed.out.find("Format:              PLINK binary\nIndividuals (-N):    2\nPloidy (-A):         2\n"
                           "Loci (-L):           1\nSamples:             one two\n"),
              std::string::npos)
        << bed.out;

    const ProcessResult missing = RunProcess({KELMARA_STUDY, "inspect", dir.File("none.vcf")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "kelmara-study inspect: Cannot open file " + dir.File("none.vcf") +
                               " - LoadGenotypeDataFromVcfFile\n");
}

}  // namespace
