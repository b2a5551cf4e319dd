// The read test and the three-way classification of a path, each look in a child process.
#include "drive/directory_probe.h"
#include "drive/child_engine.h"
#include "drive/look_helper.h"
#include "drive/volume_file.h"
#include "probe.h"
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Enough of a listing to see its first two words: the summary line is a few bytes long.
constexpr std::size_t listingBytesNeeded = 4096;

Bound lookBound() { return boundOfSeconds(settings().probeTimeout); }

// The listing of one path, read as it comes.
struct Listing {
    Child *child = nullptr;
    std::string text;
    std::optional<int> kind;
};

// A listing started before its path was known to be an entry: what it has printed so far.
struct HeldListing {
    std::string path;
    Child *child = nullptr;
    std::string text;    // its output, as much of it as classifying needs
    std::string errors;  // its standard error, every word of it
};

}  // namespace

struct ListingsUnderWay::Listings {
    Operation op;  // never waited on: their pipes are read by whatever waits
    std::vector<std::unique_ptr<HeldListing>> held;
};

namespace {

// The listings handed over for the next lookAtDrives, and only for it.
std::unique_ptr<ListingsUnderWay::Listings> handedListings;

}  // namespace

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

ChildSpec listingOf(const std::string &path)
{
    ChildSpec described;
    // "--" keeps a path that begins with "-" from being read as options; LC_ALL=C makes
    // the summary word "total" whatever the user's locale. -H follows the path's own
    // symbolic link (/media/cdrom -> cdrom0 is the drive) and no link inside it.
    described.program = "/usr/bin/ls";
    described.args = {"-lH", "--", path};
    described.posixLocale = true;
    described.output = Stream::parsed;
    described.errors = Stream::relayed;
    described.owner = path;
    described.bound = lookBound();
    return described;
}

std::vector<DriveState> lookAtDrives(const std::vector<std::string> &paths, bool volumes,
                                     const std::vector<std::string> &unanswered, const DriveShown &onDrive)
{
    const std::size_t count = paths.size();
    std::vector<DriveState> states(count);
    // The start-up's listings handed over for this look: those it does not use are killed
    // without a word when it ends.
    std::unique_ptr<ListingsUnderWay::Listings> early = std::move(handedListings);
    Operation op;
    HelperLooks volumeFiles(op, volumeRequest, lookBound());
    std::vector<Listing> listings(count);
    std::vector<std::optional<std::size_t>> volumeLook(count);

    // The volume file of a loaded CD is read as soon as its listing has said so.
    auto decided = [&](std::size_t i) {
        Listing &l = listings[i];
        // Once it has said what the drive holds, it no longer looks at the path for anyone.
        op.closeOutput(*l.child);
        op.disown(*l.child);
        if (volumes && l.kind == probeNonEmptyDir && !volumeLook[i]) {
            std::string name;
            if (volumeFileName(paths[i].c_str(), name)) volumeLook[i] = volumeFiles.add(name, paths[i]);
        }
    };

    // Every listing starts now; they are read together below.
    for (std::size_t i = 0; i < count; ++i) {
        if (lookPending(paths[i]) || std::find(unanswered.begin(), unanswered.end(), paths[i]) != unanswered.end()) {
            states[i].answered = false;
            continue;
        }
        Listing &l = listings[i];
        HeldListing *held = nullptr;
        if (early)
            for (auto &h : early->held)
                if (h->child != nullptr && h->path == paths[i] && h->child->state() != Child::State::killed &&
                    h->child->state() != Child::State::notStarted)
                    held = h.get();
        if (held != nullptr) {
            l.child = &op.adopt(early->op.letGo(*held->child));
            held->child = nullptr;
            Operation::relayErrors(*l.child, held->errors);
            l.text = std::move(held->text);
        } else {
            l.child = &op.start(listingOf(paths[i]));
        }
        l.child->onOutput = [&l, &decided, i](std::string_view bytes, bool) {
            if (l.kind) return;
            l.text.append(bytes);
            l.kind = scanListing(l.text, l.text.size() >= listingBytesNeeded);
            if (l.kind) decided(i);
        };
        l.child->onEnd = [&l, &decided, i] {
            if (l.kind || l.child->state() != Child::State::exited) return;
            l.kind = scanListing(l.text, true);
            decided(i);
        };
        // A listing begun earlier may have said all it had to say already, or have ended.
        if (held != nullptr) {
            if (!l.text.empty()) l.kind = scanListing(l.text, l.text.size() >= listingBytesNeeded);
            if (!l.kind && l.child->state() == Child::State::exited) l.kind = scanListing(l.text, true);
            if (l.kind) decided(i);
        }
    }

    auto allDone = [&] {
        volumeFiles.pump();
        for (const Listing &l : listings)
            if (l.child && !l.child->over()) return false;
        return volumeFiles.finished();
    };
    // A drive's state is whole once its listing has said what it holds (or has ended
    // without saying) and the volume file it called for has been looked at.
    auto whole = [&](std::size_t i) {
        const Listing &l = listings[i];
        if (!l.child) return true;
        if (!l.kind) return l.child->over();
        return !volumeLook[i] || volumeFiles.state(*volumeLook[i]) != HelperLooks::State::queued;
    };
    auto stateOf = [&](std::size_t i) {
        Listing &l = listings[i];
        if (!l.child) return;
        if (l.kind) {
            states[i].kind = *l.kind;
        } else {
            states[i].kind = probeNotADir;
            states[i].answered = false;
            if (l.child->state() == Child::State::notStarted) states[i].failure = l.child->failure();
        }
        if (!volumeLook[i]) return;
        std::size_t v = *volumeLook[i];
        if (volumeFiles.state(v) == HelperLooks::State::answered && volumeFiles.reply(v) != "-")
            states[i].volume = std::atoi(volumeFiles.reply(v).c_str());
        else if (volumeFiles.state(v) == HelperLooks::State::couldNotLook)
            states[i].volumeFailure = volumeFiles.reason(v);
    };
    std::vector<bool> told(count, false);
    auto tellWhole = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            if (told[i] || !whole(i)) continue;
            told[i] = true;
            stateOf(i);
            if (onDrive) onDrive(i, states[i]);
        }
    };
    // The volume files' own times (a look past its bound, a helper never ready) wake the
    // wait as well as the listings' do.
    while (!allDone()) {
        tellWhole();
        op.waitOnce(volumeFiles.nextTimer());
    }
    tellWhole();
    return states;
}

