#include "sample_labels.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <unordered_map>

namespace study {

namespace {

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Whitespace-separated fields of a file read in large chunks: a data file of
// 20,000 individuals and 1,000 loci holds 40 million fields, and the labels
// only need the few at the start of each row, so the rest are skipped
// without being copied.
class FieldReader {
public:
    explicit FieldReader(std::FILE *file) : file_(file), buffer_(new char[kChunk]) {}

    // Skips whole lines; false when the file ends first.
    bool SkipLines(int count)
    {
        for (int n = 0; n < count; ++n) {
            for (;;) {
                if (pos_ == end_ && !Refill())
                    return false;
                const char ch = buffer_[pos_++];
                if (ch == '\n')
                    break;
            }
        }
        return true;
    }

    // The next field into `field` (when not null); false at the end of the file.
    bool Next(std::string *field)
    {
        for (;;) {
            if (pos_ == end_ && !Refill())
                return false;
            if (!IsBlank(buffer_[pos_]))
                break;
            ++pos_;
        }
        if (field)
            field->clear();
        for (;;) {
            size_t start = pos_;
            while (pos_ < end_ && !IsBlank(buffer_[pos_]))
                ++pos_;
            if (field)
                field->append(buffer_.get() + start, pos_ - start);
            if (pos_ < end_ || !Refill())
                return true;
        }
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;

    bool Refill()
    {
        end_ = std::fread(buffer_.get(), 1, kChunk, file_);
        pos_ = 0;
        return end_ > 0;
    }

    std::FILE *file_;
    std::unique_ptr<char[]> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

std::string Lower(std::string s)
{
    for (char &ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

}  // namespace

bool ReadExtraColumns(const std::string &path, int N, int A, int L, int r, int c, ExtraColumns &out,
                      std::string &error)
{
    out.columns.clear();
    if (N < 1 || A < 1 || L < 0 || r < 0 || c < 0) {
        error = path + ": no layout to read (N " + std::to_string(N) + ", A " + std::to_string(A) + ", L " +
                std::to_string(L) + ", r " + std::to_string(r) + ", c " + std::to_string(c) + ")";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "Cannot open " + path;
        return false;
    }
    FieldReader reader(file.get());
    if (!reader.SkipLines(r)) {
        error = path + ": the file ends within its " + std::to_string(r) + " extra rows";
        return false;
    }
    out.columns.assign(c, std::vector<std::string>(N));
    for (int i = 0; i < N; ++i) {
        for (int a = 0; a < A; ++a) {
            for (int j = 0; j < c + L; ++j) {
                std::string *field = (a == 0 && j < c) ? &out.columns[j][i] : nullptr;
                if (!reader.Next(field)) {
                    error = path + ": the file ends in individual " + std::to_string(i + 1) + " of " +
                            std::to_string(N) + " (copy " + std::to_string(a + 1) + ", field " +
                            std::to_string(j + 1) + " of " + std::to_string(c + L) + ")";
                    out.columns.clear();
                    return false;
                }
            }
        }
    }
    return true;
}

bool ReadSampleNames(const std::string &path, std::vector<std::string> &names, std::string &error)
{
    names.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        names.push_back(line);
    }
    if (in.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    return true;
}

bool ReadGroupFile(const std::string &path, std::vector<SampleGroup> &rows, std::string &error)
{
    rows.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    std::unordered_map<std::string, size_t> seen;
    bool first = true;
    std::string line;
    for (long lineNo = 1; std::getline(in, line); ++lineNo) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        const size_t tab = line.find('\t');
        const bool twoFields = tab != std::string::npos && line.find('\t', tab + 1) == std::string::npos;
        SampleGroup row;
        if (twoFields) {
            row.sample = line.substr(0, tab);
            row.group = line.substr(tab + 1);
        }
        if (!twoFields || row.sample.empty() || row.group.empty()) {
            error = path + " line " + std::to_string(lineNo) + ": expected sample<TAB>group";
            rows.clear();
            return false;
        }
        const bool header = first && Lower(row.sample) == "sample" && Lower(row.group) == "group";
        first = false;
        if (header)
            continue;
        auto [it, fresh] = seen.emplace(row.sample, rows.size());
        if (!fresh) {
            if (rows[it->second].group != row.group) {
                error = path + " line " + std::to_string(lineNo) + ": sample " + row.sample + " is in group " +
                        rows[it->second].group + " and in group " + row.group;
                rows.clear();
                return false;
            }
            continue;
        }
        rows.push_back(std::move(row));
    }
    if (in.bad()) {
        error = "Cannot read " + path;
        rows.clear();
        return false;
    }
    return true;
}

GroupAssignment AssignGroups(const std::vector<std::string> &names, const std::vector<SampleGroup> &rows,
                             const std::string &unassigned)
{
    std::unordered_map<std::string, const std::string *> groupOf;
    for (const SampleGroup &row : rows)
        groupOf.emplace(row.sample, &row.group);
    GroupAssignment out;
    out.groups.reserve(names.size());
    for (const std::string &name : names) {
        auto it = groupOf.find(name);
        if (it == groupOf.end()) {
            out.groups.push_back(unassigned);
            out.missing.push_back(name);
        } else {
            out.groups.push_back(*it->second);
        }
    }
    return out;
}

std::vector<std::string> NumberNames(int N)
{
    std::vector<std::string> names;
    names.reserve(N > 0 ? N : 0);
    for (int i = 1; i <= N; ++i)
        names.push_back(std::to_string(i));
    return names;
}

}  // namespace study
