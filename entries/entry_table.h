// Adding entries whose read test was made beforehand.
#pragma once

#include "probe.h"

// addEntry, with the answer of a read test made beforehand (loading the list). A path
// that did not answer is kept as an entry: an outage is no proof that it has gone.
// True when the path became an entry.
bool addEntryAnswered(const char *path, ReadAnswer readable);
