// Runs a look at the file system on a worker thread and stops waiting for it after a bound,
// so a path on a dead mount cannot freeze the program. The worker touches no widget.
#pragma once

#include <cstddef>
#include <functional>

// Runs job and returns true when it ended within timeoutSeconds (0: runs it here, without
// bound). On false the job is abandoned: it may still run to its end later on its own
// thread, so it must own everything it touches (capture by value, shared results).
bool runBounded(std::function<void()> job, int timeoutSeconds);

// Runs job(0) to job(count - 1) in order on the worker, waking the caller once for the
// whole batch. An item that has not ended within timeoutSeconds is abandoned and the next
// ones go on; job must own what it touches, as for runBounded.
void runBoundedEach(std::size_t count, const std::function<void(std::size_t)> &job, int timeoutSeconds);
