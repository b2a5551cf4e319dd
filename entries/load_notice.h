// The texts that tell the user a path did not answer within the probe timeout.
#pragma once

#include <string>
#include <vector>

// Add or Edit of a path that did not answer: "<path> did not answer within N seconds, so
// nothing was changed" (N the probe timeout).
std::string notAnsweringText(const char *path);

// After loading: which paths did not answer within `seconds` and were kept in the list,
// in at most 255 characters: as many names as fit, and a count of the rest.
std::string keptPathsNotice(const std::vector<std::string> &paths, int seconds);
