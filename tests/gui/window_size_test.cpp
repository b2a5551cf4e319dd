// The main window at any size: its least size is told to the window manager, at that size
// every part is whole and the list shows a row, below it nothing is lost for good, and
// the sashes move nothing.
#include "gui_fixture.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Xutil.h>
#include <Xm/PanedW.h>
#include <Xm/ScrolledW.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box &) const = default;
    bool holds(const Box &b) const
    {
        return b.x >= x && b.y >= y && b.x + b.width <= x + width && b.y + b.height <= y + height;
    }
};

std::ostream &operator<<(std::ostream &out, const Box &b)
{
    return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

// Where a widget or gadget is on the screen.
Box screenBox(Widget w)
{
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNwidth, &width, XtNheight, &height, nullptr);
    Position x = 0, y = 0;
    if (XtIsWidget(w)) {
        XtTranslateCoords(w, 0, 0, &x, &y);
    } else {
        Position gx = 0, gy = 0;
        XtVaGetValues(w, XtNx, &gx, XtNy, &gy, nullptr);
        XtTranslateCoords(XtParent(w), gx, gy, &x, &y);
    }
    return {x, y, width, height};
}

std::vector<Widget> managedChildren(Widget w)
{
    WidgetList list = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XtNchildren, &list, XtNnumChildren, &count, nullptr);
    std::vector<Widget> managed;
    for (Cardinal i = 0; i < count; ++i)
        if (XtIsManaged(list[i])) managed.push_back(list[i]);
    return managed;
}

Dimension preferredWidth(Widget w)
{
    XtWidgetGeometry want{};
    XtQueryGeometry(w, nullptr, &want);
    return want.width;
}

class WindowSizeTest : public GuiTest {
protected:
    Widget menuBar = nullptr, list = nullptr, buttonArea = nullptr, clip = nullptr;
    // The heights the fixed parts have at the start.
    int menuHeight = 0, statusHeight = 0, buttonsHeight = 0;

    void startWith(int rows, bool longPaths, const std::vector<std::string> &args = {})
    {
        std::string contents;
        for (int i = 0; i < rows; ++i) {
            std::string name = "cd" + std::to_string(i);
            if (longPaths) name += "_a_name_so_long_that_the_row_is_wider_than_the_window_at_its_least";
            contents += makeDrive(name, false) + "\n";
        }
        writeResourceFile(contents);
        start(args);
        menuBar = find("ui.menub");
        list = find("ui.sw");
        buttonArea = find("ui.buttonArea");
        ASSERT_NE(menuBar, nullptr);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(buttonArea, nullptr);
        XtVaGetValues(list, XmNclipWindow, &clip, nullptr);
        ASSERT_NE(clip, nullptr);
        menuHeight = screenBox(menuBar).height;
        statusHeight = screenBox(statusW).height;
        buttonsHeight = screenBox(buttonArea).height;
    }

    // The size a user gives the window, as a window manager (or xdotool without one) does.
    void resize(int width, int height)
    {
        XResizeWindow(display, XtWindow(toplevel), static_cast<unsigned>(width), static_cast<unsigned>(height));
        settle();
    }

    Box windowBox() { return screenBox(toplevel); }

    // The panes and the rows, in the shell's coordinates.
    std::vector<Box> layout()
    {
        Box shell = windowBox();
        std::vector<Box> boxes;
        for (Widget w : {menuBar, statusW, list, buttonArea, clip})
            boxes.push_back(screenBox(w));
        for (int i = 0; i < nDev; ++i) boxes.push_back(screenBox(devArray[i].row));
        for (Box &b : boxes) {
            b.x -= shell.x;
            b.y -= shell.y;
        }
        return boxes;
    }

