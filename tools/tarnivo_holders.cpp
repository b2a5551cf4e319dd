// The holders program: reports the processes that keep busy the mount that PATH lies on.
// Usage: tarnivo-holders [--] PATH. A single argument is the path whatever it begins with;
// of two, the first must be "--". The report, on standard output with exit status 0, is
// holdersReport's (drive/mount_holders.h); it names no holder for a path on the root file
// system or one that cannot be opened. Status 2 for any other call.
#include "drive/mount_holders.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    const char *path = nullptr;
    if (argc == 2)
        path = argv[1];
    else if (argc == 3 && std::strcmp(argv[1], "--") == 0)
        path = argv[2];
    if (path == nullptr) {
        std::fprintf(stderr, "usage: tarnivo-holders [--] PATH\n");
        return 2;
    }
    std::string report = holdersReport(holdersOfPath(path, "/proc", getpid()));
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) return 1;
    return 0;
}
