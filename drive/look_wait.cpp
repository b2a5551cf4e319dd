// One poll over the pipes of every child an operation waits for.
#include "drive/look_wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <climits>

namespace {

// Sleeps in one poll over the registered descriptors and runs the handlers of those that are
// ready, so that child output, child exits and window repaints are served by the same loop.
// Callers register through watch, relay or ChildExit::watchIn, then call waitOnce until their own
// condition holds; a round may end with nothing ready, so they check the clock themselves. The
// hooks are shared by all waits of the process. runRelayed joins the pieces for one command: it
// starts it, relays both pipes, awaits the exit and gives the child up at the deadline.
WaitHooks hooks;

// Rounds up: with 0.3 ms left it gives 1, where 0 would make poll return at once and the caller
// spin until the deadline. No deadline gives -1, poll's endless wait.
int pollTimeout(Deadline until)
{
    if (!until) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void writeAll(int to, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(to, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the reader went away: the bytes are lost for it, as for the child
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void setWaitHooks(const WaitHooks &h) { hooks = h; }

LookWait::LookWait() : started_(Clock::now())
{
    // What reached the window before the wait began is painted now.
    if (hooks.exposures) hooks.exposures();
}

LookWait::~LookWait()
{
    if (busy_ && hooks.busy) hooks.busy(false);
}

void LookWait::watch(int fd, short events, Handler handler)
{
    // A negative descriptor is ignored, and watching one again replaces its handler.
    if (fd >= 0) watched_[fd] = Watched{events, std::move(handler)};
}

void LookWait::unwatch(int fd) { watched_.erase(fd); }

void LookWait::relay(int &fd, int to)
{
    // fd is captured by reference, so the owner's variable turns -1 at the end of the pipe;
    // runRelayed's loop tests that. Unwatching comes before closing because the number may be
    // reused once closed.
    watch(fd, POLLIN, [this, &fd, to](short) {
        if (relayOutput(fd, to)) return;
        unwatch(fd);
        close(fd);
        fd = -1;
    });
}

void LookWait::waitOnce(Deadline until)
{
    // The first sleep is cut short for the busy sign: with a deadline 5 s away, poll wakes after
    // 100 ms, shows it, and the caller goes round again.
    Deadline wake = until;
    if (!busy_ && hooks.busy) {
        auto showAt = started_ + waitBlink;
        if (!wake || showAt < *wake) wake = showAt;
    }
    std::vector<pollfd> fds;
    fds.reserve(watched_.size() + 1);
    for (const auto &[fd, w] : watched_) fds.push_back(pollfd{fd, w.events, 0});
    if (hooks.fd >= 0 && hooks.exposures) fds.push_back(pollfd{hooks.fd, POLLIN, 0});

    int ready = poll(fds.data(), fds.size(), pollTimeout(wake));
    if (!busy_ && hooks.busy && Clock::now() >= started_ + waitBlink) {
        busy_ = true;
        hooks.busy(true);
    }
    if (ready <= 0) return;  // the time is up, or a signal: the caller looks at the clock
    for (const pollfd &p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == hooks.fd && hooks.exposures) {
            hooks.exposures();
            continue;
        }
        // A handler may unwatch others, itself included: look each one up again.
        auto it = watched_.find(p.fd);
        if (it != watched_.end()) {
            // Runs a copy, because relay's handler erases its own map entry and would otherwise
            // destroy the function while it runs.
            Handler handler = it->second.handler;
            handler(p.revents);
        }
    }
}

ChildExit::ChildExit(pid_t pid) : pid_(pid)
{
    fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    check();
}

ChildExit::~ChildExit()
{
    if (fd_ >= 0) close(fd_);
}

void ChildExit::watchIn(LookWait &wait)
{
    // A pidfd stays readable once its child has ended, so leaving it watched would make each later
    // poll return at once.
    if (fd_ >= 0 && !ended_) wait.watch(fd_, POLLIN, [this, &wait](short) {
        if (check()) wait.unwatch(fd_);
    });
}

bool ChildExit::check()
{
    if (ended_) return true;
    pid_t r;
    while ((r = waitpid(pid_, &status_, WNOHANG)) < 0 && errno == EINTR) {
    }
    // ECHILD means there is no such child left to wait for; it counts as ended, though status_
    // then holds nothing from waitpid.
    if (r == pid_ || (r < 0 && errno == ECHILD)) ended_ = true;
    return ended_;
}

bool ChildExit::waitUntil(Clock::time_point until)
{
    while (!check()) {
        auto now = Clock::now();
        if (now >= until) return false;
        if (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, pollTimeout(until));
        } else {
            usleep(1000);
        }
    }
    return true;
}

Deadline soonest(Deadline a, Deadline b)
{
    if (!a) return b;
    if (!b) return a;
    return *a < *b ? a : b;
}

void LookWait::pause(Clock::duration length)
{
    auto until = Clock::now() + length;
    std::map<int, Watched> saved;
    // With the map emptied no handler runs during the pause, but waitOnce still adds the window's
    // descriptor. Data in the pipes waits until the map is swapped back.
    saved.swap(watched_);
    while (Clock::now() < until) waitOnce(until);
    watched_.swap(saved);
}

void endIdleChild(pid_t pid)
{
    // kill would take 0 as the caller's own process group and -1 as every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    ChildExit exit(pid);
    if (!exit.waitUntil(Clock::now() + waitBlink)) abandonChild(pid, "");
}

bool relayOutput(int fd, int to)
{
    // Drains fd until it would block, so fd must be non-blocking; otherwise the loop would hold
    // the caller until the pipe ends. Other read errors count as the end.
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        writeAll(to, buf, static_cast<std::size_t>(n));
    }
}

int runRelayed(const std::string &program, const std::vector<std::string> &args, int timeoutSeconds,
               const std::string &owner)
{
    Child child;
    if (startCommand(program, args, false, ChildPipes{false, true, true}, child) != StartResult::started) return -1;
    Deadline deadline = deadlineAfter(timeoutSeconds);
    LookWait wait;
    wait.relay(child.output, 1);
    wait.relay(child.errors, 2);
    ChildExit exit(child.pid);
    exit.watchIn(wait);
    // The exit alone does not end the loop: output still in the pipes is relayed first, until both
    // are closed or the deadline passes.
    while (!(exit.ended() && child.output < 0 && child.errors < 0) && (!deadline || Clock::now() < *deadline))
    {
        wait.waitOnce(exit.ended() || exit.watchable() ? deadline : soonest(deadline, Clock::now() + pollSlice));
        if (!exit.watchable()) exit.check();
    }
    closePipes(child);  // a grandchild that holds them on is none of the host's business
    // A child that ended in time keeps its status even if the deadline passed while another
    // process held its pipes open.
    if (!exit.ended()) {
        abandonChild(child.pid, owner);
        return -1;
    }
    return exit.status();
}
