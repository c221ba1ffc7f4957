/*
 * Builds small genotype files for tests and prints genotype arrays as text. WriteVcf turns a
 * VcfSpec into VCF or BCF through htslib, using ParseGt for the genotype calls, and WritePlinkSet
 * packs genotype codes into a .bed file with its .bim and .fam companions. ShowX flattens a
 * three-level array into one string, so that two arrays can be compared or shown in a message.
 */
#include "format_fixtures.h"

#include <cstdio>
#include <stdexcept>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "test_support.h"

namespace {

// The size is compared first because the subtraction would wrap around for a string shorter than
// the tail.
bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "0/1" -> {unphased 0, unphased 1}; "1|0" -> {1, phased 0}; "." -> {missing}.
std::vector<int32_t> ParseGt(const std::string &text)
{
    std::vector<int32_t> values;
    size_t at = 0;
    bool phased = false;
    for (;;) {
        const size_t end = text.find_first_of("/|", at);
        const std::string allele = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (allele == ".")
            values.push_back(phased ? bcf_gt_phased(-1) : bcf_gt_missing);
        else
            values.push_back(phased ? bcf_gt_phased(std::stoi(allele)) : bcf_gt_unphased(std::stoi(allele)));
        if (end == std::string::npos)
            break;
        // A separator sets the phase of the allele after it, so the first allele is always written
        // as unphased. A missing allele after '|' keeps its phase bit, which is why it isn't plain
        // bcf_gt_missing.
        phased = text[end] == '|';
        at = end + 1;
    }
    return values;
}

}  // namespace

void WriteVcf(const std::string &path, const VcfSpec &spec)
{
    // The path's ending picks the format: binary BCF, compressed VCF, or plain text for any other
    // name.
    const char *mode = EndsWith(path, ".bcf") ? "wb" : EndsWith(path, ".gz") ? "wz" : "w";
    htsFile *out = hts_open(path.c_str(), mode);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    bcf_hdr_t *hdr = bcf_hdr_init("w");
    bcf_hdr_append(hdr, "##contig=<ID=chr1,length=100000000>");
    bcf_hdr_append(hdr, "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">");
    if (spec.gtInHeader)
        bcf_hdr_append(hdr, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">");
    for (const std::string &name : spec.samples)
        bcf_hdr_add_sample(hdr, name.c_str());
    // htslib needs the sync after samples are added and before the header is written or used for
    // records.
    if (bcf_hdr_sync(hdr) != 0 || bcf_hdr_write(out, hdr) != 0)
        throw std::runtime_error("cannot write the header of " + path);
    bcf1_t *rec = bcf_init();
    const size_t N = spec.samples.size();
    for (size_t r = 0; r < spec.records.size(); ++r) {
        const VcfRecordSpec &rs = spec.records[r];
        bcf_clear(rec);
        // Refers to the first contig in the header, chr1. Positions are zero-based in htslib, so
        // the first record's 99 appears as 100 in the file, the second as 200.
        rec->rid = 0;
        rec->pos = static_cast<hts_pos_t>(100 * (r + 1) - 1);
        bcf_update_alleles_str(hdr, rec, rs.alleles.c_str());
        std::vector<int32_t> depth(N, 10);
        bcf_update_format_int32(hdr, rec, "DP", depth.data(), static_cast<int>(N));
        if (!rs.gts.empty() && spec.gtAsText) {
            size_t width = 1;
            // htslib divides the text evenly among the samples, so shorter calls are padded with
            // NUL bytes to the longest one.
            for (const std::string &gt : rs.gts)
                width = std::max(width, gt.size());
            std::string text;
            for (const std::string &gt : rs.gts)
                text += gt + std::string(width - gt.size(), '\0');
            bcf_update_format_char(hdr, rec, "GT", text.data(), static_cast<int>(text.size()));
        } else if (!rs.gts.empty()) {
            std::vector<std::vector<int32_t>> parsed;
            size_t width = 1;
            for (const std::string &gt : rs.gts) {
                parsed.push_back(ParseGt(gt));
                width = std::max(width, parsed.back().size());
            }
            // Each sample gets the same number of slots, and unused ones hold the end marker: "1"
            // beside "0/1" takes one allele and one marker. There must be a call for each sample.
            std::vector<int32_t> values(N * width, bcf_int32_vector_end);
            for (size_t i = 0; i < N; ++i)
                std::copy(parsed[i].begin(), parsed[i].end(), values.begin() + static_cast<long>(i * width));
            bcf_update_genotypes(hdr, rec, values.data(), static_cast<int>(values.size()));
        }
        if (bcf_write(out, hdr, rec) != 0)
            throw std::runtime_error("cannot write a record of " + path);
    }
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    // Closing writes out what is still buffered, so a failure here can mean an incomplete file.
    if (hts_close(out) != 0)
        throw std::runtime_error("cannot close " + path);
}

void WritePlinkSet(const std::string &prefix, const std::vector<std::vector<int>> &codes, int N)
{
    std::string bed = {'\x6c', '\x1b', '\x01'};
    std::string bim;
    for (size_t l = 0; l < codes.size(); ++l) {
        // Four individuals share a byte and the count is rounded up, so five need two bytes. The
        // first takes the lowest two bits: codes 3, 0, 2, 1 pack to 3 + 32 + 64 = 99. Codes must
        // stay within 0 to 3, or they would spill into a neighbour's bits.
        std::string block(static_cast<size_t>((N + 3) / 4), '\0');
        for (int i = 0; i < N; ++i)
            block[static_cast<size_t>(i / 4)] =
                static_cast<char>(block[static_cast<size_t>(i / 4)] | (codes[l][static_cast<size_t>(i)] << (2 * (i % 4))));
        bed += block;
        // Through a buffer: GCC 12 warns falsely (-Wrestrict) on the chain of +.
        char line[64];
        std::snprintf(line, sizeof line, "1\tsnp%zu\t0\t%zu\tG\tA\n", l + 1, 100 * (l + 1));
        bim += line;
    }
    std::string fam;
    for (int i = 1; i <= N; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "F%d S%d 0 0 0 -9\n", i, i);
        fam += line;
    }
    WriteWholeFile(prefix + ".bed", bed);
    WriteWholeFile(prefix + ".bim", bim);
    WriteWholeFile(prefix + ".fam", fam);
}

std::string ShowX(const Vctr3DInt &X)
{
    // Each row ends in a line break and each individual in "--", so the same numbers grouped
    // differently give different text. One individual with rows 1 2 and 3 4 gives three lines: "1
    // 2 ", "3 4 " and "--".
    std::string text;
    for (const auto &individual : X) {
        for (const auto &row : individual) {
            for (int32_t v : row)
                text += std::to_string(v) + " ";
            text += "\n";
        }
        text += "--\n";
    }
    return text;
}
