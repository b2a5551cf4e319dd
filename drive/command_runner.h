// Starting platform programs without a shell, and reaping the ones abandoned at a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A deadline timeoutSeconds from now, or none for 0 (wait without bound).
Deadline deadlineAfter(int timeoutSeconds);

// Which of the child's standard descriptors are pipes to the program; the others are the
// program's own. A child that may block on an entry path gets pipes for output and errors,
// so that a child stuck in the kernel never holds the host application's pipes.
struct ChildPipes {
    bool input = false;
    bool output = false;
    bool errors = false;
    // SIGUSR1 starts blocked, for a child that unblocks it once its handler is in place:
    // sent early, it then waits rather than kill the child.
    bool holdStopSignal = false;
};

struct Child {
    pid_t pid = -1;
    int input = -1;   // write end of the child's standard input
    int output = -1;  // read end of its standard output
    int errors = -1;  // read end of its standard error
};

enum class StartResult { started, noPipes, notStarted };

// Starts program with args. The child gets default signal dispositions, an empty signal
// mask and no descriptor but 0, 1 and 2; with posixLocale it runs with LC_ALL=C. The pipe
// ends the program keeps are close-on-exec and non-blocking.
StartResult startCommand(const std::string &program, const std::vector<std::string> &args, bool posixLocale,
                         ChildPipes pipes, Child &child);

// Closes the program's ends of the child's pipes.
void closePipes(Child &child);

// Waits for a child that was started without pipes to end; its wait status.
int waitForChild(pid_t pid);

// Kills a child that outlived its bound. One stuck in the kernel (a dead network mount)
// dies only when its call returns: it is reaped later by reapAbandonedChildren. owner names
// the entry path it was looking at ("" for none), for lookPending.
void abandonChild(pid_t pid, const std::string &owner);

// Reaps abandoned children that have died since, without blocking; how many remain.
std::size_t reapAbandonedChildren();

// True while a child abandoned when looking at owner has not yet died: a new look at that
// path would only block beside it.
bool lookPending(const std::string &owner);
