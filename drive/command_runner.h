// Starting platform programs without a shell, and waiting for them with a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// A deadline timeoutSeconds from now, or none for 0 (wait without bound).
Deadline deadlineAfter(int timeoutSeconds);

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of the child's standard output, when captured
};

enum class StartResult { started, noCapture, notStarted };

// Starts program with args. The child gets default signal dispositions, an empty signal
// mask and no descriptor but 0, 1 and 2; with posixLocale it runs with LC_ALL=C. With
// captureOutput its standard output is a pipe, child.output.
StartResult startCommand(const std::string &program, const std::vector<std::string> &args,
                         bool posixLocale, bool captureOutput, Child &child);

// Waits for the child until the deadline and returns its wait status. A child still
// running at the deadline is killed and -1 returned; if it does not die at once it is
// reaped later by reapAbandonedChildren.
int finishCommand(Child &child, Deadline deadline);

// Reaps killed children that have died since, without blocking; returns how many remain.
std::size_t reapAbandonedChildren();
