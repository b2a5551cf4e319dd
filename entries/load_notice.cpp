// The texts that tell the user a path did not answer, or could not be looked at.
#include "entries/load_notice.h"
#include "drive/look_failure.h"
#include "settings.h"
#include "text/display_text.h"
#include "text/text_format.h"

namespace {
constexpr std::size_t messageLimit = 255;
}

std::string notAnsweringText(const char *path)
{
    // The ending is built first because its shown length decides the room for the path: with a
    // timeout of 10 it takes 57 characters, which leaves the path 198 of the 255.
    std::string rest = formatText(" did not answer within %d seconds, so nothing was changed", settings().probeTimeout);
    return fitShown(path, messageLimit - shownLength(rest)) + rest;
}

std::string notLookedText(const char *path, const std::string &why)
{
    // No limit is applied here: the path and the reason are handed on whole.
    return couldNotLookText(path, why, ", so nothing was changed");
}

std::string keptPathsNotice(const std::vector<std::string> &paths, int seconds)
{
    if (paths.empty()) return "";
    // The seconds come from the caller, not from settings() as in notAnsweringText, so the notice
    // names the bound it was given.
    std::string head = paths.size() == 1
                           ? formatText("This path did not answer within %d seconds and was kept in the list:", seconds)
                           : formatText("%zu paths did not answer within %d seconds and were kept in the list:",
                                        paths.size(), seconds);
    return namingPaths(head, paths, messageLimit);
}

std::string keptUnlookedNotice(const std::vector<std::string> &paths, const std::string &why)
{
    if (paths.empty()) return "";
    // The reason is cut before it goes into the head, because the head and the names share the
    // same 255 characters.
    std::string reason = fittedReason(why);
    std::string head = paths.size() == 1
                           ? formatText("This path could not be looked at (%s) and was kept in the list:", reason.c_str())
                           : formatText("%zu paths could not be looked at (%s) and were kept in the list:",
                                        paths.size(), reason.c_str());
    return namingPaths(head, paths, messageLimit);
}
