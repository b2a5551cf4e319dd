// Looking at what the user would see or hear, from beside the program: the bell, the
// pointer's cursor, the children of a widget, and pressing a button as the toolkit does.
#pragma once

// GoogleTest first: X defines None and other plain names as macros.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

// Starts an X server of this process's own and points DISPLAY at it, before start(). For
// tests that look at what a server shares among its clients (the bell, the pointer, the
// keyboard focus, the tables every Motif client keeps on the display) while other test
// processes use the common one. The server ends with the process. Returns "" on success,
// otherwise why it could not be started.
std::string usePrivateXServer();

// Counts the bells rung on the server by any client, through a connection of its own (the
// program's own event loop would swallow the notices).
class BellWatch {
public:
    BellWatch();
    ~BellWatch();
    BellWatch(const BellWatch &) = delete;
    BellWatch &operator=(const BellWatch &) = delete;
    bool ok() const { return watcher_ != nullptr; }
    // Bells rung since the last call; programDisplay is synced first, so its bells count.
    int take(Display *programDisplay);

private:
    Display *watcher_ = nullptr;
    int xkbEvent_ = 0;
};

// The pixels of the cursor the pointer shows now, with its size and hot spot.
struct CursorLook {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const CursorLook &) const = default;
};
CursorLook currentCursor(Display *d);
// How the cursor of the cursor font with this shape looks on d.
CursorLook fontCursorLook(Display *d, unsigned int shape);

// Names of the children of w (gadgets included), in order.
std::vector<std::string> childNames(Widget w);
// The child of w named name, compared whole (XtNameToWidget splits names at dots).
Widget childNamed(Widget w, const std::string &name);

// Calls the activate callbacks of a push button or gadget, as a click does.
void pressButton(Widget w);
// Sends a press and a release of the first button to the middle of a widget with a window,
// so that the toolkit dispatches them as events (grabs and deferred destruction apply).
void clickButton(Widget w);
// The text of a text field.
std::string fieldText(Widget w);
