// Ejecting the CDs of the selected entries under a watch cursor.
#include "app/startup.h"
#include "text/text_format.h"
#include "drive/look_wait.h"
#include "drive/mount_holders.h"
#include "drive/remote_eject.h"
#include "tarnivo.h"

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

void ejectCB(Widget, XtPointer, XtPointer)
{
    int handled = 0;
    for (int i = 0; i < nDev; ++i) {
        DevEntry &e = devArray[i];
        if (!e.selected) continue;
        ++handled;
        e.selected = 0;
        DriveState before = lookAtDrive(e.path);
        if (!before.answered) {
            // A drive that did not answer its probe would only block the eject as well.
            XBell(display, 25);
            postError(formatText("Unable to eject  %s, Try hardware eject.", e.path).c_str());
            continue;
        }
        if (before.kind == probeEmptyDir) {
            postError(formatText("%s seems to be empty, Cannot eject", e.path).c_str());
            continue;
        }
        EjectCommand command = ejectCommand(e.path, commandLine.hostsPrefix, commandLine.remoteEject);
        if (!command.refusal.empty()) {
            XBell(display, 25);
            postError(command.refusal.c_str());
            continue;
        }
        enableBusyCursor();
        runRelayed(command.program, command.args, ejectTimeout(), e.path);
        LookWait().pause(std::chrono::seconds(1));
        disableBusyCursor();
        if (isEmptyDir(e.path) == probeEmptyDir) {
            updateStatus(formatText("%s  has been ejected", e.path).c_str(), kDarkGreen);
        } else {
            XBell(display, 25);
            std::string message = formatText("Unable to eject  %s, Try hardware eject.", e.path);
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
