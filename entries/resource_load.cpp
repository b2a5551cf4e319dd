// Loading the list at start-up, saving it on Done.
#include "app/message_dialog.h"
#include "text/text_format.h"
#include "entries/entry_table.h"
#include "entries/load_notice.h"
#include "entries/resource_file.h"
#include "settings.h"
#include "tarnivo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Cleared when the file exists but could not be read: replacing it on Done would lose
// the list the user could not see.
bool saveAllowed = true;

void refuseSaving(const std::string &message)
{
    saveAllowed = false;
    postError(message.c_str());
}

// A huge file is read and looked at in chunks of lines, so that its memory stays small:
// what a chunk costs (its lines, their looks, the requests and answers) is about a
// kilobyte a line.
constexpr std::size_t chunkLines = 4096;

// The lines of one chunk, end to end in one string: a line is its offset and length.
struct Chunk {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    std::string_view line(std::size_t k) const { return std::string_view(text).substr(lines[k].first, lines[k].second); }
    std::size_t size() const { return lines.size(); }
    void add(std::string_view word)
    {
        lines.emplace_back(text.size(), word.size());
        text.append(word);
        text.push_back('\0');  // so that each line is a C string in place
    }
    void clear()
    {
        text.clear();
        lines.clear();
    }
};

// The read tests of one chunk: one for each distinct path that could still become an
// entry (not one already listed). lookOf gives the look of each line, SIZE_MAX for none.
std::vector<std::string> pathsToLook(const Chunk &chunk, std::vector<std::size_t> &lookOf)
{
    std::vector<std::string> toLook;
    lookOf.assign(chunk.size(), SIZE_MAX);
    if (nDev < maxEntries) {
        std::unordered_map<std::string_view, std::size_t> first;
        first.reserve(chunk.size());
        toLook.reserve(chunk.size());
        for (std::size_t k = 0; k < chunk.size(); ++k) {
            std::string_view line = chunk.line(k);
            bool listed = false;
            for (int i = 0; i < nDev && !listed; ++i) listed = line == devArray[i].path;
            if (listed) continue;
            auto [it, isNew] = first.emplace(line, toLook.size());
            if (isNew) toLook.emplace_back(line);
            lookOf[k] = it->second;
        }
    }
    return toLook;
}

// Adds the lines of one chunk in file order, once their read tests have run, all
// together and as many at once as the list has room for. The messages then come out in
// file order, as if each line had been tested in its turn; paths that did not answer go
// to kept, those that could not be looked at to unlooked, with the first reason in why.
void addAnswered(Chunk &chunk, const std::vector<std::size_t> &lookOf, const std::vector<ReadAnswer> &answers,
                 const std::vector<std::string> &failures, std::vector<std::string> &kept,
                 std::vector<std::string> &unlooked, std::string &why)
{
    for (std::size_t k = 0; k < chunk.size(); ++k) {
        ReadAnswer answer = lookOf[k] == SIZE_MAX ? ReadAnswer::notLooked : answers[lookOf[k]];
        const char *line = chunk.text.c_str() + chunk.lines[k].first;
        if (!addEntryAnswered(line, answer) || answer == ReadAnswer::yes) continue;
        if (answer == ReadAnswer::couldNotLook) {
            if (unlooked.empty()) why = failures[lookOf[k]];
            unlooked.emplace_back(chunk.line(k));
        } else {
            kept.emplace_back(chunk.line(k));
        }
    }
    chunk.clear();
}

void addChunk(Chunk &chunk, std::vector<std::string> &kept, std::vector<std::string> &unlooked, std::string &why)
{
    std::vector<std::size_t> lookOf;
    std::vector<std::string> toLook = pathsToLook(chunk, lookOf);
    std::vector<std::string> failures;
    std::vector<ReadAnswer> answers = readTests(toLook, maxEntries - nDev, &failures);
    addAnswered(chunk, lookOf, answers, failures, kept, unlooked, why);
}

// The list as the start-up found it before it built the window: the file opened and, when
// it is no bigger than earlyBytes, its lines read and the read tests of the first chunk
// under way. Its messages wait until the window is there.
constexpr off_t earlyBytes = 1 << 20;
struct EarlyLoad {
    bool begun = false;
    bool nameFits = false;
    std::string name, why;
    int fd = -1;
    OpenOutcome opened = OpenOutcome::missing;
    bool read = false;  // the lines below are the whole file
    long lines = 0;
    std::vector<Chunk> chunks;
    std::vector<std::size_t> firstLookOf;
    std::unique_ptr<ReadTestsUnderWay> firstTests;
    std::unique_ptr<ListingsUnderWay> firstListings;
};
EarlyLoad early;

}  // namespace

