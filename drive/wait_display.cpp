// What the window does while the program waits on its children: it repaints what is
// uncovered, and after a blink it shows the watch cursor. Every other event waits in the
// queue, so no callback runs inside another. Between waits, the toolkit's own loop watches
// the engine's descriptors (children killed at their bound are collected as they die).
#include "drive/child_engine.h"
#include "tarnivo.h"

#include <X11/Xlib.h>

#include <map>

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

std::map<int, XtInputId> loopInputs;

void engineReady(XtPointer, int *fd, XtInputId *)
{
    descriptorReady(*fd);
    serviceLiveDrives();
}

void addLoopInput(int fd, bool write)
{
    XtPointer condition = reinterpret_cast<XtPointer>(write ? XtInputWriteMask : XtInputReadMask);
    loopInputs[fd] = XtAppAddInput(appContext, fd, condition, engineReady, nullptr);
}

void removeLoopInput(int fd)
{
    auto it = loopInputs.find(fd);
    if (it == loopInputs.end()) return;
    XtRemoveInput(it->second);
    loopInputs.erase(it);
}

}  // namespace

void installWaitDisplay()
{
    XFlush(display);
    setWaitHooks(WaitHooks{ConnectionNumber(display), repaintExposed, showBusy});
    setLoopHooks(LoopHooks{addLoopInput, removeLoopInput});
}
