// Read tests and volume files through look helpers, each look with its own bound.
#include "drive/look_helper.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

std::string helperProgram = "tarnivo-look";

// A look over the network takes milliseconds; one that has taken this long may be on a
// dead host, and the looks behind it go to a fresh helper rather than wait.
constexpr auto stallTime = std::chrono::milliseconds(50);

// How many looks a helper must have ahead of it to count as busy with a long run, and how
// long its answers are then left to gather.
constexpr std::size_t busyRun = 256;
constexpr auto busyRunPause = std::chrono::milliseconds(1);

// A helper ends of its own once the list has no room left, while requests may still be on
// their way to it: a write to its closed pipe fails with EPIPE, and the SIGPIPE it raises
// is taken here rather than left to end the program.
ssize_t writeToHelper(int fd, const char *data, std::size_t size)
{
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EPIPE && !sigismember(&old, SIGPIPE)) {
        const timespec none{};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
        errno = EPIPE;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

}  // namespace

void setLookHelperProgram(const std::string &program) { helperProgram = program; }
const std::string &lookHelperProgram() { return helperProgram; }

HelperLooks::HelperLooks(LookWait &wait, char kind, int boundSeconds, Deadline deadline, int entryRoom)
    : wait_(wait), kind_(kind), deadline_(deadline), entryRoom_(entryRoom)
{
    if (boundSeconds > 0) bound_ = std::chrono::seconds(boundSeconds);
}

HelperLooks::~HelperLooks()
{
    for (auto &h : helpers_) {
        if (h->gone) continue;
        bool underWay = !h->sent.empty() && looks_[h->sent.front()].state == State::queued;
        forget(*h);
        if (underWay)
            abandonChild(h->child.pid, ownerOf(h->sent.front()));
        else
            endIdleChild(h->child.pid);
    }
}

std::size_t HelperLooks::add(const std::string &path, const std::string &owner)
{
    std::size_t i = looks_.size();
    // Most looks serve the path itself: the owner is kept only where it differs.
    looks_.push_back(Look{path, owner == path ? std::string() : owner, State::queued, nullptr, std::string()});
    ++unresolved_;
    // A path whose earlier look is still stuck gets no second one beside it.
    if (lookPending(owner))
        resolve(i, State::noAnswer, "");
    else
        queue_.push_back(i);
    return i;
}

int HelperLooks::roomLeft() const
{
    if (entryRoom_ < 0) return INT_MAX;
    long committed = static_cast<long>(takesRoom_);
    for (const auto &h : helpers_) {
        if (h->gone) continue;
        if (!h->stopping)
            committed += h->budget;
        else if (!h->sent.empty() && looks_[h->sent.front()].state == State::queued)
            committed += 1;
    }
    return static_cast<int>(std::max(0L, entryRoom_ - committed));
}

void HelperLooks::resolve(std::size_t i, State state, std::string reply)
{
    Look &look = looks_[i];
    if (look.state != State::queued) return;  // a second answer, from a helper that raced its stop
    look.state = state;
    look.reply = std::move(reply);
    look.helper = nullptr;
    --unresolved_;
    if (state == State::noAnswer || (state == State::answered && look.reply == "1")) ++takesRoom_;
}

HelperLooks::Helper *HelperLooks::startHelper()
{
    if (cannotStart_) return nullptr;
    int budget = -1;
    std::vector<std::string> args;
    if (entryRoom_ >= 0) {
        budget = roomLeft();
        if (budget <= 0) return nullptr;
        args = {"--entries", std::to_string(budget)};
    }
    auto h = std::make_unique<Helper>();
    if (startCommand(helperProgram, args, false, ChildPipes{true, true, true, true}, h->child) != StartResult::started) {
        std::fprintf(stderr, "tarnivo: cannot start the look helper %s\n", helperProgram.c_str());
        cannotStart_ = true;
        return nullptr;
    }
    h->budget = budget;
    Helper *raw = h.get();
    wait_.watch(raw->child.output, POLLIN, [this, raw](short) { readAnswers(*raw); });
    wait_.relay(raw->child.errors, 2);
    helpers_.push_back(std::move(h));
    return raw;
}

void HelperLooks::feed(Helper &h)
{
    // What is written is counted off the front, not erased: erasing the front of a long
    // batch at every write would copy the rest each time.
    while (h.written < h.output.size() && h.child.input >= 0) {
        ssize_t n = writeToHelper(h.child.input, h.output.data() + h.written, h.output.size() - h.written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            Helper *raw = &h;
            wait_.watch(h.child.input, POLLOUT, [this, raw](short) { feed(*raw); });
            return;
        }
        if (n <= 0) {  // it has gone; the end of its answers tells the rest
            h.written = h.output.size();
            break;
        }
        h.written += static_cast<std::size_t>(n);
    }
    if (h.written == h.output.size()) {
        h.output.clear();
        h.written = 0;
    }
    if (h.child.input >= 0) wait_.unwatch(h.child.input);
}

