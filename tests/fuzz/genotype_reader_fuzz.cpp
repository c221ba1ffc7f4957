// libFuzzer target for the genotype file reader. The first six bytes of an
// input choose the layout (N 1..8, A 1..4, L 1..8, extra rows 0..3, extra
// columns 0..3) and the reader's chunk size (1 byte up to a whole input),
// so that fields, line ends and the byte-order mark meet chunk edges; the
// rest is the file. Besides the sanitizers' faults, an input fails when the
// reader changes the shape of X or gives a message that is not one line of
// printable ASCII in the engine's form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "io/structure_file.h"
#include "fuzz_errors.h"

namespace {

// Inputs are at most 64 KiB (scripts/fuzz.sh), so the largest chunk reads a
// whole file at once as the engine's 1 MiB chunk does, without the cost of
// a megabyte per input; 4096 lets a file fill its chunk exactly.
const size_t kChunks[] = {1, 2, 3, 5, 7, 16, 4096, 65536};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsMessageOfTheReader(const std::string &message)
{
    for (unsigned char ch : message)
        if (ch < 0x20 || ch >= 0x7f)
            return false;
    const std::string routines[] = {" - LoadGenotypeDataFromStructureFile", " - LoadGenotypeDataToStructureFile"};
    for (const std::string &routine : routines)
        if (message.size() > routine.size() &&
            message.compare(message.size() - routine.size(), routine.size(), routine) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    const int N = 1 + data[0] % 8, A = 1 + data[1] % 4, L = 1 + data[2] % 8;
    const int extraRows = data[3] % 4, extraColumns = data[4] % 4;
    const size_t chunk = kChunks[data[5] % (sizeof kChunks / sizeof kChunks[0])];

    // A file in memory that the reader opens by name like any other.
    static const int fd = memfd_create("kelmara-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Require(fd >= 0);
    Require(ftruncate(fd, 0) == 0);
    const size_t body = size - 6;
    Require(pwrite(fd, data + 6, body, 0) == static_cast<ssize_t>(body));

    GenotypeArray X(N, A, L);
    try {
        LoadGenotypeDataFromStructureFile(path, X, N, A, L, extraRows, extraColumns, chunk);
    } catch (const RunFailed &failed) {
        Require(IsMessageOfTheReader(failed.message));
    }
    Require(X.IsShaped(N, A, L));
    return 0;
}
