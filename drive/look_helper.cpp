// Read tests and volume files through look helpers, each look with its own bound.
#include "drive/look_helper.h"
#include "settings.h"
#include "text/text_format.h"

#include <signal.h>

#include <algorithm>
#include <climits>

namespace {

// A look over the network takes milliseconds; one that has taken this long since a ready
// helper started it may be on a dead host, and the looks behind it go to a fresh helper
// rather than wait.
constexpr auto stallTime = std::chrono::milliseconds(50);

bool keeping = false;
// A helper has broken its word or left a look unanswered: none is started before a look
// needs it.
bool helpersFaulted = false;

}  // namespace

// The helper kept between operations, its process no operation's, with what it has said
// since (nothing but its ready line may come).
struct HelperLooks::Kept {
    std::unique_ptr<Helper> helper;
    std::unique_ptr<Child> child;
};

HelperLooks::Kept &HelperLooks::kept()
{
    // Never destroyed: the program ends with its children killed, and at exit the engine's
    // tables may be gone before this.
    static Kept &k = *new Kept;
    return k;
}

void HelperLooks::keepHelper()
{
    keeping = true;
    if (helpersFaulted || kept().helper) return;
    Operation op;
    HelperLooks looks(op, readRequest, std::nullopt);
    looks.startHelper();  // kept as it is left, whether or not it is ready yet
}

bool HelperLooks::helperKept() { return kept().helper != nullptr; }

bool HelperLooks::keepable(const Helper &h) const
{
    return keeping && mayKeep_ && !h.gone && !h.stopping && h.budget < 0 && h.sent.empty() && h.child->alive() &&
           !h.replies.broken() && !kept().helper;
}

HelperLooks::Helper *HelperLooks::takeKeptHelper()
{
    Kept &k = kept();
    if (!k.helper || !mayKeep_ || entryRoom_ >= 0) return nullptr;
    std::unique_ptr<Helper> owned = std::move(k.helper);
    Child &child = op_.adopt(std::move(k.child));
    // One that has died, said what it may not, or runs a program other than the one now
    // set is ended; a fresh one takes its place.
    if (!child.alive() || owned->replies.broken() || child.described().program != settings().lookHelper) {
        Operation::end(child);
        return nullptr;
    }
    Helper *h = owned.get();
    h->replies.expect(kind_);
    h->given = Clock::now();
    helpers_.push_back(std::move(owned));
    listen(*h);
    return h;
}

void HelperLooks::listen(Helper &h)
{
    Helper *raw = &h;
    h.child->onOutput = [this, raw](std::string_view bytes, bool) { readAnswers(*raw, bytes); };
    h.child->onEnd = [this, raw] { helperEnded(*raw); };
}

HelperLooks::HelperLooks(Operation &op, char kind, Bound bound, int entryRoom)
    : op_(op), kind_(kind), bound_(bound), entryRoom_(entryRoom)
{
}

