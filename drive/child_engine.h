// The one engine that runs every child the program starts. A child is described once
// (ChildSpec: program and arguments, what becomes of its output, the entry path it looks
// at, its bound) and started for an Operation, which waits for its children with the
// window repainted and, after a blink, the watch cursor shown. The engine's descriptors
// can also be watched from the toolkit's event loop (LoopHooks). No other code starts a
// child or waits for one. No X here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
using Bound = std::optional<Clock::duration>;

// A bound of so many seconds; none for 0 or less (wait without bound).
Bound boundOfSeconds(int seconds);
// The earlier of two deadlines; none only when both are none.
Deadline soonest(Deadline a, Deadline b);

// How long a wait may last before the user is shown that the program waits; also how long
// the output of a command that has ended is still relayed.
constexpr auto waitBlink = std::chrono::milliseconds(100);

// What becomes of one of a child's output streams.
enum class Stream {
    parsed,     // a pipe, whose bytes go to the child's onOutput
    relayed,    // a pipe, whose bytes go to the program's own descriptor (1 or 2)
    dropped,    // /dev/null
    inherited,  // the program's own descriptor
};

// The last lines of a stream, in bounded memory: at most `count` lines, each cut at
// `lineBytes` bytes (the rest of a longer line is dropped). A line that holds nothing but
// blanks (spaces, tabs, carriage returns) says nothing and is not kept; a last line
// without its newline counts as a line.
class LineTail {
public:
    explicit LineTail(std::size_t count = 0, std::size_t lineBytes = 0) : count_(count), lineBytes_(lineBytes) {}
    void add(std::string_view bytes);
    std::vector<std::string> lines() const;  // oldest first

private:
    std::size_t count_, lineBytes_;
    std::vector<std::string> ended_;  // a vector: an empty deque would allocate for every child
    std::string current_;
};

// How much of each line a child's kept error lines hold: more than 80 characters of any
// locale's text.
constexpr std::size_t keptLineBytes = 1024;

struct ChildSpec {
    std::string program;  // a path, or a bare name looked up in PATH
    std::vector<std::string> args;
    Stream output = Stream::relayed;
    Stream errors = Stream::relayed;
    bool requests = false;        // a pipe to its standard input, written with Operation::send
    bool posixLocale = false;     // runs with LC_ALL=C
    bool holdStopSignal = false;  // SIGUSR1 starts blocked, for a child that unblocks it itself
    std::string owner;            // the entry path it looks at, "" for none
    Bound bound;                  // killed once it has run this long
    // The last lines of its standard error are kept as well (Child::errorLines), whether
    // the stream is parsed or relayed: what a command said of its failure.
    std::size_t keptErrorLines = 0;
};

class Operation;

class Child {
public:
    enum class State {
        waitingForRoom,  // no descriptor or process to spare yet: started when one of the
                         // operation's own children has ended
        running,
        exited,      // it ended by itself and was collected; its output is all in
        killed,      // killed at its bound or by the operation
        notStarted,  // it could not be had: see failure()
    };

    State state() const { return state_; }
    bool over() const { return state_ == State::exited || state_ == State::killed || state_ == State::notStarted; }
    int status() const { return status_; }  // the wait status, once exited
    const std::string &failure() const { return failure_; }
    pid_t pid() const { return pid_; }
    // Running, and not yet seen to end.
    bool alive() const { return state_ == State::running && exitedAt_ == Clock::time_point{}; }
    Clock::time_point startedAt() const { return startedAt_; }
    const ChildSpec &described() const { return spec_; }
    // The last keptErrorLines lines of its standard error that have been read.
    std::vector<std::string> errorLines() const { return errorTail_.lines(); }

    // What a parsed stream brings, as it comes (errors: the standard error stream).
    std::function<void(std::string_view bytes, bool errors)> onOutput;
    // Once it is over (it has ended and its pipes are closed, or it was killed, or it could
    // not be started); called from within the operation's wait.
    std::function<void()> onEnd;

private:
    friend class Operation;
    ChildSpec spec_;
    State state_ = State::waitingForRoom;
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1, errors_ = -1, pidfd_ = -1;
    int status_ = 0;
    std::string failure_;
    std::string owner_;  // the path it looks at now (a helper's look under way), else spec_.owner
    std::string pending_;  // requests not yet written
    std::size_t written_ = 0;
    LineTail errorTail_;
    Clock::time_point startedAt_{}, exitedAt_{};
    bool endTold_ = false;
};

// One operation's children (a load, a refresh, an Add, an Eject's probe, a command) and
// the wait for them. Children still running when it ends are killed: one that may be stuck
// on an entry path is remembered with that path until it dies, and the path gets no new
// look meanwhile.
class Operation {
public:
    Operation();
    ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // Starts a child (or queues it until there is room). Its state tells at once whether it
    // could not be had at all; onEnd and onOutput are set on it before the next wait.
    Child &start(ChildSpec described);

