// The child engine: starting children with a clean slate, their pipes, their bounds, the
// room the machine has for them, and the one poll that waits for them.
#include "drive/child_engine.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

WaitHooks waitHooks;
LoopHooks loopHooks;

// Every descriptor the engine watches, whichever operation it serves.
struct Watch {
    short events;
    std::function<void()> handler;
};
std::map<int, Watch> watches;

void watch(int fd, short events, std::function<void()> handler)
{
    if (fd < 0) return;
    bool isNew = watches.find(fd) == watches.end();
    watches[fd] = Watch{events, std::move(handler)};
    if (isNew && loopHooks.add) loopHooks.add(fd, (events & POLLOUT) != 0);
}

void unwatch(int fd)
{
    if (fd < 0 || watches.erase(fd) == 0) return;
    if (loopHooks.remove) loopHooks.remove(fd);
}

void closeWatched(int &fd)
{
    if (fd < 0) return;
    unwatch(fd);
    close(fd);
    fd = -1;
}

// The children that may be alive, for killAllChildren: a signal handler reads this table,
// so it is a fixed one of atomics.
constexpr std::size_t maxChildren = 1024;
std::atomic<pid_t> liveChildren[maxChildren];
static_assert(std::atomic<pid_t>::is_always_lock_free);

bool roomInTable()
{
    for (auto &slot : liveChildren)
        if (slot.load() == 0) return true;
    return false;
}

void rememberChild(pid_t pid)
{
    for (auto &slot : liveChildren) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid)) return;
    }
}

