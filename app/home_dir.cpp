// The user's home directory.
#include "app/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::string getHomeDir()
{
    if (const char *home = std::getenv("HOME")) return home;
    // USER names a user but proves nothing about who runs the program: the real user's
    // own entry is the one whose list this is, with USER set or not.
    if (const passwd *pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return " ";
}
