/*
 * Turns the lines of a genotype file into a proposed layout and a readable summary of it. Both
 * entry points feed a Detector line by line, from a stream or from a text in memory, and then call
 * Finish once. Add reduces a line to one flag per field, whole number or not, plus its first
 * field, so the full text is not kept. Finish decides in steps that build on each other: the field
 * count first, then the first data row, the leading name columns, and last the notes and
 * individuals.
 */
#include "io/structure_layout.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// What the engine's reader takes as a genotype: a decimal number with an
// optional sign, in the 32-bit range.
bool IsWholeNumber(std::string_view field)
{
    // A lone sign leaves no digits and is refused below, as is an empty field. At most 10 digits
    // follow the sign, so the value stays under 10^10 and cannot overflow int64_t before the range
    // check.
    size_t at = field.empty() || (field[0] != '-' && field[0] != '+') ? 0 : 1;
    if (at == field.size() || field.size() - at > 10)
        return false;
    int64_t value = 0;
    for (; at < field.size(); ++at) {
        if (field[at] < '0' || field[at] > '9')
            return false;
        value = value * 10 + (field[at] - '0');
    }
    // The negative side reaches one further: -2147483648 passes, 2147483648 does not.
    return value <= (field[0] == '-' ? int64_t{2147483648} : int64_t{2147483647});
}

struct Line {
    long long number = 0;              // from 1
    std::vector<bool> whole;           // per field: a whole number?
    std::string first;                 // the first field, for runs of names
    std::string firstNonNumber;        // for notes
    size_t wholeCount = 0;
    // A strict majority: 3 whole numbers among 6 fields are not enough, 4 are.
    bool DataLike() const { return !whole.empty() && 2 * wholeCount > whole.size(); }
};

// Splits on runs of blanks, so leading, trailing and repeated ones make no empty fields. '\r'
// counts as a blank, which gives a CRLF line the same fields as an LF one. Callers have already
// cut the text at '\n'.
Line Summarise(std::string_view text, long long number)
{
    Line line;
    line.number = number;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\v' ||
                                    text[at] == '\f'))
            ++at;
        if (at == text.size())
            break;
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' && text[end] != '\v' &&
               text[end] != '\f')
            ++end;
        const std::string_view field = text.substr(at, end - at);
        const bool whole = IsWholeNumber(field);
        if (line.whole.empty())
            line.first = std::string(field);
        line.whole.push_back(whole);
        line.wholeCount += whole ? 1 : 0;
        at = end;
    }
    return line;
}

class Detector {
public:
    // Blank lines are counted but not stored, so the stored numbers still match the file's. The
    // byte order mark is cut off before the split; left on, it would make a numeric first field
    // look like a name.
    void Add(std::string_view text)
    {
        ++number_;
        if (number_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
            bom_ = true;
            text.remove_prefix(3);
        }
        Line line = Summarise(text, number_);
        if (!line.whole.empty())
            lines_.push_back(std::move(line));
    }

    // Needs all lines added first, since the lists below hold pointers into lines_. It resets p at
    // the start, so after a failure p holds just the ploidy.
    bool Finish(int ploidy, LayoutProposal &p, std::string &error)
    {
        p = LayoutProposal();
        p.Ploidy = ploidy;
        std::map<size_t, long long> widths;
        for (const Line &line : lines_)
            if (line.DataLike())
                ++widths[line.whole.size()];
        if (widths.empty()) {
            error = "no line of the file is mostly whole numbers: it holds no genotype rows";
            return false;
        }
        // The field count most data-like lines share; on a tie the wider.
        size_t width = 0;
        long long most = 0;
        // The map runs from narrow to wide, so >= lets a wider count replace an equal one: 4 lines
        // of 7 fields and 4 of 9 give 9.
        for (const auto &[w, count] : widths)
            if (count >= most) {
                width = w;
                most = count;
            }

        // Ends without a bounds check because width came from at least one data-like line.
        size_t first = 0;
        while (!(lines_[first].whole.size() == width && lines_[first].DataLike()))
            ++first;
        p.ExtraRows = first == 0 ? 0 : static_cast<int>(lines_[first - 1].number);

        std::vector<const Line *> rows;
        std::vector<const Line *> odd;
        // From here the field count alone decides, so a row of the right width with mostly bad
        // fields still counts as a data row and is reported further down.
        for (size_t k = first; k < lines_.size(); ++k)
            (lines_[k].whole.size() == width ? rows : odd).push_back(&lines_[k]);
        p.DataRows = static_cast<long long>(rows.size());

        // Stops at the first column where some row has a whole number. With rows like "ind1 popA
        // 120 122 124" this gives 2 extra columns and 3 loci. The first row is data-like, so at
        // least one locus remains.
        size_t columns = 0;
        while (columns < width && std::all_of(rows.begin(), rows.end(), [&](const Line *r) { return !r->whole[columns]; }))
            ++columns;
        p.ExtraColumns = static_cast<int>(columns);
        p.Loci = static_cast<int>(width - columns);

        if (!odd.empty())
            p.Notes.push_back(Count(odd.size(), "line") + " below the first data row " +
                              (odd.size() == 1 ? "has" : "have") + " another number of fields than the " +
                              std::to_string(width) + " of the data rows (" + LineList(odd) +
                              "): the reader counts fields, not lines, so check those rows");
        std::vector<const Line *> bad;
        for (const Line *r : rows)
            for (size_t j = columns; j < width; ++j)
                if (!r->whole[j]) {
                    bad.push_back(r);
                    // One bad field is enough; going on would list the row once per bad field.
                    break;
                }
        if (!bad.empty())
            p.Notes.push_back(Count(bad.size(), "data row") + " hold" + (bad.size() == 1 ? "s" : "") +
                              " a field that is not a whole number after the extra columns (" + LineList(bad) +
                              "): the engine refuses such genotypes; use a negative number for missing data");
        if (bom_ && p.ExtraRows == 0)
            p.Notes.push_back("the file begins with a UTF-8 byte order mark, which the engine reads as part of the "
                              "first genotype: save the file without it");
        // Without an extra column the first field is a genotype, and equal neighbours would say
        // nothing about ploidy.
        if (columns > 0)
            p.SuggestedPloidy = RunLength(rows);
        // Zero means no ploidy was given, and must not reach the division. When the rows do not
        // divide evenly, Individuals stays 0.
        if (ploidy > 0) {
            if (p.DataRows % ploidy == 0)
                p.Individuals = p.DataRows / ploidy;
            else
                p.Notes.push_back(std::to_string(p.DataRows) + " data rows are not a whole number of individuals of " +
                                  std::to_string(ploidy) + " rows each");
        }
        return true;
    }

private:
    static std::string Count(size_t n, const char *what)
    {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    }

