#pragma once
// Genotype files in the formats variant callers and association tools write:
// VCF and BCF (through htslib) and PLINK 1 binary file sets (.bed with its
// .bim and .fam). Each fills the same genotype array X as the Structure
// layout: individual x copy x locus, raw allele values, kMissingAllele for a
// missing copy. The codes are allele + 1 and 0 for a missing copy, so all
// loci with the same number of alleles share one table.
//
// These readers never end the process: they return false and give one line,
// problem " - " routine, so that the shell and the study tools can show it.
// The engine's run ends with that line.

#include <cstdint>
#include <string>
#include <vector>

#include "io/genotype_array.h"

enum class GenotypeFormat { Structure, Vcf, PlinkBed };

// By the data file's name: ".vcf", ".vcf.gz" and ".bcf" are VCF/BCF, ".bed"
// is PLINK binary, and every other name the Structure layout. The endings
// are matched as written, in lower case.
GenotypeFormat GenotypeFormatOfName(const std::string &name);

// "Structure layout", "VCF/BCF", "PLINK binary": for messages and listings.
const char *GenotypeFormatTitle(GenotypeFormat format);

// The code a missing copy gets, as Structure files usually write it.
constexpr int32_t kMissingAllele = -9;

// The values a VCF record of n alleles (or a PLINK locus, n = 2) reads as,
// by code: kMissingAllele, then the alleles 0 .. n - 1. A copy's code is
// thus its allele + 1, or 0 when missing.
Vctr1DInt AlleleIndexTable(int nAllele);

// A VCF/BCF record may carry at most this many alleles (REF and ALT): allele
// values then stay below 1024, the range the recoding keeps in its per-locus
// table. Records with more are artefacts of a caller, not markers to cluster
// on; split or drop them with bcftools first.
constexpr int kMaxAllelesPerRecord = 1024;

// Sizes a caller expects; 0 takes the size from the file. A size given that
// the file does not have is an error naming both numbers.
struct GenotypeSizes {
    int N = 0;
    int A = 0;
    int L = 0;
};

struct GenotypeFileInfo {
    GenotypeFormat Format = GenotypeFormat::Structure;
    int N = 0;
    int A = 0;
    int L = 0;
    std::vector<std::string> SampleNames;  // N names, in file order
};

// Reads a VCF/BCF file or PLINK file set (by `format`) into X, which is
// replaced, and fills info with the sizes and sample names. False, with
// error set and X emptied, when the file cannot be read completely or does
// not match `expected`.
bool ReadGenotypeFile(const std::string &path, GenotypeFormat format, const GenotypeSizes &expected, GenotypeArray &X,
                      GenotypeFileInfo &info, std::string &error);

// The same checks and sizes without keeping the genotypes (the format from
// the name): for a dialog or a listing that shows what a file holds. A VCF
// is read to its end for its number of records and its ploidy; a PLINK set
// costs only its .bim and .fam.
bool ProbeGenotypeFile(const std::string &path, GenotypeFileInfo &info, std::string &error);

// The .bim and .fam beside a .bed: the same path with the ending replaced.
std::string PlinkCompanionPath(const std::string &bedPath, const char *ending);
