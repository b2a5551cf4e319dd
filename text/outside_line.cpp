// A line of outside text cut to a number of characters as a message shows them.
#include "text/outside_line.h"
#include "text/display_text.h"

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

}  // namespace

std::string outsideLine(std::string_view bytes, std::size_t maxChars)
{
    // The message shows the line through displayText, so each unit is measured as it will
    // be shown (an escape by its characters); the bytes themselves are kept, since
    // escaping them here would have them escaped twice.
    std::size_t shown = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // One character of the locale, or one byte that is none.
        std::mbstate_t state{};
        std::size_t n = std::mbrlen(bytes.data() + i, bytes.size() - i, &state);
        if (n == 0 || n > bytes.size() - i) n = 1;
        std::size_t width = characters(displayText(bytes.substr(i, n)));
        if (shown + width > maxChars) break;
        shown += width;
        i += n;
    }
    return std::string(bytes.substr(0, i));
}
