// The texts that tell the user a look could not be made, and why. No X here.
#pragma once

#include <string>
#include <vector>

// why cut to at most 120 characters, so that a message has room for the paths it names.
std::string fittedReason(const std::string &why);

// "<path> could not be looked at: <why><tail>", at most 255 characters: a path too long for
// them is cut and ends in "...".
std::string couldNotLookText(const std::string &path, const std::string &why, const std::string &tail = "");

// The paths a refresh could not look at: couldNotLookText for one; for several "N paths
// could not be looked at (<why>):" and as many names as fit in 255 characters.
std::string couldNotLookNotice(const std::vector<std::string> &paths, const std::string &why);

// The label of a row whose path did not answer, "path  (not answering)"; the bare path
// when that would pass 255 characters (the icon still tells it).
std::string notAnsweringLabel(const std::string &path);
