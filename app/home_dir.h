// The user's home directory, from the environment or the password entry.
#pragma once

#include <string>

// HOME when set (even empty); otherwise the real user's password entry; " " when there
// is none. The value is whole, never cut.
std::string getHomeDir();