    static std::string LineList(const std::vector<const Line *> &lines)
    {
        std::string text = lines.size() == 1 ? "line " : "lines ";
        // Names at most five lines, so a badly formed file does not produce an endless note.
        const size_t shown = std::min<size_t>(lines.size(), 5);
        for (size_t k = 0; k < shown; ++k)
            text += (k ? ", " : "") + std::to_string(lines[k]->number);
        return text + (lines.size() > shown ? ", ..." : "");
    }

    // The rows of one individual repeat its name: the length of every run
    // of equal first fields, when they all have the same.
    static int RunLength(const std::vector<const Line *> &rows)
    {
        size_t run = 0, length = 0;
        // Runs one step past the last row to close the final run. Names a, a, b, b close a run of
        // 2 at k = 2 and another at k = 4, giving 2; a, a, b gives 0. Just neighbouring rows are
        // compared.
        for (size_t k = 0; k <= rows.size(); ++k) {
            if (k > 0 && k < rows.size() && rows[k]->first == rows[k - 1]->first) {
                ++run;
                continue;
            }
            if (k > 0) {
                if (length != 0 && run != length)
                    return 0;
                length = run;
            }
            run = 1;
        }
        // A run above 64 rows is not offered as a ploidy.
        return length > 0 && length <= 64 ? static_cast<int>(length) : 0;
    }

    long long number_ = 0;
    bool bom_ = false;
    std::vector<Line> lines_;
};

}  // namespace

bool DetectStructureLayoutOfText(std::string_view text, int ploidy, LayoutProposal &proposal, std::string &error)
{
    Detector detector;
    size_t at = 0;
    while (at < text.size()) {
        // Without a further '\n', find returns npos and the line ends with the text. A final '\n'
        // adds no empty line, as with getline below.
        const size_t end = std::min(text.find('\n', at), text.size());
        detector.Add(text.substr(at, end - at));
        at = end + 1;
    }
    return detector.Finish(ploidy, proposal, error);
}

bool DetectStructureLayout(const std::string &path, int ploidy, LayoutProposal &proposal, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    Detector detector;
    std::string line;
    while (std::getline(in, line))
        detector.Add(line);
    // The loop also ends at a normal end of file; bad() singles out a read error, which would
    // otherwise pass as a shorter file.
    if (in.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    if (!detector.Finish(ploidy, proposal, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string DescribeLayoutProposal(const LayoutProposal &p)
{
    std::ostringstream out;
    out << "Extra rows (-r):     " << p.ExtraRows << "\n"
        << "Extra columns (-c):  " << p.ExtraColumns << "\n"
        << "Loci (-L):           " << p.Loci << "\n"
        << "Data rows:           " << p.DataRows << "\n";
    // An Individuals of 0 means the rows did not divide by the ploidy and prints as "-".
    if (p.Ploidy > 0)
        out << "Ploidy (-A):         " << p.Ploidy << " (given)\n"
            << "Individuals (-N):    " << (p.Individuals > 0 ? std::to_string(p.Individuals) : "-") << "\n";
    if (p.SuggestedPloidy > 0)
        out << "Suggested ploidy:    " << p.SuggestedPloidy << " (the first extra column repeats in runs of "
            << p.SuggestedPloidy << " rows)\n";
    for (const std::string &note : p.Notes)
        out << "Note: " << note << "\n";
    return out.str();
}
