#pragma once

#include <QChar>
#include <type_traits>

// Field splitting shared by the data window and the data file check. A field
// is a maximal run of characters other than ASCII white space (blank, tab,
// line feed, vertical tab, form feed, carriage return): exactly the parts that
// splitting on "\s+|\t+" and dropping empty parts yields. Characters outside
// ASCII are never white space or word characters here, as in the regular
// expression without Unicode properties, so the scan can run on UTF-8 bytes
// and on UTF-16 text alike.
namespace fieldsplit {

template <typename Ch>
constexpr unsigned codeOf(Ch c)
{
    if constexpr (sizeof(Ch) == 1)
        return static_cast<unsigned char>(c);
    else if constexpr (std::is_same_v<Ch, QChar>)
        return c.unicode();
    else
        return static_cast<unsigned>(c);
}

template <typename Ch>
constexpr bool isBlank(Ch ch)
{
    const unsigned c = codeOf(ch);
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Letters, digits and underscore: what "\w" matches.
template <typename Ch>
constexpr bool isWordChar(Ch ch)
{
    const unsigned c = codeOf(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename Ch>
qsizetype countFields(const Ch *begin, const Ch *end)
{
    qsizetype n = 0;
    bool inField = false;
    for (const Ch *p = begin; p != end; ++p) {
        const bool blank = isBlank(*p);
        if (!blank && !inField)
            ++n;
        inField = !blank;
    }
    return n;
}

template <typename Ch>
bool hasWordChar(const Ch *begin, const Ch *end)
{
    for (const Ch *p = begin; p != end; ++p)
        if (isWordChar(*p))
            return true;
    return false;
}

// Calls visit(fieldBegin, fieldEnd) for each field, left to right.
template <typename Ch, typename Visit>
void forEachField(const Ch *begin, const Ch *end, Visit visit)
{
    const Ch *p = begin;
    while (p != end) {
        while (p != end && isBlank(*p))
            ++p;
        if (p == end)
            break;
        const Ch *start = p;
        while (p != end && !isBlank(*p))
            ++p;
        visit(start, p);
    }
}

} // namespace fieldsplit