void HelperLooks::readAnswers(Helper &h)
{
    char buf[65536];
    bool ended = false;
    for (;;) {
        ssize_t n = read(h.child.output, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            ended = true;
            break;
        }
        h.answers.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t start = 0, end;
    bool any = false;
    while ((end = h.answers.find('\n', start)) != std::string::npos && !h.sent.empty()) {
        std::size_t i = h.sent.front();
        h.sent.pop_front();
        std::string reply = h.answers.substr(start, end - start);
        if (reply == "1" && h.budget > 0) --h.budget;
        resolve(i, State::answered, std::move(reply));
        start = end + 1;
        any = true;
    }
    h.answers.erase(0, start);
    if (ended) {
        // Its last answers are in: what it had left was not looked at, or (if it ended
        // otherwise than told) the look under way gets no answer.
        helperEnded(h, h.stopping || h.budget == 0);
        return;
    }
    if (!any) return;
    h.since = Clock::now();
    if (h.stopping) {
        // Its look has ended and it stops now; the looks behind it are in other hands.
        forget(h);
        endIdleChild(h.child.pid);
        return;
    }
    // A helper going through a long run of quick looks writes an answer each: read one at
    // a time, they would wake the program as often. It is read a little later instead,
    // all at once (the read tests of a million missing paths took less than half the CPU).
    if (h.sent.size() >= busyRun) {
        wait_.unwatch(h.child.output);
        h.readAt = h.since + busyRunPause;
    }
}

void HelperLooks::forget(Helper &h)
{
    for (int *fd : {&h.child.input, &h.child.output, &h.child.errors})
        if (*fd >= 0) {
            wait_.unwatch(*fd);
            close(*fd);
            *fd = -1;
        }
    h.gone = true;
}

// Looks sent to h that it has not answered go back to the queue, in order.
void HelperLooks::requeueBehind(Helper &h, bool includingFront)
{
    bool front = true;
    for (std::size_t i : h.sent) {
        bool skip = front && !includingFront;
        front = false;
        if (skip || looks_[i].state != State::queued || looks_[i].helper != &h) continue;
        looks_[i].helper = nullptr;
        queue_.push_back(i);
    }
    std::sort(queue_.begin(), queue_.end());
}

void HelperLooks::helperEnded(Helper &h, bool deliberately)
{
    forget(h);
    endIdleChild(h.child.pid);
    // A helper that stopped as told never started the looks it had left; one that ended
    // otherwise (it crashed) gives its look under way no answer.
    if (!deliberately && !h.sent.empty() && looks_[h.sent.front()].helper == &h) {
        resolve(h.sent.front(), State::noAnswer, "");
        requeueBehind(h, false);
    } else {
        requeueBehind(h, true);
    }
}

void HelperLooks::abandon(Helper &h)
{
    std::size_t front = h.sent.front();
    forget(h);
    abandonChild(h.child.pid, ownerOf(front));
    resolve(front, State::noAnswer, "");
    requeueBehind(h, false);
}

void HelperLooks::steal(Helper &h)
{
    h.stopping = true;
    kill(h.child.pid, SIGUSR1);
    h.output.clear();
    h.written = 0;
    if (h.child.input >= 0) {
        wait_.unwatch(h.child.input);
        close(h.child.input);
        h.child.input = -1;
    }
    requeueBehind(h, false);
}

void HelperLooks::pump()
{
    auto now = Clock::now();
    if (deadline_ && now >= *deadline_) {
        for (auto &h : helpers_)
            if (!h->gone) {
                bool underWay = !h->sent.empty() && looks_[h->sent.front()].state == State::queued;
                std::string owner = underWay ? ownerOf(h->sent.front()) : std::string();
                forget(*h);
                if (underWay)
                    abandonChild(h->child.pid, owner);
                else
                    endIdleChild(h->child.pid);
            }
        for (std::size_t i = 0; i < looks_.size(); ++i) resolve(i, State::noAnswer, "");
        queue_.clear();
        return;
    }
    for (auto &h : helpers_)
        if (!h->gone && h->readAt && now >= *h->readAt) {
            h->readAt.reset();
            Helper *raw = h.get();
            wait_.watch(raw->child.output, POLLIN, [this, raw](short) { readAnswers(*raw); });
        }
    for (std::size_t k = 0; k < helpers_.size(); ++k) {
        Helper &h = *helpers_[k];
        while (!h.gone && !h.sent.empty() && looks_[h.sent.front()].state != State::queued) h.sent.pop_front();
        // Only the look under way in h is timed here: one that went back to the queue is
        // in other hands.
        if (h.gone || h.sent.empty() || looks_[h.sent.front()].helper != &h) continue;
        if (bound_ && now - h.since >= *bound_)
            abandon(h);
        else if (!h.stopping && h.sent.size() > 1 && now - h.since >= stallTime)
            steal(h);
    }

    while (!queue_.empty() && looks_[queue_.front()].state != State::queued) queue_.pop_front();
    if (queue_.empty()) return;
    Helper *active = nullptr;
    for (auto &h : helpers_)
        if (!h->gone && !h->stopping && h->budget != 0) active = h.get();
    if (!active) active = startHelper();
    if (!active) {
        bool anyLive = std::any_of(helpers_.begin(), helpers_.end(), [](const auto &h) { return !h->gone; });
        if (cannotStart_ || !anyLive) {
            // Nothing can look at them: without a helper the paths did not answer; without
            // room in the list they get no look.
            for (std::size_t i : queue_) resolve(i, cannotStart_ ? State::noAnswer : State::notLooked, "");
            queue_.clear();
        }
        return;
    }
    if (active->sent.empty()) active->since = now;
    for (std::size_t i : queue_) {
        if (looks_[i].state != State::queued) continue;
        active->output += kind_;
        active->output += looks_[i].path;
        active->output += '\0';
        active->sent.push_back(i);
        looks_[i].helper = active;
    }
    queue_.clear();
    feed(*active);
}

Deadline HelperLooks::nextTimer() const
{
    Deadline next = deadline_;
    for (const auto &h : helpers_) {
        if (!h->gone && h->readAt) next = soonest(next, *h->readAt);
        if (h->gone || h->sent.empty() || looks_[h->sent.front()].helper != h.get()) continue;
        if (bound_) next = soonest(next, h->since + *bound_);
        if (!h->stopping && h->sent.size() > 1) next = soonest(next, h->since + stallTime);
    }
    return next;
}

void HelperLooks::run()
{
    pump();
    while (!finished()) {
        wait_.waitOnce(nextTimer());
        pump();
    }
}
