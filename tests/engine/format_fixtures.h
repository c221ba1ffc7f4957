#pragma once
// Small VCF/BCF files written with htslib's writer and PLINK .bed bytes
// written by hand from the format's definition, for the reader and run tests.

#include <string>
#include <vector>

#include "base/arrays.h"

struct VcfRecordSpec {
    std::string alleles;            // "A,G": REF then ALTs
    std::vector<std::string> gts;   // one per sample: "0/1", "1|0", ".", "./.", "0"; empty: no GT field
};

struct VcfSpec {
    std::vector<std::string> samples;
    std::vector<VcfRecordSpec> records;
    bool gtInHeader = true;         // false: no FORMAT GT in the header (and none in the records)
    // true: the GT values stored as the text of the genotypes (BCF's char
    // type) rather than as integers, as a broken writer might.
    bool gtAsText = false;
};

// The writing mode follows the name: .vcf text, .vcf.gz BGZF text, .bcf.
void WriteVcf(const std::string &path, const VcfSpec &spec);

// .bed bytes for N samples x L loci from two-bit codes per locus and sample
// (0 = 00 hom A1, 1 = 01 missing, 2 = 10 het, 3 = 11 hom A2), with a .bim and
// a .fam naming samples S1..SN (IID) in families F1..FN.
void WritePlinkSet(const std::string &prefix, const std::vector<std::vector<int>> &codes, int N);

// X as text lines for messages: one row per individual and copy.
std::string ShowX(const Vctr3DInt &X);
