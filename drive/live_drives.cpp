// The window follows the drives by itself: a change of the mount table has the local
// drives looked at, a heartbeat the remote ones, only while the window is shown, and each
// row shows its answer when it comes. Nothing here waits, takes the pointer or rings.
#include "drive/background_looks.h"
#include "drive/look_failure.h"
#include "drive/mount_table.h"
#include "drive/mount_watch.h"
#include "settings.h"
#include "tarnivo.h"

#include <X11/Shell.h>
#include <X11/Xlib.h>

#include <functional>

namespace {

// Never destroyed: at exit the children die with the program, and a round's end would
// reach into the engine's tables, which may be gone by then.
BackgroundLooks &looks = *new BackgroundLooks;
XtIntervalId serviceTimer = 0, heartbeatTimer = 0;
bool started = false;
bool shown = false;      // the window is mapped (neither iconified nor withdrawn)
bool lookOnShow = false; // once shown again, every entry is looked at
bool tableWatched = false;
std::vector<MountPoint> mounts;
std::string said;  // why a look could not be made, as the status line last said it

bool remote(const std::vector<MountPoint> &table, const char *path)
{
    const std::string &prefix = settings().hostsPrefix;
    return (!prefix.empty() && std::string_view(path).starts_with(prefix)) || onRemoteMount(table, path);
}

void serviceCB(XtPointer, XtIntervalId *);

void armService()
{
    if (serviceTimer) XtRemoveTimeOut(serviceTimer);
    serviceTimer = 0;
    Deadline next = looks.nextTimer();
    if (!next) return;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    serviceTimer = XtAppAddTimeOut(appContext, static_cast<unsigned long>(left > 0 ? left : 0), serviceCB, nullptr);
}

void serviceCB(XtPointer, XtIntervalId *)
{
    serviceTimer = 0;
    looks.service();
    armService();
}

void lookAt(const std::function<bool(const char *path)> &wanted)
{
    if (!shown) {
        lookOnShow = true;
        return;
    }
    std::vector<RowLook> rows;
    for (int i = 0; i < nDev; ++i)
        if (wanted(devArray[i].path)) rows.push_back(rowLook(i, devArray[i].path));
    if (looks.start(rows) > 0) armService();
}

void heartbeatCB(XtPointer, XtIntervalId *);

void armHeartbeat()
{
    if (heartbeatTimer) XtRemoveTimeOut(heartbeatTimer);
    heartbeatTimer = 0;
    if (settings().pollInterval > 0)
        heartbeatTimer = XtAppAddTimeOut(appContext, static_cast<unsigned long>(settings().pollInterval) * 1000,
                                         heartbeatCB, nullptr);
}

void heartbeatCB(XtPointer, XtIntervalId *)
{
    heartbeatTimer = 0;
    // Without the watch, the table is read anew for each beat: a drive may have become remote.
    if (!tableWatched && shown) mounts = parseMountInfo(currentMountTable());
    lookAt([](const char *path) { return remote(mounts, path); });
    armHeartbeat();
}

void mountsChanged(const std::string &text)
{
    std::vector<MountPoint> before = std::move(mounts);
    mounts = parseMountInfo(text);
    // A drive that was or is now on a local mount: the remote ones have their heartbeat.
    lookAt([&](const char *path) { return !remote(before, path) || !remote(mounts, path); });
}

void mapHandler(Widget, XtPointer, XEvent *event, Boolean *)
{
    if (event->type == UnmapNotify) {
        shown = false;
        lookOnShow = true;
    } else if (event->type == MapNotify) {
        shown = true;
        if (!lookOnShow) return;
        lookOnShow = false;
        lookAt([](const char *) { return true; });
        armHeartbeat();
    }
}

void answered(const BackgroundAnswer &a)
{
    // An answer for a row that a command has changed or looked at since is dropped.
    if (a.row.slot >= nDev || !stillCurrent(a.row, devArray[a.row.slot].path)) return;
    showDriveState(a.row.slot, a.state);
    if (a.state.failure.empty()) return;
    if (a.state.failure != said) {
        said = a.state.failure;
        updateStatus(couldNotLookText(a.row.path, a.state.failure).c_str(), kRed);
    }
}

}  // namespace

void startLiveDrives()
{
    if (started) return;
    started = true;
    looks.onAnswer = answered;
    XtAddEventHandler(toplevel, StructureNotifyMask, False, mapHandler, nullptr);
    // The shell was mapped when it was realised, unless it starts as an icon; from here on
    // its map events tell.
    Boolean iconic = False;
    XtVaGetValues(toplevel, XtNiconic, &iconic, nullptr);
    shown = iconic == False;
    std::string table;
    if (settings().watchMounts) tableWatched = watchMountTable(mountsChanged, table);
    if (!tableWatched && settings().pollInterval > 0) table = currentMountTable();
    mounts = parseMountInfo(table);
    armHeartbeat();
}

void serviceLiveDrives()
{
    if (looks.idle()) return;
    looks.service();
    armService();
}
