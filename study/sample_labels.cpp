/*
 * Finds a name and, when asked, a group for each individual of a run. ReadIndividualLabels drives
 * the rest: ReadRunData takes the layout numbers and the data file's path from the run record,
 * then names come from the run's sample list, a data file column or plain numbers, and groups from
 * a column or from a groups file matched by name. The reading functions return false on failure
 * and describe it in error, which may be null. Position ties the results together: entry i of the
 * names and of the groups belongs to the same individual.
 */
#include "study/sample_labels.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "io/run_contract.h"

namespace study {

namespace {

void SetError(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
}

// Spelled out instead of calling isspace, so the result depends neither on the locale nor on the
// sign of char: a byte above 127 in a label is an ordinary character.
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
    // The file is only borrowed: the caller closes it and must keep it open while the reader is in
    // use.
    explicit FieldReader(std::FILE *file) : file_(file), buffer_(new char[kChunk]) {}

    // Skips whole lines; false when the file ends first.
    bool SkipLines(int count)
    {
        for (int n = 0; n < count; ++n) {
            for (;;) {
                // A line counts as skipped only once its line end is seen, so a last line without
                // one gives false.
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
        // Line ends are blanks like the others here, so empty lines make no difference to the
        // fields.
        for (;;) {
            if (pos_ == end_ && !Refill())
                return false;
            if (!IsBlank(buffer_[pos_]))
                break;
            ++pos_;
        }
        if (field)
            field->clear();
        // A field may straddle two chunks, so each round appends the part found in the current
        // one: ind12 cut after "in" arrives as "in" and then "d12".
        for (;;) {
            size_t start = pos_;
            while (pos_ < end_ && !IsBlank(buffer_[pos_]))
                ++pos_;
            if (field)
                field->append(buffer_.get() + start, pos_ - start);
            // If pos_ is short of end_, a blank ended the field. If Refill finds nothing more, the
            // file ended right after the field, which is still whole, hence true.
            if (pos_ < end_ || !Refill())
                return true;
        }
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;

    // Overwrites the buffer, so it may be called only once pos_ has reached end_; anything still
    // unread would be lost.
    bool Refill()
    {
        end_ = std::fread(buffer_.get(), 1, kChunk, file_);
        pos_ = 0;
        return end_ > 0;
    }

    std::FILE *file_;
    std::unique_ptr<char[]> buffer_;
    // The unread bytes run from pos_ up to, but not including, end_. Equal positions, as at the
    // start, call for a refill.
    size_t pos_ = 0;
    size_t end_ = 0;
};

// Lets unique_ptr close the file on every return path. It is not called for a null pointer, so a
// failed fopen needs no special care.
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

// After r skipped lines the file is taken as N times A rows of c + L fields, and columns[j][i]
// receives field j of individual i's first row. With N = 2, A = 2, c = 1 and L = 3 there are 16
// fields, and the second individual's label is the ninth. Fields are counted, not lines, so the
// layout numbers must fit the file exactly.
bool ReadExtraColumns(const std::string &path, int N, int A, int L, int r, int c, ExtraColumns &out,
                      std::string *error)
{
    out.columns.clear();
    // N or A of 0 gets past RecordNumber, which refuses only negative values, and is stopped here.
    if (N < 1 || A < 1 || L < 0 || r < 0 || c < 0) {
        SetError(error, path + ": no layout to read (N " + std::to_string(N) + ", A " + std::to_string(A) + ", L " +
                        std::to_string(L) + ", r " + std::to_string(r) + ", c " + std::to_string(c) + ")");
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        SetError(error, "Cannot open " + path);
        return false;
    }
    FieldReader reader(file.get());
    if (!reader.SkipLines(r)) {
        SetError(error, path + ": the file ends within its " + std::to_string(r) + " extra rows");
        return false;
    }
    out.columns.assign(c, std::vector<std::string>(N));
    for (int i = 0; i < N; ++i) {
        for (int a = 0; a < A; ++a) {
            for (int j = 0; j < c + L; ++j) {
                // Null still consumes the field, which keeps the count right while nothing is
                // stored for the genotypes and the further copies.
                std::string *field = (a == 0 && j < c) ? &out.columns[j][i] : nullptr;
                if (!reader.Next(field)) {
                    SetError(error, path + ": the file ends in individual " + std::to_string(i + 1) + " of " +
                                    std::to_string(N) + " (copy " + std::to_string(a + 1) + ", field " +
                                    std::to_string(j + 1) + " of " + std::to_string(c + L) + ")");
                    out.columns.clear();
                    return false;
                }
            }
        }
    }
    return true;
}

// An empty line counts as an empty name, so there are as many names as lines; ReadIndividualLabels
// compares that number with N.
bool ReadSampleNames(const std::string &path, std::vector<std::string> &names, std::string *error)
{
    names.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, "Cannot open " + path);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so a Windows line end leaves its \r behind; kept, it
        // would stop the name from matching the same name in a groups file.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        names.push_back(line);
    }
    // getline stops alike at the end of the file and on a read error; bad() tells the second case
    // apart.
    if (in.bad()) {
        SetError(error, "Cannot read " + path);
        return false;
    }
    return true;
}

// All or nothing: each error empties rows. On success every sample appears once, at the place of
// its first line.
bool ReadGroupFile(const std::string &path, std::vector<SampleGroup> &rows, std::string *error)
{
    rows.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SetError(error, "Cannot open " + path);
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
        // Exactly one tab is allowed. Blanks inside or around a field are kept as part of it.
        const bool twoFields = tab != std::string::npos && line.find('\t', tab + 1) == std::string::npos;
        SampleGroup row;
        if (twoFields) {
            row.sample = line.substr(0, tab);
            row.group = line.substr(tab + 1);
        }
        if (!twoFields || row.sample.empty() || row.group.empty()) {
            SetError(error, path + " line " + std::to_string(lineNo) + ": expected sample<TAB>group");
            rows.clear();
            return false;
        }
        // Only the first line that is not blank can be a header; the same words further down are
        // an ordinary row.
        const bool header = first && Lower(row.sample) == "sample" && Lower(row.group) == "group";
        first = false;
        if (header)
            continue;
        // seen holds the index that row is about to take in rows. An index stays valid when
        // push_back moves the elements; a pointer would not.
        auto [it, fresh] = seen.emplace(row.sample, rows.size());
        if (!fresh) {
            // Repeating a sample with the same group is harmless and skipped; two different groups
            // leave no way to choose.
            if (rows[it->second].group != row.group) {
                SetError(error, path + " line " + std::to_string(lineNo) + ": sample " + row.sample + " is in group " +
                                rows[it->second].group + " and in group " + row.group);
                rows.clear();
                return false;
            }
            continue;
        }
        rows.push_back(std::move(row));
    }
    if (in.bad()) {
        SetError(error, "Cannot read " + path);
        rows.clear();
        return false;
    }
    return true;
}

// Gives one group per name, in the order of names, whatever the order of rows. Matching is exact,
// case included. A name without a row gets the unassigned text and is listed in missing, and rows
// for unknown samples are ignored.
GroupAssignment AssignGroups(const std::vector<std::string> &names, const std::vector<SampleGroup> &rows,
                             const std::string &unassigned)
{
    // The map points into rows instead of copying the groups, so rows must stay unchanged until
    // the loop below is done.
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

namespace {

namespace fs = std::filesystem;

bool RecordNumber(const std::map<std::string, std::string> &record, const std::string &key, const std::string &where,
                  int &value, std::string *error)
{
    const auto it = record.find(key);
    const std::string &text = it == record.end() ? std::string() : it->second;
    const char *end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12x" fails because stop is not at the end, "-3" by its
    // sign, and an empty or too large value through ec.
    if (it == record.end() || ec != std::errc() || stop != end || value < 0) {
        SetError(error,
                 where + ": the run record has no usable " + key + (it == record.end() ? "" : " (" + text + ")"));
        return false;
    }
    return true;
}

// A text value of the run record back as it was: the engine writes a
// backslash and control characters as C escapes (\\, \t, \n, \r, \xHH).
std::string RecordText(const std::string &value)
{
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        // An escaped backslash has no branch of its own: the last one appends whatever follows the
        // first backslash, here the second.
        const char next = value[++i];
        if (next == 'n')
            text += '\n';
        else if (next == 't')
            text += '\t';
        else if (next == 'r')
            text += '\r';
        else if (next == 'x' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            // \x41 gives the letter A. i stands on the x, so adding 2 puts it on the last digit
            // and the loop steps past it.
            text += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            text += next;
    }
    return text;
}

// The data file a run read. A relative path in the record was relative to
// where the engine ran, which is not known here: the study's folder and the
// run folder are the likely places, and a shell project keeps its data file
// in the project folder, the run folders' parent.
std::string FindDataFile(const std::string &runFolder, const std::string &input)
{
    std::error_code ec;
    const fs::path given(input);
    const fs::path studyFolder = fs::path(runFolder).parent_path();
    // The first candidate that is a regular file wins, so the path as recorded goes before the
    // guesses.
    std::vector<fs::path> candidates = {given};
    if (given.is_relative())
        candidates.insert(candidates.end(), {studyFolder / given, fs::path(runFolder) / given});
    // Tried for absolute paths too: when the study was moved together with its data file, the
    // recorded folder no longer fits but the bare name does.
    candidates.push_back(studyFolder / given.filename());
    for (const fs::path &p : candidates)
        if (!p.empty() && fs::is_regular_file(p, ec))
            return p.string();
    // With nothing found the recorded path goes back unchanged, so that a later attempt to open it
    // fails with a message naming it.
    return input;
}

}  // namespace

bool ReadRunData(const std::string &runFolder, const std::string &dataFile,
                 const std::map<std::string, std::string> &record, RunData &data, std::string *error)
{
    data = RunData();
    for (auto [key, value] :
         {std::pair<const char *, int *>{"N", &data.N}, {"A", &data.A}, {"L", &data.L}, {"r", &data.r}, {"c", &data.c}})
        if (!RecordNumber(record, key, runFolder, *value, error))
            return false;
    const auto input = record.find("input");
    // The record's input goes before dataFile, which serves only when the record lacks that key.
    data.Path = FindDataFile(runFolder, input == record.end() ? dataFile : RecordText(input->second));
    return true;
}

bool ReadIndividualLabels(const std::string &runFolder, const std::string &dataFile,
                          const std::map<std::string, std::string> &record, const LabelOptions &options,
                          IndividualLabels &labels, std::string *error)
{
    labels = IndividualLabels();
    if (options.groupColumn > 0 && !options.groupFile.empty()) {
        SetError(error, "Groups come from a data file column or from a groups file, not both");
        return false;
    }
    RunData data;
    if (!ReadRunData(runFolder, dataFile, record, data, error))
        return false;
    const int N = data.N, A = data.A, L = data.L, r = data.r, c = data.c;
    const std::string &dataPath = data.Path;

    // Columns count from 1, and 0 means none chosen, so 0 passes. This check is what keeps the
    // column - 1 indexes below within range.
    for (int column : {options.nameColumn, options.groupColumn})
        if (column > c) {
            SetError(error, dataPath + " has " + std::to_string(c) + " extra column" + (c == 1 ? "" : "s") +
                            " before the genotypes: there is no column " + std::to_string(column));
            return false;
        }

    std::error_code ec;
    const fs::path samples = fs::path(runFolder) / (dataFile + kSampleNamesSuffix);
    // A name column chosen by the caller goes before the sample list.
    const bool sampleList = options.nameColumn == 0 && fs::is_regular_file(samples, ec);
    ExtraColumns extra;
    // The data file is read only when one of its columns is needed; with a sample list and no
    // group column, the labels can be had even if the data file is gone.
    if (options.groupColumn > 0 || (!sampleList && c > 0))
        if (!ReadExtraColumns(dataPath, N, A, L, r, c, extra, error))
            return false;

    if (sampleList) {
        if (!ReadSampleNames(samples.string(), labels.names, error))
            return false;
        // Names are matched to individuals by position alone, so a list of another length could
        // put names on the wrong individuals.
        if (static_cast<int>(labels.names.size()) != N) {
            SetError(error, samples.string() + " names " + std::to_string(labels.names.size()) +
                            " samples, the run has " + std::to_string(N) + " individuals");
            labels = IndividualLabels();
            return false;
        }
        labels.namesFrom = samples.string();
    } else if (c > 0) {
        const int column = options.nameColumn > 0 ? options.nameColumn : 1;
        labels.names = extra.columns[column - 1];
        labels.namesFrom = "column " + std::to_string(column) + " of " + dataPath;
    } else {
        labels.names = NumberNames(N);
        labels.namesFrom = "the individuals' numbers";
    }

    if (options.groupColumn > 0) {
        labels.groups = extra.columns[options.groupColumn - 1];
    } else if (!options.groupFile.empty()) {
        std::vector<SampleGroup> rows;
        if (!ReadGroupFile(options.groupFile, rows, error)) {
            labels = IndividualLabels();
            return false;
        }
        // Groups from a file are matched by name, so labels.names must be filled in before this
        // point.
        GroupAssignment assigned = AssignGroups(labels.names, rows);
        labels.groups = std::move(assigned.groups);
        labels.unassigned = std::move(assigned.missing);
    }
    return true;
}

std::vector<std::string> NumberNames(int N)
{
    std::vector<std::string> names;
    // A negative N would turn into a huge unsigned size and make reserve throw; this way it gives
    // an empty list.
    names.reserve(N > 0 ? N : 0);
    for (int i = 1; i <= N; ++i)
        names.push_back(std::to_string(i));
    return names;
}

}  // namespace study
