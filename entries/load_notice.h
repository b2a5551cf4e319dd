// The texts that tell the user a path did not answer, or could not be looked at.
#pragma once

#include <string>
#include <vector>

// Add or Edit of a path that did not answer: "<path> did not answer within N seconds, so
// nothing was changed" (N the probe timeout), the path cut to fit 255 characters as shown.
std::string notAnsweringText(const char *path);

// Add or Edit of a path that could not be looked at: "<path> could not be looked at:
// <why>, so nothing was changed".
std::string notLookedText(const char *path, const std::string &why);

// After loading: which paths did not answer within `seconds` and were kept in the list,
// in at most 255 characters: as many names as fit, and a count of the rest.
std::string keptPathsNotice(const std::vector<std::string> &paths, int seconds);

// After loading: which paths could not be looked at (why: the reason for the first) and
// were kept in the list, in at most 255 characters.
std::string keptUnlookedNotice(const std::vector<std::string> &paths, const std::string &why);
