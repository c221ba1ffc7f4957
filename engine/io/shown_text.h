#pragma once
// Text taken from a file (a sample name, a contig, a field) as a message
// shows it: printable ASCII as it is, every other byte as \xHH. A message
// then stays one line, and a name cannot move the cursor, recolour the
// terminal or set its title.

#include <string>
#include <string_view>

std::string ShownText(std::string_view text);

// Whether text holds a control character (below 0x20, or 0x7f): a sample
// name with one is refused where the file is read.
bool HasControlCharacter(std::string_view text);
