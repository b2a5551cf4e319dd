// The shared pieces of the benchmarks.
#include "bench_util.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

extern char **environ;

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void bareListing(const std::string &dir)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char *argv[] = {const_cast<char *>("/usr/bin/ls"), const_cast<char *>("-l"), const_cast<char *>(dir.c_str()),
                    nullptr};
    pid_t pid;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        std::fprintf(stderr, "bench: cannot start /usr/bin/ls\n");
        std::exit(2);
    }
    char buf[4096];
    for (;;) {
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
    }
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string makeScratchDir(const char *tag)
{
    std::string tmpl = std::string("/tmp/tarnivo-bench-") + tag + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

void removeTree(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

std::vector<std::string> makeLoadedDrives(const std::string &parent, int count)
{
    std::vector<std::string> drives;
    for (int i = 0; i < count; ++i) {
        std::string d = parent + "/cd" + std::to_string(i + 1);
        std::filesystem::create_directories(d);
        writeFile(d + "/data", std::string(8192, 'x'));
        writeFile(d + "/IM", std::to_string(i + 1) + "\n");
        drives.push_back(d);
    }
    return drives;
}

std::string resourceText(const std::vector<std::string> &paths)
{
    std::string text;
    for (const std::string &p : paths) text += p + "\n";
    return text;
}

bool report(const char *what, const char *ours, const std::vector<double> &oursSamples, const char *theirs,
            const std::vector<double> &theirsSamples, const char *unit, double target, double scale)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < oursSamples.size() && i < theirsSamples.size(); ++i)
        if (theirsSamples[i] > 0) ratios.push_back(oursSamples[i] / theirsSamples[i]);
    double ratio = median(ratios);
    double oursMedian = median(oursSamples), theirsMedian = median(theirsSamples);
    bool ok = !ratios.empty() && ratio <= target;
    std::printf("%s\n  %-36s %10.3f %s\n  %-36s %10.3f %s\n"
                "  ratio %.3f (median of %zu paired rounds; ratio of the medians %.3f)  target <= %.2f  %s\n",
                what, ours, oursMedian * scale, unit, theirs, theirsMedian * scale, unit, ratio, ratios.size(),
                theirsMedian > 0 ? oursMedian / theirsMedian : 0.0, target, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}
