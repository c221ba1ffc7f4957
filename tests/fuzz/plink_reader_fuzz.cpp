// libFuzzer target for the PLINK reader. An input is a .fam, a .bim and a
// .bed: its first byte chooses the sizes the caller gives (-N and -L: none,
// or 1 to 3 each; -A: none, 2 or 1) and whether the genotypes are read or
// only probed, the next two bytes how many of the following bytes are the
// .fam and the .bim (up to 255 each); the rest is the .bed. The three are
// written beside each other under one name, as PLINK writes a set.
//
// Besides the sanitizers' faults an input fails when the reader accepts it
// but gives an array of another shape than its sizes, a name that is empty
// or holds a control character, or a value other than missing, 0 or 1; or
// refuses it with a message that is not one line of printable ASCII ending
// in one of the readers' routine names, or leaves genotypes behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "io/genotype_formats.h"
#include "fuzz_checks.h"

namespace {

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0);
    Require(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
    Require(close(fd) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t choice = data[0];
    GenotypeSizes expected;
    expected.N = choice & 3;
    expected.L = (choice >> 2) & 3;
    expected.A = (choice >> 4) & 3;
    expected.A = expected.A == 3 ? 2 : expected.A == 2 ? 1 : 0;
    const bool probe = (choice & 0x40) != 0;
    size_t famBytes = data[1], bimBytes = data[2];
    data += 3;
    size -= 3;
    famBytes = std::min(famBytes, size);
    bimBytes = std::min(bimBytes, size - famBytes);

    static const std::string bed = FuzzFolder() + "/set.bed";
    WriteFile(FuzzFolder() + "/set.fam", data, famBytes);
    WriteFile(FuzzFolder() + "/set.bim", data + famBytes, bimBytes);
    WriteFile(bed, data + famBytes + bimBytes, size - famBytes - bimBytes);

    const char *const routines[] = {" - LoadGenotypeDataFromPlinkFiles", " - ReadGenotypeFile"};
    GenotypeFileInfo info;
    std::string error;
    if (probe) {
        if (ProbeGenotypeFile(bed, info, error))
            CheckInfo(info, GenotypeFormat::PlinkBed);
        else
            Require(IsReaderMessage(error, routines));
        return 0;
    }
    GenotypeArray X(2, 2, 2);
    if (ReadGenotypeFile(bed, GenotypeFormat::PlinkBed, expected, X, info, error)) {
        CheckInfo(info, GenotypeFormat::PlinkBed);
        Require(info.A == 2);
        Require(expected.N == 0 || info.N == expected.N);
        Require(expected.L == 0 || info.L == expected.L);
        CheckArray(X, info, 2);
    } else {
        Require(IsReaderMessage(error, routines));
        Require(X.Empty());
    }
    return 0;
}
