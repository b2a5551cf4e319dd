// Waiting on the children that look at entry paths: one poll over all their pipes, with
// the window's exposures handled meanwhile and the watch cursor after a blink.
#pragma once

#include "drive/command_runner.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

// How long a wait may last before the user is shown that the program waits.
constexpr auto waitBlink = std::chrono::milliseconds(100);

// What the window does while the program waits; set once the window exists. fd is the
// X connection: when it is readable, exposures() repaints what was uncovered and leaves
// every other event queued. busy(true) shows the watch cursor, busy(false) takes it away.
struct WaitHooks {
    int fd = -1;
    void (*exposures)() = nullptr;
    void (*busy)(bool on) = nullptr;
};
void setWaitHooks(const WaitHooks &hooks);

// The wait of one operation. Descriptors are watched with a handler each; waitOnce sleeps
// until one is ready or the time given, and runs the handlers of those that are.
class LookWait {
public:
    using Handler = std::function<void(short revents)>;

    LookWait();
    ~LookWait();  // takes the watch cursor away if it was shown
    LookWait(const LookWait &) = delete;
    LookWait &operator=(const LookWait &) = delete;

    void watch(int fd, short events, Handler handler);
    void unwatch(int fd);
    // Watches a child's pipe and relays what it brings to the program's descriptor `to`
    // (relayOutput); at its end the pipe is closed and fd set to -1. fd must outlive the wait.
    void relay(int &fd, int to);
    bool watching() const { return !watched_.empty(); }

    // One round: waits until a watched descriptor is ready or until `until` (none: no
    // bound), then runs the ready handlers.
    void waitOnce(Deadline until);

    // Waits for the time given, the window repainted meanwhile (the pause after an eject).
    void pause(Clock::duration length);

private:
    struct Watched {
        short events;
        Handler handler;
    };
    std::map<int, Watched> watched_;
    Clock::time_point started_;
    bool busy_ = false;
};

// Whether a child has ended, and its status; watched in a LookWait through a pidfd. On a
// kernel without pidfds, check() looks again at each round (pollSlice at most apart).
class ChildExit {
public:
    explicit ChildExit(pid_t pid);
    ~ChildExit();
    ChildExit(const ChildExit &) = delete;
    ChildExit &operator=(const ChildExit &) = delete;
    void watchIn(LookWait &wait);
    bool check();  // reaps the child if it has ended
    bool waitUntil(Clock::time_point until);  // true when it ended in time
    bool ended() const { return ended_; }
    bool watchable() const { return fd_ >= 0; }
    int status() const { return status_; }

private:
    pid_t pid_;
    int fd_ = -1;
    bool ended_ = false;
    int status_ = 0;
};
constexpr auto pollSlice = std::chrono::milliseconds(10);

// The earlier of two deadlines; none only when both are none.
Deadline soonest(Deadline a, Deadline b);

// Ends a child that looks at nothing any more (a helper with no look under way): it is
// killed and, as it cannot be stuck, reaped at once; should it take longer than a blink
// after all, it is left to reapAbandonedChildren.
void endIdleChild(pid_t pid);

// Reads what fd has and writes it to the program's descriptor `to` (1 or 2): what a child
// prints reaches the host application as if the child had printed it. False at the end of
// the pipe.
bool relayOutput(int fd, int to);

// Runs program with args, its output and errors relayed, within timeoutSeconds (0: no
// bound); the wait status, or -1 when it cannot be started or is killed at the bound.
// owner names the entry path it acts on.
int runRelayed(const std::string &program, const std::vector<std::string> &args, int timeoutSeconds,
               const std::string &owner);
