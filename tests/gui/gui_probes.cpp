// Probes of the bell, the cursor and the widget tree for the in-process tests.
#include "gui_probes.h"

#include "xm_util.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Lets an in-process test observe bells, cursors and child widgets, and work buttons.
// usePrivateXServer starts an Xvfb child, records its process id here and points DISPLAY at it, so
// it has to run before a display is opened; an exit handler stops the server. BellWatch listens on
// a connection of its own, apart from the program's. The cursor probes share currentCursor, so a
// known font cursor and the one on screen are read the same way. Buttons can be worked by calling
// their callbacks or by sending events.
pid_t privateServer = -1;

void stopPrivateServer()
{
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (privateServer <= 0) return;
    kill(privateServer, SIGTERM);
    waitpid(privateServer, nullptr, 0);
    privateServer = -1;
}

}  // namespace

// Returns an empty string on success, otherwise a short reason. Once a server is running, further
// calls do nothing.
std::string usePrivateXServer()
{
    if (privateServer > 0) return "";
    int fds[2];
    // Close-on-exec keeps the original ends out of the server, which gets only descriptor 3. dup2
    // clears the flag on its copy, but does nothing when source and target are both 3, hence the
    // separate fcntl below.
    if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 1);
        dup2(devNull, 2);
        // Descriptor 3, without close-on-exec: the server writes its display number there.
        if (fds[1] == 3) fcntl(3, F_SETFD, 0);
        else dup2(fds[1], 3);
        std::string fd = "3";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
               static_cast<char *>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // While the parent held this end open, a child that died would never show up as end of file.
    close(fds[1]);
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The 30 seconds apply to each byte, not to the whole number. A timeout and an error both
        // end the wait.
        if (poll(&p, 1, 30000) <= 0) break;
        char c;
        // The newline completes the number: "12\n" leaves "12", which becomes ":12" in DISPLAY.
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // The child may still be running without having answered, so it is killed before the wait
        // that reaps it.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return "Xvfb did not start within 30 seconds";
    }
    privateServer = pid;
    std::atexit(stopPrivateServer);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return "";
}

BellWatch::BellWatch()
{
    watcher_ = XOpenDisplay(nullptr);
    if (watcher_ == nullptr) return;
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(watcher_, &opcode, &xkbEvent_, &error, &major, &minor)) {
        XCloseDisplay(watcher_);
        watcher_ = nullptr;
        return;
    }
    XkbSelectEvents(watcher_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    // The server must have the selection before the test continues, or a bell rung over the other
    // connection could come too early to be reported.
    XSync(watcher_, False);
}

BellWatch::~BellWatch()
{
    if (watcher_) XCloseDisplay(watcher_);
}

// Returns the bells since the previous call, as the loop empties the queue, or -1 when the watcher
// could not be set up.
int BellWatch::take(Display *programDisplay)
{
    if (watcher_ == nullptr) return -1;
    // The order counts: the program's buffered bell requests must be processed first, so that the
    // second sync brings in the events they caused.
    XSync(programDisplay, False);
    XSync(watcher_, False);
    int bells = 0;
    while (XPending(watcher_)) {
        XEvent e;
        XNextEvent(watcher_, &e);
        // All XKB events arrive under one event type, and xkb_type tells the bell apart.
        if (e.type == xkbEvent_ && reinterpret_cast<XkbEvent *>(&e)->any.xkb_type == XkbBellNotify) ++bells;
    }
    return bells;
}

CursorLook currentCursor(Display *d)
{
    CursorLook look;
    XFixesCursorImage *image = XFixesGetCursorImage(d);
    if (image == nullptr) return look;
    look.width = image->width;
    look.height = image->height;
    look.xhot = image->xhot;
    look.yhot = image->yhot;
    // The pixels are copied out because XFree releases them together with the image.
    look.pixels.assign(image->pixels, image->pixels + image->width * image->height);
    XFree(image);
    return look;
}

// Shows the font cursor on a temporary window under the pointer and reads it back. The pointer
// stays where it was warped.
CursorLook fontCursorLook(Display *d, unsigned int shape)
{
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes attrs{};
    attrs.cursor = XCreateFontCursor(d, shape);
    // Keeps a window manager from moving or framing the window, so the warp to 32,32 lands in the
    // middle of its 64 by 64 area.
    attrs.override_redirect = True;
    Window w = XCreateWindow(d, root, 0, 0, 64, 64, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWCursor | CWOverrideRedirect, &attrs);
    XMapRaised(d, w);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 32, 32);
    // The map and the warp must have been carried out before the cursor is read.
    XSync(d, False);
    CursorLook look = currentCursor(d);
    XDestroyWindow(d, w);
    XFreeCursor(d, attrs.cursor);
    XSync(d, False);
    return look;
}

std::vector<std::string> childNames(Widget w)
{
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    std::vector<std::string> names;
    for (Cardinal i = 0; i < count; ++i) names.emplace_back(XtName(children[i]));
    return names;
}

// Looks at direct children only. The first match wins, and no match gives null.
Widget childNamed(Widget w, const std::string &name)
{
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
        if (name == XtName(children[i])) return children[i];
    return nullptr;
}

// Calls the callbacks directly, without an event, so they run even on an insensitive button.
void pressButton(Widget w)
{
    XmPushButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    cbs.click_count = 1;
    XtCallCallbacks(w, XmNactivateCallback, &cbs);
}

void clickButton(Widget w)
{
    // A gadget has no window: its parent takes the event at the gadget's place.
    Widget windowed = XtIsWidget(w) ? w : XtParent(w);
    Display *d = XtDisplay(windowed);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
    // XtNx and XtNy are relative to the parent, which suits a gadget. A widget with its own window
    // starts at 0,0.
    if (windowed == w) x = y = 0;
    x = static_cast<Position>(x + width / 2);
    y = static_cast<Position>(y + height / 2);
    Position rootX = 0, rootY = 0;
    XtTranslateCoords(windowed, x, y, &rootX, &rootY);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = d;
        ev.xbutton.window = XtWindow(windowed);
        ev.xbutton.root = RootWindowOfScreen(XtScreen(windowed));
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        // A push button takes the release only where its root position lies on the button.
        ev.xbutton.x_root = rootX;
        ev.xbutton.y_root = rootY;
        ev.xbutton.button = Button1;
        // The state field describes the buttons just before the event, so button 1 counts as held
        // only on the release.
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.same_screen = True;
        ev.xbutton.time = CurrentTime;
        XSendEvent(d, XtWindow(windowed), True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    // This only sends the events. The caller must let the toolkit process them before checking the
    // result.
    XFlush(d);
}

std::string fieldText(Widget w)
{
    // XmTextFieldGetString returns a copy that the caller must free, hence the holder.
    XtText text(XmTextFieldGetString(w));
    return text ? std::string(text.get()) : std::string();
}
