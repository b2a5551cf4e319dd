// What a user sees, from outside the program: the screen's pixels, watched through the
// Damage extension, and input through XTEST, as a user's keys and clicks come.
//
// The clock of a benchmark stops when a part of the screen shows the picture it shows
// once the operation is done (learned beforehand, with the screen left to settle): after
// every batch of drawing the server reports, the drawn part is read back (XGetImage, a
// round trip, so the server has done the drawing) and compared with that picture.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

struct Picture {
    Rect area;                    // in root coordinates
    std::vector<uint32_t> pixels;  // area.w * area.h, row by row
    bool operator==(const Picture &o) const { return area == o.area && pixels == o.pixels; }
};

// A top-level window of a client, mapped on the screen.
struct TopLevel {
    Window client = 0;    // the client's own window (inside the window manager's frame)
    Rect area;            // the client window's place on the screen
    double mappedMs = 0;  // when its map was seen (nowMs)
};

// A picture awaited, with the pixels of the screen that still differ from it.
struct Expectation {
    Picture target;
    std::vector<char> wrong;
    std::size_t wrongCount = 0;
};

class ScreenWatch {
public:
    ScreenWatch();  // opens the display; fails the benchmark when it cannot
    ~ScreenWatch();
    Display *display() const { return dpy_; }
    int connection() const { return ConnectionNumber(dpy_); }
    bool windowManager() const;  // another client redirects the root's children

    Picture grab(const Rect &area);

    // Throws away what has been drawn and mapped so far.
    void forget();
    // Waits until nothing has been drawn for quietMs, nor for quietMs after notBeforeMs (on
    // the clock of nowMs), at most until deadlineMs, then grabs area.
    Picture settle(const Rect &area, double quietMs, double notBeforeMs, double deadlineMs);
    // Starts to watch for target: what the screen shows there now, and every drawing from
    // now on. Made before the input that starts an operation, so that the clock does not
    // run while the whole area is read back.
    Expectation expect(const Picture &target);
    // Waits until the area shows the expected picture; the time it did (nowMs), or -1 at
    // deadlineMs.
    double waitFor(Expectation &e, double deadlineMs);

    // The next top-level window of the class wmClass mapped since forget(); 0 client at the
    // deadline, or when pidfd (if >= 0) says the process has ended.
    TopLevel waitForTopLevel(const char *wmClass, double deadlineMs, int pidfd = -1);
    // The next override-redirect window mapped (a menu), or 0 at the deadline.
    Window waitForPopup(double deadlineMs);

    // Input through XTEST.
    void key(KeySym sym, bool press);
    void tap(KeySym sym);
    void movePointer(int x, int y);
    void button(int number, bool press);
    void flush() { XFlush(dpy_); }
    void focus(Window w);
    // The window manager's close (WM_DELETE_WINDOW), as its close button sends it.
    void close(Window w);

private:
    // Handles the events that have come; true when a drawing has been reported and not
    // yet taken.
    bool takeEvents();
    bool waitEvent(double deadlineMs);
    Rect fetchDamage();

    Display *dpy_ = nullptr;
    Window root_ = 0;
    int damageEvent_ = 0, damageError_ = 0;
    Damage damage_ = 0;
    bool drawn_ = false;  // a drawing reported and not yet taken
    std::vector<std::pair<Window, double>> mapped_;
    std::vector<Window> popups_;
    void check(Expectation &e, const Rect &drawn);
    Rect screen_;
};

// Places where two pictures of one area differ, as the boxes of the runs of lines that
// differ (top to bottom): on the list, one box a row.
std::vector<Rect> differingRows(const Picture &a, const Picture &b);
