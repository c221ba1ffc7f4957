#pragma once
// The study's own files: read whole, written whole through a temporary, and
// the rows of its tab-separated tables.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace study {

// The whole file, or no value when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string &path);

// Writes text to path through a temporary file renamed into place, so that a
// reader never sees half a file; error says why it failed.
bool WriteFileAtomically(const std::string &path, const std::string &text, std::string *error);

std::vector<std::string> SplitTabs(std::string_view line);

// One line of a tab-separated table, ending in a line end. A tab or line end
// inside a field (a folder's name, a note) would break the columns: each
// becomes a blank.
std::string TsvRow(const std::vector<std::string> &fields);

} // namespace study
