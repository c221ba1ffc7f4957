#include "io/vcf_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/vcf.h>

#include "io/locus_columns.h"

namespace {

// "1 sample", "3 samples"; "1 locus", "2 loci".
std::string Count(long long n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const std::string kRoutine = " - LoadGenotypeDataFromVcfFile";

// Loci the rows get room for before the file has shown how long it is.
constexpr size_t kFirstLoci = 4096;

// htslib reports problems on standard error in its own words and keeps
// going; the reader says what went wrong in one line of its own instead.
class QuietHtslib {
public:
    QuietHtslib() : level_(hts_get_log_level()) { hts_set_log_level(HTS_LOG_OFF); }
    ~QuietHtslib() { hts_set_log_level(level_); }
    QuietHtslib(const QuietHtslib &) = delete;
    QuietHtslib &operator=(const QuietHtslib &) = delete;

private:
    htsLogLevel level_;
};

struct HtsCloser {
    void operator()(htsFile *f) const { hts_close(f); }
    void operator()(bcf_hdr_t *h) const { bcf_hdr_destroy(h); }
    void operator()(bcf1_t *r) const { bcf_destroy(r); }
};

// BCF stores each GT value as (allele + 1) << 1 | phased in the smallest
// integer type that holds the record's alleles; a missing allele is 0 or 1,
// and the type's end-of-vector mark ends a sample's shorter vector.
template <typename T>
struct GtType;
template <>
struct GtType<int8_t> {
    static constexpr int32_t kEnd = bcf_int8_vector_end;
};
template <>
struct GtType<int16_t> {
    static constexpr int32_t kEnd = bcf_int16_vector_end;
};
template <>
struct GtType<int32_t> {
    static constexpr int32_t kEnd = bcf_int32_vector_end;
};

// One sample's genotype: its allele indices (-1 for a missing copy) in
// `alleles` (room for the record's widest vector), how many values it has
// before the end of its vector, and how many of them are called.
struct SampleCall {
    std::vector<int32_t> alleles;
    int width = 0;
    int called = 0;
    int badAllele = -1;  // an allele index beyond the record's, if any
};

template <typename T>
void DecodeSample(const uint8_t *values, int n, int nAllele, SampleCall &call)
{
    call.width = call.called = 0;
    call.badAllele = -1;
    int32_t *out = call.alleles.data();
    for (int k = 0; k < n; ++k) {
        T raw;
        std::memcpy(&raw, values + static_cast<size_t>(k) * sizeof(T), sizeof(T));
        const int32_t v = raw;
        if (v == GtType<T>::kEnd)
            break;
        int32_t allele = -1;
        // Below 2: a missing allele, the missing mark, or a reserved value.
        if (v >= 2) {
            allele = (v >> 1) - 1;
            if (allele >= nAllele && call.badAllele < 0)
                call.badAllele = allele;
            ++call.called;
        }
        out[call.width++] = allele;
    }
}

void DecodeSampleOfType(const bcf_fmt_t &fmt, int i, int nAllele, SampleCall &call)
{
    if (call.alleles.size() < static_cast<size_t>(fmt.n))
        call.alleles.resize(static_cast<size_t>(fmt.n));
    const uint8_t *values = fmt.p + static_cast<size_t>(i) * static_cast<size_t>(fmt.size);
    switch (fmt.type) {
    case BCF_BT_INT8: DecodeSample<int8_t>(values, fmt.n, nAllele, call); break;
    case BCF_BT_INT16: DecodeSample<int16_t>(values, fmt.n, nAllele, call); break;
    default: DecodeSample<int32_t>(values, fmt.n, nAllele, call); break;
    }
}

class VcfReader {
public:
    VcfReader(const std::string &path, const GenotypeSizes &expected, GenotypeArray *X, GenotypeFileInfo &info,
              std::string &error)
        : path_(path), expected_(expected), X_(X), info_(info), error_(error)
    {
    }

    bool Read()
    {
        if (!Open() || !ReadHeader())
            return false;
        if (!ReadRecords())
            return false;
        return Finish();
    }

private:
    bool Fail(const std::string &problem)
    {
        error_ = problem + kRoutine;
        return false;
    }

    bool Open()
    {
        struct stat st;
        if (stat(path_.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return Fail("Cannot open file " + path_);
        fileBytes_ = static_cast<uint64_t>(st.st_size);
        file_.reset(hts_open(path_.c_str(), "r"));
        if (!file_)
            return Fail("Cannot open file " + path_);
        const htsFormat *format = hts_get_format(file_.get());
        if (format->format != vcf && format->format != bcf)
            return Fail(path_ + " is not a VCF or BCF file");
        bgzf_ = format->compression == bgzf;
        return true;
    }

    bool ReadHeader()
    {
        header_.reset(bcf_hdr_read(file_.get()));
        if (!header_)
            return Fail(path_ + " has no readable VCF header");
        const int N = bcf_hdr_nsamples(header_.get());
        if (N == 0)
            return Fail(path_ + " has no samples");
        if (expected_.N > 0 && expected_.N != N)
            return Fail("Number of Individuals (-N) is " + std::to_string(expected_.N) + " but " + path_ + " has " +
                        Count(N, "sample", "samples"));
        gtId_ = bcf_hdr_id2int(header_.get(), BCF_DT_ID, "GT");
        if (!bcf_hdr_idinfo_exists(header_.get(), BCF_HL_FMT, gtId_))
            return Fail(path_ + " has no GT field (its header defines no FORMAT GT)");
        info_.Format = GenotypeFormat::Vcf;
        info_.N = N;
        info_.SampleNames.assign(header_->samples, header_->samples + N);
        record_.reset(bcf_init());
        if (!record_)
            return Fail("Not enough memory to read " + path_);
        A_ = expected_.A;
        ploidySettled_ = A_ > 0;
        return true;
    }

    std::string Sample(int i) const { return header_->samples[i]; }

    // "record 12 (chr1:10468)": counted from 1 among the data lines, with
    // the position as the file writes it.
    std::string Record(int64_t number) const
    {
        std::string where = "record " + std::to_string(number);
        const bcf1_t *rec = record_.get();
        if (rec->rid >= 0 && rec->rid < header_->n[BCF_DT_CTG])
            where += " (" + std::string(bcf_hdr_id2name(header_.get(), rec->rid)) + ":" +
                     std::to_string(rec->pos + 1) + ")";
        return where;
    }

    static std::string Capitalised(std::string text)
    {
        if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    }

    // The next record into record_: 1 read, 0 at the end of the file, -1
    // after a failure (error_ set).
    int Next(int64_t number)
    {
        const int ret = bcf_read(file_.get(), header_.get(), record_.get());
        if (ret == -1)
            return 0;
        if (ret < -1 || record_->errcode != 0) {
            Fail("Record " + std::to_string(number) + " of " + path_ +
                 " cannot be read: the file is damaged or cut short");
            return -1;
        }
        return 1;
    }

    // Records the compressed (or plain) input read so far predicts for the
    // whole file; 0 while too little has been read to tell.
    size_t EstimatedRecords(size_t records) const
    {
        hFILE *raw = file_->is_bgzf ? file_->fp.bgzf->fp : file_->fp.hfile;
        const off_t at = raw ? htell(raw) : 0;
        if (at <= 0 || records == 0)
            return 0;
        const double estimate = static_cast<double>(records) * static_cast<double>(fileBytes_) / static_cast<double>(at);
        return static_cast<size_t>(estimate * 1.02) + LocusColumns::kTile;
    }

    void MakeRoom()
    {
        const size_t cap = columns_->Capacity();
        const size_t estimate = EstimatedRecords(columns_->Loci());
        columns_->Reserve(std::max(cap + cap / 4, estimate));
    }

    void StartColumns(size_t leadingMissing)
    {
        size_t capacity = kFirstLoci;
        if (expected_.L > 0)
            capacity = static_cast<size_t>(expected_.L);
        else
            capacity = std::max(capacity, EstimatedRecords(leadingMissing + 1));
        columns_.emplace(*X_, info_.N, A_, capacity, leadingMissing, kMissingAllele);
    }

    bool CheckRecord(int64_t number, const bcf_fmt_t *&gt)
    {
        bcf1_t *rec = record_.get();
        if (rec->n_allele > kMaxAllelesPerRecord)
            return Fail(Capitalised(Record(number)) + " of " + path_ + " has " + std::to_string(rec->n_allele) +
                        " alleles, more than the " + std::to_string(kMaxAllelesPerRecord) + " a locus may have");
        bcf_unpack(rec, BCF_UN_FMT);
        gt = bcf_get_fmt_id(rec, gtId_);
        if (!gt || !gt->p || gt->n <= 0)
            return Fail(Capitalised(Record(number)) + " of " + path_ + " has no GT field");
        return true;
    }

    std::string PloidyMismatch(int i, int64_t number, int width) const
    {
        const std::string where = "sample " + Sample(i) + " at " + Record(number) + " of " + path_;
        if (expected_.A > 0)
            return "Ploidy (-A) is " + std::to_string(A_) + " but " + where + " has ploidy " + std::to_string(width);
        return Capitalised(where) + " has ploidy " + std::to_string(width) + ", " + ploidyFrom_ + " has ploidy " +
               std::to_string(A_);
    }

    // Settles the ploidy from the first called genotype; wholly missing
    // genotypes ("." or "./.") say nothing about it.
    void SettlePloidy(int64_t number, const bcf_fmt_t &gt)
    {
        for (int i = 0; i < info_.N; ++i) {
            DecodeSampleOfType(gt, i, record_->n_allele, call_);
            if (call_.called == 0)
                continue;
            A_ = call_.width;
            ploidySettled_ = true;
            ploidyFrom_ = "sample " + Sample(i) + " at " + Record(number);
            return;
        }
    }

    // The codes of a record: 0 for a missing copy, allele + 1 for the
    // others, so that every record with n alleles shares the table
    // {missing, 0, ..., n - 1}, and a BCF byte (allele + 1) << 1 | phased
    // becomes its code by one shift.
    uint32_t RecordTable(int nAllele)
    {
        uint32_t &table = tableOfAlleles_[static_cast<size_t>(nAllele)];
        if (table == kNoTable)
            table = X_->AddTable(AlleleIndexTable(nAllele));
        return table;
    }

    // The common case of SNP data in a BCF: one byte per value and every
    // sample's vector as long as the ploidy, so no sample can differ from
    // it. False, with nothing decided, when a value is an end-of-vector
    // mark or an allele the record does not have: the careful path then
    // finds out what is wrong.
    bool StoreBytes(const bcf_fmt_t &gt, uint8_t *slot) const
    {
        const size_t values = static_cast<size_t>(info_.N) * static_cast<size_t>(A_);
        const int8_t *p = reinterpret_cast<const int8_t *>(gt.p);
        // Two plain loops, which the compiler runs on whole vectors (one
        // loop doing both it does not).
        unsigned ended = 0;
        for (size_t k = 0; k < values; ++k) {
            const unsigned byte = static_cast<uint8_t>(p[k]);
            ended |= byte == static_cast<uint8_t>(bcf_int8_vector_end);
            // Negative marks are missing copies, and so are 0 and 1, which
            // the shift makes 0.
            slot[k] = static_cast<uint8_t>(byte < 0x80u ? byte >> 1 : 0u);
        }
        uint8_t largest = 0;
        for (size_t k = 0; k < values; ++k)
            largest = largest > slot[k] ? largest : slot[k];
        return !ended && largest <= record_->n_allele;
    }

    bool StoreRecord(int64_t number, const bcf_fmt_t &gt)
    {
        const int nAllele = record_->n_allele;
        // Codes run to nAllele; past a byte the whole array turns wide.
        if (columns_ && !columns_->Wide() && static_cast<size_t>(nAllele) + 1 > GenotypeArray::kCodes)
            columns_->Widen();
        uint8_t *slot = nullptr;
        int32_t *raw = nullptr;
        if (columns_ && columns_->Wide())
            raw = columns_->NextWideLocus();
        else if (columns_)
            slot = columns_->NextLocus(RecordTable(nAllele));
        if (slot && gt.type == BCF_BT_INT8 && gt.n == A_ && gt.size == A_ && StoreBytes(gt, slot)) {
            widest_ = std::max(widest_, A_);
            return true;
        }
        SampleCall &call = call_;
        for (int i = 0; i < info_.N; ++i) {
            DecodeSampleOfType(gt, i, nAllele, call);
            widest_ = std::max(widest_, call.width);
            if (call.badAllele >= 0)
                return Fail(Capitalised("sample " + Sample(i) + " at " + Record(number)) + " of " + path_ +
                            " calls allele " + std::to_string(call.badAllele) + ", the record has " +
                            std::to_string(nAllele) + " alleles");
            if (call.called > 0 && call.width != A_)
                return Fail(PloidyMismatch(i, number, call.width));
            const size_t at = static_cast<size_t>(i) * static_cast<size_t>(A_);
            if (slot) {
                for (int a = 0; a < A_; ++a)
                    slot[at + a] = call.called == 0 || call.alleles[a] < 0 ? 0 : static_cast<uint8_t>(call.alleles[a] + 1);
            } else if (raw) {
                for (int a = 0; a < A_; ++a)
                    raw[at + a] = call.called == 0 || call.alleles[a] < 0 ? kMissingAllele : call.alleles[a];
            }
        }
        return true;
    }

    bool ReadRecords()
    {
        for (;;) {
            const int64_t number = records_ + 1;
            const int got = Next(number);
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (expected_.L > 0 && records_ == expected_.L)
                return CountTheRest();
            const bcf_fmt_t *gt = nullptr;
            if (!CheckRecord(number, gt))
                return false;
            if (!ploidySettled_)
                SettlePloidy(number, *gt);
            if (X_ && !columns_ && ploidySettled_)
                StartColumns(static_cast<size_t>(records_));
            if (columns_ && columns_->Loci() == columns_->Capacity())
                MakeRoom();
            if (!StoreRecord(number, *gt))
                return false;
            ++records_;
        }
    }

    // More records than -L said: count them all for the message.
    bool CountTheRest()
    {
        int64_t total = records_ + 1;
        for (;;) {
            const int got = Next(total + 1);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            ++total;
        }
        return Fail("Number of Loci (-L) is " + std::to_string(expected_.L) + " but " + path_ + " has " +
                    Count(total, "record", "records"));
    }

    bool Finish()
    {
        // A BGZF file ends with an empty block; without it the file was cut
        // at a block boundary, and the records read so far are not all.
        if (bgzf_ && bgzf_check_EOF(file_->fp.bgzf) == 0)
            return Fail(path_ + " is cut short: no end-of-file marker after record " + std::to_string(records_));
        if (records_ == 0)
            return Fail(path_ + " has no records");
        if (expected_.L > 0 && records_ != expected_.L)
            return Fail("Number of Loci (-L) is " + std::to_string(expected_.L) + " but " + path_ + " has " +
                        Count(records_, "record", "records"));
        if (A_ == 0)
            A_ = std::max(widest_, 1);  // no genotype called anywhere
        info_.A = A_;
        info_.L = static_cast<int>(records_);
        if (X_) {
            if (!columns_)
                StartColumns(static_cast<size_t>(records_));
            columns_->Finish();
        }
        return true;
    }

    const std::string &path_;
    GenotypeSizes expected_;
    GenotypeArray *X_;
    GenotypeFileInfo &info_;
    std::string &error_;
    QuietHtslib quiet_;
    std::unique_ptr<htsFile, HtsCloser> file_;
    std::unique_ptr<bcf_hdr_t, HtsCloser> header_;
    std::unique_ptr<bcf1_t, HtsCloser> record_;
    uint64_t fileBytes_ = 0;
    bool bgzf_ = false;
    int gtId_ = -1;
    int A_ = 0;
    int widest_ = 0;
    bool ploidySettled_ = false;
    std::string ploidyFrom_;  // the genotype that settled the ploidy
    SampleCall call_;
    int64_t records_ = 0;
    static constexpr uint32_t kNoTable = UINT32_MAX;
    // X's table for records of n alleles, by n.
    std::vector<uint32_t> tableOfAlleles_ = std::vector<uint32_t>(GenotypeArray::kCodes, kNoTable);
    std::optional<LocusColumns> columns_;
};

}  // namespace

bool ReadVcfGenotypes(const std::string &path, const GenotypeSizes &expected, GenotypeArray *X, GenotypeFileInfo &info,
                      std::string &error)
{
    info = GenotypeFileInfo();
    VcfReader reader(path, expected, X, info, error);
    return reader.Read();
}
