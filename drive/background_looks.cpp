// The program's own looks at the drives: rounds of listings and volume files that the
// event loop drives, each answer handed on as it comes.
#include "drive/background_looks.h"
#include "drive/directory_probe.h"
#include "drive/look_helper.h"
#include "drive/volume_file.h"
#include "settings.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

constexpr int slots = 20;
unsigned changeCount[slots];

// Enough of a listing to see its first two words.
constexpr std::size_t listingBytesNeeded = 4096;

// How often a round is looked at while it is under way, whatever else happens: a child's
// descriptor that a command's own wait has handled wakes no one in the event loop.
constexpr auto roundTick = std::chrono::milliseconds(250);

}  // namespace

void rowsChanged(int index)
{
    for (int i = 0; i < slots; ++i)
        if (index == -1 || index == i) ++changeCount[i];
}

unsigned rowChanges(int slot) { return slot >= 0 && slot < slots ? changeCount[slot] : 0; }

RowLook rowLook(int slot, const std::string &path) { return RowLook{slot, path, rowChanges(slot)}; }

bool stillCurrent(const RowLook &look, const char *currentPath)
{
    return currentPath != nullptr && look.slot >= 0 && look.slot < slots && changeCount[look.slot] == look.changes &&
           look.path == currentPath;
}

// One batch of looks: their operation, the volume files' helper, and each row's listing.
struct BackgroundLooks::Round {
    struct Item {
        RowLook row;
        Child *listing = nullptr;
        std::string text;
        std::optional<int> kind;
        std::optional<std::size_t> volumeLook;
        bool told = false;
    };
    Operation op;
    HelperLooks volumes{op, volumeRequest, boundOfSeconds(settings().probeTimeout)};
    std::vector<Item> items;
    Clock::time_point began = Clock::now();

    Round() { volumes.quiet(); }

    void decided(Item &item)
    {
        op.closeOutput(*item.listing);
        op.disown(*item.listing);
        if (item.kind == probeNonEmptyDir && !item.volumeLook) {
            std::string name;
            if (volumeFileName(item.row.path.c_str(), name)) item.volumeLook = volumes.add(name, item.row.path);
        }
    }

    bool complete(const Item &item) const
    {
        if (!item.listing->over() && !item.kind) return false;
        return !item.volumeLook || volumes.state(*item.volumeLook) != HelperLooks::State::queued;
    }

    DriveState stateOf(const Item &item) const
    {
        DriveState s;
        if (item.kind) {
            s.kind = *item.kind;
        } else {
            s.answered = false;
            if (item.listing->state() == Child::State::notStarted) s.failure = item.listing->failure();
        }
        if (item.volumeLook) {
            std::size_t v = *item.volumeLook;
            if (volumes.state(v) == HelperLooks::State::answered && volumes.reply(v) != "-")
                s.volume = std::atoi(volumes.reply(v).c_str());
            else if (volumes.state(v) == HelperLooks::State::couldNotLook)
                s.volumeFailure = volumes.reason(v);
        }
        return s;
    }
};

BackgroundLooks::BackgroundLooks() = default;
BackgroundLooks::~BackgroundLooks() = default;

bool BackgroundLooks::underWay(const std::string &path) const
{
    for (const auto &r : rounds_)
        for (const auto &item : r->items)
            if (!item.told && item.row.path == path) return true;
    return false;
}

std::size_t BackgroundLooks::start(const std::vector<RowLook> &rows)
{
    std::vector<RowLook> wanted;
    for (const RowLook &row : rows) {
        bool twice = std::any_of(wanted.begin(), wanted.end(), [&](const RowLook &w) { return w.path == row.path; });
        if (!twice && !underWay(row.path) && !lookPending(row.path)) wanted.push_back(row);
    }
    if (wanted.empty()) return 0;
    auto round = std::make_unique<Round>();
    Round &r = *round;
    r.items.resize(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Round::Item &item = r.items[i];
        item.row = wanted[i];
        ChildSpec described = listingOf(item.row.path);
        // What ls says of a missing path every few seconds would fill a host's pipe.
        described.errors = Stream::dropped;
        item.listing = &r.op.start(described);
    }
    // The items stay where they are from here on: the handlers hold their addresses.
    for (Round::Item &item : r.items) {
        Round::Item *it = &item;
        Round *rp = &r;
        item.listing->onOutput = [rp, it](std::string_view bytes, bool) {
            if (it->kind) return;
            it->text.append(bytes);
            it->kind = scanListing(it->text, it->text.size() >= listingBytesNeeded);
            if (it->kind) rp->decided(*it);
        };
        item.listing->onEnd = [rp, it] {
            if (it->kind || it->listing->state() != Child::State::exited) return;
            it->kind = scanListing(it->text, true);
            rp->decided(*it);
        };
    }
    rounds_.push_back(std::move(round));
    service();
    return wanted.size();
}

void BackgroundLooks::service()
{
    std::vector<BackgroundAnswer> answers;
    for (auto &r : rounds_) {
        r->op.settleNow();
        r->volumes.pump();
        r->op.settleNow();
        for (auto &item : r->items) {
            if (item.told || !r->complete(item)) continue;
            item.told = true;
            answers.push_back(BackgroundAnswer{item.row, r->stateOf(item)});
        }
    }
    // A round whose every row has answered is over: what it still runs is killed (a stuck
    // listing is remembered with its path).
    rounds_.erase(std::remove_if(rounds_.begin(), rounds_.end(),
                                 [](const auto &r) {
                                     return std::all_of(r->items.begin(), r->items.end(),
                                                        [](const auto &item) { return item.told; });
                                 }),
                  rounds_.end());
    if (onAnswer)
        for (const BackgroundAnswer &a : answers) onAnswer(a);
}

Deadline BackgroundLooks::nextTimer() const
{
    if (rounds_.empty()) return std::nullopt;
    Deadline next = Clock::now() + roundTick;
    for (const auto &r : rounds_) next = soonest(next, soonest(r->op.nextTimer(), r->volumes.nextTimer()));
    return next;
}
