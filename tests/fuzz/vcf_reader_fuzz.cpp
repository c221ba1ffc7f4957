// libFuzzer target for the VCF/BCF reader. The first byte of an input
// chooses the sizes the caller gives (-N, -A, -L: none, or 1 to 3 each),
// whether the genotypes are read or only probed, and whether the rest is
// handed to the reader as it is (VCF text or an uncompressed BCF, which
// htslib reads like any other) or first packed into BGZF blocks, as bgzip
// and bcftools write them. Mutations thus reach the records themselves,
// not a compressed stream.
//
// Besides the sanitizers' faults an input fails when the reader accepts it
// but gives an array of another shape than its sizes, a name that is empty
// or holds a control character, or a value that no record can call; or
// refuses it with a message that is not one line of printable ASCII ending
// in one of the readers' routine names, or leaves genotypes behind.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <sys/mman.h>

#include <htslib/bgzf.h>

#include "io/genotype_formats.h"
#include "fuzz_checks.h"

namespace {

uint32_t Little32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A BCF's header and each record begin with their lengths, which htslib
// allocates (up to 4 GiB) before it reads them. Such an input only measures
// AddressSanitizer's bookkeeping of gigabytes of address space, a second a
// time; the reader's answer to a file that ends early is the same for
// lengths within reach, which stay in.
bool DeclaresFarMoreThanItHolds(const uint8_t *body, size_t size)
{
    constexpr uint64_t kSlack = uint64_t{1} << 20;
    if (size < 9 || body[0] != 'B' || body[1] != 'C' || body[2] != 'F')
        return false;
    uint64_t at = 9 + static_cast<uint64_t>(Little32(body + 5));
    if (at > size + kSlack)
        return true;
    while (at + 8 <= size) {
        const uint64_t record = 8 + static_cast<uint64_t>(Little32(body + at)) + Little32(body + at + 4);
        if (at + record > size + kSlack)
            return true;
        at += record;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || DeclaresFarMoreThanItHolds(data + 1, size - 1))
        return 0;
    const uint8_t choice = data[0];
    GenotypeSizes expected;
    expected.N = choice & 3;
    expected.A = (choice >> 2) & 3;
    expected.L = (choice >> 4) & 3;
    const bool probe = (choice & 0x40) != 0;
    const bool packed = (choice & 0x80) != 0;

    // A file in memory, opened by a name that ends in .vcf like any other.
    static const int fd = memfd_create("kelmara-vcf-fuzz", MFD_CLOEXEC);
    static const std::string path = LinkWithEnding("/proc/self/fd/" + std::to_string(fd), "in.vcf");
    Require(fd >= 0);
    Require(ftruncate(fd, 0) == 0);
    const uint8_t *body = data + 1;
    const size_t bodySize = size - 1;
    if (packed) {
        // bgzf_dopen takes the descriptor over: give it a copy.
        BGZF *out = bgzf_dopen(dup(fd), "w1");
        Require(out != nullptr);
        Require(bodySize == 0 || bgzf_write(out, body, bodySize) == static_cast<ssize_t>(bodySize));
        Require(bgzf_close(out) == 0);
    } else {
        Require(pwrite(fd, body, bodySize, 0) == static_cast<ssize_t>(bodySize));
    }

    const char *const routines[] = {" - LoadGenotypeDataFromVcfFile", " - ReadGenotypeFile"};
    GenotypeFileInfo info;
    std::string error;
    if (probe) {
        if (ProbeGenotypeFile(path, info, error))
            CheckInfo(info, GenotypeFormat::Vcf);
        else
            Require(IsReaderMessage(error, routines));
        return 0;
    }
    GenotypeArray X(2, 2, 2);
    if (ReadGenotypeFile(path, GenotypeFormat::Vcf, expected, X, info, error)) {
        CheckInfo(info, GenotypeFormat::Vcf);
        Require(expected.N == 0 || info.N == expected.N);
        Require(expected.A == 0 || info.A == expected.A);
        Require(expected.L == 0 || info.L == expected.L);
        CheckArray(X, info, kMaxAllelesPerRecord);
    } else {
        Require(IsReaderMessage(error, routines));
        Require(X.Empty());
    }
    return 0;
}
