// Text for the screen from bytes that need not be valid in the user's locale. No X here.
#pragma once

#include <string>
#include <string_view>

// The bytes as the locale's characters; a byte that does not begin a valid character of
// the locale's code set is shown as \xHH (two upper-case hexadecimal digits) instead. Under
// the C locale every byte above 127 is so shown; text that is valid comes back unchanged.
std::string displayText(std::string_view bytes);
