// The shared pieces of the benchmarks.
#include "bench_util.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

// Runs the bare listings and volume reads that programs are measured against, reads clocks and CPU
// counters, and turns paired samples into printed ratios and verdicts. A listing goes from spawn
// through poll and drain to reap, and its volume file is asked for only after that. BareLooks
// keeps one helper for its whole life and matches requests to answers by two running counts, never
// by content. A program under test goes through startProgram and then endProgram, which collects
// it and closes its pidfd. Errors that spoil a run end in benchFail.
extern char **environ;

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    // The vector is taken by value, so sorting leaves the caller's samples in the order that pairs
    // them. An even count averages the middle two: 1, 2, 4, 9 gives 3.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {
void (*failHook)(int) = nullptr;
}

void onBenchFail(void (*finish)(int status)) { failHook = finish; }

void benchFail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    // With no hook set, the plain exit below ends the run with the same status.
    if (failHook) failHook(2);
    std::exit(2);
}

namespace {

struct Spawned {
    pid_t pid = -1;
    int out = -1, err = -1, in = -1;
};

// program with args, its output and errors (and, with input, its input) on pipes.
Spawned spawnWithPipes(const std::vector<const char *> &argv, bool input)
{
    // O_CLOEXEC keeps these descriptors out of other spawned programs; a stray copy of a write end
    // would hold back the end of file that marks a listing as finished. The dup2 copies on 0, 1
    // and 2 lose the flag and survive the exec.
    int out[2], err[2], in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || (input && pipe2(in, O_CLOEXEC) != 0))
        benchFail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    Spawned s;
    int rc = posix_spawn(&s.pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write ends, or its reads would never see the end of file after
    // the child exits.
    close(out[1]);
    close(err[1]);
    if (input) close(in[0]);
    if (rc != 0) benchFail(std::string("cannot start ") + argv[0]);
    s.out = out[0];
    s.err = err[0];
    s.in = input ? in[1] : -1;
    return s;
}

Spawned startListing(const std::string &dir)
{
    return spawnWithPipes({"/usr/bin/ls", "-l", "--", dir.c_str(), nullptr}, false);
}

// One read of a pipe poll found ready; false at its end.
bool drain(int fd)
{
    char buf[4096];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        // The bytes are thrown away. Longer output takes more rounds, since poll reports the pipe
        // ready again; a read error counts as the end.
        return got > 0;
    }
}

void reap(pid_t pid)
{
    int status;
    // Waiting also moves the child's CPU time into RUSAGE_CHILDREN, where cpuSelfAndChildrenMs
    // finds it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int readVolumeHere(const std::string &dir)
{
    std::ifstream in(dir + "/IM");
    int v = 0;
    in >> v;
    return v;
}

}  // namespace

BareLooks::BareLooks(std::string helper) : helper_(std::move(helper))
{
    // Without a helper the pid and descriptors stay -1, so the destructor returns early and no
    // helper pipe is ever polled.
    if (helper_.empty()) return;
    Spawned s = spawnWithPipes({helper_.c_str(), nullptr}, true);
    helperPid_ = s.pid;
    helperIn_ = s.in;
    helperOut_ = s.out;
    helperErr_ = s.err;
}

BareLooks::~BareLooks()
{
    if (helperPid_ < 0) return;
    // Closing the helper's input ends its fgets loop. This has to come before reap, which would
    // otherwise wait forever.
    close(helperIn_);
    close(helperOut_);
    close(helperErr_);
    reap(helperPid_);
}

