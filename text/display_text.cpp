// Showing bytes in the user's locale so that what is shown can be typed back.
#include "text/display_text.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

// Walks bytes one shown unit at a time: a printable character of the locale, or one
// byte that is shown escaped. unit(start, length, escaped) for each.
template <typename Unit>
void walkUnits(std::string_view bytes, bool keepLayout, Unit unit)
{
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char first = static_cast<unsigned char>(bytes[i]);
        if (first == '\\' || (keepLayout && first == '\n')) {
            unit(i, 1, first == '\\');
            ++i;
            continue;
        }
        wchar_t c;
        std::size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
        // NUL, not a character, or one cut short by the end of the text: that byte is
        // escaped; a character that cannot be drawn: each of its bytes.
        bool character = n != 0 && n != static_cast<std::size_t>(-1) && n != static_cast<std::size_t>(-2);
        if (!character || !std::iswprint(c)) {
            std::size_t bad = character ? n : 1;
            for (std::size_t k = 0; k < bad; ++k) unit(i + k, 1, true);
            state = std::mbstate_t{};
            i += bad;
            continue;
        }
        unit(i, n, false);
        i += n;
    }
}

std::string shown(std::string_view bytes, bool keepLayout)
{
    std::string text;
    text.reserve(bytes.size());
    walkUnits(bytes, keepLayout, [&](std::size_t at, std::size_t n, bool escaped) {
        if (!escaped) {
            text.append(bytes.data() + at, n);
        } else if (bytes[at] == '\\') {
            text += "\\\\";
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(bytes[at]));
            text += escape;
        }
    });
    return text;
}

std::size_t escapedLength(char byte) { return byte == '\\' ? 2 : 4; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string displayText(std::string_view bytes) { return shown(bytes, false); }

std::string displayLines(std::string_view bytes) { return shown(bytes, true); }

std::string readShownText(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == '\\') {
                bytes += '\\';
                ++i;
                continue;
            }
            if (text[i + 1] == 'x' && i + 3 < text.size() && hexValue(text[i + 2]) >= 0 && hexValue(text[i + 3]) >= 0) {
                bytes += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
                i += 3;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

std::size_t shownLength(std::string_view bytes) { return displayText(bytes).size(); }

std::string_view shownPrefix(std::string_view bytes, std::size_t room)
{
    std::size_t used = 0, end = 0;
    bool full = false;
    walkUnits(bytes, false, [&](std::size_t at, std::size_t n, bool escaped) {
        if (full) return;
        std::size_t width = escaped ? escapedLength(bytes[at]) : n;
        if (width > room - used) {
            full = true;
            return;
        }
        used += width;
        end = at + n;
    });
    return bytes.substr(0, end);
}

std::string fitShown(std::string_view bytes, std::size_t room)
{
    if (shownLength(bytes) <= room) return std::string(bytes);
    if (room < 3) return std::string("...", room);
    return std::string(shownPrefix(bytes, room - 3)) + "...";
}
