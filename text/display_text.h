// Text for the screen from bytes that need not be valid in the user's locale, and the
// reading back of what was shown. No X here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes as the locale's characters, in a form that reads back to the same bytes
// (readShownText): a byte that does not begin a printable character of the locale (one
// that is no character of its code set, a control byte, NUL) is shown as \xHH, two
// upper-case hexadecimal digits, and a backslash as \\. Under the C locale every byte
// above 127 is so shown; other text comes back unchanged.
std::string displayText(std::string_view bytes);

// The same for a message of several lines: a line end stays as it is, since it lays the
// message out (a tab, which no message of ours holds, is shown escaped like any control).
std::string displayLines(std::string_view bytes);

// The bytes that shown text stands for: \xHH (either case) gives the byte, \\ a
// backslash, and a backslash before anything else stays a backslash.
std::string readShownText(std::string_view shown);

// How many characters displayText(bytes) has.
std::size_t shownLength(std::string_view bytes);

// The longest start of bytes whose shown form has at most room characters, never ending
// within a character.
std::string_view shownPrefix(std::string_view bytes, std::size_t room);

// bytes whole when its shown form has at most room characters; otherwise as much of its
// start as fits with "..." after it in room.
std::string fitShown(std::string_view bytes, std::size_t room);
