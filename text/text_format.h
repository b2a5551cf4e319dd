// Formatting of messages and labels into bounded text, and the start-up message.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Formats like snprintf. Returns false, leaving out unchanged, when the result would be
// longer than limit characters.
bool formatBounded(std::string &out, std::size_t limit, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats like snprintf, without a limit.
std::string formatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// head (a sentence that ends with ":") followed by as many of the paths as fit in limit
// characters as shown (displayText), separated by ", ", and " and N more" for the rest; where not even the first
// fits, head alone without its ":".
std::string namingPaths(std::string head, const std::vector<std::string> &paths, std::size_t limit);

// The start-up message of the status resource: false for "0" (no message), otherwise
// true with every underscore turned into a blank.
bool startupMessage(const char *status, std::string &message);