    // Requests for a child's standard input, written as it takes them.
    void send(Child &child, std::string_view bytes);
    // Closes its standard input: it has nothing more to do.
    void closeRequests(Child &child);
    // Closes a parsed output: what it would still print is of no use (a long listing).
    void closeOutput(Child &child);
    static void signal(Child &child, int sig);
    // Kills a child; owner names the path it was looking at ("" for none), for lookPending.
    static void kill(Child &child, const std::string &owner);
    // Kills a child that looks at nothing (a helper with no look under way), and collects it.
    static void end(Child &child);

    // Takes a running child out of the operation, to be kept running after its end (the
    // look helper, kept between operations): the operation no longer waits for it, tells
    // its end or kills it. Its pipes are still read (its errors relayed) and its end
    // collected by whatever waits, the event loop included; it dies with the program. A
    // child that cannot be started for want of descriptors or processes first has the
    // kept children ended (alive() then tells their keeper so).
    std::unique_ptr<Child> letGo(Child &child);
    // Makes a kept child one of this operation's again.
    Child &adopt(std::unique_ptr<Child> child);
    // The child no longer looks at its path for anyone (a listing that has said what the
    // drive holds): killed later, it keeps no path from being looked at.
    void disown(Child &child) { child.owner_.clear(); }
    // Its standard error, parsed until now (words held until the child was known to be
    // wanted), is relayed from now on, after held.
    static void relayErrors(Child &child, std::string_view held);

    // One round: waits until a child's descriptor is ready, a bound passes or `until` (none:
    // only the children's own times), then handles what is ready.
    void waitOnce(Deadline until);
    // Rounds until done() (asked before every round) or until.
    void waitUntil(const std::function<bool()> &done, Deadline until = std::nullopt);
    // Rounds until every child of the operation is over.
    void waitForAll();
    // Waits for the time given, the window repainted meanwhile (the pause after an eject).
    void pause(Clock::duration length);

    // Handles what the event loop has brought, without waiting: children past their bound
    // are killed and every end is told. For an operation that the toolkit's loop drives,
    // which never waits itself; nextTimer says when it must run next at the latest.
    void settleNow();
    Deadline nextTimer() const { return nextTime(); }

    bool anyRunning() const;
    // True while a child waits for a descriptor or a process to spare.
    bool anyWaitingForRoom() const;

private:
    friend struct EngineAccess;
    void tryStart(Child &child);
    bool startChild(Child &child);
    void startWaiting();
    static void childExited(Child &child);
    static void closePipe(Child &child, int &fd);
    static void readPipe(Child &child, int &fd, bool errors);
    static void feed(Child &child);
    void settle();
    void tellEnds();
    Deadline nextTime() const;
    static void release(Child &child);
    static bool endKeptChildren();

    std::vector<std::unique_ptr<Child>> children_;
    Clock::time_point began_;
    bool busy_ = false;
    bool pidfdMissing_ = false;
};

// What the window does while an operation waits; set once the window exists. fd is the
// X connection: when it is readable, exposures() repaints what was uncovered and leaves
// every other event queued. busy(true) shows the watch cursor, busy(false) takes it away.
struct WaitHooks {
    int fd = -1;
    void (*exposures)() = nullptr;
    void (*busy)(bool on) = nullptr;
};
void setWaitHooks(const WaitHooks &hooks);

// The toolkit's event loop watches the engine's descriptors between operations (children
// killed at their bound are collected so, as they die): add is called for every
// descriptor the engine watches, remove when it no longer does, and the loop calls
// descriptorReady when one is ready.
struct LoopHooks {
    void (*add)(int fd, bool write) = nullptr;
    void (*remove)(int fd) = nullptr;
};
void setLoopHooks(const LoopHooks &hooks);
void descriptorReady(int fd);

// True while a child killed when looking at owner has not yet died: a new look at that path
// would only block beside it.
bool lookPending(const std::string &owner);
// Collects killed children that have died, without blocking; how many are left.
std::size_t reapAbandonedChildren();

// Sends SIGKILL to every child the program has started and not collected, stuck ones
// included, without waiting for them. Safe in a signal handler; it also runs at exit.
void killAllChildren();
// From now on SIGTERM, SIGINT and SIGHUP (where not ignored) first kill every child, then
// end the program as the signal would; so does any exit. Children die with the program
// even when it is killed outright.
void killChildrenWithTheProgram();

// The system's text for an error number, in English whatever the locale.
std::string systemError(int err);

// Runs one command to its end in an operation of its own and returns its wait status, or
// -1 when it was killed at its bound or could not be started (then notStarted says why).
int runCommand(const ChildSpec &described, std::string *notStarted = nullptr);
