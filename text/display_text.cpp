// Showing bytes in the user's locale: what is not a character of it is shown escaped.
#include "text/display_text.h"

#include <cstdio>
#include <cwchar>

std::string displayText(std::string_view bytes)
{
    std::string shown;
    shown.reserve(bytes.size());
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < bytes.size()) {
        wchar_t c;
        std::size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
        if (n == 0) n = 1;  // a NUL byte is a character of every code set
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // Not a character, or one cut short by the end of the text.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[i]));
            shown += escaped;
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        shown.append(bytes.data() + i, n);
        i += n;
    }
    return shown;
}
