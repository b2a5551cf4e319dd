// The one way out once the window is up: print the status and exit with it.
#include "tarnivo.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
int leavingStatus = -1;
}  // namespace

void beginExit(int status) { leavingStatus = status; }

void doExit(Widget, XtPointer clientData, XtPointer)
{
    int status = leavingStatus >= 0 ? leavingStatus : static_cast<int>(reinterpret_cast<intptr_t>(clientData));
    // The host reads the exit status: a reader that went away must not turn it into SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("%d\n", status);
    std::exit(status);
}
