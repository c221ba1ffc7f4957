/*
 * Sends a genotype file to the VCF/BCF or PLINK reader, either to fill an array or, with a null
 * array, to probe it. Both entry points go through ReadOrProbe, which turns running out of memory
 * into an error text and a false return. Reading takes the format from the caller, while probing
 * derives it from the path's ending. Structure is the fallback for unknown endings, and is refused
 * here with a message.
 */
#include "io/genotype_formats.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "io/plink_file.h"
#include "io/vcf_file.h"

namespace {

// The name must be longer than the ending, so a file called just ".bed" does not match. Case
// counts: "x.BED" does not match either.
bool EndsWith(const std::string &name, const char *ending)
{
    const std::string tail(ending);
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

bool ReadOrProbe(const std::string &path, GenotypeFormat format, const GenotypeSizes &expected, GenotypeArray *X,
                 GenotypeFileInfo &info, std::string &error)
{
    // The genotypes of a large file may not fit: say so in the readers' own
    // form instead of letting the allocation end the process.
    try {
        switch (format) {
        case GenotypeFormat::Vcf: return ReadVcfGenotypes(path, expected, X, info, error);
        case GenotypeFormat::PlinkBed: return ReadPlinkGenotypes(path, expected, X, info, error);
        case GenotypeFormat::Structure: break;
        }
        error = path + " is in the Structure layout, which this reader does not read - ReadGenotypeFile";
    } catch (const std::bad_alloc &) {
        error = "Not enough memory for the genotypes of " + path + " - ReadGenotypeFile";
    } catch (const std::length_error &) {
        error = "Not enough memory for the genotypes of " + path + " - ReadGenotypeFile";
    }
    // Reached by the refused format and the caught exceptions; a reader's own false returns
    // straight from the switch, so ReadGenotypeFile empties X again.
    if (X)
        *X = GenotypeArray();
    return false;
}

}  // namespace

GenotypeFormat GenotypeFormatOfName(const std::string &name)
{
    if (EndsWith(name, ".vcf") || EndsWith(name, ".vcf.gz") || EndsWith(name, ".bcf"))
        return GenotypeFormat::Vcf;
    if (EndsWith(name, ".bed"))
        return GenotypeFormat::PlinkBed;
    return GenotypeFormat::Structure;
}

Vctr1DInt AlleleIndexTable(int nAllele)
{
    // One entry more than the alleles, for the missing value at code 0: nAllele 2 gives
    // {kMissingAllele, 0, 1}, so allele j has code j + 1. A negative count leaves the missing
    // entry alone.
    Vctr1DInt values(static_cast<size_t>(std::max(nAllele, 0)) + 1);
    values[0] = kMissingAllele;
    for (size_t j = 1; j < values.size(); ++j)
        values[j] = static_cast<int32_t>(j - 1);
    return values;
}

const char *GenotypeFormatTitle(GenotypeFormat format)
{
    switch (format) {
    case GenotypeFormat::Vcf: return "VCF/BCF";
    case GenotypeFormat::PlinkBed: return "PLINK binary";
    case GenotypeFormat::Structure: break;
    }
    return "Structure layout";
}

bool ReadGenotypeFile(const std::string &path, GenotypeFormat format, const GenotypeSizes &expected, GenotypeArray &X,
                      GenotypeFileInfo &info, std::string &error)
{
    if (ReadOrProbe(path, format, expected, &X, info, error))
        return true;
    X = GenotypeArray();
    return false;
}

bool ProbeGenotypeFile(const std::string &path, GenotypeFileInfo &info, std::string &error)
{
    return ReadOrProbe(path, GenotypeFormatOfName(path), GenotypeSizes(), nullptr, info, error);
}

std::string PlinkCompanionPath(const std::string &bedPath, const char *ending)
{
    // "d.bed" with ".bim" gives "d.bim"; a path without the ending is kept whole, so "d" gives
    // "d.bim" too.
    const std::string base = EndsWith(bedPath, ".bed") ? bedPath.substr(0, bedPath.size() - 4) : bedPath;
    return base + ending;
}