void forgetChild(pid_t pid)
{
    for (auto &slot : liveChildren) {
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// Killed children that have not died yet, each with the path it was looking at.
struct Abandoned {
    pid_t pid;
    int pidfd;
    std::string owner;
};
std::vector<Abandoned> abandoned;

// Children that no operation holds (Operation::letGo), kept running by their owner.
std::vector<Child *> keptChildren;

bool collect(pid_t pid, int *status)
{
    int s = 0;
    pid_t r;
    while ((r = waitpid(pid, &s, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == pid || (r < 0 && errno == ECHILD)) {
        if (status) *status = s;
        forgetChild(pid);
        return true;
    }
    return false;
}

void abandon(pid_t pid, int pidfd, const std::string &owner)
{
    if (collect(pid, nullptr)) {
        if (pidfd >= 0) close(pidfd);
        return;
    }
    abandoned.push_back(Abandoned{pid, pidfd, owner});
    if (pidfd >= 0) watch(pidfd, POLLIN, [] { reapAbandonedChildren(); });
}

int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool isRoomError(int err) { return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM; }

// A descriptor at or above 3, so that dup2 onto 0, 1 or 2 in the child really clears
// close-on-exec.
int aboveStdio(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    close(fd);
    errno = err;
    return moved;
}

struct Pipe {
    int read = -1, write = -1;
    bool open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = aboveStdio(fds[0]);
        if (read < 0) {
            int err = errno;
            close(fds[1]);
            errno = err;
            return false;
        }
        write = aboveStdio(fds[1]);
        if (write < 0) {
            int err = errno;
            close(read);
            read = -1;
            errno = err;
            return false;
        }
        return true;
    }
    void closeBoth()
    {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
        read = write = -1;
    }
};

// Only for the program's end of a fresh pipe, whose status flags are none but its access
// mode, which F_SETFL leaves as it is.
void setNonBlocking(int fd)
{
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);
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

// A write to a child's input that has ended (a helper that stopped, or crashed) fails with
// EPIPE; the SIGPIPE it raises is taken here rather than left to end the program, whatever
// the caller does with the signal.
ssize_t writeToChild(int fd, const char *data, std::size_t size)
{
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    ssize_t n = write(fd, data, size);
    int err = errno;
    if (n < 0 && err == EPIPE && !sigismember(&old, SIGPIPE)) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

// The program's file for a bare name, as the shell would find it in PATH.
bool findProgram(const std::string &program, std::string &found, int &err)
{
    if (program.empty()) {
        err = ENOENT;
        return false;
    }
    if (program.find('/') != std::string::npos) {
        found = program;
        return true;
    }
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    err = ENOENT;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) {
                found = candidate;
                return true;
            }
            err = EACCES;
        }
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

// What the child does between vfork and exec. It shares the parent's memory, so it only
// makes system calls, never through a library function that could touch shared state.
struct Plan {
    const char *path;
    char *const *argv;
    char *const *envp;
    int stdio[3];  // descriptor to become 0, 1, 2; -1 keeps the program's own
    sigset_t mask;
    pid_t parent;
    unsigned long long ignored;  // bit sig - 1 for each signal the program ignores
};

// The signals the program ignores, which the child must set back to the default: a signal
// the program catches is reset by the exec itself, and one left at the default stays so.
// The kernel tells them in one read of /proc/self/stat (asking for each of the 64 signals
// costs several times as long); without it, every signal is reset.
unsigned long long ignoredSignals()
{
    constexpr unsigned long long all = ~0ULL;
    // Opened for each start, so that the program holds no descriptor of its own between.
    int stat = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (stat < 0) return all;
    char text[1024];
    ssize_t n = read(stat, text, sizeof text - 1);
    close(stat);
    if (n <= 0) return all;
    text[n] = '\0';
    // After the name in parentheses (which may hold anything), the state is field 3 and
    // the ignored signals, in decimal, field 33.
    const char *p = std::strrchr(text, ')');
    if (p == nullptr) return all;
    ++p;
    for (int field = 3; field <= 33; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0') return all;
        if (field == 33) {
            char *end = nullptr;
            errno = 0;
            unsigned long long mask = std::strtoull(p, &end, 10);
            return end == p || errno != 0 ? all : mask;
        }
        while (*p != ' ' && *p != '\0') ++p;
    }
    return all;
}

struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

[[noreturn]] __attribute__((noinline, no_sanitize("address", "undefined"))) void childSide(const Plan &plan,
                                                                                             volatile int *error)
{
    KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
    for (long sig = 1; sig < 65; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP && (plan.ignored >> (sig - 1) & 1))
            syscall(SYS_rt_sigaction, sig, &dfl, nullptr, 8L);
    // Should the program die, even by SIGKILL, its children die with it.
    syscall(SYS_prctl, static_cast<long>(PR_SET_PDEATHSIG), static_cast<long>(SIGKILL), 0L, 0L, 0L);
    if (syscall(SYS_getppid) != plan.parent) syscall(SYS_exit_group, 127L);
    for (long fd = 0; fd < 3; ++fd)
        if (plan.stdio[fd] >= 0 && syscall(SYS_dup3, static_cast<long>(plan.stdio[fd]), fd, 0L) < 0) {
            *error = errno;
            syscall(SYS_exit_group, 127L);
        }
    if (syscall(SYS_close_range, 3L, static_cast<long>(~0U), 0L) != 0)
        for (long fd = 3; fd < 4096; ++fd) syscall(SYS_close, fd);
    syscall(SYS_rt_sigprocmask, static_cast<long>(SIG_SETMASK), &plan.mask, nullptr, 8L);
    syscall(SYS_execve, plan.path, plan.argv, plan.envp);
    *error = errno;
    syscall(SYS_exit_group, 127L);
    __builtin_unreachable();
}

// Starts the child; its pid, or -1 with errno set.
pid_t spawn(const Plan &plan)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);  // no handler of ours runs in the child
    volatile int error = 0;
    pid_t pid = vfork();
    if (pid == 0) childSide(plan, &error);
    int err = pid < 0 ? errno : error;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0 && err != 0) {
        // It could not run the program and has ended.
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    errno = err;
    return pid;
}

std::string baseName(const std::string &program)
{
    std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

int pollTimeout(Deadline until)
{
    if (!until) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// A kernel without pidfds: a child's end is looked for this often.
constexpr auto pollSlice = std::chrono::milliseconds(10);

void killAtSignal(int sig)
{
    int saved = errno;
    killAllChildren();
    errno = saved;
    raise(sig);  // the handler was reset on entry: the signal ends the program as it would have
}

}  // namespace

Bound boundOfSeconds(int seconds)
{
    if (seconds <= 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

Deadline soonest(Deadline a, Deadline b)
{
    if (!a) return b;
    if (!b) return a;
    return *a < *b ? a : b;
}

std::string systemError(int err)
{
    static locale_t english = newlocale(LC_ALL_MASK, "C", nullptr);
    if (english == nullptr) return "error " + std::to_string(err);
    return strerror_l(err, english);
}

void setWaitHooks(const WaitHooks &hooks) { waitHooks = hooks; }

void setLoopHooks(const LoopHooks &hooks)
{
    if (loopHooks.remove)
        for (const auto &[fd, w] : watches) loopHooks.remove(fd);
    loopHooks = hooks;
    if (loopHooks.add)
        for (const auto &[fd, w] : watches) loopHooks.add(fd, (w.events & POLLOUT) != 0);
}

void descriptorReady(int fd)
{
    auto it = watches.find(fd);
    if (it == watches.end()) return;
    std::function<void()> handler = it->second.handler;
    handler();
}

bool lookPending(const std::string &owner)
{
    if (owner.empty()) return false;
    reapAbandonedChildren();
    return std::any_of(abandoned.begin(), abandoned.end(), [&](const Abandoned &a) { return a.owner == owner; });
}

std::size_t reapAbandonedChildren()
{
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        if (collect(it->pid, nullptr)) {
            closeWatched(it->pidfd);
            it = abandoned.erase(it);
        } else {
            ++it;
        }
    }
    return abandoned.size();
}

void killAllChildren()
{
    for (auto &slot : liveChildren) {
        pid_t pid = slot.load();
        if (pid > 0) ::kill(pid, SIGKILL);
    }
}

void killChildrenWithTheProgram()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(killAllChildren);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;  // a background job keeps its ignored SIGINT
        struct sigaction act {};
        act.sa_handler = killAtSignal;
        act.sa_flags = SA_RESETHAND;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

namespace {
bool saysNothing(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }
}  // namespace

void LineTail::add(std::string_view bytes)
{
    if (count_ == 0) return;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view part = bytes.substr(0, end);
        if (current_.size() < lineBytes_) current_.append(part.substr(0, lineBytes_ - current_.size()));
        if (end == std::string_view::npos) return;
        if (!saysNothing(current_)) {
            ended_.push_back(std::move(current_));
            if (ended_.size() > count_) ended_.erase(ended_.begin());
        }
        current_.clear();
        bytes.remove_prefix(end + 1);
    }
}

std::vector<std::string> LineTail::lines() const
{
    std::vector<std::string> kept = ended_;
    if (!saysNothing(current_)) kept.push_back(current_);
    if (kept.size() > count_) kept.erase(kept.begin());
    return kept;
}

Operation::Operation() : began_(Clock::now())
{
    // What reached the window before the wait began is painted now.
    if (waitHooks.exposures) waitHooks.exposures();
}

Operation::~Operation()
{
    for (auto &c : children_) {
        if (c->state_ == Child::State::running) {
            if (c->owner_.empty())
                end(*c);
            else
                kill(*c, c->owner_);
        }
    }
    if (busy_ && waitHooks.busy) waitHooks.busy(false);
}

Child &Operation::start(ChildSpec described)
{
    auto owned = std::make_unique<Child>();
    Child &child = *owned;
    child.spec_ = std::move(described);
    child.owner_ = child.spec_.owner;
    child.errorTail_ = LineTail(child.spec_.keptErrorLines, keptLineBytes);
    children_.push_back(std::move(owned));
    tryStart(child);
    return child;
}

bool Operation::anyRunning() const
{
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto &c) { return c->state_ == Child::State::running; });
}

