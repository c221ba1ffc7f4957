#pragma once
// Names and groups of a data set's individuals, for plots and tables. They
// come from three places: the extra columns of a Structure-layout data file
// (a name and, say, a population label before the genotypes of each row),
// a list of sample names one per line (what the engine keeps for VCF and
// PLINK inputs), and a two-column "sample<TAB>group" file.
//
// Every reader returns false, with one line in *error (when not null) naming
// the file (and the line or individual), when it cannot give a complete
// answer; it never stops the process.

#include <map>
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
                      std::string *error);

// One name per line (a trailing CR is dropped, blank lines count as empty
// names); the number of names is the number of lines.
bool ReadSampleNames(const std::string &path, std::vector<std::string> &names, std::string *error);

struct SampleGroup {
    std::string sample;
    std::string group;
};

// A tab-separated "sample<TAB>group" file: one sample per line, blank lines
// skipped, an optional first line "sample<TAB>group" (any case) taken as a
// header. Refuses a line without exactly two non-empty fields and a sample
// given twice with different groups, naming the line.
bool ReadGroupFile(const std::string &path, std::vector<SampleGroup> &rows, std::string *error);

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

// The data file a run read and its layout, from the run's record (keys
// input, N, A, L, r, c). The path is the record's input as it stands or, when
// it is relative and not found there, in the run folder's parent (the
// study's folder) or the run folder. False, naming the run folder and the
// key, when a number is missing or unusable.
struct RunData {
    std::string Path;
    int N = 0, A = 0, L = 0, r = 0, c = 0;
};
bool ReadRunData(const std::string &runFolder, const std::string &dataFile,
                 const std::map<std::string, std::string> &record, RunData &data, std::string *error);

// Where a run's individuals get their names and groups.
struct LabelOptions {
    int nameColumn = 0;     // extra column of the data file (from 1); 0: the default below
    int groupColumn = 0;    // extra column of the data file holding the groups; 0: none
    std::string groupFile;  // a "sample<TAB>group" file; empty: none
};

struct IndividualLabels {
    std::vector<std::string> names;       // one per individual
    std::vector<std::string> groups;      // one per individual; empty: no groups asked for
    std::vector<std::string> unassigned;  // names the group file does not list
    std::string namesFrom;                // where the names came from, for messages
};

// The labels of the individuals of one run, from its folder and its record
// (keys input, N, A, L, r, c). Names: `<dataFile>Samples.txt` in the run
// folder when there is one (kept for VCF and PLINK input) and no name column
// is asked for; else extra column nameColumn (by default 1, when the data
// file has extra columns); else the numbers 1..N. The data file is the
// record's input, taken as it stands or, when it is relative and not found
// there, from the run folder's parent (the study's folder) and from the run
// folder. Fails, naming the file, when an asked-for column does not exist or
// a file cannot be read.
bool ReadIndividualLabels(const std::string &runFolder, const std::string &dataFile,
                          const std::map<std::string, std::string> &record, const LabelOptions &options,
                          IndividualLabels &labels, std::string *error);

}  // namespace study