void beginLoadingList()
{
    early = EarlyLoad{};
    early.begun = true;
    early.nameFits = resourceFileName(homeDir, std::getenv("CDRESOURCEDIR"), early.name);
    if (!early.nameFits) return;
    early.opened = openResourceFile(early.name, early.fd, early.why);
    struct stat st;
    if (early.opened != OpenOutcome::opened || fstat(early.fd, &st) != 0 || st.st_size > earlyBytes) return;
    early.chunks.emplace_back();
    early.lines = readResourceWords(early.fd, [&](std::string_view word) {
        if (early.chunks.back().size() == chunkLines) early.chunks.emplace_back();
        early.chunks.back().add(word);
    });
    early.read = true;
    std::vector<std::string> toLook = pathsToLook(early.chunks.front(), early.firstLookOf);
    early.firstTests = std::make_unique<ReadTestsUnderWay>(toLook, maxEntries - nDev);
    // The listings of the refresh that ends the load, for the first lines that may become
    // entries: they run while the window is built, and say nothing until their line is one.
    std::vector<std::string> toList;
    for (const std::string &path : toLook) {
        if (toList.size() == static_cast<std::size_t>(maxEntries - nDev)) break;
        if (path.starts_with('/')) toList.push_back(path);
    }
    early.firstListings = std::make_unique<ListingsUnderWay>(toList);
}

void parseCDResources()
{
    if (!early.begun) beginLoadingList();
    EarlyLoad begun = std::move(early);
    early = EarlyLoad{};
    const std::string &name = begun.name;
    if (!begun.nameFits) {
        refuseSaving("The home directory is too long: the name of the resource file would pass 255 characters.\n"
                     "The list starts empty and will not be saved.");
        keepLookHelper();
        updateCDColors(-1);
        return;
    }
    int fd = begun.fd;
    removeStaleTemporaries(name);
    switch (begun.opened) {
    case OpenOutcome::missing:
        keepLookHelper();
        updateCDColors(-1);
        return;
    case OpenOutcome::notRegular:
    case OpenOutcome::unreadable:
        refuseSaving(formatText("Cannot read the resource file %s: %s.\n"
                                "The list starts empty, and the file will not be replaced when you leave.",
                                name.c_str(), begun.why.c_str()));
        keepLookHelper();
        updateCDColors(-1);
        return;
    case OpenOutcome::opened:
        break;
    }

    long lines;
    // Rows managed one by one would lay the list out once per entry; with the list's
    // row-column unmanaged while the file is read, it is laid out once, at the end.
    Widget list = XtParent(devArray[0].row);
    XtUnmanageChild(list);
    std::vector<std::string> kept, unlooked;
    std::string unlookedWhy;
    {
        // Every refused line posts its reason; the user sees the last one, shown once.
        MessageBatch batch;
        if (begun.read) {
            lines = begun.lines;
            std::vector<std::string> failures;
            std::vector<ReadAnswer> answers = begun.firstTests->answers(&failures);
            begun.firstTests.reset();
            addAnswered(begun.chunks.front(), begun.firstLookOf, answers, failures, kept, unlooked, unlookedWhy);
            for (std::size_t c = 1; c < begun.chunks.size(); ++c) addChunk(begun.chunks[c], kept, unlooked, unlookedWhy);
        } else {
            Chunk chunk;
            lines = readResourceWords(fd, [&](std::string_view word) {
                chunk.add(word);
                if (chunk.size() == chunkLines) addChunk(chunk, kept, unlooked, unlookedWhy);
            });
            addChunk(chunk, kept, unlooked, unlookedWhy);
        }
        // Posted after the refusals, so that it is the message the user sees; a look that
        // could not be made says so below one that did not answer.
        std::string notice = keptPathsNotice(kept, settings().probeTimeout);
        std::string unlookedNotice = keptUnlookedNotice(unlooked, unlookedWhy);
        if (!notice.empty() && !unlookedNotice.empty()) notice += "\n";
        notice += unlookedNotice;
        if (!notice.empty()) postError(notice.c_str());
    }
    close(fd);
    XtManageChild(list);

    if (lines != nDev) {
        XBell(display, 25);
        updateStatus(formatText("%ld invalid path(s) found in resource file", lines - nDev).c_str(), kRed);
    }
    // The paths that have just not answered are not waited for a second time; nor looked at
    // again, those that could not be looked at (the refresh would only say so once more).
    kept.insert(kept.end(), unlooked.begin(), unlooked.end());
    // Started once the list's read tests are answered, so that one that has just failed
    // them is not started again for nothing; the refresh's volume files are its first looks.
    keepLookHelper();
    if (begun.firstListings) {
        std::vector<std::string> entries;
        for (int i = 0; i < nDev; ++i)
            if (std::find(kept.begin(), kept.end(), devArray[i].path) == kept.end()) entries.emplace_back(devArray[i].path);
        begun.firstListings->handOver(entries);
    }
    refreshEntries(-1, kept);
}

void writeCDResources()
{
    std::string name;
    if (!saveAllowed || !resourceFileName(homeDir, std::getenv("CDRESOURCEDIR"), name)) {
        std::fprintf(stderr, "tarnivo: the list was not saved: the resource file could not be used at start-up\n");
        return;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < nDev; ++i) paths.emplace_back(devArray[i].path);
    std::string why;
    removeStaleTemporaries(name);
    if (!writeResourceFile(name, paths, why)) {
        std::string message = formatText("The list could not be saved to %s: %s.\n"
                                         "The file keeps the list it held before.",
                                         name.c_str(), why.c_str());
        std::fprintf(stderr, "tarnivo: %s\n", message.c_str());
        postErrorAndWait(message.c_str());
    }
}

void doneCB(Widget w, XtPointer, XtPointer)
{
    beginExit(7);
    writeCDResources();
    doExit(w, reinterpret_cast<XtPointer>(7), nullptr);
}
