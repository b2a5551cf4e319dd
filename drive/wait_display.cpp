// What the window does while the program waits on looks: it repaints what is uncovered,
// and after a blink it shows the watch cursor. Every other event waits in the queue, so no
// callback runs inside another.
#include "drive/look_wait.h"
#include "tarnivo.h"

#include <X11/Xlib.h>

namespace {

Bool isExposure(Display *, XEvent *event, XPointer)
{
    return event->type == Expose || event->type == GraphicsExpose || event->type == NoExpose ? True : False;
}

void repaintExposed()
{
    XEvent event;
    while (XCheckIfEvent(display, &event, isExposure, nullptr)) XtDispatchEvent(&event);
    XFlush(display);
}

void showBusy(bool on)
{
    if (on)
        enableBusyCursor();
    else
        disableBusyCursor();
}

}  // namespace

void installWaitDisplay()
{
    XFlush(display);
    setWaitHooks(WaitHooks{ConnectionNumber(display), repaintExposed, showBusy});
}
