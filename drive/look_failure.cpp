// The texts that tell the user a look could not be made.
#include "drive/look_failure.h"
#include "text/display_text.h"
#include "text/text_format.h"

namespace {
constexpr std::size_t messageLimit = 255;
constexpr std::size_t reasonLimit = 120;
}  // namespace

std::string fittedReason(const std::string &why)
{
    if (why.size() <= reasonLimit) return why;
    // The 117 bytes kept and the three dots make exactly 120.
    return why.substr(0, reasonLimit - 3) + "...";
}

std::string couldNotLookText(const std::string &path, const std::string &why, const std::string &tail)
{
    std::string rest = " could not be looked at: " + fittedReason(why) + tail;
    // The reason and tail are measured first and the path gets what is left: a rest of 60 leaves
    // it 195.
    std::size_t restLength = shownLength(rest);
    // tail has no bound of its own, so the comparison keeps the unsigned subtraction from wrapping
    // to a huge width.
    return fitShown(path, restLength < messageLimit ? messageLimit - restLength : 0) + rest;
}

std::string couldNotLookNotice(const std::vector<std::string> &paths, const std::string &why)
{
    if (paths.empty()) return "";
    if (paths.size() == 1) return couldNotLookText(paths[0], why);
    return namingPaths(formatText("%zu paths could not be looked at (%s):", paths.size(), fittedReason(why).c_str()),
                       paths, messageLimit);
}

std::string notAnsweringLabel(const std::string &path)
{
    std::string label;
    // On failure the path is returned whole, not cut, so the result can itself be longer than
    // messageLimit.
    if (!formatBounded(label, messageLimit, "%s  (not answering)", path.c_str())) return path;
    return label;
}
