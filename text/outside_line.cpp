// A line of outside text cut to a number of characters as a message shows them.
#include "text/outside_line.h"
#include "text/display_text.h"

#include <cstdio>
#include <cwchar>

namespace {

// The characters of text that is valid in the locale, as displayText makes it.
std::size_t characters(const std::string &text)
{
    std::mbstate_t state{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        std::size_t n = std::mbrlen(text.data() + i, text.size() - i, &state);
        if (n == 0 || n > text.size() - i) n = 1;
        i += n;
    }
    return count;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string outsideLine(std::string_view bytes, std::size_t maxChars)
{
    std::string line;
    std::size_t shown = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // One character of the locale, or one byte that is none.
        std::mbstate_t state{};
        std::size_t n = std::mbrlen(bytes.data() + i, bytes.size() - i, &state);
        if (n == 0 || n > bytes.size() - i) n = 1;
        std::string_view unit = bytes.substr(i, n);
        std::string part(unit);
        std::string looks = displayText(unit);
        if (looks.size() == 1 && isControl(static_cast<unsigned char>(looks[0]))) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(looks[0]));
            part = looks = escaped;
        }
        std::size_t width = characters(looks);
        if (shown + width > maxChars) break;
        line += part;
        shown += width;
        i += n;
    }
    return line;
}
