// What the benchmarks share: a clock, medians, the bare listing loop they are measured
// against, scratch drives and the verdict line. No X here.
#pragma once

#include <string>
#include <vector>

double nowMs();
double median(std::vector<double> values);

// One listing the way a minimal loop runs it: posix_spawn of /usr/bin/ls -l dir, its
// output read to the end through a pipe, then wait. Exits the program if it cannot start.
void bareListing(const std::string &dir);

// A fresh directory under /tmp; removeTree takes it away again.
std::string makeScratchDir(const char *tag);
void removeTree(const std::string &path);
void writeFile(const std::string &path, const std::string &contents);

// count directories under parent that look like drives with a CD loaded: a file of a few
// kilobytes (so the listing's total is not 0) and an IM file with the volume number.
std::vector<std::string> makeLoadedDrives(const std::string &parent, int count);

// The resource file holding paths, one a line.
std::string resourceText(const std::vector<std::string> &paths);

// Prints the medians of one benchmark's two sides, sampled in pairs (ours[i] beside
// theirs[i]), and its verdict line, "ok" or "MISSED". The ratio judged is the median of the
// ratios of the pairs, which a drift of the machine during the run does not move as it
// moves the medians. scale converts both sides for printing only. True when within target.
bool report(const char *what, const char *ours, const std::vector<double> &oursSamples, const char *theirs,
            const std::vector<double> &theirsSamples, const char *unit, double target, double scale = 1);