void BareLooks::ask(const std::string &dir)
{
    if (helper_.empty()) {
        // Only the cost of the read matters, so the number is dropped. asked_ stays as it was, and
        // no answer is waited for.
        readVolumeHere(dir);
        return;
    }
    std::string request = "v " + dir + "/IM\n";
    if (write(helperIn_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        benchFail("cannot write to the look helper");
    ++asked_;
}

void BareLooks::readAnswers(bool block)
{
    char buf[4096];
    // One read may bring several answers or part of one, so newlines are counted rather than
    // reads. After an interrupted read, continue jumps to the loop condition: a blocking call
    // tries again, a non-blocking one returns to the caller's poll.
    do {
        ssize_t got = read(helperOut_, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) benchFail("the look helper ended before it answered");
        for (ssize_t i = 0; i < got; ++i)
            if (buf[i] == '\n') ++answered_;
    } while (block && answered_ < asked_);
}

void BareLooks::together(const std::vector<std::string> &dirs, bool volumes)
{
    std::vector<Spawned> listings;
    listings.reserve(dirs.size());
    for (const std::string &d : dirs) listings.push_back(startListing(d));
    std::size_t running = listings.size();
    std::vector<pollfd> fds;
    // The end of the last listing raises asked_ inside the loop, so its answer is waited for as
    // well.
    while (running > 0 || answered_ < asked_) {
        fds.clear();
        for (const Spawned &s : listings) {
            if (s.out >= 0) fds.push_back({s.out, POLLIN, 0});
            if (s.err >= 0) fds.push_back({s.err, POLLIN, 0});
        }
        if (helperPid_ >= 0 && answered_ < asked_) fds.push_back({helperOut_, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) benchFail("poll");
        for (const pollfd &p : fds) {
            // Any event counts, not just POLLIN: a pipe whose writer has gone may report only
            // POLLHUP, and drain must still see its end.
            if (!p.revents) continue;
            if (p.fd == helperOut_) {
                readAnswers(false);
                continue;
            }
            for (std::size_t i = 0; i < listings.size(); ++i) {
                Spawned &s = listings[i];
                int *fd = p.fd == s.out ? &s.out : p.fd == s.err ? &s.err : nullptr;
                if (fd == nullptr || drain(*fd)) continue;
                close(*fd);
                *fd = -1;
                // A listing is finished when both its pipes have ended. listings was filled in the
                // order of dirs, so index i names the same directory in both.
                if (s.out < 0 && s.err < 0) {
                    reap(s.pid);
                    --running;
                    if (volumes) ask(dirs[i]);
                }
            }
        }
    }
}

void BareLooks::oneAfterAnother(const std::vector<std::string> &dirs, bool volumes)
{
    for (const std::string &d : dirs) {
        Spawned s = startListing(d);
        pollfd fds[2] = {{s.out, POLLIN, 0}, {s.err, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0 && errno != EINTR) benchFail("poll");
            for (pollfd &p : fds)
                if (p.revents && p.fd >= 0 && !drain(p.fd)) {
                    close(p.fd);
                    // poll skips negative descriptors, so the closed slot can stay in the array.
                    p.fd = -1;
                    --open;
                }
        }
        reap(s.pid);
        if (volumes) {
            ask(d);
            // The answer is awaited here, so the next listing does not start before this volume
            // has been read.
            if (!helper_.empty()) readAnswers(true);
        }
    }
}

double cpuSelfAndChildrenMs()
{
    auto ms = [](const rusage &ru) {
        return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    };
    rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return ms(self) + ms(children);
}

double cpuOfProcessMs(pid_t pid) { return cpuOfProcessMs(pid, true); }

double cpuOfProcessMs(pid_t pid, bool withChildren)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one is the end of the name.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    // After the name: state, then fields 4 to 17; utime, stime, cutime, cstime are 14 to 17.
    const char *p = line.c_str() + close + 2;
    // Indexes follow the field numbers of stat. Field 17 does not fit in 17 elements, so it goes
    // into the otherwise unused element 0. The state and 14 numbers make the 15 conversions
    // checked below.
    long long field[17] = {};
    char state;
    if (std::sscanf(p, "%c %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld", &state, &field[4],
                    &field[5], &field[6], &field[7], &field[8], &field[9], &field[10], &field[11], &field[12],
                    &field[13], &field[14], &field[15], &field[16], &field[0]) != 15)
        return -1;
    // field[14..16] hold utime, stime, cutime; field[0] cstime.
    double ticks = static_cast<double>(field[14] + field[15] + (withChildren ? field[16] + field[0] : 0));
    // At 100 ticks a second, 7 ticks give 70 ms, and nothing finer than 10 ms can be seen.
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double procStatusKb(pid_t pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::size_t n = std::strlen(field);
    // The name must be followed by a colon, so a mere prefix of a longer field name does not
    // match. atof skips the blanks and stops before the unit.
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atof(line.c_str() + n + 1);
    return -1;
}

std::string makeScratchDir(const char *tag)
{
    std::string tmpl = std::string("/tmp/") + tag + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so tmpl then holds the real path.
    if (mkdtemp(tmpl.data()) == nullptr) benchFail("mkdtemp");
    return tmpl;
}

void removeTree(const std::string &path)
{
    std::error_code ec;
    // With ec given, a failure is not thrown, so an exit path that calls this can carry on to its
    // end.
    std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) benchFail("cannot write " + path);
}

std::vector<std::string> makeLoadedDrives(const std::string &parent, int count, int volume)
{
    std::vector<std::string> drives;
    for (int i = 0; i < count; ++i) {
        std::string d = parent + "/cd" + std::to_string(i + 1);
        std::filesystem::create_directories(d);
        writeFile(d + "/data", std::string(8192, 'x'));
        setVolume(d, volume);
        drives.push_back(d);
    }
    return drives;
}

void setVolume(const std::string &drive, int volume) { writeFile(drive + "/IM", std::to_string(volume) + "\n"); }

std::string resourceText(const std::vector<std::string> &paths)
{
    std::string text;
    for (const std::string &p : paths) text += p + "\n";
    return text;
}

std::string spread(const std::vector<double> &values, int decimals)
{
    if (values.empty()) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f / %.*f / %.*f", decimals, *std::min_element(values.begin(), values.end()),
                  decimals, median(values), decimals, *std::max_element(values.begin(), values.end()));
    return text;
}

std::vector<double> ratios(const std::vector<double> &ours, const std::vector<double> &theirs)
{
    // Samples without a partner and pairs whose second value is not above 0 are left out, so the
    // result can be shorter than both inputs and its indexes need not match theirs.
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (theirs[i] > 0) r.push_back(ours[i] / theirs[i]);
    return r;
}

std::string verdict(double figure, double goal)
{
    if (figure <= goal) return "ok";
    char text[64];
    // A figure of 1.155 against a goal of 1.10 gives "MISSED by 5.0 %".
    std::snprintf(text, sizeof text, "MISSED by %.1f %%", (figure / goal - 1) * 100);
    return text;
}

bool report(const char *what, const char *ours, const std::vector<double> &oursSamples, const char *theirs,
            const std::vector<double> &theirsSamples, const char *unit, double goal, double scale)
{
    std::vector<double> r = ratios(oursSamples, theirsSamples);
    std::vector<double> o = oursSamples, t = theirsSamples;
    for (double &v : o) v *= scale;
    for (double &v : t) v *= scale;
    double ratio = median(r);
    std::printf("%s\n  %-40s %s %s (min / median / max)\n  %-40s %s %s\n", what, ours, spread(o).c_str(), unit, theirs,
                spread(t).c_str(), unit);
    // The median of no pairs is 0, which would meet any positive goal, hence the test for
    // emptiness.
    bool ok = !r.empty() && ratio <= goal;
    if (goal > 0)
        std::printf("  ratio %s (of %zu pairs)  goal <= %.2f  %s\n", spread(r).c_str(), r.size(), goal,
                    r.empty() ? "MISSED (no pairs)" : verdict(ratio, goal).c_str());
    else
        std::printf("  ratio %s (of %zu pairs)\n", spread(r).c_str(), r.size());
    std::fflush(stdout);
    return goal <= 0 || ok;
}

Program startProgram(const std::vector<std::string> &argvText, const std::vector<std::string> &envText)
{
    // These pointers lead into the strings of argvText and envText, which outlive the spawn call.
    std::vector<char *> argv, envp;
    for (const std::string &a : argvText) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : envText) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Program p;
    // Read before the spawn, so times counted from startMs include creating the process.
    p.startMs = nowMs();
    if (posix_spawn(&p.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        benchFail("cannot start " + argvText[0]);
    posix_spawn_file_actions_destroy(&actions);
    // The child has not been waited for yet, so its pid still names it even if it has already
    // exited.
    p.pidfd = static_cast<int>(syscall(SYS_pidfd_open, p.pid, 0));
    if (p.pidfd < 0) benchFail("pidfd_open");
    return p;
}

bool endProgram(Program &p, double timeoutMs, double &cpuMs, int &status)
{
    pollfd fd{p.pidfd, POLLIN, 0};
    bool ended = poll(&fd, 1, static_cast<int>(timeoutMs)) > 0;
    if (!ended) kill(p.pid, SIGKILL);
    rusage ru{};
    // A killed program is collected here too, so cpuMs and status are filled either way. wait4
    // gives the usage of this one child, where getrusage would sum all those collected.
    while (wait4(p.pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    close(p.pidfd);
    // pid keeps its value; a caller that later kills by pid has to reset it first, as
    // refresh_bench.cpp does before finish.
    p.pidfd = -1;
    cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    return ended;
}

std::vector<std::string> environmentWithHome(const std::string &home)
{
    std::vector<std::string> env;
    // strncmp returns 0 on a match, so an entry stays only if it differs from all three names. The
    // "=" is compared too, which keeps a variable such as HOMEPAGE. Dropping the old values first
    // leaves one HOME and one TARNIVO in the result.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "TARNIVO=", 8) && std::strncmp(*e, "CDRESOURCEDIR=", 14))
            env.emplace_back(*e);
    env.push_back("HOME=" + home);
    env.push_back("TARNIVO=1");
    return env;
}
