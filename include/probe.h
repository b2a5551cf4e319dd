// Looking at the file system and running platform programs; no X here.
#pragma once

#include <string>
#include <vector>

// Results of isEmptyDir.
constexpr int probeEmptyDir = 1;
constexpr int probeNonEmptyDir = 0;
constexpr int probeNotADir = -1;

// 1 when the user may read path (access with R_OK), 0 otherwise or when the look
// does not end within the probe timeout.
int doesFileExist(const char *path);

// doesFileExist for many paths at once, with one hand-over for the lot (loading the list).
std::vector<int> doFilesExist(std::vector<std::string> paths);

// 1 empty directory, 0 non-empty directory, -1 not a directory, from the long listing.
int isEmptyDir(const char *path);

// Runs program with args, without a shell, and waits for it. A bare name is looked up
// in PATH. Returns the wait status, or -1 when the program cannot be started or does not
// end within timeoutSeconds (0: no bound).
int doSystem(const std::string &program, const std::vector<std::string> &args,
             int timeoutSeconds = 0);

// The bound on every look at an entry's path (listing, read test, volume file), seconds;
// 0 waits without bound.
void setProbeTimeout(int seconds);
int probeTimeout();
