// Looks at drives that the program makes on its own (the mount table changed, the
// heartbeat of the remote drives), driven from the toolkit's event loop: nothing here ever
// waits. They run through the child engine as every look does (a listing and the volume
// file, each bounded, no second look beside a stuck one), with their error output dropped,
// and each row's answer is handed on as soon as it is in. No X here.
#pragma once

#include "drive/child_engine.h"
#include "probe.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A row of the list as a look at it began: its slot, its path, and the slot's change count.
struct RowLook {
    int slot = -1;
    std::string path;
    unsigned changes = 0;
};

// What the user's commands do to the rows is counted per slot, so that an answer for a row
// that a command has changed (or looked at anew) since its look began is known as stale.
// index -1: every slot.
void rowsChanged(int index);
unsigned rowChanges(int slot);
// The row as it is now, for a look that begins now.
RowLook rowLook(int slot, const std::string &path);
// True while an answer for look may still be shown: the slot has not been touched since
// and still holds the same path (currentPath, null when the slot holds no entry).
bool stillCurrent(const RowLook &look, const char *currentPath);

struct BackgroundAnswer {
    RowLook row;
    DriveState state;
};

class BackgroundLooks {
public:
    BackgroundLooks();
    ~BackgroundLooks();
    BackgroundLooks(const BackgroundLooks &) = delete;
    BackgroundLooks &operator=(const BackgroundLooks &) = delete;

    // Starts a look at each row, all at once, but none at a path whose earlier look (of
    // these or of a command) is still under way or stuck. How many started.
    std::size_t start(const std::vector<RowLook> &rows);
    // Takes what the children have brought, ends looks past their bound and hands on every
    // answer that is complete (onAnswer). Call it when the loop has seen one of the
    // engine's descriptors ready, and at nextTimer.
    void service();
    // When service must run next at the latest; none while nothing is under way.
    Deadline nextTimer() const;
    // True while a look at path is under way here.
    bool underWay(const std::string &path) const;
    bool idle() const { return rounds_.empty(); }

    std::function<void(const BackgroundAnswer &)> onAnswer;

private:
    struct Round;
    std::vector<std::unique_ptr<Round>> rounds_;
};
