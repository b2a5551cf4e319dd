// Bounded formatting of messages and labels.
#include "text/text_format.h"
#include "text/display_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// The first pass writes to the stack and also yields the full length n. Only when n is 512 or more
// does a second pass write into a heap buffer of n + 1 bytes.
static std::string vformat(const char *format, va_list args)
{
    char small[512];
    va_list copy;
    // A pass uses up the list it is given, so the first one gets a copy and args stays fresh for
    // the second.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), n);
}

bool formatBounded(std::string &out, std::size_t limit, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    if (text.size() > limit) return false;
    out = std::move(text);
    return true;
}

std::string formatText(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

std::string namingPaths(std::string text, const std::vector<std::string> &paths, std::size_t limit)
{
    std::size_t named = 0;
    for (const std::string &p : paths) {
        // Room for the tail is reserved before a path is accepted, so it still fits if the next
        // path does not. With "Bad:", paths a, b, c and limit 17, a needs 4 + 2 + 11 = 17 and
        // fits, b would need 20, and the result is "Bad: a and 2 more".
        std::size_t rest = paths.size() - named - 1;
        std::string more = rest > 0 ? formatText(" and %zu more", rest) : std::string();
        std::string name = (named == 0 ? " " : ", ") + p;
        if (shownLength(text) + shownLength(name) + more.size() > limit) break;
        text += name;
        ++named;
    }
    // Also reached with an empty list. The head is not cut, even when it is longer than limit.
    if (named == 0) {
        if (!text.empty() && text.back() == ':') text.pop_back();
        return text;
    }
    if (named < paths.size()) text += formatText(" and %zu more", paths.size() - named);
    return text;
}

bool startupMessage(const char *status, std::string &message)
{
    // Only null and exactly "0" mean no message; "" and "00" are messages.
    if (status == nullptr || std::strcmp(status, "0") == 0) return false;
    message = status;
    for (char &c : message)
        if (c == '_') c = ' ';
    return true;
}
