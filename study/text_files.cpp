/*
 * Reads and writes whole files, and converts between lists of fields and tab-separated lines.
 * Writing fills a temporary beside the target and then renames it, so a failed write leaves the
 * old target as it was. SplitTabs does not strip a line end, so the last field of a line built by
 * TsvRow still carries it unless the caller removes it first.
 */
#include "study/text_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace study {

// Empty fields are kept: "a", two tabs and "b" give three fields, and an empty line gives one
// empty field, so the result is never an empty list.
std::vector<std::string> SplitTabs(std::string_view line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal added
// to a temporary string.
std::string TsvRow(const std::vector<std::string> &fields)
{
    std::string row;
    bool first = true;
    for (const std::string &field : fields) {
        if (!first)
            row += '\t';
        first = false;
        for (char c : field)
            row += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    row += '\n';
    return row;
}

std::optional<std::string> ReadTextFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    // An empty file puts the fail state on content, not on in, and so comes back as an empty text
    // rather than as no value.
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return content.str();
}

bool WriteFileAtomically(const std::string &path, const std::string &text, std::string *error)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = "cannot create " + temporary;
            return false;
        }
        out << text;
        // Forces buffered text out now, so that a full disk is noticed before the rename.
        out.flush();
        if (!out) {
            *error = "cannot write " + temporary;
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        *error = "cannot rename " + temporary + " to " + path + ": " + ec.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace study
