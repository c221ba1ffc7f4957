/*
 * Converts numbers to and from text, quotes and splits command lines by shell-like rules, and
 * handles tab-separated rows. JoinCommand passes each word through QuoteWord, and SplitCommand
 * undoes that quoting, so a list of words survives the round trip, including empty words and words
 * with blanks or apostrophes. A change to the quoting on one side has to be matched on the other.
 * Parsers report failure through an empty optional.
 */
#include "study/text_util.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "io/input_file.h"

namespace study {

// The result is a view into the caller's characters and must not outlive them.
std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// from_chars also reads "inf" and "nan", so a returned value need not be finite.
std::optional<double> ParseDouble(std::string_view text)
{
    text = Trim(text);
    // from_chars refuses a leading plus sign, which people do type.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<int64_t> ParseInteger(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string FormatNumber(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 10);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::string QuoteWord(std::string_view word)
{
    // A list of the characters that may stand bare; whatever is not on it, bytes outside ASCII
    // included, brings quotes.
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_./:=+,@%").find(c) != std::string_view::npos;
    };
    // An empty word must be quoted, or it would vanish from the joined line.
    bool needsQuotes = word.empty();
    for (char c : word)
        needsQuotes = needsQuotes || !plain(c);
    if (!needsQuotes)
        return std::string(word);
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
        // apostrophe added and a new quote opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string JoinCommand(const std::vector<std::string> &words)
{
    std::string command;
    for (const std::string &word : words) {
        // QuoteWord never returns an empty text, so command is empty only before the first word.
        if (!command.empty())
            command += ' ';
        command += QuoteWord(word);
    }
    return command;
}

// Pieces that touch form one word: a'b c'"d" gives the single word "ab cd". An unclosed quote
// gives no value, while an empty command gives an empty list. Variables and wildcards are not
// expanded.
std::optional<std::vector<std::string>> SplitCommand(std::string_view command)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word, which must be pushed, from a mere gap between words.
    bool inWord = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            const size_t close = command.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            word.append(command.substr(i + 1, close - i - 1));
            // Stops on the closing quote; the loop's own step moves past it.
            i = close;
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < command.size() && command[j] != '"'; ++j) {
                // Within double quotes a backslash escapes just these four characters; before any
                // other it stays in the word, so "a\n" keeps both the backslash and the n.
                if (command[j] == '\\' && j + 1 < command.size() &&
                    std::string_view("\"\\$`").find(command[j + 1]) != std::string_view::npos)
                    ++j;
                word += command[j];
            }
            if (j >= command.size())
                return std::nullopt;
            i = j;
            inWord = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            // Takes the next character literally, even a blank or a quote. A backslash at the very
            // end has nothing to escape and is kept by the branch below.
            word += command[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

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

std::optional<std::string> ReadTextFile(const std::string &path, uint64_t maxBytes)
{
    std::string content, problem;
    if (!ReadWholeInputFile(path, maxBytes, content, problem))
        return std::nullopt;
    return content;
}

} // namespace study