DriveState lookAtDrive(const std::string &path) { return lookAtDrives({path}, false)[0]; }

int isEmptyDir(const char *path)
{
    if (path == nullptr) return probeNotADir;
    return lookAtDrive(path).kind;
}

ListingsUnderWay::ListingsUnderWay(const std::vector<std::string> &paths) : listings_(new Listings)
{
    for (const std::string &path : paths) {
        ChildSpec described = listingOf(path);
        described.errors = Stream::parsed;
        Child &child = listings_->op.start(std::move(described));
        if (child.state() != Child::State::running) continue;  // the refresh tries again
        auto h = std::make_unique<HeldListing>();
        HeldListing *raw = h.get();
        h->path = path;
        h->child = &child;
        child.onOutput = [raw](std::string_view bytes, bool errors) {
            if (errors)
                raw->errors.append(bytes);
            else if (raw->text.size() < listingBytesNeeded)
                raw->text.append(bytes.substr(0, listingBytesNeeded - raw->text.size()));
        };
        listings_->held.push_back(std::move(h));
    }
}

ListingsUnderWay::~ListingsUnderWay() { delete listings_; }

void ListingsUnderWay::handOver(const std::vector<std::string> &entries)
{
    for (auto &h : listings_->held) {
        if (std::find(entries.begin(), entries.end(), h->path) != entries.end()) continue;
        Operation::kill(*h->child, h->path);
        h->child = nullptr;
    }
    handedListings.reset(listings_);
    listings_ = nullptr;
}

void keepLookHelper() { HelperLooks::keepHelper(); }

struct ReadTestsUnderWay::Looks {
    Operation op;
    HelperLooks looks;
    std::size_t count;
    Looks(const std::vector<std::string> &paths, int room)
        : looks(op, readRequest, lookBound(), room), count(paths.size())
    {
        for (const std::string &p : paths) looks.add(p, p);
        looks.pump();  // the helper is started and the requests sent now
    }
};

ReadTestsUnderWay::ReadTestsUnderWay(const std::vector<std::string> &paths, int room)
    : looks_(new Looks(paths, room))
{
}

ReadTestsUnderWay::~ReadTestsUnderWay() { delete looks_; }

std::vector<ReadAnswer> ReadTestsUnderWay::answers(std::vector<std::string> *failures)
{
    HelperLooks &looks = looks_->looks;
    looks.run();
    std::size_t count = looks_->count;
    std::vector<ReadAnswer> answers(count);
    if (failures) failures->assign(count, std::string());
    for (std::size_t i = 0; i < count; ++i) {
        switch (looks.state(i)) {
        case HelperLooks::State::answered: answers[i] = looks.reply(i) == "1" ? ReadAnswer::yes : ReadAnswer::no; break;
        case HelperLooks::State::notLooked: answers[i] = ReadAnswer::notLooked; break;
        case HelperLooks::State::couldNotLook:
            answers[i] = ReadAnswer::couldNotLook;
            if (failures) (*failures)[i] = looks.reason(i);
            break;
        default: answers[i] = ReadAnswer::noAnswer; break;
        }
    }
    return answers;
}

std::vector<ReadAnswer> readTests(const std::vector<std::string> &paths, int room, std::vector<std::string> *failures)
{
    return ReadTestsUnderWay(paths, room).answers(failures);
}

ReadAnswer readTest(const std::string &path, std::string *failure)
{
    std::vector<std::string> failures;
    ReadAnswer answer = readTests({path}, -1, &failures)[0];
    if (failure) *failure = failures[0];
    return answer;
}

int doesFileExist(const char *path)
{
    if (path == nullptr) return 0;
    return readTest(path) == ReadAnswer::yes ? 1 : 0;
}

int doSystem(const std::string &program, const std::vector<std::string> &args)
{
    ChildSpec described;
    described.program = program;
    described.args = args;
    described.output = Stream::inherited;
    described.errors = Stream::inherited;
    return runCommand(described);
}
