/*
 * Loads the genotypes of a run by one of two paths. The Structure layout is read into an array
 * shaped from the settings and leaves sampleNames untouched; other formats report their own sizes,
 * which are written back to the settings.
 */
#include "driver/genotype_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "io/structure_file.h"
#include "io/genotype_formats.h"

void LoadGenotypeInput(RunSettings &s, GenotypeArray &X, std::vector<std::string> &sampleNames)
{
    if (!s.LoadsOtherFormat()) {
        X = GenotypeArray(s.N, s.A, s.L);
        LoadGenotypeDataFromStructureFile(s.InputDataPath, X, s.N, s.A, s.L, s.ExtraRows, s.ExtraColumns);
        return;
    }
    GenotypeSizes expected;
    // Sizes not given on the command line are passed as 0, so a value merely standing in the
    // settings is not passed as expected.
    expected.N = s.Given('N') ? s.N : 0;
    expected.A = s.Given('A') ? s.A : 0;
    expected.L = s.Given('L') ? s.L : 0;
    GenotypeFileInfo info;
    std::string error;
    if (!ReadGenotypeFile(s.InputDataPath, s.InputFormat, expected, X, info, error))
        FailRun(error);
    s.N = info.N;
    s.A = info.A;
    s.L = info.L;
    sampleNames = std::move(info.SampleNames);
}

void WriteSampleNames(OutputTarget target, const std::vector<std::string> &names)
{
    FileWriter out(std::move(target), "WriteSampleNames");
    for (const std::string &name : names) {
        out.Text(name);
        out.Char('\n');
    }
    out.Close();
}
