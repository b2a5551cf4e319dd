// Ejecting the CDs of the selected entries under a watch cursor.
#include "app/startup.h"
#include "app/text_format.h"
#include "drive/mount_holders.h"
#include "drive/remote_eject.h"
#include "tarnivo.h"

#include <X11/cursorfont.h>

#include <chrono>
#include <thread>

Window busyWindow = 0;

void enableBusyCursor()
{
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
        if (isEmptyDir(e.path) == probeEmptyDir) {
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
        doSystem(command.program, command.args, ejectTimeout());
        std::this_thread::sleep_for(std::chrono::seconds(1));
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
