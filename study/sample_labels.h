#pragma once
// Names and groups of a data set's individuals, for plots and tables. They
// come from three places: the extra columns of a Structure-layout data file
// (a name and, say, a population label before the genotypes of each row),
// a list of sample names one per line (what the engine keeps for VCF and
// PLINK inputs), and a two-column "sample<TAB>group" file.
//
// Every reader returns false and fills `error` with one line naming the file
// (and the line or individual) when it cannot give a complete answer; it
// never stops the process.

#include <string>
#include <vector>

namespace study {

// columns[j][i] is extra column j + 1 of individual i, taken from the
// individual's first row (the rows of its other copies repeat them).
struct ExtraColumns {
    std::vector<std::vector<std::string>> columns;
};

// Reads the c extra columns of a Structure-layout data file the way the
// engine walks it: r extra lines skipped whole, then N x A rows, each c
// extra fields and L genotype fields, fields separated by any run of blanks,
// tabs and line ends (so a row broken over lines reads alike). Fails when the
// file cannot be opened or ends before the last individual's last field.
bool ReadExtraColumns(const std::string &path, int N, int A, int L, int r, int c, ExtraColumns &out,
                      std::string &error);

// One name per line (a trailing CR is dropped, blank lines count as empty
// names); the number of names is the number of lines.
bool ReadSampleNames(const std::string &path, std::vector<std::string> &names, std::string &error);

struct SampleGroup {
    std::string sample;
    std::string group;
};

// A tab-separated "sample<TAB>group" file: one sample per line, blank lines
// skipped, an optional first line "sample<TAB>group" (any case) taken as a
// header. Refuses a line without exactly two non-empty fields and a sample
// given twice with different groups, naming the line.
bool ReadGroupFile(const std::string &path, std::vector<SampleGroup> &rows, std::string &error);

struct GroupAssignment {
    std::vector<std::string> groups;   // one per name
    std::vector<std::string> missing;  // names the file does not list, in order
};

// The group of every name; names the rows do not list get `unassigned`.
// Rows for samples that are not among the names are ignored (a group file
// often covers a larger panel than one data set).
GroupAssignment AssignGroups(const std::vector<std::string> &names, const std::vector<SampleGroup> &rows,
                             const std::string &unassigned = "unassigned");

// "1", "2", ..., "N": what an individual is called when the data file gives
// no names (users count individuals from 1).
std::vector<std::string> NumberNames(int N);

}  // namespace study
