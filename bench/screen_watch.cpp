// Watching the screen and sending input, from outside the program under test.
#include "screen_watch.h"
#include "bench_util.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Edges are half-open, so rectangles that only touch do not overlap: {0,0,10,10} and {10,0,5,5}
// give x0 = x1 = 10 and the empty Rect. Callers test w == 0 for that.
Rect intersect(const Rect &a, const Rect &b)
{
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return Rect{};
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// An X error handler gets no caller data, so the answer comes back through this global, which
// windowManager() clears before it probes.
bool redirectRefused = false;
int noteRedirect(Display *, XErrorEvent *e)
{
    if (e->error_code == BadAccess) redirectRefused = true;
    return 0;
}

// The window of w or below it that has a WM_CLASS: the client inside a frame.
Window clientOf(Display *dpy, Window w, int depth, std::string &cls)
{
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint)) {
        cls = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return w;
    }
    // The depth bounds the search: a call with 3 looks at w and at most three levels below it.
    if (depth == 0) return 0;
    Window rootReturn, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = clientOf(dpy, children[i], depth - 1, cls);
    if (children) XFree(children);
    return found;
}

}  // namespace

ScreenWatch::ScreenWatch()
{
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr) benchFail("cannot open the display");
    int major, minor, ev, err;
    if (!XDamageQueryExtension(dpy_, &damageEvent_, &damageError_) || !XTestQueryExtension(dpy_, &ev, &err, &major, &minor))
        benchFail("the X server lacks the Damage or XTEST extension");
    int fixesEvent, fixesError;
    if (!XFixesQueryExtension(dpy_, &fixesEvent, &fixesError)) benchFail("the X server lacks XFIXES");
    // XFixes expects the client to announce its version before it makes other requests, such as
    // the region calls in fetchDamage().
    XFixesQueryVersion(dpy_, &major, &minor);
    root_ = DefaultRootWindow(dpy_);
    screen_ = Rect{0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    // Drawing anywhere on the screen is reported: a dialog over the window is part of what
    // the user sees there.
    damage_ = XDamageCreate(dpy_, root_, XDamageReportNonEmpty);
    XSync(dpy_, False);
}

ScreenWatch::~ScreenWatch()
{
    if (damage_) XDamageDestroy(dpy_, damage_);
    XCloseDisplay(dpy_);
}

// Asks for the redirect itself and sees whether the server refuses it with BadAccess, which means
// another client already holds it.
bool ScreenWatch::windowManager() const
{
    redirectRefused = false;
    XErrorHandler old = XSetErrorHandler(noteRedirect);
    Window probe = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
    // Only one client may redirect the root's children: the window manager holds that.
    XSelectInput(dpy_, root_, SubstructureNotifyMask | SubstructureRedirectMask);
    // Errors arrive asynchronously; the round trip makes sure a refusal has reached noteRedirect
    // before the flag is read.
    XSync(dpy_, False);
    bool held = redirectRefused;
    // If the request was granted, this gives the redirect back. Keeping it would leave map
    // requests of other programs waiting for this client to act on them.
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XDestroyWindow(dpy_, probe);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return held;
}

Picture ScreenWatch::grab(const Rect &area)
{
    Picture p;
    // XGetImage fails for a part of the root outside the screen, so the picture may be smaller
    // than asked; p.area tells what it covers.
    p.area = intersect(area, screen_);
    p.pixels.resize(static_cast<std::size_t>(p.area.w) * static_cast<std::size_t>(p.area.h));
    if (p.area.w == 0) return p;
    XImage *img = XGetImage(dpy_, root_, p.area.x, p.area.y, static_cast<unsigned>(p.area.w),
                            static_cast<unsigned>(p.area.h), AllPlanes, ZPixmap);
    if (img == nullptr) benchFail("XGetImage failed");
    for (int y = 0; y < p.area.h; ++y) {
        uint32_t *row = &p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.area.w)];
        // Rows of the image may be padded, so each is copied from its own bytes_per_line offset
        // rather than the whole block at once.
        if (img->bits_per_pixel == 32)
            std::memcpy(row, img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line,
                        static_cast<std::size_t>(p.area.w) * 4);
        else
            for (int x = 0; x < p.area.w; ++x) row[x] = static_cast<uint32_t>(XGetPixel(img, x, y));
    }
    XDestroyImage(img);
    return p;
}

// Empties the queue without blocking and sorts it into drawn_, mapped_ and popups_. The result is
// the sticky drawn_ flag, so it stays true over later calls until a caller clears it.
bool ScreenWatch::takeEvents()
{
    while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == damageEvent_ + XDamageNotify)
            drawn_ = true;
        else if (ev.type == MapNotify && ev.xmap.event == root_)
        {
            // Override-redirect windows, such as menus, bypass the window manager and are kept for
            // waitForPopup(); the others get the time at which their event was read here.
            if (ev.xmap.override_redirect)
                popups_.push_back(ev.xmap.window);
            else
                mapped_.emplace_back(ev.xmap.window, nowMs());
        }
    }
    return drawn_;
}

