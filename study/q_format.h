#pragma once
// Q files: the plain membership format that population-structure tools
// exchange. One line per individual, its K memberships separated by single
// spaces, nothing else.

#include <string>

#include "study/membership.h"

namespace study {

// Writes q with 15 decimals, the precision of the engine's TR.txt, so that a
// run's memberships come out digit for digit as the engine wrote them.
// Returns false with a message naming the file when it cannot be written.
bool WriteQFile(const std::string &path, const MembershipMatrix &q, std::string *error);

// Reads a Q file. Fields may be separated by any run of blanks or tabs; lines
// may end in CR LF; empty lines at the very end are ignored. Every field must
// be a number between 0 and 1, and every line must have as many fields as the
// first. With expectedN or expectedK above 0, the file must have that many
// lines or fields per line. Returns false with a message naming the file and,
// where there is one, the line and field at fault.
bool ReadQFile(const std::string &path, MembershipMatrix &q, std::string *error, int expectedN = 0, int expectedK = 0);

} // namespace study
