// A line of text from outside the program (what a command wrote) made fit for a message:
// cut to a number of characters as the message shows them. No X here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest start of bytes that the message dialog shows in at most maxChars characters
// (it shows text through displayText, so a byte the locale cannot show counts as the
// characters of its escape, a control byte too), cut between characters, never inside one
// or inside an escape.
std::string outsideLine(std::string_view bytes, std::size_t maxChars);