bool ScreenWatch::waitEvent(double deadlineMs)
{
    // Events Xlib has already read no longer make the socket readable, so poll() alone could sleep
    // while they wait. XPending also flushes buffered requests, including fake input.
    if (XPending(dpy_)) return true;
    double left = deadlineMs - nowMs();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    // The added 1 rounds up: with 0.4 ms left the timeout is 1, not 0, which would make callers
    // spin until the deadline.
    int rc = poll(&p, 1, static_cast<int>(left) + 1);
    // An interrupted poll counts as true, so true is no promise of an event; callers look again in
    // a loop.
    return rc > 0 || (rc < 0 && errno == EINTR);
}

// Moves the whole accumulated damage into a region of its own, which empties damage_ and lets the
// server report the next drawing. The result is one box around all the parts, so it can include
// pixels that were not drawn.
Rect ScreenWatch::fetchDamage()
{
    XserverRegion parts = XFixesCreateRegion(dpy_, nullptr, 0);
    XDamageSubtract(dpy_, damage_, None, parts);
    int n = 0;
    XRectangle bounds{};
    XRectangle *rects = XFixesFetchRegionAndBounds(dpy_, parts, &n, &bounds);
    if (rects) XFree(rects);
    XFixesDestroyRegion(dpy_, parts);
    if (n == 0) return Rect{};
    return Rect{bounds.x, bounds.y, bounds.width, bounds.height};
}

// Discards what has happened so far. The first sync brings in events already on their way, the
// second those caused before the subtraction took effect; the flag and lists are cleared last so
// that neither batch survives.
void ScreenWatch::forget()
{
    XSync(dpy_, False);
    takeEvents();
    XDamageSubtract(dpy_, damage_, None, None);
    XSync(dpy_, False);
    takeEvents();
    drawn_ = false;
    mapped_.clear();
    popups_.clear();
}

// Returns the picture once drawing has stopped, or at the deadline whether it has or not. With
// quietMs 50, notBeforeMs 1000 and the last drawing at 900, it waits until 1050.
Picture ScreenWatch::settle(const Rect &area, double quietMs, double notBeforeMs, double deadlineMs)
{
    XDamageSubtract(dpy_, damage_, None, None);
    XSync(dpy_, False);
    double lastDrawn = nowMs();
    for (;;) {
        double now = nowMs();
        // Quiet for quietMs, and for that long after notBeforeMs as well: the drawing a
        // program does when a bound runs out comes just after it.
        if (now >= deadlineMs || (now - lastDrawn >= quietMs && now >= notBeforeMs + quietMs)) break;
        double until = std::min(deadlineMs, std::max(lastDrawn, notBeforeMs) + quietMs);
        // Other events also end the wait, but only a drawing restarts the quiet period.
        if (waitEvent(until) && takeEvents()) {
            XDamageSubtract(dpy_, damage_, None, None);
            XSync(dpy_, False);
            drawn_ = false;
            takeEvents();
            lastDrawn = nowMs();
        }
    }
    return grab(area);
}

// Compares only the drawn part again and adjusts the running count, so the cost follows the size
// of the drawing and not of the target. The count equals the number of ones in e.wrong.
void ScreenWatch::check(Expectation &e, const Rect &drawn)
{
    const Rect &area = e.target.area;
    Rect r = intersect(drawn, area);
    if (r.w == 0) return;
    Picture now = grab(r);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            // Turns a place in r into an index of the target: with the target at (100,50) and 20
            // wide, the first pixel of an r at (105,52) is 2 * 20 + 5 = 45.
            std::size_t i = static_cast<std::size_t>(r.y - area.y + y) * static_cast<std::size_t>(area.w) +
                            static_cast<std::size_t>(r.x - area.x + x);
            char differs =
                now.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.w) + static_cast<std::size_t>(x)] !=
                e.target.pixels[i];
            // Unsigned wrap-around does the subtraction: a pixel that becomes right adds 0 - 1,
            // which takes a count of 5 to 4.
            e.wrongCount += static_cast<std::size_t>(differs) - static_cast<std::size_t>(e.wrong[i]);
            e.wrong[i] = differs;
        }
}

Expectation ScreenWatch::expect(const Picture &target)
{
    Expectation e;
    e.target = target;
    e.wrong.assign(target.pixels.size(), 0);
    // Drawing from now on is reported; what was drawn before is in this first picture.
    XDamageSubtract(dpy_, damage_, None, None);
    drawn_ = false;
    // The damage is emptied before this grab. In the other order, a drawing between the two would
    // be in neither the picture nor a later report.
    check(e, target.area);
    return e;
}