bool Operation::anyWaitingForRoom() const
{
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto &c) { return c->state_ == Child::State::waitingForRoom; });
}

bool Operation::endKeptChildren()
{
    if (keptChildren.empty()) return false;
    std::vector<Child *> ending;
    ending.swap(keptChildren);
    for (Child *c : ending) end(*c);
    return true;
}

void Operation::tryStart(Child &child)
{
    // A kept child gives its descriptors and its process to one that needs them.
    if (startChild(child) && endKeptChildren()) startChild(child);
}

// True when it could not start for want of descriptors or processes.
bool Operation::startChild(Child &child)
{
    const ChildSpec &described = child.spec_;
    bool shortOfRoom = false;
    auto cannot = [&](int err, const std::string &what) {
        shortOfRoom = isRoomError(err);
        // Short of descriptors or processes: one of the operation's own children, once it
        // has ended, gives back what this one needs.
        if (isRoomError(err) && anyRunning()) {
            child.state_ = Child::State::waitingForRoom;
            return;
        }
        child.state_ = Child::State::notStarted;
        child.failure_ = what + ": " + systemError(err);
    };
    std::string path;
    int err = 0;
    if (!findProgram(described.program, path, err)) {
        cannot(err, baseName(described.program) + " could not be started");
        return shortOfRoom;
    }
    if (!roomInTable()) {
        child.state_ = Child::State::notStarted;
        child.failure_ = "too many programs are under way";
        return false;
    }

    Pipe in, out, errs;
    int devNull = -1;
    auto giveUp = [&](const std::string &what) {
        int e = errno;
        in.closeBoth();
        out.closeBoth();
        errs.closeBoth();
        if (devNull >= 0) close(devNull);
        cannot(e, what);
    };
    auto piped = [](Stream s) { return s == Stream::parsed || s == Stream::relayed; };
    if ((described.requests && !in.open()) || (piped(described.output) && !out.open()) ||
        (piped(described.errors) && !errs.open())) {
        giveUp("no pipe could be made");
        return shortOfRoom;
    }
    if (described.output == Stream::dropped || described.errors == Stream::dropped) {
        devNull = aboveStdio(open("/dev/null", O_RDWR | O_CLOEXEC));
        if (devNull < 0) {
            giveUp("no descriptor was free");
            return shortOfRoom;
        }
    }

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(described.program.c_str()));
    for (const std::string &a : described.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    static char cLocale[] = "LC_ALL=C";
    for (char **e = environ; e && *e; ++e)
        if (!described.posixLocale || std::strncmp(*e, "LC_ALL=", 7) != 0) envp.push_back(*e);
    if (described.posixLocale) envp.push_back(cLocale);
    envp.push_back(nullptr);

    Plan plan{};
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    auto target = [&](Stream s, const Pipe &p, bool readEnd) {
        if (s == Stream::dropped) return devNull;
        if (s == Stream::inherited) return -1;
        return readEnd ? p.read : p.write;
    };
    plan.stdio[0] = described.requests ? in.read : -1;
    plan.stdio[1] = target(described.output, out, false);
    plan.stdio[2] = target(described.errors, errs, false);
    sigemptyset(&plan.mask);
    if (described.holdStopSignal) sigaddset(&plan.mask, SIGUSR1);
    plan.parent = getpid();
    plan.ignored = ignoredSignals();

    pid_t pid = spawn(plan);
    if (pid < 0) {
        giveUp(baseName(described.program) + " could not be started");
        return shortOfRoom;
    }
    rememberChild(pid);
    if (in.read >= 0) close(in.read);
    if (out.write >= 0) close(out.write);
    if (errs.write >= 0) close(errs.write);
    if (devNull >= 0) close(devNull);

    child.pid_ = pid;
    child.state_ = Child::State::running;
    child.startedAt_ = Clock::now();
    child.input_ = in.write;
    child.output_ = out.read;
    child.errors_ = errs.read;
    // The program's ends never block it: a child that stops reading or writing must not
    // stop the wait for all the others.
    for (int fd : {child.input_, child.output_, child.errors_}) setNonBlocking(fd);
    Child *raw = &child;
    watch(child.output_, POLLIN, [raw] { readPipe(*raw, raw->output_, false); });
    watch(child.errors_, POLLIN, [raw] { readPipe(*raw, raw->errors_, true); });
    child.pidfd_ = openPidfd(pid);
    if (child.pidfd_ >= 0)
        watch(child.pidfd_, POLLIN, [raw] { childExited(*raw); });
    else
        pidfdMissing_ = true;  // no descriptor for it: its end is looked for every slice
    return false;
}

