// Adding entries whose read test was made beforehand.
#pragma once

#include <functional>

using ReadTest = std::function<int(const char *)>;

// addEntry, with readable in place of doesFileExist for the read test.
void addEntryWith(const char *path, const ReadTest &readable);