// Gives the time at which the target was first seen complete, or -1 at the deadline. If nothing is
// wrong to begin with, it returns at once.
double ScreenWatch::waitFor(Expectation &e, double deadlineMs)
{
    // A drawing reported while other events were awaited is taken first: the server
    // reports no more until the damage is taken.
    while (e.wrongCount > 0) {
        if (!drawn_ && !waitEvent(deadlineMs)) return -1;
        if (takeEvents()) {
            // Cleared before the damage is fetched, so that a drawing reported from then on sets
            // it again.
            drawn_ = false;
            check(e, fetchDamage());
        }
    }
    return nowMs();
}

// Waits for a mapped window whose client has the class wmClass. An empty TopLevel means that the
// deadline passed or the process behind pidfd ended first; a negative pidfd watches the display
// alone.
TopLevel ScreenWatch::waitForTopLevel(const char *wmClass, double deadlineMs, int pidfd)
{
    for (;;) {
        takeEvents();
        while (!mapped_.empty()) {
            auto [w, when] = mapped_.front();
            mapped_.erase(mapped_.begin());
            std::string cls;
            Window client = clientOf(dpy_, w, 3, cls);
            // The entry is already off the list, so a window without the class at this moment is
            // not looked at again.
            if (client == 0 || cls != wmClass) continue;
            TopLevel t;
            t.client = client;
            t.mappedMs = when;
            XWindowAttributes attr;
            Window child;
            // Attributes give a position relative to the parent, which may be a frame; the
            // translation gives the client's origin on the screen.
            if (!XGetWindowAttributes(dpy_, client, &attr) ||
                !XTranslateCoordinates(dpy_, client, root_, 0, 0, &t.area.x, &t.area.y, &child))
                continue;
            t.area.w = attr.width;
            t.area.h = attr.height;
            return t;
        }
        double left = deadlineMs - nowMs();
        if (left <= 0) return TopLevel{};
        pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (poll(p, pidfd >= 0 ? 2 : 1, static_cast<int>(left) + 1) > 0 && pidfd >= 0 && p[1].revents) {
            // The process may have mapped its window just before it ended, so the queue is read
            // once more and anything found goes through the loop above.
            takeEvents();
            if (mapped_.empty()) return TopLevel{};
        }
    }
}

Window ScreenWatch::waitForPopup(double deadlineMs)
{
    for (;;) {
        takeEvents();
        if (!popups_.empty()) {
            Window w = popups_.front();
            popups_.erase(popups_.begin());
            return w;
        }
        if (!waitEvent(deadlineMs)) return 0;
    }
}

// The request is only buffered; the next flush sends it, for instance the XPending in waitEvent()
// or an XSync.
void ScreenWatch::key(KeySym sym, bool press)
{
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), press ? True : False, CurrentTime);
}

void ScreenWatch::tap(KeySym sym)
{
    key(sym, true);
    key(sym, false);
}

// Screen -1 stands for the one the pointer is on.
void ScreenWatch::movePointer(int x, int y) { XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime); }

void ScreenWatch::button(int number, bool press)
{
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(number), press ? True : False, CurrentTime);
}

void ScreenWatch::focus(Window w)
{
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

// Asks the client to close through the window manager protocol and does not destroy the window, so
// the program runs its own close handling. With an empty event mask the message goes to the client
// that created w.
void ScreenWatch::close(Window w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
}

// Joins consecutive differing rows into bands, each as wide as its outermost differences, in
// screen coordinates. Pictures of different areas give an empty list, just as equal ones do.
std::vector<Rect> differingRows(const Picture &a, const Picture &b)
{
    std::vector<Rect> rows;
    if (!(a.area == b.area)) return rows;
    const int w = a.area.w;
    Rect cur;
    bool open = false;
    int minX = 0, maxX = 0;
    // Runs one row past the end, where nothing can differ, to close a band that reaches the
    // bottom: with h = 10 and rows 8 and 9 differing, y = 10 closes it at height 10 - 8 = 2.
    for (int y = 0; y <= a.area.h; ++y) {
        int lo = w, hi = -1;
        if (y < a.area.h)
            for (int x = 0; x < w; ++x) {
                std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
                if (a.pixels[i] != b.pixels[i]) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
        if (hi >= 0) {
            if (!open) {
                open = true;
                cur.y = y;
                minX = lo;
                maxX = hi;
            }
            minX = std::min(minX, lo);
            maxX = std::max(maxX, hi);
        } else if (open) {
            open = false;
            rows.push_back(Rect{a.area.x + minX, a.area.y + cur.y, maxX - minX + 1, y - cur.y});
        }
    }
    return rows;
}
