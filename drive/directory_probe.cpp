// The read test and the three-way classification of a path.
#include "drive/directory_probe.h"
#include "drive/bounded_call.h"
#include "drive/command_runner.h"
#include "probe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

int probeTimeoutSeconds = 10;

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Enough of a listing to see its first two words: the summary line is a few bytes long.
constexpr std::size_t listingBytesNeeded = 4096;

}  // namespace

void setProbeTimeout(int seconds) { probeTimeoutSeconds = seconds < 0 ? 0 : seconds; }
int probeTimeout() { return probeTimeoutSeconds; }

std::optional<int> scanListing(std::string_view text, bool complete)
{
    std::size_t i = 0, n = text.size();
    while (i < n && isBlank(text[i])) ++i;
    std::size_t wordStart = i;
    while (i < n && !isBlank(text[i])) ++i;
    std::string_view word = text.substr(wordStart, i - wordStart);
    constexpr std::string_view summary = "total";
    if (i == n && !complete && summary.starts_with(word)) return std::nullopt;
    if (word != summary) return probeNotADir;

    while (i < n && isBlank(text[i])) ++i;
    if (i == n) return complete ? std::optional<int>(probeNotADir) : std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long value = 0;
    std::size_t digits = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) return probeNotADir;  // does not fit
    }
    if (i == n && !complete) return std::nullopt;
    if (digits == 0) return probeNotADir;
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return probeNotADir;
    return value == 0 ? probeEmptyDir : probeNonEmptyDir;
}

int doesFileExist(const char *path)
{
    if (path == nullptr) return 0;
    auto readable = std::make_shared<std::atomic<int>>(0);
    std::string p(path);
    bool ended = runBounded([readable, p] { readable->store(access(p.c_str(), R_OK) == 0 ? 1 : 0); },
                            probeTimeoutSeconds);
    return ended ? readable->load() : 0;
}

std::vector<int> doFilesExist(std::vector<std::string> paths)
{
    const std::size_t count = paths.size();
    auto names = std::make_shared<std::vector<std::string>>(std::move(paths));
    auto readable = std::make_shared<std::vector<std::atomic<int>>>(count);
    runBoundedEach(
        count,
        [names, readable](std::size_t i) { (*readable)[i].store(access((*names)[i].c_str(), R_OK) == 0 ? 1 : 0); },
        probeTimeoutSeconds);
    std::vector<int> result(count);
    for (std::size_t i = 0; i < count; ++i) result[i] = (*readable)[i].load();
    return result;
}

int isEmptyDir(const char *path)
{
    if (path == nullptr) return probeNotADir;
    Deadline deadline = deadlineAfter(probeTimeoutSeconds);
    Child child;
    // "--" keeps a path that begins with "-" from being read as options; LC_ALL=C makes
    // the summary word "total" whatever the user's locale.
    switch (startCommand("/usr/bin/ls", {"-l", "--", path}, true, true, child)) {
    case StartResult::noCapture: return probeEmptyDir;
    case StartResult::notStarted: return probeNotADir;
    case StartResult::started: break;
    }

    // Read what is needed before waiting, or a large listing fills the pipe and the
    // child never ends; then close the pipe, which stops a long listing early.
    std::string text;
    std::optional<int> result;
    char buf[1024];
    bool timedOut = false;
    while (!result) {
        // The kernel may end a wait late by a thousandth of its length, which on a bound
        // of seconds adds milliseconds to every dead entry: wait in slices of at most
        // 50 ms, to the nanosecond, until the deadline has passed.
        timespec slice{};
        const timespec *wait = nullptr;
        if (deadline) {
            auto left = *deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                timedOut = true;
                break;
            }
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)))
                          .count();
            slice.tv_sec = static_cast<time_t>(ns / 1000000000);
            slice.tv_nsec = static_cast<long>(ns % 1000000000);
            wait = &slice;
        }
        pollfd p{child.output, POLLIN, 0};
        int ready = ppoll(&p, 1, wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        ssize_t got = read(child.output, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            result = scanListing(text, true);
            break;
        }
        text.append(buf, static_cast<std::size_t>(got));
        result = scanListing(text, text.size() >= listingBytesNeeded);
    }
    if (timedOut) {
        finishCommand(child, std::chrono::steady_clock::now());
        return probeNotADir;
    }
    int status = finishCommand(child, deadline);
    if (status == -1 && deadline && std::chrono::steady_clock::now() >= *deadline) return probeNotADir;
    return result.value_or(probeNotADir);
}
