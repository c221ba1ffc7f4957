#include "io/plink_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/stat.h>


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

FilePtr OpenRegularFile(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return nullptr;
    return FilePtr(std::fopen(path.c_str(), "rb"));
}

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
                std::string &error)
        : bedPath_(bedPath), bimPath_(PlinkCompanionPath(bedPath, ".bim")),
          famPath_(PlinkCompanionPath(bedPath, ".fam")), expected_(expected), X_(X), info_(info), error_(error)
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
        return X_ ? ReadGenotypes() : true;
    }

private:
    bool Fail(const std::string &problem)
    {
        error_ = problem + kRoutine;
        return false;
    }

    // Reads a .fam or .bim line by line: each line that is not blank must
    // have at least six whitespace-separated fields; `line` is called with
    // them. A blank line is skipped, as PLINK skips it.
    template <typename LineFn>
    bool ForEachLine(const std::string &path, const char *kind, LineFn line)
    {
        FilePtr file = OpenRegularFile(path);
        if (!file)
            return Fail("Cannot open file " + path);
        std::vector<char> buffer(size_t{1} << 16);
        std::string text;
        std::vector<std::string_view> fields;
        long long lineNo = 0;
        bool more = true;
        while (more) {
            text.clear();
            more = false;
            while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), file.get())) {
                text += buffer.data();
                if (!text.empty() && text.back() == '\n') {
                    more = true;
                    break;
                }
            }
            if (std::ferror(file.get()))
                return Fail("Cannot read file " + path + ": " + std::strerror(errno));
            if (text.empty())
                break;
            more = true;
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
                continue;
            if (fields.size() < 6)
                return Fail("Line " + std::to_string(lineNo) + " of " + path + " has " + std::to_string(fields.size()) +
                            " field" + (fields.size() == 1 ? "" : "s") + ", a " + kind + " line has 6");
            line(fields);
        }
        return true;
    }

    bool ReadFam()
    {
        info_.SampleNames.clear();
        if (!ForEachLine(famPath_, ".fam", [this](const std::vector<std::string_view> &fields) {
                info_.SampleNames.emplace_back(fields[1]);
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

    bool CountBim()
    {
        size_t loci = 0;
        if (!ForEachLine(bimPath_, ".bim", [&loci](const std::vector<std::string_view> &) { ++loci; }))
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
        bed_ = OpenRegularFile(bedPath_);
        if (!bed_)
            return Fail("Cannot open file " + bedPath_);
        unsigned char magic[kBedHeaderBytes] = {};
        const size_t got = std::fread(magic, 1, sizeof magic, bed_.get());
        if (got < 2 || magic[0] != kMagic0 || magic[1] != kMagic1)
            return Fail(bedPath_ + " is not a PLINK .bed file: it does not begin with the bytes 6c 1b");
        if (got == sizeof magic && magic[2] != kSnpMajor)
            return Fail(bedPath_ + " is not SNP-major: only SNP-major .bed files are read (plink --make-bed "
                                   "writes them)");
        struct stat st;
        if (fstat(fileno(bed_.get()), &st) != 0)
            return Fail("Cannot read file " + bedPath_ + ": " + std::strerror(errno));
        blockBytes_ = (static_cast<size_t>(info_.N) + 3) / 4;
        const unsigned long long need =
            kBedHeaderBytes + static_cast<unsigned long long>(blockBytes_) * static_cast<unsigned long long>(info_.L);
        if (static_cast<unsigned long long>(st.st_size) != need)
            return Fail(bedPath_ + " has " + std::to_string(st.st_size) + " bytes, but " +
                        Count(info_.L, "locus", "loci") + " (" + bimPath_ + ") of " +
                        Count(info_.N, "sample", "samples") + " (" + famPath_ + ") need " + std::to_string(need));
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
        const size_t blocksPerChunk = std::max(kTile, (size_t{1} << 20) / blockBytes_ / kTile * kTile);
        std::vector<unsigned char> chunk(blocksPerChunk * blockBytes_);
        for (size_t first = 0; first < L;) {
            const size_t blocks = std::min(L - first, blocksPerChunk);
            const size_t bytes = blocks * blockBytes_;
            if (std::fread(chunk.data(), 1, bytes, bed_.get()) != bytes)
                return Fail("Cannot read file " + bedPath_ + ": " +
                            (std::ferror(bed_.get()) ? std::strerror(errno) : "it ended early"));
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
            first += blocks;
        }
        return true;
    }

    const std::string &bedPath_;
    std::string bimPath_;
    std::string famPath_;
    GenotypeSizes expected_;
    GenotypeArray *X_;
    GenotypeFileInfo &info_;
    std::string &error_;
    FilePtr bed_;
    size_t blockBytes_ = 0;
};

}  // namespace

bool ReadPlinkGenotypes(const std::string &bedPath, const GenotypeSizes &expected, GenotypeArray *X,
                        GenotypeFileInfo &info, std::string &error)
{
    info = GenotypeFileInfo();
    PlinkReader reader(bedPath, expected, X, info, error);
    return reader.Read();
}
