#pragma once
// What the VCF/BCF and PLINK reader targets check of every reading.

#include <initializer_list>
#include <string>

#include "io/genotype_array.h"
#include "io/genotype_formats.h"

// Ends the input as a failure (libFuzzer saves it) unless condition holds.
void Require(bool condition);

// A folder of its own in /dev/shm (else the temporary folder), made once.
const std::string &FuzzFolder();

// A link named `name` in FuzzFolder() to target; its path.
std::string LinkWithEnding(const std::string &target, const std::string &name);

// One line of printable ASCII that ends in one of the routine names.
bool IsReaderMessage(const std::string &message, std::initializer_list<const char *> routines);

template <size_t n>
bool IsReaderMessage(const std::string &message, const char *const (&routines)[n])
{
    for (const char *routine : routines)
        if (IsReaderMessage(message, {routine}))
            return true;
    return false;
}

// Sizes at least 1, one name per individual, none empty or with a control
// character.
void CheckInfo(const GenotypeFileInfo &info, GenotypeFormat format);

// X is N x A x L as info says, and every value is missing or an allele
// below maxAlleles.
void CheckArray(const GenotypeArray &X, const GenotypeFileInfo &info, int maxAlleles);
