#pragma once
// Proposes the layout of a Structure-layout genotype file from its content:
// the extra rows (-r), extra columns (-c), loci (-L) and, for a ploidy, the
// individuals (-N). The user confirms every number; the engine's own checks
// still apply. Plain C++ for the shell's New Project dialog and for
// `kelmara-study inspect`.
//
// How it reads a file: a data row is a line whose fields are mostly whole
// numbers, and the data rows have the field count most of them share. The
// extra rows are the lines above the first data row (blank lines below the
// last header line are left to the reader, which skips them). The extra
// columns are the leading columns that hold something other than a whole
// number on every data row. Limit: a leading column of whole numbers (a
// numeric sample id, a population number) cannot be told from a locus, and
// is proposed as one; so is a header row of whole numbers with the data
// rows' field count.

#include <string>
#include <string_view>
#include <vector>

struct LayoutProposal {
    int ExtraRows = 0;
    int ExtraColumns = 0;
    int Loci = 0;
    long long DataRows = 0;        // lines with the data rows' field count
    int Ploidy = 0;                // as given; 0: none given
    long long Individuals = 0;     // DataRows / Ploidy when it divides, else 0
    int SuggestedPloidy = 0;       // rows per run of equal names in the first extra column; 0: cannot tell
    std::vector<std::string> Notes;  // what the user should look at: odd rows, a byte order mark, ...
};

// False, with error set, when the file cannot be read or holds no row of
// whole numbers at all.
bool DetectStructureLayout(const std::string &path, int ploidy, LayoutProposal &proposal, std::string &error);
bool DetectStructureLayoutOfText(std::string_view text, int ploidy, LayoutProposal &proposal, std::string &error);

// The proposal as lines for a console or a dialog's details.
std::string DescribeLayoutProposal(const LayoutProposal &proposal);
