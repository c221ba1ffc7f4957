/*
 * Makes text printable byte by byte, so a UTF-8 é shows as \xC3\xA9, and tests text for control
 * characters.
 */
#include "io/shown_text.h"

#include <cstdio>

std::string ShownText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        if (ch < 0x20 || ch >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool HasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        // Bytes from 0x80 up do not count here, though ShownText escapes them, so accented UTF-8
        // letters pass.
        if (ch < 0x20 || ch == 0x7f)
            return true;
    }
    return false;
}