std::unique_ptr<Child> Operation::letGo(Child &child)
{
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto &c) { return c.get() == &child; });
    if (it == children_.end()) return nullptr;
    std::unique_ptr<Child> kept = std::move(*it);
    children_.erase(it);
    keptChildren.push_back(kept.get());
    return kept;
}

Child &Operation::adopt(std::unique_ptr<Child> child)
{
    Child &c = *child;
    keptChildren.erase(std::remove(keptChildren.begin(), keptChildren.end(), &c), keptChildren.end());
    c.endTold_ = false;
    if (c.pidfd_ < 0 && c.state_ == Child::State::running) pidfdMissing_ = true;
    children_.push_back(std::move(child));
    return c;
}

void Operation::relayErrors(Child &child, std::string_view held)
{
    if (!held.empty()) writeAll(2, held.data(), held.size());
    child.spec_.errors = Stream::relayed;
}

void Operation::readPipe(Child &child, int &fd, bool errors)
{
    Stream stream = errors ? child.spec_.errors : child.spec_.output;
    char buf[65536];
    while (fd >= 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            closePipe(child, fd);
            return;
        }
        if (errors) child.errorTail_.add(std::string_view(buf, static_cast<std::size_t>(n)));
        if (stream == Stream::parsed) {
            if (child.onOutput) child.onOutput(std::string_view(buf, static_cast<std::size_t>(n)), errors);
        } else {
            writeAll(errors ? 2 : 1, buf, static_cast<std::size_t>(n));
        }
    }
}

