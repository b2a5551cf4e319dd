// What the benchmarks share: a clock, statistics, the bare work they are measured
// against (listings, volume-file reads), scratch drives, CPU time and the verdict lines.
// No X here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

double nowMs();
double median(std::vector<double> values);

// Prints what failed and ends the benchmark with status 2, through the hook set with
// onBenchFail (which must not return) where there is one: it removes scratch files and
// resumes stopped mounts.
[[noreturn]] void benchFail(const std::string &what);
void onBenchFail(void (*finish)(int status));

// The bare work of a refresh, done the fastest way it can be done in C: each listing is
// /usr/bin/ls -l -- DIR by posix_spawn with its output and errors on pipes, the pipes of
// all listings read together in one poll loop; the volume file DIR/IM of a listing is
// asked of one minimal C look helper (bare_look.c: a line "v NAME" on its input, one
// answer line) as soon as that listing has ended. The helper is started once, before the
// first operation, and kept. helper "" reads the volume files in this process instead.
class BareLooks {
public:
    explicit BareLooks(std::string helper);
    ~BareLooks();
    // All listings at once, each volume file asked for as its listing ends.
    void together(const std::vector<std::string> &dirs, bool volumes);
    // One listing after the other, each followed by its volume file.
    void oneAfterAnother(const std::vector<std::string> &dirs, bool volumes);
    const std::string &helper() const { return helper_; }

private:
    void ask(const std::string &dir);
    void readAnswers(bool block);

    std::string helper_;
    pid_t helperPid_ = -1;
    int helperIn_ = -1, helperOut_ = -1, helperErr_ = -1;
    int asked_ = 0, answered_ = 0;
};

// User + system time in ms of this process and of its children collected so far.
double cpuSelfAndChildrenMs();
// User + system time in ms of a running process and of the children it has collected
// (/proc/PID/stat, in clock ticks); -1 when it cannot be read.
double cpuOfProcessMs(pid_t pid);
double cpuOfProcessMs(pid_t pid, bool withChildren);
// A field of /proc/PID/status in kB ("VmHWM", "RssAnon"); -1 when missing.
double procStatusKb(pid_t pid, const char *field);

// A fresh directory with a short name under /tmp (the rows show their paths, and short
// ones keep each row's label inside the window); removeTree takes it away again.
std::string makeScratchDir(const char *tag);
void removeTree(const std::string &path);
void writeFile(const std::string &path, const std::string &contents);

// count directories under parent that look like drives with a CD loaded: a file of a few
// kilobytes (so the listing's total is not 0) and an IM file with the volume number.
std::vector<std::string> makeLoadedDrives(const std::string &parent, int count, int volume = 1);
void setVolume(const std::string &drive, int volume);

// The resource file holding paths, one a line.
std::string resourceText(const std::vector<std::string> &paths);

// min, median and max of values, as "min / median / max" with the given precision.
std::string spread(const std::vector<double> &values, int decimals = 3);

// Prints one benchmark's two sides sampled in pairs (ours[i] beside theirs[i]) and its
// verdict. The ratio judged is the median of the ratios of the pairs, which a drift of the
// machine during the run does not move as it moves the medians; min and max of the ratios
// are printed beside it. scale converts both sides for printing only. goal <= 0 prints the
// figures without a verdict. True when within the goal.
bool report(const char *what, const char *ours, const std::vector<double> &oursSamples, const char *theirs,
            const std::vector<double> &theirsSamples, const char *unit, double goal, double scale = 1);

// The ratios of the pairs.
std::vector<double> ratios(const std::vector<double> &ours, const std::vector<double> &theirs);

// "ok" or "MISSED by N %" for a figure against its goal.
std::string verdict(double figure, double goal);

// A program under test, started by posix_spawn with its output sent to /dev/null.
struct Program {
    pid_t pid = -1;
    int pidfd = -1;  // readable once it has ended
    double startMs = 0;
};
Program startProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env);
// Waits at most timeoutMs for it to end (kills it past that); cpuMs gets the user and system
// time of it and of the children it collected. False when it had to be killed.
bool endProgram(Program &p, double timeoutMs, double &cpuMs, int &status);
// This process's environment with HOME replaced, TARNIVO set and CDRESOURCEDIR unset.
std::vector<std::string> environmentWithHome(const std::string &home);