    // What is not whole in the window as it is now: "" when every part is.
    std::string brokenParts()
    {
        std::ostringstream broken;
        Box shell = windowBox();
        struct Fixed {
            const char *name;
            Widget widget;
            int height;
        } fixed[] = {
            {"menu bar", menuBar, menuHeight},
            {"status line", statusW, statusHeight},
            {"action area", buttonArea, buttonsHeight},
        };
        for (const Fixed &f : fixed) {
            Box b = screenBox(f.widget);
            if (b.height != f.height) broken << f.name << " is " << b.height << " high, not " << f.height << "; ";
            if (b.width != shell.width) broken << f.name << " is " << b.width << " wide in a window " << shell.width << "; ";
            if (!shell.holds(b)) broken << f.name << " " << b << " is cut by the window " << shell << "; ";
        }
        for (Widget item : managedChildren(menuBar))
            if (!screenBox(menuBar).holds(screenBox(item)))
                broken << "menu " << XtName(item) << " " << screenBox(item) << " is outside the bar; ";
        for (Widget button : managedChildren(buttonArea)) {
            Box b = screenBox(button);
            if (!screenBox(buttonArea).holds(b)) broken << "button " << XtName(button) << " is outside its area; ";
            if (b.width < preferredWidth(button)) broken << "button " << XtName(button) << " is cut to " << b.width << "; ";
        }
        if (nDev > 0) {
            // The list is at its top, as it starts: its first row must be whole in the view.
            Box view = screenBox(clip);
            Box row = screenBox(devArray[0].row);
            if (!view.holds(Box{view.x, row.y, view.width, row.height}))
                broken << "the first row " << row << " is not whole in the view " << view << "; ";
        }
        return broken.str();
    }

    // 0 when the least size is told, as large as the shell's own, at most the size at the
    // start, and at it every part is whole; otherwise what is wrong on standard error.
    int wholeAtTheLeastSize(int rows, bool longPaths)
    {
        startWith(rows, longPaths);
        if (nDev != rows) return 2;
        Box least = leastSize();
        Box start = windowBox();
        if (least.width <= 0 || least.height <= 0 || least.width > start.width || least.height > start.height) {
            std::fprintf(stderr, "least size %dx%d for a window of %dx%d\n", least.width, least.height, start.width,
                         start.height);
            return 3;
        }
        int minWidth = 0, minHeight = 0;  // the shell keeps them as int
        XtVaGetValues(toplevel, XmNminWidth, &minWidth, XmNminHeight, &minHeight, nullptr);
        if (minWidth != least.width || minHeight != least.height) return 4;
        resize(least.width, least.height);
        if (windowBox().width != least.width || windowBox().height != least.height) return 5;
        std::string broken = brokenParts();
        if (!broken.empty()) {
            std::fprintf(stderr, "at %dx%d: %s\n", least.width, least.height, broken.c_str());
            return 6;
        }
        return 0;
    }

    // 0 when the window started with -geometry has that size or, where it is less, the
    // least size, and every part is whole; otherwise what is wrong on standard error.
    int startsWholeAt(const char *geometry)
    {
        startWith(1, false, {"-geometry", geometry});
        // The heights the parts are made with, as a window started at its own size has them.
        XtWidgetGeometry bar{};
        XtQueryGeometry(menuBar, nullptr, &bar);
        menuHeight = bar.height;
        statusHeight = 25;
        Dimension buttons = 0;
        XtVaGetValues(buttonArea, XmNpaneMinimum, &buttons, nullptr);
        buttonsHeight = buttons;
        Box least = leastSize();
        Box shell = windowBox();
        int width = 0, height = 0;
        if (std::sscanf(geometry, "%dx%d", &width, &height) != 2) return 2;
        width = std::max(width, least.width);
        height = std::max(height, least.height);
        if (shell.width != width || shell.height != height) {
            std::fprintf(stderr, "started at %dx%d, not %dx%d\n", shell.width, shell.height, width, height);
            return 3;
        }
        std::string broken = brokenParts();
        if (!broken.empty()) {
            std::fprintf(stderr, "at %dx%d: %s\n", width, height, broken.c_str());
            return 4;
        }
        return 0;
    }

    // The least size the window manager is told, read back from the window.
    Box leastSize()
    {
        XSizeHints hints{};
        long supplied = 0;
        EXPECT_TRUE(XGetWMNormalHints(display, XtWindow(toplevel), &hints, &supplied));
        EXPECT_TRUE(hints.flags & PMinSize) << "WM_NORMAL_HINTS holds no least size";
        return {0, 0, hints.min_width, hints.min_height};
    }
};

}  // namespace