void Operation::closePipe(Child &child, int &fd)
{
    closeWatched(fd);
    release(child);
}

void Operation::childExited(Child &child)
{
    if (child.state_ != Child::State::running || child.exitedAt_ != Clock::time_point{}) return;
    if (!collect(child.pid_, &child.status_)) return;
    child.exitedAt_ = Clock::now();
    closeWatched(child.pidfd_);
    closeWatched(child.input_);
    // What it printed before it ended is in its pipes now.
    if (child.output_ >= 0) readPipe(child, child.output_, false);
    if (child.errors_ >= 0) readPipe(child, child.errors_, true);
    release(child);
}

// A child that has been collected is over once its pipes are closed.
void Operation::release(Child &child)
{
    if (child.state_ == Child::State::running && child.exitedAt_ != Clock::time_point{} && child.output_ < 0 &&
        child.errors_ < 0)
        child.state_ = Child::State::exited;
}

void Operation::send(Child &child, std::string_view bytes)
{
    if (child.state_ != Child::State::running || child.input_ < 0) return;
    child.pending_.append(bytes);
    feed(child);
}

void Operation::feed(Child &child)
{
    // What is written is counted off the front, not erased: erasing the front of a long
    // batch at every write would copy the rest each time.
    while (child.input_ >= 0 && child.written_ < child.pending_.size()) {
        ssize_t n = writeToChild(child.input_, child.pending_.data() + child.written_,
                                 child.pending_.size() - child.written_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Child *raw = &child;
            watch(child.input_, POLLOUT, [raw] { feed(*raw); });
            return;
        }
        if (n <= 0) {  // it has gone; its end tells the rest
            child.written_ = child.pending_.size();
            break;
        }
        child.written_ += static_cast<std::size_t>(n);
    }
    child.pending_.clear();
    child.written_ = 0;
    unwatch(child.input_);
}

void Operation::closeRequests(Child &child)
{
    child.pending_.clear();
    child.written_ = 0;
    closeWatched(child.input_);
}

void Operation::closeOutput(Child &child) { closePipe(child, child.output_); }

void Operation::signal(Child &child, int sig)
{
    if (child.state_ == Child::State::running && child.exitedAt_ == Clock::time_point{}) ::kill(child.pid_, sig);
}

void Operation::kill(Child &child, const std::string &owner)
{
    if (child.state_ == Child::State::waitingForRoom) {
        child.state_ = Child::State::notStarted;
        child.failure_ = "it was given up";
        return;
    }
    if (child.state_ != Child::State::running) return;
    closeWatched(child.input_);
    closeWatched(child.output_);
    closeWatched(child.errors_);
    if (child.exitedAt_ == Clock::time_point{}) {
        ::kill(child.pid_, SIGKILL);
        int pidfd = child.pidfd_;
        if (pidfd >= 0) unwatch(pidfd);
        child.pidfd_ = -1;
        abandon(child.pid_, pidfd, owner);
        child.state_ = Child::State::killed;
    } else {
        child.state_ = Child::State::exited;
    }
}

void Operation::end(Child &child)
{
    if (child.state_ == Child::State::running && child.exitedAt_ == Clock::time_point{}) {
        ::kill(child.pid_, SIGKILL);
        // It looks at nothing, so it dies at once: collected now, it leaves nothing to reap
        // later. Should it take longer than a blink after all, it is left to the reaping.
        auto until = Clock::now() + waitBlink;
        bool collected;
        while (!(collected = collect(child.pid_, &child.status_)) && Clock::now() < until) {
            if (child.pidfd_ >= 0) {
                pollfd p{child.pidfd_, POLLIN, 0};
                poll(&p, 1, pollTimeout(until));
            } else {
                usleep(1000);
            }
        }
        if (collected) {
            child.exitedAt_ = Clock::now();
            closeWatched(child.pidfd_);
        }
    }
    kill(child, "");
}

