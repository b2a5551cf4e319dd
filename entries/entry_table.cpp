// The table of at most 20 entries: validation, adding, replacing, selection, deletion.
#include "text/text_format.h"
#include "entries/entry_table.h"
#include "entries/load_notice.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <cstdlib>
#include <cstring>

DevEntry devArray[maxEntries];
int nDev = 0;
static_assert(std::size(devArray) == 20);

static void setPathLabel(int slot, const char *path)
{
    XmStr label(path);
    XtVaSetValues(devArray[slot].pathButton, XmNlabelString, static_cast<XmString>(label), nullptr);
}

// The slot of the first entry other than indexToLeaveOut that holds path, or -1.
static int duplicateRow(const char *path, int indexToLeaveOut)
{
    for (int i = 0; i < nDev; ++i)
        if (i != indexToLeaveOut && std::strcmp(path, devArray[i].path) == 0) return i;
    return -1;
}

// Refuses a duplicate and a path that cannot be read; with keepUnanswered, a path whose
// read test did not answer, or could not be made (why), passes as well.
static int validateWith(const char *path, int indexToLeaveOut, ReadAnswer readable, bool keepUnanswered,
                        const std::string &why)
{
    if (path == nullptr) return 0;
    if (int row = duplicateRow(path, indexToLeaveOut); row >= 0) {
        postError(formatText("Duplicate path on row %d", row + 1).c_str());
        return 0;
    }
    if (readable == ReadAnswer::noAnswer && !keepUnanswered) {
        postError(notAnsweringText(path).c_str());
        return 0;
    }
    if (readable == ReadAnswer::couldNotLook && !keepUnanswered) {
        postError(notLookedText(path, why).c_str());
        return 0;
    }
    if (readable == ReadAnswer::no) {
        postError(formatText("Path %s does not exist", path).c_str());
        return 0;
    }
    return 1;
}

int validateEntry(const char *path, int indexToLeaveOut)
{
    if (path == nullptr) return 0;
    // The duplicate test comes first and needs no look at the file system.
    std::string why;
    ReadAnswer readable = duplicateRow(path, indexToLeaveOut) >= 0 ? ReadAnswer::yes : readTest(path, &why);
    return validateWith(path, indexToLeaveOut, readable, false, why);
}

// A path longer than the design holds is refused before anything else looks at it.
static bool withinLimit(const char *path)
{
    if (path == nullptr || std::strlen(path) <= static_cast<std::size_t>(maxPathLength)) return true;
    postError(formatText("Path %.60s... is longer than %d characters", path, maxPathLength).c_str());
    return false;
}

// Stores path in the next free slot; false when memory for it cannot be had.
static bool storeEntry(const char *path)
{
    char *copy = strdup(path);
    if (copy == nullptr) {
        postError(formatText("Not enough memory to add %s", path).c_str());
        return false;
    }
    DevEntry &slot = devArray[nDev];
    slot.path = copy;
    slot.selected = 0;
    setPathLabel(nDev, copy);
    XtManageChild(slot.row);
    ++nDev;
    return true;
}

// Capacity comes first: once the list is full, no look is made for a path.
static bool hasRoom(const char *path)
{
    if (path == nullptr || nDev < maxEntries) return true;
    postError(formatText("The list is full: it holds at most %d paths, so %s was not added", maxEntries, path).c_str());
    return false;
}

void addEntry(const char *path)
{
    if (!hasRoom(path) || !withinLimit(path) || !validateEntry(path, -1)) return;
    storeEntry(path);
}

bool addEntryAnswered(const char *path, ReadAnswer readable)
{
    if (!hasRoom(path) || !withinLimit(path)) return false;
    // A path the list had no room for when the looks were made was never looked at.
    if (readable == ReadAnswer::notLooked) readable = ReadAnswer::noAnswer;
    if (!validateWith(path, -1, readable, true, "")) return false;
    return storeEntry(path);
}

void changeEntry(const char *path, int index)
{
    if (index < 0 || index >= nDev) return;
    if (!withinLimit(path) || !validateEntry(path, index)) return;
    char *copy = strdup(path);
    if (copy == nullptr) {
        postError(formatText("Not enough memory to change row %d to %s", index + 1, path).c_str());
        return;
    }
    DevEntry &slot = devArray[index];
    std::free(slot.path);
    slot.path = copy;
    setPathLabel(index, copy);
    XtManageChild(slot.row);
    updateCDColors(index);
}

void activateCB(Widget, XtPointer clientData, XtPointer)
{
    int index = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
    if (index < 0 || index >= nDev) return;
    devArray[index].selected = devArray[index].selected == 0 ? 1 : 0;
    updateStatus(" ", kRed);
    updateCDColors(index);
}

void deleteCB(Widget, XtPointer, XtPointer)
{
    // The focus stays on its entry, or goes to the one after it when it is deleted; the
    // toolkit would pass it on to whatever row happens to be in view.
    int focus = focusedRow();
    int focusNow = focus;
    int deleted = 0;
    int i = 0;
    while (i < nDev) {
        if (!devArray[i].selected) {
            ++i;
            continue;
        }
        if (i + deleted < focus) --focusNow;
        ++deleted;
        std::free(devArray[i].path);
        XtUnmanageChild(devArray[nDev - 1].row);
        for (int k = i; k < nDev - 1; ++k) {
            devArray[k].path = devArray[k + 1].path;
            devArray[k].selected = devArray[k + 1].selected;
            setPathLabel(k, devArray[k].path);
        }
        // The vacated slot owns nothing now; addEntry overwrites it when it is reused.
        devArray[nDev - 1].path = nullptr;
        --nDev;
    }
    if (deleted == 0) {
        postError("Select entries to be deleted");
        return;
    }
    updateCDColors(-1);
    if (focus >= 0) focusListRow(focusNow);
}
