// Ejecting the CDs of the selected entries under a watch cursor.
#include "drive/child_engine.h"
#include "drive/look_failure.h"
#include "drive/mount_holders.h"
#include "drive/remote_eject.h"
#include "settings.h"
#include "tarnivo.h"
#include "text/text_format.h"

#include <X11/cursorfont.h>

#include <chrono>

Window busyWindow = 0;

namespace {
// The busy window is shown by an eject and by any long wait on looks, which may nest.
int busyDepth = 0;
}  // namespace

void enableBusyCursor()
{
    if (busyDepth++ > 0) return;
    if (busyWindow == 0) {
        XSetWindowAttributes attrs{};
        attrs.do_not_propagate_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                      PointerMotionMask;
        attrs.cursor = XCreateFontCursor(display, XC_watch);
        Screen *s = XtScreen(toplevel);
        busyWindow = XCreateWindow(display, XtWindow(toplevel), 0, 0, WidthOfScreen(s), HeightOfScreen(s), 0,
                                   CopyFromParent, InputOnly, CopyFromParent, CWDontPropagate | CWCursor, &attrs);
    }
    XMapRaised(display, busyWindow);
    XFlush(display);
}

void disableBusyCursor()
{
    if (busyDepth == 0 || --busyDepth > 0) return;
    XUnmapWindow(display, busyWindow);
    XFlush(display);
}

namespace {

std::string failureLine(const char *path) { return formatText("Unable to eject  %s, Try hardware eject.", path); }

// Runs the eject command within its bound, then pauses for the drive to settle; why the
// command could not be run, or "".
std::string runEject(const EjectCommand &command, const char *path)
{
    ChildSpec described;
    described.program = command.program;
    described.args = command.args;
    described.owner = path;
    described.bound = boundOfSeconds(settings().ejectTimeout);
    std::string notStarted;
    runCommand(described, &notStarted);
    Operation().pause(std::chrono::seconds(1));
    return notStarted;
}

}  // namespace

void ejectCB(Widget, XtPointer, XtPointer)
{
    int handled = 0;
    for (int i = 0; i < nDev; ++i) {
        DevEntry &e = devArray[i];
        if (!e.selected) continue;
        ++handled;
        e.selected = 0;
        DriveState before = lookAtDrive(e.path);
        if (!before.failure.empty()) {
            // Nothing is known of the drive: no command runs.
            XBell(display, 25);
            postError((failureLine(e.path) + "\n" + couldNotLookText(e.path, before.failure)).c_str());
            continue;
        }
        if (!before.answered) {
            // A drive that did not answer its probe would only block the eject as well.
            XBell(display, 25);
            postError(failureLine(e.path).c_str());
            continue;
        }
        if (before.kind == probeEmptyDir) {
            postError(formatText("%s seems to be empty, Cannot eject", e.path).c_str());
            continue;
        }
        EjectCommand command = ejectCommand(e.path, settings().hostsPrefix.c_str(), settings().remoteEject.c_str());
        if (!command.refusal.empty()) {
            XBell(display, 25);
            postError(command.refusal.c_str());
            continue;
        }
        enableBusyCursor();
        std::string notRun = runEject(command, e.path);
        disableBusyCursor();
        DriveState after = lookAtDrive(e.path);
        if (after.failure.empty() && after.answered && after.kind == probeEmptyDir) {
            updateStatus(formatText("%s  has been ejected", e.path).c_str(), kDarkGreen);
        } else {
            XBell(display, 25);
            std::string message = failureLine(e.path);
            if (!notRun.empty()) message += "\n" + notRun;
            if (!after.failure.empty()) message += "\n" + couldNotLookText(e.path, after.failure);
            postError((message + mountHolderLines(e.path)).c_str());
        }
    }
    if (handled > 0) {
        updateCDColors(-1);
        keepFocusInList();  // Eject has just turned insensitive under the focus
    } else {
        XBell(display, 25);
        updateStatus(" ", kRed);
        postError("Select devices to be ejected");
    }
}
