// Formatting of messages and labels into bounded text, and the start-up message.
#pragma once

#include <cstddef>
#include <string>

// Formats like snprintf. Returns false, leaving out unchanged, when the result would be
// longer than limit characters.
bool formatBounded(std::string &out, std::size_t limit, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats like snprintf, without a limit.
std::string formatText(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The start-up message of the status resource: false for "0" (no message), otherwise
// true with every underscore turned into a blank.
bool startupMessage(const char *status, std::string &message);
