#pragma once
// The data of a load run (mode l), in the format the data file's name says,
// and the sample names that VCF/BCF and PLINK files carry.

#include <string>
#include <vector>

#include "io/genotype_array.h"
#include "base/output_file.h"
#include "driver/run_settings.h"

// Fills X from the input data path. The Structure layout is read exactly as
// always, into an X of N x A x L zeros. A VCF/BCF or PLINK file gives its own
// sizes, which replace N, A and L in the settings (those the command line
// gave must agree), and its sample names. Any failure ends the run.
void LoadGenotypeInput(RunSettings &settings, GenotypeArray &X, std::vector<std::string> &sampleNames);

// output prefix + "Samples.txt": one name per line, in the order of the
// individuals in TR.txt. A file that cannot be written ends the run naming
// the path.
void WriteSampleNames(OutputTarget target, const std::vector<std::string> &names);
