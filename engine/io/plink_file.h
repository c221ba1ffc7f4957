#pragma once
// PLINK 1 binary file sets: samples from the .fam (named by their IID), loci
// from the .bim, genotypes from the SNP-major .bed, two bits each. Diploid;
// the .bim's A2 allele is coded 0 and A1 1.

#include <string>

#include "io/genotype_array.h"
#include "io/genotype_formats.h"

// Fills X (when not null) and info; see ReadGenotypeFile.
bool ReadPlinkGenotypes(const std::string &bedPath, const GenotypeSizes &expected, GenotypeArray *X,
                        GenotypeFileInfo &info, std::string &error);