Deadline Operation::nextTime() const
{
    Deadline next;
    for (const auto &c : children_) {
        if (c->state_ != Child::State::running) continue;
        if (c->exitedAt_ != Clock::time_point{})
            next = soonest(next, c->exitedAt_ + waitBlink);
        else if (c->spec_.bound)
            next = soonest(next, c->startedAt_ + *c->spec_.bound);
    }
    if (pidfdMissing_) next = soonest(next, Clock::now() + pollSlice);
    return next;
}

void Operation::startWaiting()
{
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Child &c = *children_[i];
        if (c.state_ != Child::State::waitingForRoom) continue;
        tryStart(c);
        if (c.state_ == Child::State::waitingForRoom) return;  // still no room: the rest wait too
    }
}

void Operation::settle()
{
    auto now = Clock::now();
    bool freed = false;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Child &c = *children_[i];
        if (c.state_ != Child::State::running) continue;
        if (c.exitedAt_ == Clock::time_point{} && c.pidfd_ < 0) childExited(c);
        if (c.exitedAt_ != Clock::time_point{}) {
            // It has ended: a background process it left holding its pipes does not hold
            // the program for more than a blink.
            if (now >= c.exitedAt_ + waitBlink) {
                closeWatched(c.output_);
                closeWatched(c.errors_);
                release(c);
            }
        } else if (c.spec_.bound && now >= c.startedAt_ + *c.spec_.bound) {
            // What it wrote before its time ran out is still taken (the last words of a
            // command that hung say what it waited for).
            if (c.output_ >= 0) readPipe(c, c.output_, false);
            if (c.errors_ >= 0) readPipe(c, c.errors_, true);
            kill(c, c.owner_);
        }
        freed = freed || c.state_ != Child::State::running;
    }
    if (anyWaitingForRoom() && (freed || !anyRunning())) startWaiting();
    // Nothing of its own is left to end: what still waits for room cannot have it.
    if (!anyRunning())
        for (auto &c : children_)
            if (c->state_ == Child::State::waitingForRoom) tryStart(*c);
}

void Operation::tellEnds()
{
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Child &c = *children_[i];
        if (!c.over() || c.endTold_) continue;
        c.endTold_ = true;
        if (c.onEnd) c.onEnd();
    }
}

void Operation::waitOnce(Deadline until)
{
    settle();
    tellEnds();
    Deadline wake = soonest(until, nextTime());
    if (!busy_ && waitHooks.busy) wake = soonest(wake, began_ + waitBlink);
    std::vector<pollfd> fds;
    fds.reserve(watches.size() + 1);
    for (const auto &[fd, w] : watches) fds.push_back(pollfd{fd, w.events, 0});
    if (waitHooks.fd >= 0 && waitHooks.exposures) fds.push_back(pollfd{waitHooks.fd, POLLIN, 0});

    int ready = poll(fds.data(), fds.size(), pollTimeout(wake));
    if (!busy_ && waitHooks.busy && Clock::now() >= began_ + waitBlink) {
        busy_ = true;
        waitHooks.busy(true);
    }
    if (ready > 0) {
        for (const pollfd &p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == waitHooks.fd && waitHooks.exposures) {
                waitHooks.exposures();
                continue;
            }
            // A handler may unwatch others, itself included: look each one up again.
            descriptorReady(p.fd);
        }
    }
    settle();
    tellEnds();
}

void Operation::settleNow()
{
    settle();
    tellEnds();
}

void Operation::waitUntil(const std::function<bool()> &done, Deadline until)
{
    settle();
    tellEnds();
    while (!done() && (!until || Clock::now() < *until)) waitOnce(until);
}

void Operation::waitForAll()
{
    waitUntil([this] {
        return std::all_of(children_.begin(), children_.end(), [](const auto &c) { return c->over() && c->endTold_; });
    });
}

void Operation::pause(Clock::duration length)
{
    auto until = Clock::now() + length;
    waitUntil([] { return false; }, until);
}

int runCommand(const ChildSpec &described, std::string *notStarted)
{
    Operation op;
    Child &child = op.start(described);
    op.waitForAll();
    if (child.state() == Child::State::exited) return child.status();
    if (notStarted && child.state() == Child::State::notStarted) *notStarted = child.failure();
    return -1;
}
