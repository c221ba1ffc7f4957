#pragma once
// VCF, VCF.gz and BCF through htslib: each sample an individual, each record
// a locus, allele 0 the REF and 1..n the ALTs in order, a "." a missing copy.

#include <string>

#include "io/genotype_array.h"
#include "io/genotype_formats.h"

// Fills X (when not null) and info; see ReadGenotypeFile. The ploidy is that
// of the first called genotype (or -A); every other called genotype must
// have it. Wholly missing genotypes ("." or "./.") are missing at any ploidy.
bool ReadVcfGenotypes(const std::string &path, const GenotypeSizes &expected, GenotypeArray *X, GenotypeFileInfo &info,
                      std::string &error);
