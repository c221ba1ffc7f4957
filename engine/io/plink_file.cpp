#include "io/plink_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "io/input_file.h"
#include "io/shown_text.h"

namespace {

// "1 sample", "3 samples"; "1 locus", "2 loci".
std::string Count(long long n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const std::string kRoutine = " - LoadGenotypeDataFromPlinkFiles";

// The first two bytes of every .bed; the third says how the genotypes are
// ordered: 1 SNP-major (a block of samples per locus), 0 individual-major.
constexpr unsigned char kMagic0 = 0x6c, kMagic1 = 0x1b, kSnpMajor = 0x01;
constexpr size_t kBedHeaderBytes = 3;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A .fam or .bim line longer than this is no line of either: a file of
// something else, which would otherwise be held whole.
constexpr size_t kLongestLine = size_t{1} << 20;

// ---- checks that the sizes alone cannot make -------------------------------
//
// With N samples a .bed block is (N + 3) / 4 bytes, so a .fam one row short
// (or long) often gives blocks of the same size: every name after the gap
// would then stand on its neighbour's genotypes. PLINK writes zeros into the
// bits of a block's last byte that no sample uses; bits set there are the
// genotypes of a sample the .fam does not list.

// The mask of the unused bits in a block's last byte; 0 when N fills it.
unsigned char PaddingMask(size_t N)
{
    const unsigned used = static_cast<unsigned>(N % 4);
    return used == 0 ? 0 : static_cast<unsigned char>(0xFFu << (2 * used));
}

// The first of `blocks` consecutive blocks whose unused bits are not all
// zero, or `blocks` when none.
size_t FirstBlockWithPadding(const unsigned char *data, size_t blocks, size_t blockBytes, size_t N)
{
    const unsigned char mask = PaddingMask(N);
    if (mask == 0)
        return blocks;
    const unsigned char *last = data + blockBytes - 1;
    for (size_t b = 0; b < blocks; ++b)
        if (last[b * blockBytes] & mask)
            return b;
    return blocks;
}

// A sample is its family and individual ID together, as PLINK keys it: the
// same IID in two families is two samples.
struct FamRows {
    std::unordered_map<std::string, long long> lineOfSample;

    // Empty when the sample is new, else the line that listed it first.
    long long Add(std::string_view family, std::string_view individual, long long line)
    {
        std::string key(family);
        key += '\t';  // no field holds one
        key += individual;
        const auto [at, added] = lineOfSample.emplace(std::move(key), line);
        return added ? 0 : at->second;
    }
};

// A sample's two-bit code: 00 both copies A1, 01 missing, 10 heterozygous,
// 11 both A2. A2 is coded 0 and A1 1, so a heterozygote is (0, 1), as a VCF's
// 0/1 reads. X keeps the codes as they are (the packed form takes them
// unchanged): every locus has the value table {missing, 0, 1} of a
// biallelic VCF record and the genotype table below, copy codes into it.
const std::vector<uint8_t> kBedGenotypes = {2, 2, 0, 0, 1, 2, 1, 1};

// The 4 x 4 two-bit fields of a 32-bit word transposed: byte q field r
// becomes byte r field q. Four samples' codes at four loci (a byte of each of
// four blocks) become four bytes of the samples' rows.
inline uint32_t TransposeFields(uint32_t w)
{
    uint32_t t = ((w >> 12) ^ w) & 0x0000F0F0u;
    w ^= t ^ (t << 12);
    t = ((w >> 6) ^ w) & 0x00CC00CCu;
    w ^= t ^ (t << 6);
    return w;
}

// Loci decoded together, in the reading chunk's order.
constexpr size_t kTile = 64;

class PlinkReader {
public:
    PlinkReader(const std::string &bedPath, const GenotypeSizes &expected, GenotypeArray *X, GenotypeFileInfo &info,
                std::string &error, const GenotypeShapeCheck &checkShape)
        : bedPath_(bedPath), bimPath_(PlinkCompanionPath(bedPath, ".bim")),
          famPath_(PlinkCompanionPath(bedPath, ".fam")), expected_(expected), X_(X), info_(info), error_(error), checkShape_(checkShape)
    {
    }

    bool Read()
    {
        info_.Format = GenotypeFormat::PlinkBed;
        info_.A = 2;
        if (expected_.A > 0 && expected_.A != 2)
            return Fail("Ploidy (-A) is " + std::to_string(expected_.A) + " but " + bedPath_ +
                        " is a PLINK binary file, whose genotypes are diploid (2)");
        if (!ReadFam() || !CountBim() || !CheckBed())
            return false;
        if (!X_)
            return ForEachChunk([](const unsigned char *, size_t, size_t) {});
        if (checkShape_) {
            std::string problem = checkShape_(info_.N, 2, info_.L);
            if (!problem.empty()) {
                error_ = std::move(problem);
                return false;
            }
        }
        return ReadGenotypes();
    }

private:
    bool Fail(const std::string &problem)
    {
        error_ = problem + kRoutine;
        return false;
    }

    // Reads a .fam or .bim line by line: each line that is not blank must
    // have at least six whitespace-separated fields; `line` is called with
    // them and the line's number. A blank line is skipped, as PLINK skips
    // it. A NUL byte would end a line early for any C reader of the file
    // and is refused.
    template <typename LineFn>
    bool ForEachLine(const std::string &path, const char *kind, LineFn line)
    {
        InputFile input(path);
        if (!input.Ok())
            return Fail(CannotOpenMessage(path, input));
        std::vector<char> buffer(size_t{1} << 16);
        std::string text;
        std::vector<std::string_view> fields;
        long long lineNo = 0;
        auto takeLine = [&]() -> bool {
            ++lineNo;
            fields.clear();
            size_t at = 0;
            for (;;) {
                at = text.find_first_not_of(" \t\r\n", at);
                if (at == std::string::npos)
                    break;
                const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
                fields.emplace_back(text.data() + at, end - at);
                at = end;
            }
            if (fields.empty())
                return true;
            if (fields.size() < 6)
                return Fail("Line " + std::to_string(lineNo) + " of " + path + " has " + std::to_string(fields.size()) +
                            " field" + (fields.size() == 1 ? "" : "s") + ", a " + kind + " line has 6");
            return line(fields, lineNo);
        };
        for (;;) {
            const ssize_t n = read(input.Fd(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Fail("Cannot read file " + path + ": " + std::strerror(errno));
            if (n == 0)
                break;
            const char *p = buffer.data(), *end = p + n;
            while (p < end) {
                const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                const char *stop = lf ? lf : end;
                if (std::memchr(p, '\0', static_cast<size_t>(stop - p)))
                    return Fail("Line " + std::to_string(lineNo + 1) + " of " + path + " holds a NUL byte");
                text.append(p, stop);
                if (text.size() > kLongestLine)
                    return Fail("Line " + std::to_string(lineNo + 1) + " of " + path + " is longer than " +
                                ByteSizeText(kLongestLine) + ": it is no " + kind + " file");
                if (!lf)
                    break;
                if (!takeLine())
                    return false;
                text.clear();
                p = lf + 1;
            }
        }
        return text.empty() || takeLine();
    }

    bool ReadFam()
    {
        info_.SampleNames.clear();
        FamRows rows;
        if (!ForEachLine(famPath_, ".fam", [&](const std::vector<std::string_view> &fields, long long line) {
                return TakeFamRow(rows, fields[0], fields[1], line);
            }))
            return false;
        if (info_.SampleNames.empty())
            return Fail(famPath_ + " has no samples");
        if (info_.SampleNames.size() > static_cast<size_t>(INT32_MAX))
            return Fail(famPath_ + " has more samples than the engine can hold");
        info_.N = static_cast<int>(info_.SampleNames.size());
        if (expected_.N > 0 && expected_.N != info_.N)
            return Fail("Number of Individuals (-N) is " + std::to_string(expected_.N) + " but " + famPath_ +
                        " has " + Count(info_.N, "sample", "samples"));
        return true;
    }

    // The IID names the sample in Samples.txt and in messages: a control
    // character would break both. A sample listed twice would make two
    // individuals of one.
    bool TakeFamRow(FamRows &rows, std::string_view family, std::string_view individual, long long line)
    {
        if (HasControlCharacter(individual))
            return Fail("Line " + std::to_string(line) + " of " + famPath_ +
                        " has a sample ID with a control character: \"" + ShownText(individual) + "\"");
        if (const long long first = rows.Add(family, individual, line))
            return Fail("Line " + std::to_string(line) + " of " + famPath_ + " lists sample " + ShownText(individual) +
                        " of family " + ShownText(family) + " again (first at line " + std::to_string(first) + ")");
        info_.SampleNames.emplace_back(individual);
        return true;
    }

    bool CountBim()
    {
        size_t loci = 0;
        if (!ForEachLine(bimPath_, ".bim", [&loci](const std::vector<std::string_view> &, long long) {
                ++loci;
                return true;
            }))
            return false;
        if (loci == 0)
            return Fail(bimPath_ + " has no loci");
        if (loci > static_cast<size_t>(INT32_MAX))
            return Fail(bimPath_ + " has more loci than the engine can hold");
        info_.L = static_cast<int>(loci);
        if (expected_.L > 0 && expected_.L != info_.L)
            return Fail("Number of Loci (-L) is " + std::to_string(expected_.L) + " but " + bimPath_ + " has " +
                        Count(info_.L, "locus", "loci"));
        return true;
    }

    bool CheckBed()
    {
        InputFile input(bedPath_);
        if (!input.Ok())
            return Fail(CannotOpenMessage(bedPath_, input));
        bed_.reset(fdopen(input.Fd(), "rb"));
        if (!bed_)
            return Fail("Cannot open file " + bedPath_);
        input.Release();
        unsigned char magic[kBedHeaderBytes] = {};
        const size_t got = std::fread(magic, 1, sizeof magic, bed_.get());
        if (got < 2 || magic[0] != kMagic0 || magic[1] != kMagic1)
            return Fail(bedPath_ + " is not a PLINK .bed file: it does not begin with the bytes 6c 1b");
        if (got == sizeof magic && magic[2] != kSnpMajor)
            return Fail(bedPath_ + " is not SNP-major: only SNP-major .bed files are read (plink --make-bed "
                                   "writes them)");
        blockBytes_ = (static_cast<size_t>(info_.N) + 3) / 4;
        const unsigned long long need =
            kBedHeaderBytes + static_cast<unsigned long long>(blockBytes_) * static_cast<unsigned long long>(info_.L);
        if (input.Size() != need)
            return Fail(bedPath_ + " has " + std::to_string(input.Size()) + " bytes, but " +
                        Count(info_.L, "locus", "loci") + " (" + bimPath_ + ") of " +
                        Count(info_.N, "sample", "samples") + " (" + famPath_ + ") need " + std::to_string(need));
        return true;
    }

    // Reads the .bed's blocks a chunk at a time, checks their unused bits
    // and hands each chunk to use(chunk, blocks, first locus). A probe reads
    // the file this way too, so that it refuses what a reading refuses.
    template <typename UseFn>
    bool ForEachChunk(UseFn use)
    {
        const size_t L = static_cast<size_t>(info_.L);
        const size_t blocksPerChunk = std::max(kTile, (size_t{1} << 20) / blockBytes_ / kTile * kTile);
        std::vector<unsigned char> chunk(std::min(blocksPerChunk, L) * blockBytes_);
        for (size_t first = 0; first < L;) {
            const size_t blocks = std::min(L - first, blocksPerChunk);
            const size_t bytes = blocks * blockBytes_;
            if (std::fread(chunk.data(), 1, bytes, bed_.get()) != bytes)
                return Fail("Cannot read file " + bedPath_ + ": " +
                            (std::ferror(bed_.get()) ? std::strerror(errno) : "it ended early"));
            const size_t padded = FirstBlockWithPadding(chunk.data(), blocks, blockBytes_, info_.N);
            if (padded < blocks)
                return Fail(bedPath_ + " has genotypes beyond the " + Count(info_.N, "sample", "samples") + " of " +
                            famPath_ + " at locus " + std::to_string(first + padded + 1) +
                            ": the .fam lists fewer samples than the .bed holds");
            use(chunk.data(), blocks, first);
            first += blocks;
        }
        return true;
    }

    // The .bed holds a block of samples per locus; X a row of loci per
    // sample, two bits each as well. Each chunk of blocks is turned into the
    // rows four samples and four loci at a time, never unpacked.
    bool ReadGenotypes()
    {
        const size_t N = static_cast<size_t>(info_.N);
        const size_t L = static_cast<size_t>(info_.L);
        X_->StartPacked(info_.N, 2, info_.L);
        const uint32_t table = X_->AddTable(AlleleIndexTable(2));
        const uint32_t genotypes = X_->AddGenotypeTable(kBedGenotypes);
        for (size_t l = 0; l < L; ++l) {
            X_->SetTable(static_cast<int>(l), table);
            X_->SetGenotypeTable(static_cast<int>(l), genotypes);
        }
        return ForEachChunk([&](const unsigned char *chunk, size_t blocks, size_t first) {
            // Loci past the last block read as 0, which is what the rows hold
            // beyond their last locus.
            const auto byteOf = [&](size_t block, size_t column) -> uint32_t {
                return block < blocks ? chunk[block * blockBytes_ + column] : 0u;
            };
            for (size_t column = 0; column < blockBytes_; ++column) {
                const size_t sample = column * 4, samples = std::min<size_t>(4, N - sample);
                uint8_t *rows[4] = {};
                for (size_t r = 0; r < samples; ++r)
                    rows[r] = X_->MutableGenotypes(static_cast<int>(sample + r)) + first / 4;
                for (size_t b = 0; b < blocks; b += 4) {
                    const uint32_t w = TransposeFields(byteOf(b, column) | byteOf(b + 1, column) << 8 |
                                                       byteOf(b + 2, column) << 16 | byteOf(b + 3, column) << 24);
                    for (size_t r = 0; r < samples; ++r)
                        rows[r][b / 4] = static_cast<uint8_t>(w >> (8 * r));
                }
            }
        });
    }

    const std::string &bedPath_;
    std::string bimPath_;
    std::string famPath_;
    GenotypeSizes expected_;
    GenotypeArray *X_;
    GenotypeFileInfo &info_;
    std::string &error_;
    const GenotypeShapeCheck &checkShape_;
    FilePtr bed_;
    size_t blockBytes_ = 0;
};

}  // namespace

bool ReadPlinkGenotypes(const std::string &bedPath, const GenotypeSizes &expected, GenotypeArray *X,
                        GenotypeFileInfo &info, std::string &error, const GenotypeShapeCheck &checkShape)
{
    info = GenotypeFileInfo();
    PlinkReader reader(bedPath, expected, X, info, error, checkShape);
    return reader.Read();
}