HelperLooks::~HelperLooks()
{
    for (auto &h : helpers_) {
        if (h->gone) continue;
        if (underWay(*h)) {
            op_.kill(*h->child, ownerOf(h->sent.front()));
        } else if (keepable(*h)) {
            Helper *raw = h.get();
            h->child->onOutput = [raw](std::string_view bytes, bool) { raw->replies.take(bytes, 0); };
            h->child->onEnd = nullptr;
            Kept &k = kept();
            k.child = op_.letGo(*h->child);
            k.helper = std::move(h);
            continue;
        } else {
            op_.end(*h->child);
        }
        h->gone = true;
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

bool HelperLooks::underWay(const Helper &h) const
{
    return !h.gone && !h.sent.empty() && looks_[h.sent.front()].state == State::queued &&
           looks_[h.sent.front()].helper == &h;
}

int HelperLooks::roomLeft() const
{
    if (entryRoom_ < 0) return INT_MAX;
    long committed = static_cast<long>(takesRoom_);
    for (const auto &h : helpers_) {
        if (h->gone) continue;
        if (!h->stopping)
            committed += h->budget;
        else if (underWay(*h))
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
    if (state == State::noAnswer || state == State::couldNotLook || (state == State::answered && look.reply == "1"))
        ++takesRoom_;
}

HelperLooks::Helper *HelperLooks::startHelper()
{
    if (!cannotStart_.empty()) return nullptr;
    if (Helper *h = takeKeptHelper()) return h;
    int budget = -1;
    ChildSpec described;
    described.program = settings().lookHelper;
    described.output = Stream::parsed;
    described.errors = helperErrors_;
    described.requests = true;
    described.holdStopSignal = true;
    if (entryRoom_ >= 0) {
        budget = roomLeft();
        if (budget <= 0) return nullptr;
        described.args = {"--entries", std::to_string(budget)};
    }
    auto owned = std::make_unique<Helper>(kind_);
    Helper *h = owned.get();
    h->budget = budget;
    h->child = &op_.start(described);
    h->given = Clock::now();
    helpers_.push_back(std::move(owned));
    listen(*h);
    if (h->child->state() == Child::State::notStarted) {
        cannotStart_ = h->child->failure();
        h->gone = true;
        return nullptr;
    }
    return h;
}

void HelperLooks::readAnswers(Helper &h, std::string_view bytes)
{
    if (h.gone) return;
    bool wasReady = h.replies.ready();
    std::vector<std::string> answers = h.replies.take(bytes, h.sent.size());
    if (h.replies.broken()) {
        fail(h, "the look helper answered what it may not");
        return;
    }
    if (!wasReady && h.replies.ready()) h.since = Clock::now();
    if (answers.empty()) return;
    for (std::string &reply : answers) {
        std::size_t i = h.sent.front();
        h.sent.pop_front();
        if (reply == "1" && h.budget > 0) --h.budget;
        if (looks_[i].helper == &h) resolve(i, State::answered, std::move(reply));
    }
    h.since = Clock::now();
    if (h.stopping) {
        // Its look has ended and it stops now; the looks behind it are in other hands.
        forget(h);
        op_.end(*h.child);
    }
}

void HelperLooks::forget(Helper &h)
{
    h.gone = true;
    op_.closeRequests(*h.child);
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

// Every look the helper held could not be made: what it says is not to be believed.
void HelperLooks::fail(Helper &h, const std::string &why)
{
    helpersFaulted = true;
    bool wasGone = h.gone;
    forget(h);
    if (!wasGone) op_.end(*h.child);
    for (std::size_t i : h.sent)
        if (looks_[i].helper == &h) resolve(i, State::couldNotLook, why);
}

void HelperLooks::helperEnded(Helper &h)
{
    if (h.gone) return;  // ended by this side, its looks already settled
    Child &c = *h.child;
    if (c.state() == Child::State::notStarted) {
        // It waited for room and none came.
        cannotStart_ = c.failure();
        fail(h, c.failure());
        return;
    }
    if (!underWay(h) && h.sent.empty()) {
        forget(h);
        return;
    }
    // A helper that stops as told, or has given all the "1"s the list has room for, never
    // started the looks it had left. One that ended otherwise broke its word.
    bool deliberately = (h.stopping || h.budget == 0) && h.replies.ready();
    if (deliberately) {
        forget(h);
        requeueBehind(h, true);
        return;
    }
    fail(h, h.replies.ready() ? "the look helper ended without answering"
                              : "the look helper ended before it was ready");
}

void HelperLooks::abandon(Helper &h)
{
    helpersFaulted = true;
    std::size_t front = h.sent.front();
    forget(h);
    op_.kill(*h.child, ownerOf(front));
    resolve(front, State::noAnswer, "");
    requeueBehind(h, false);
}

void HelperLooks::steal(Helper &h)
{
    h.stopping = true;
    op_.signal(*h.child, SIGUSR1);
    op_.closeRequests(*h.child);
    requeueBehind(h, false);
}

void HelperLooks::pump()
{
    auto now = Clock::now();
    for (std::size_t k = 0; k < helpers_.size(); ++k) {
        Helper &h = *helpers_[k];
        if (h.gone) continue;
        while (!h.sent.empty() && looks_[h.sent.front()].state != State::queued) h.sent.pop_front();
        if (h.child->state() != Child::State::running) continue;
        if (!h.replies.ready()) {
            // A helper that does not even get ready within a look's bound cannot look.
            if (bound_ && now - h.given >= *bound_)
                fail(h, formatText("the look helper was not ready within %lld seconds",
                                   static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(*bound_).count())));
            continue;
        }
        // Only the look under way in h is timed here: one that went back to the queue is
        // in other hands.
        if (!underWay(h)) continue;
        if (bound_ && now - h.since >= *bound_)
            abandon(h);
        else if (!h.stopping && h.sent.size() > 1 && now - h.since >= stallTime)
            steal(h);
    }

    while (!queue_.empty() && looks_[queue_.front()].state != State::queued) queue_.pop_front();
    if (queue_.empty()) {
        // A helper with nothing to do gives its descriptors and its process back to a child
        // of the operation that waits for them: told there is no more, it ends by itself.
        if (op_.anyWaitingForRoom())
            for (auto &h : helpers_)
                if (!h->gone && h->sent.empty() && h->child->state() == Child::State::running) forget(*h);
        return;
    }
    Helper *active = nullptr;
    for (auto &h : helpers_)
        if (!h->gone && !h->stopping && h->budget != 0) active = h.get();
    if (!active) active = startHelper();
    if (!active) {
        bool anyLive = std::any_of(helpers_.begin(), helpers_.end(), [](const auto &h) { return !h->gone; });
        if (!cannotStart_.empty() || !anyLive) {
            // Nothing can look at them: without a helper they could not be looked at;
            // without room in the list they get no look.
            for (std::size_t i : queue_)
                resolve(i, cannotStart_.empty() ? State::notLooked : State::couldNotLook, cannotStart_);
            queue_.clear();
        }
        return;
    }
    if (active->child->state() != Child::State::running) return;  // it waits for room
    if (active->sent.empty()) active->since = now;
    std::string batch;
    for (std::size_t i : queue_) {
        if (looks_[i].state != State::queued) continue;
        batch += kind_;
        batch += looks_[i].path;
        batch += '\0';
        active->sent.push_back(i);
        looks_[i].helper = active;
    }
    queue_.clear();
    op_.send(*active->child, batch);
}

Deadline HelperLooks::nextTimer() const
{
    Deadline next;
    for (const auto &h : helpers_) {
        if (h->gone || h->child->state() != Child::State::running) continue;
        if (!h->replies.ready()) {
            if (bound_) next = soonest(next, h->given + *bound_);
            continue;
        }
        if (!underWay(*h)) continue;
        if (bound_) next = soonest(next, h->since + *bound_);
        if (!h->stopping && h->sent.size() > 1) next = soonest(next, h->since + stallTime);
    }
    return next;
}

void HelperLooks::run()
{
    pump();
    while (!finished()) {
        op_.waitOnce(nextTimer());
        pump();
    }
}
