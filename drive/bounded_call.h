// Runs a look at the file system on a worker thread and stops waiting for it after a bound,
// so a path on a dead mount cannot freeze the program. The worker touches no widget.
#pragma once

#include <functional>

// Runs job and returns true when it ended within timeoutSeconds (0: runs it here, without
// bound). On false the job is abandoned: it may still run to its end later on its own
// thread, so it must own everything it touches (capture by value, shared results).
bool runBounded(std::function<void()> job, int timeoutSeconds);
