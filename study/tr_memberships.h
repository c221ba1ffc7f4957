#pragma once
// The membership matrix from a run's text results (<data>TR.txt): the first
// section, a header line naming the clusters, then one line per individual,
// its number and its K memberships, each followed by a tab.

#include <string>

#include "study/membership.h"

namespace study {

// Reads the memberships of path. Returns false with a message naming the
// file and line when the file cannot be read, does not begin with the
// memberships section, or ends before the section's closing empty line.
bool ReadTRMemberships(const std::string &path, MembershipMatrix &q, std::string *error);

} // namespace study