TEST_F(WindowSizeTest, TheLeastSizeIsToldAndAtItEveryPartIsWholeAndTheListShowsARow)
{
    struct Case {
        int rows;
        bool longPaths;
    } cases[] = {
        {0, false},
        {1, false},
        {1, true},            // a horizontal scroll bar
        {maxEntries, false},  // a vertical one
        {maxEntries, true},   // both
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.longPaths ? " long rows" : " short rows"));
        // Each case starts the program afresh: the toolkit starts once a process.
        EXPECT_EXIT(std::exit(wholeAtTheLeastSize(c.rows, c.longPaths)), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(WindowSizeTest, AfterAnySmallerSizeTheWindowComesBackAsItWas)
{
    startWith(maxEntries, true);
    const std::vector<Box> before = layout();
    const Box start = windowBox();
    ASSERT_EQ(brokenParts(), "");
    Box least = leastSize();
    struct Size {
        int width, height;
    } smaller[] = {{60, 40}, {100, 80}, {least.width - 1, least.height - 1}, {start.width, 40}, {60, start.height}};
    for (const Size &s : smaller) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        resize(s.width, s.height);
        resize(start.width, start.height);
        EXPECT_EQ(layout(), before);
        EXPECT_EQ(brokenParts(), "");
    }
    // Larger than at the start: the list takes what the window gains, the rest stays whole.
    resize(start.width + 200, start.height + 300);
    EXPECT_EQ(brokenParts(), "");
    EXPECT_EQ(screenBox(list).height, before[2].height + 300);
    resize(60, 40);
    resize(least.width, least.height);
    EXPECT_EQ(brokenParts(), "");
}

// A size given on the command line below the least one gives the least one, whole; one
// above it is taken as given.
TEST_F(WindowSizeTest, AGeometryBelowTheLeastSizeStartsAtItAndOneAboveAsGiven)
{
    for (const char *geometry : {"100x80", "60x600", "600x40", "600x500"}) {
        SCOPED_TRACE(geometry);
        EXPECT_EXIT(std::exit(startsWholeAt(geometry)), ::testing::ExitedWithCode(0), "");
    }
}

// The paned window's sashes are one pixel wide: no one sees them, so a drag of one (from
// a stray press at its place) must move nothing.
TEST_F(WindowSizeTest, NoSashDragMovesAPane)
{
    startWith(3, false);
    const std::vector<Box> before = layout();
    Widget ui = find("ui");
    int sashes = 0;
    for (Widget child : managedChildren(ui)) {
        if (std::string(XtClass(child)->core_class.class_name) != "XmSash") continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, XtWindow(child), &a) || a.map_state != IsViewable) continue;
        ++sashes;
        Box sash = screenBox(child);
        SCOPED_TRACE("the sash at " + std::to_string(sash.y - windowBox().y));
        for (int distance : {-300, -20, 20, 300}) {
            SCOPED_TRACE("dragged by " + std::to_string(distance));
            XEvent ev{};
            ev.xbutton.display = display;
            ev.xbutton.window = XtWindow(child);
            ev.xbutton.root = RootWindow(display, screen);
            ev.xbutton.same_screen = True;
            ev.xbutton.time = CurrentTime;
            ev.xbutton.button = Button1;
            ev.xbutton.x_root = sash.x;
            ev.xbutton.y_root = sash.y;
            ev.xbutton.type = ButtonPress;
            XSendEvent(display, XtWindow(child), True, ButtonPressMask, &ev);
            for (int step = 1; step <= 4; ++step) {
                XEvent motion{};
                motion.xmotion.type = MotionNotify;
                motion.xmotion.display = display;
                motion.xmotion.window = XtWindow(child);
                motion.xmotion.root = RootWindow(display, screen);
                motion.xmotion.same_screen = True;
                motion.xmotion.state = Button1Mask;
                motion.xmotion.x = 0;
                motion.xmotion.y = distance * step / 4;
                motion.xmotion.x_root = sash.x;
                motion.xmotion.y_root = sash.y + distance * step / 4;
                XSendEvent(display, XtWindow(child), True, Button1MotionMask, &motion);
            }
            ev.xbutton.type = ButtonRelease;
            ev.xbutton.state = Button1Mask;
            ev.xbutton.y = distance;
            ev.xbutton.y_root = sash.y + distance;
            XSendEvent(display, XtWindow(child), True, ButtonReleaseMask, &ev);
            settle();
            EXPECT_EQ(layout(), before);
        }
    }
    // (With no sash on the screen there is nothing to drag, which is sound as well.)
    RecordProperty("sashes", sashes);
}
