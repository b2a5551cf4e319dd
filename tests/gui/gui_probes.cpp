// Probes of the bell, the cursor and the widget tree for the in-process tests.
#include "gui_probes.h"

#include "xm_util.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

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
    XSync(watcher_, False);
}

BellWatch::~BellWatch()
{
    if (watcher_) XCloseDisplay(watcher_);
}

int BellWatch::take(Display *programDisplay)
{
    if (watcher_ == nullptr) return -1;
    XSync(programDisplay, False);
    XSync(watcher_, False);
    int bells = 0;
    while (XPending(watcher_)) {
        XEvent e;
        XNextEvent(watcher_, &e);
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
    look.pixels.assign(image->pixels, image->pixels + image->width * image->height);
    XFree(image);
    return look;
}

CursorLook fontCursorLook(Display *d, unsigned int shape)
{
    Window root = DefaultRootWindow(d);
    XSetWindowAttributes attrs{};
    attrs.cursor = XCreateFontCursor(d, shape);
    attrs.override_redirect = True;
    Window w = XCreateWindow(d, root, 0, 0, 64, 64, 0, CopyFromParent, InputOnly, CopyFromParent,
                             CWCursor | CWOverrideRedirect, &attrs);
    XMapRaised(d, w);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 32, 32);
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

Widget childNamed(Widget w, const std::string &name)
{
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
        if (name == XtName(children[i])) return children[i];
    return nullptr;
}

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
        ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ev.xbutton.same_screen = True;
        ev.xbutton.time = CurrentTime;
        XSendEvent(d, XtWindow(windowed), True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XFlush(d);
}

std::string fieldText(Widget w)
{
    XtText text(XmTextFieldGetString(w));
    return text ? std::string(text.get()) : std::string();
}
