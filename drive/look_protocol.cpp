// The look helper's answers, believed only when they are exactly what the protocol allows.
#include "drive/look_protocol.h"

#include <algorithm>
#include <climits>

namespace {
// The longest line an answer can be: "-2147483648".
constexpr std::size_t longestAnswer = 11;

// Accepts one spelling per int, so a value cannot arrive in two forms: "-12" passes, while "",
// "-", "+5", "007" and "-0" are refused.
bool plainInt(std::string_view s)
{
    std::string_view digits = s.starts_with('-') ? s.substr(1) : s;
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    if (digits == "0" && s.size() != digits.size()) return false;  // "-0"
    // At most ten digits reach this point, so a long long cannot overflow, and the range is tested
    // after the sign is applied: "2147483648" is refused but "-2147483648" passes.
    long long value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    if (s.starts_with('-')) value = -value;
    return value >= INT_MIN && value <= INT_MAX;
}
}  // namespace

bool answerAllowed(char kind, std::string_view line)
{
    if (kind == readRequest) return line == "0" || line == "1";
    if (kind == volumeRequest) return line == "-" || plainInt(line);
    return false;
}

std::vector<std::string> ReplyReader::take(std::string_view bytes, std::size_t expected)
{
    std::vector<std::string> answers;
    if (broken_) return answers;
    partial_.append(bytes);
    std::size_t start = 0, end;
    while ((end = partial_.find('\n', start)) != std::string::npos) {
        std::string_view line(partial_.data() + start, end - start);
        start = end + 1;
        if (!ready_) {
            if (line != helperReadyLine) {
                broken_ = true;
                break;
            }
            ready_ = true;
            continue;
        }
        if (answers.size() >= expected || !answerAllowed(kind_, line)) {
            broken_ = true;
            break;
        }
        answers.emplace_back(line);
    }
    partial_.erase(0, start);
    // What is left in partial_ has no newline yet. Eleven bytes may still become an answer once
    // the newline comes; a twelfth cannot, so a helper that never ends its line cannot make the
    // buffer grow across calls.
    if (!broken_ && partial_.size() > std::max(longestAnswer, helperReadyLine.size())) broken_ = true;
    // Answers completed earlier in the same call are dropped too, and later calls return nothing.
    if (broken_) {
        answers.clear();
        partial_.clear();
    }
    return answers;
}
