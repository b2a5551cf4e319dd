// The read test and the three-way classification of a path, each look in a child process.
#include "drive/directory_probe.h"
#include "drive/command_runner.h"
#include "drive/look_helper.h"
#include "drive/look_wait.h"
#include "drive/volume_file.h"
#include "probe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int probeTimeoutSeconds = 10;

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Enough of a listing to see its first two words: the summary line is a few bytes long.
constexpr std::size_t listingBytesNeeded = 4096;

// The listing of one path, read as it comes.
struct Listing {
    Child child;
    std::unique_ptr<ChildExit> exit;
    std::string text;
    std::optional<int> kind;
    bool done = false;  // decided, the child reaped and its pipes closed
};

void closeOutput(LookWait &wait, int &fd)
{
    if (fd < 0) return;
    wait.unwatch(fd);
    close(fd);
    fd = -1;
}

// Takes in what the listing has printed; once the first two words decide, the pipe is
// closed, which stops a long listing early.
void readListing(LookWait &wait, Listing &l)
{
    char buf[4096];
    for (;;) {
        ssize_t got = read(l.child.output, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            if (!l.kind) l.kind = scanListing(l.text, true);
            closeOutput(wait, l.child.output);
            return;
        }
        l.text.append(buf, static_cast<std::size_t>(got));
        if (!l.kind) l.kind = scanListing(l.text, l.text.size() >= listingBytesNeeded);
        if (l.kind) {
            closeOutput(wait, l.child.output);
            return;
        }
    }
}

// The child has ended: what is left in its pipes is read, and the listing is done.
void finishListing(LookWait &wait, Listing &l)
{
    if (l.child.output >= 0) readListing(wait, l);
    if (l.child.output >= 0 && !l.kind) l.kind = scanListing(l.text, true);
    closeOutput(wait, l.child.output);
    if (l.child.errors >= 0) relayOutput(l.child.errors, 2);
    closeOutput(wait, l.child.errors);
    l.done = true;
}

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
    if (text[i] == '+' || text[i] == '-') ++i;
    // Only zero means an empty directory: any other number, however many digits it has,
    // is a directory with something in it.
    std::size_t digits = 0;
    bool nonZero = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) nonZero = nonZero || text[i] != '0';
    if (i == n && !complete) return std::nullopt;
    if (digits == 0) return probeNotADir;
    return nonZero ? probeNonEmptyDir : probeEmptyDir;
}

std::vector<DriveState> lookAtDrives(const std::vector<std::string> &paths, bool volumes,
                                     const std::vector<std::string> &unanswered)
{
    reapAbandonedChildren();
    const std::size_t count = paths.size();
    std::vector<DriveState> states(count);
    Deadline deadline = deadlineAfter(probeTimeoutSeconds);
    LookWait wait;
    HelperLooks volumeFiles(wait, 'v', 0, deadline);
    std::vector<std::unique_ptr<Listing>> listings(count);
    std::vector<std::optional<std::size_t>> volumeLook(count);

    // Every listing starts now; they are read together below.
    for (std::size_t i = 0; i < count; ++i) {
        if (lookPending(paths[i]) || std::find(unanswered.begin(), unanswered.end(), paths[i]) != unanswered.end()) {
            states[i].answered = false;
            continue;
        }
        auto l = std::make_unique<Listing>();
        // "--" keeps a path that begins with "-" from being read as options; LC_ALL=C makes
        // the summary word "total" whatever the user's locale.
        switch (startCommand("/usr/bin/ls", {"-l", "--", paths[i]}, true, ChildPipes{false, true, true}, l->child)) {
        case StartResult::noPipes: states[i].kind = probeEmptyDir; continue;
        case StartResult::notStarted: states[i].kind = probeNotADir; continue;
        case StartResult::started: break;
        }
        Listing *raw = l.get();
        wait.watch(raw->child.output, POLLIN, [&wait, raw](short) { readListing(wait, *raw); });
        wait.relay(raw->child.errors, 2);
        raw->exit = std::make_unique<ChildExit>(raw->child.pid);
        raw->exit->watchIn(wait);
        listings[i] = std::move(l);
    }

    auto settle = [&] {
        bool pidfdMissing = false;
        for (std::size_t i = 0; i < count; ++i) {
            Listing *l = listings[i].get();
            if (!l) continue;
            if (!l->done && !l->exit->watchable()) {
                pidfdMissing = true;
                l->exit->check();
            }
            if (!l->done && l->exit->ended()) finishListing(wait, *l);
            // The volume file of a loaded CD is read as soon as its listing has said so.
            if (volumes && l->kind == probeNonEmptyDir && !volumeLook[i]) {
                std::string name;
                if (volumeFileName(paths[i].c_str(), name)) volumeLook[i] = volumeFiles.add(name, paths[i]);
            }
        }
        volumeFiles.pump();
        return pidfdMissing;
    };
    auto allDone = [&] {
        for (const auto &l : listings)
            if (l && !l->done) return false;
        return volumeFiles.finished();
    };

    bool slices = settle();
    while (!allDone() && (!deadline || Clock::now() < *deadline)) {
        Deadline wake = soonest(deadline, volumeFiles.nextTimer());
        if (slices) wake = soonest(wake, Clock::now() + pollSlice);
        wait.waitOnce(wake);
        slices = settle();
    }
    volumeFiles.pump();  // at the deadline, gives up the volume files still out

    for (std::size_t i = 0; i < count; ++i) {
        Listing *l = listings[i].get();
        if (!l) continue;
        if (!l->done) {
            // Out of time: killed now, reaped once it dies. One stuck on a dead mount is
            // remembered, so its path gets no second look until it has died.
            closeOutput(wait, l->child.output);
            closeOutput(wait, l->child.errors);
            abandonChild(l->child.pid, l->kind ? std::string() : paths[i]);
        }
        if (l->kind) {
            states[i].kind = *l->kind;
        } else {
            states[i].kind = probeNotADir;
            states[i].answered = false;
        }
        if (volumeLook[i] && volumeFiles.state(*volumeLook[i]) == HelperLooks::State::answered) {
            const std::string &reply = volumeFiles.reply(*volumeLook[i]);
            if (reply != "-") states[i].volume = std::atoi(reply.c_str());
        }
    }
    return states;
}

DriveState lookAtDrive(const std::string &path) { return lookAtDrives({path}, false)[0]; }

int isEmptyDir(const char *path)
{
    if (path == nullptr) return probeNotADir;
    return lookAtDrive(path).kind;
}

std::vector<ReadAnswer> readTests(const std::vector<std::string> &paths, int room)
{
    reapAbandonedChildren();
    LookWait wait;
    HelperLooks looks(wait, 'r', probeTimeoutSeconds, std::nullopt, room);
    for (const std::string &p : paths) looks.add(p, p);
    looks.run();
    std::vector<ReadAnswer> answers(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        switch (looks.state(i)) {
        case HelperLooks::State::answered: answers[i] = looks.reply(i) == "1" ? ReadAnswer::yes : ReadAnswer::no; break;
        case HelperLooks::State::notLooked: answers[i] = ReadAnswer::notLooked; break;
        default: answers[i] = ReadAnswer::noAnswer; break;
        }
    }
    return answers;
}

ReadAnswer readTest(const std::string &path) { return readTests({path}, -1)[0]; }

int doesFileExist(const char *path)
{
    if (path == nullptr) return 0;
    return readTest(path) == ReadAnswer::yes ? 1 : 0;
}
