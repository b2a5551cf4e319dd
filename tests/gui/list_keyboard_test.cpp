// The entry list under the keyboard, against real widgets: every Tab stop shows the
// focus, the list is one stop whose rows Up and Down walk, Space toggles the focused row,
// and the border that shows the focus costs the layout nothing.
#include "gui_fixture.h"
#include "gui_probes.h"

#include <X11/keysym.h>
#include <Xm/PushB.h>
#include <Xm/PanedW.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ListKeyboardTest : public GuiTest {
protected:
    void startWithDrives(int count)
    {
        std::string list;
        for (int i = 0; i < count; ++i) list += makeDrive("cd" + std::to_string(i), false) + "\n";
        writeResourceFile(list);
        start();
        XSetInputFocus(display, XtWindow(toplevel), RevertToParent, CurrentTime);
        settle();
    }

    static std::string nameOf(Widget w)
    {
        if (w == nullptr) return "nothing";
        for (int i = 0; i < nDev; ++i)
            if (w == devArray[i].pathButton) return "row " + std::to_string(i + 1);
        return XtName(w);
    }

    // A key pressed and released, sent to the widget that has the focus, as the server
    // would deliver it.
    void key(KeySym sym, unsigned int state = 0)
    {
        Widget focus = XmGetFocusWidget(toplevel);
        ASSERT_NE(focus, nullptr);
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = display;
        ev.xkey.window = XtWindow(focus);
        ev.xkey.root = RootWindow(display, screen);
        ev.xkey.subwindow = 0;
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.keycode = XKeysymToKeycode(display, sym);
        ev.xkey.state = state;
        XSendEvent(display, ev.xkey.window, True, KeyPressMask, &ev);
        ev.xkey.type = KeyRelease;
        XSendEvent(display, ev.xkey.window, True, KeyReleaseMask, &ev);
        settle();
    }

    // One notch of the wheel (Button4 up, Button5 down) over a widget.
    void wheel(Widget over, unsigned int button, unsigned int state = 0)
    {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = display;
            ev.xbutton.window = XtWindow(over);
            ev.xbutton.root = RootWindow(display, screen);
            ev.xbutton.same_screen = True;
            ev.xbutton.button = button;
            ev.xbutton.state = state | (type == ButtonRelease ? (button == Button4 ? Button4Mask : Button5Mask) : 0);
            XSendEvent(display, ev.xbutton.window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        }
        settle();
    }

    // A click of the first button on a widget, this far down from its top, halfway across.
    void clickAt(Widget w, int y)
    {
        Dimension width = 0;
        XtVaGetValues(w, XtNwidth, &width, nullptr);
        Position rootX = 0, rootY = 0;
        XtTranslateCoords(w, static_cast<Position>(width / 2), static_cast<Position>(y), &rootX, &rootY);
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent ev{};
            ev.xbutton.type = type;
            ev.xbutton.display = display;
            ev.xbutton.window = XtWindow(w);
            ev.xbutton.root = RootWindow(display, screen);
            ev.xbutton.same_screen = True;
            ev.xbutton.x = width / 2;
            ev.xbutton.y = y;
            ev.xbutton.x_root = rootX;
            ev.xbutton.y_root = rootY;
            ev.xbutton.button = Button1;
            ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent(display, ev.xbutton.window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
        }
        settle();
    }

    std::string focused() { return nameOf(XmGetFocusWidget(toplevel)); }

    // The row with the focus, counted from 1; 0 when the focus is elsewhere.
    static int focusedRowNumber()
    {
        Widget focus = XmGetFocusWidget(toplevel);
        for (int i = 0; i < nDev; ++i)
            if (focus == devArray[i].pathButton) return i + 1;
        return 0;
    }

    static Widget clipWindow()
    {
        Widget clip = nullptr;
        XtVaGetValues(find("*sw"), XmNclipWindow, &clip, nullptr);
        return clip;
    }

    // Top and bottom of a widget on the screen.
    static std::pair<int, int> span(Widget w)
    {
        Position x = 0, y = 0;
        Dimension height = 0;
        XtTranslateCoords(w, 0, 0, &x, &y);
        XtVaGetValues(w, XtNheight, &height, nullptr);
        return {y, y + height};
    }

    // The whole row is inside the list's view.
    static bool inView(int row)
    {
        auto [top, bottom] = span(devArray[row - 1].row);
        auto [viewTop, viewBottom] = span(clipWindow());
        return top >= viewTop && bottom <= viewBottom;
    }

    static std::string rowsInView()
    {
        std::string rows;
        for (int k = 1; k <= nDev; ++k)
            if (inView(k)) rows += (rows.empty() ? "" : " ") + std::to_string(k);
        return rows;
    }

    // The first row in view goes to the top of the view.
    static int screenTop(int row) { return span(devArray[row - 1].row).first - span(clipWindow()).first; }

    // The focus onto row k by the keyboard: Tab into the list, Home, Down.
    void focusByKeys(int k)
    {
        XmProcessTraversal(doneButton, XmTRAVERSE_CURRENT);
        settle();
        key(XK_Tab);
        key(XK_Home);
        for (int i = 1; i < k; ++i) key(XK_Down);
        ASSERT_EQ(focused(), "row " + std::to_string(k));
    }

    // Scrolls as far up (Button4) or down (Button5) as the wheel goes.
    void wheelAll(unsigned int button)
    {
        for (int i = 0; i < 20; ++i) wheel(clipWindow(), button);
    }

    static Widget scrollBar()
    {
        Widget bar = nullptr;
        XtVaGetValues(find("*sw"), XmNverticalScrollBar, &bar, nullptr);
        return bar;
    }
};

TEST_F(ListKeyboardTest, TabStopsAreTheButtonsAndTheListAndEachShowsTheFocus)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    startWithDrives(4);
    XmProcessTraversal(addButton, XmTRAVERSE_CURRENT);
    settle();
    std::vector<std::string> stops;
    for (int i = 0; i < 12; ++i) {
        Widget focus = XmGetFocusWidget(toplevel);
        stops.push_back(nameOf(focus));
        if (focus != nullptr) {
            SCOPED_TRACE(nameOf(focus));
            Dimension highlight = 0;
            Pixel colour = 0;
            XtVaGetValues(focus, XmNhighlightThickness, &highlight, XmNhighlightColor, &colour, nullptr);
            EXPECT_GT(highlight, 0) << "a stop that cannot show the focus";
            EXPECT_NE(colour, backgroundOf(XtParent(focus))) << "a focus border drawn in the background";
        }
        XmProcessTraversal(focus, XmTRAVERSE_NEXT_TAB_GROUP);
        settle();
        if (XmGetFocusWidget(toplevel) == addButton) break;
    }
    // Eject is insensitive with nothing selected; the sashes and the icons are no stops.
    EXPECT_EQ(stops, (std::vector<std::string>{"Add...", "Cancel", "Done", "row 1"}));
}

TEST_F(ListKeyboardTest, UpAndDownWalkTheRowsAndSpaceTogglesTheFocusedOne)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    startWithDrives(3);
    XmProcessTraversal(doneButton, XmTRAVERSE_CURRENT);
    settle();
    key(XK_Tab);
    EXPECT_EQ(nameOf(XmGetFocusWidget(toplevel)), "row 1");
    key(XK_Down);
    key(XK_Down);
    EXPECT_EQ(nameOf(XmGetFocusWidget(toplevel)), "row 3");
    key(XK_Up);
    EXPECT_EQ(nameOf(XmGetFocusWidget(toplevel)), "row 2");
    key(XK_space);
    EXPECT_EQ(devArray[1].selected, 1);
    EXPECT_EQ(foregroundOf(devArray[1].pathButton), kolor[kCrimson].pixel);
    EXPECT_EQ(devArray[0].selected + devArray[2].selected, 0);
    key(XK_space);
    EXPECT_EQ(devArray[1].selected, 0);
    EXPECT_EQ(nameOf(XmGetFocusWidget(toplevel)), "row 2");
}

TEST_F(ListKeyboardTest, UpDownPagesHomeAndEndReachEveryOneOfTwentyRowsAndKeepItInView)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    startWithDrives(20);
    focusByKeys(1);
    // A page is as many rows as the view shows whole.
    int page = 0;
    for (int k = 1; k <= nDev; ++k) page += inView(k) ? 1 : 0;
    ASSERT_GE(page, 2);
    ASSERT_LT(page, 20);
    struct Step {
        KeySym key;
        int row;  // where the focus is then
    };
    std::vector<Step> steps;
    for (int k = 2; k <= 20; ++k) steps.push_back({XK_Down, k});
    steps.push_back({XK_Down, 20});  // the last row stops Down
    for (int k = 19; k >= 1; --k) steps.push_back({XK_Up, k});
    steps.push_back({XK_Up, 1});  // the first row stops Up
    for (int k = 1 + page; k < 20; k += page) steps.push_back({XK_Next, k});
    steps.push_back({XK_Next, 20});
    steps.push_back({XK_Next, 20});
    for (int k = 20 - page; k > 1; k -= page) steps.push_back({XK_Prior, k});
    steps.push_back({XK_Prior, 1});
    steps.push_back({XK_End, 20});
    steps.push_back({XK_Home, 1});
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(XKeysymToString(step.key)) + " to row " + std::to_string(step.row));
        key(step.key);
        ASSERT_EQ(focused(), "row " + std::to_string(step.row));
        EXPECT_TRUE(inView(step.row)) << "rows in view: " << rowsInView();
    }
    // A page's move takes the view along: the focus keeps its place on the screen.
    int top = screenTop(1);
    key(XK_Next);
    EXPECT_EQ(focused(), "row " + std::to_string(1 + page));
    EXPECT_EQ(screenTop(1 + page), top);
}

TEST_F(ListKeyboardTest, AfterTheWheelTookTheFocusedRowOutOfViewTheNextArrowBringsTheListBack)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    struct Case {
        int focus;            // the focused row
        unsigned int button;  // the wheel turned all the way this way
        KeySym key;
        int row;              // where the focus is then
    } cases[] = {
        {2, Button5, XK_Down, 3},
        {19, Button4, XK_Up, 18},
        {1, Button5, XK_Up, 1},
        {20, Button4, XK_Down, 20},
        {3, Button5, XK_Next, -1},  // a page on, whatever the view shows
    };
    startWithDrives(20);
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.focus) + ", then " + XKeysymToString(c.key));
        focusByKeys(c.focus);
        wheelAll(c.button);
        ASSERT_FALSE(inView(c.focus)) << "the wheel did not scroll the focused row away";
        ASSERT_EQ(focused(), "row " + std::to_string(c.focus));
        key(c.key);
        int row = c.row > 0 ? c.row : focusedRowNumber();
        EXPECT_EQ(focused(), "row " + std::to_string(row));
        if (c.row < 0) {
            EXPECT_GT(row, c.focus);
        }
        EXPECT_TRUE(inView(row)) << "rows in view: " << rowsInView();
    }
}

TEST_F(ListKeyboardTest, AWheelNotchScrollsThreeRowsAtMostHalfTheViewAndWithShiftAPage)
{
    ASSERT_EQ(usePrivateXServer(), "") << "one window of its own on the screen";
    startWithDrives(20);
    int pitch = span(devArray[1].row).first - span(devArray[0].row).first;
    ASSERT_GT(pitch, 0);
    struct Case {
        const char *what;
        int paneMaximum;  // the list's pane no higher than this, 0 as the window opens
    } cases[] = {
        {"a view of six rows", 0},
        {"a view of three rows", 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.paneMaximum > 0) XtVaSetValues(find("*sw"), XmNpaneMaximum, c.paneMaximum, nullptr);
        settle();
        wheelAll(Button4);
        int view = span(clipWindow()).second - span(clipWindow()).first;
        int top = screenTop(1);
        wheel(devArray[1].pathButton, Button5);
        int notch = top - screenTop(1);
        EXPECT_EQ(notch, std::min(3 * pitch, view / 2)) << "view " << view << ", rows " << pitch << " apart";
        EXPECT_LT(notch, view);
        wheel(devArray[1].icon, Button4);
        EXPECT_EQ(screenTop(1), top) << "a notch back up";
        int page = 0;
        XtVaGetValues(scrollBar(), XmNpageIncrement, &page, nullptr);
        wheel(clipWindow(), Button5, ShiftMask);
        EXPECT_EQ(top - screenTop(1), page) << "with Shift, as a click in the scroll bar's trough";
        EXPECT_GT(page, view / 2);
        EXPECT_LE(page, view);
        wheel(clipWindow(), Button4, ShiftMask);
        EXPECT_EQ(screenTop(1), top);
    }
}

TEST_F(ListKeyboardTest, AClickOnAHalfHiddenRowScrollsItWhollyIntoView)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    startWithDrives(20);
    struct Case {
        const char *what;
        int row;
        bool icon;     // the click on the icon, else on the path
        bool bottom;   // the row cut by the bottom of the view, else by its top
    } cases[] = {
        {"the path of a row cut at the bottom", 8, false, true},
        {"the icon of a row cut at the top", 12, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Scrolled by the scroll bar, as dragging its slider does, so that half the row shows.
        Widget bar = scrollBar();
        int value = 0, slider = 0, increment = 0, page = 0;
        XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
        Position y = 0;
        Dimension height = 0;
        XtVaGetValues(devArray[c.row - 1].row, XtNy, &y, XtNheight, &height, nullptr);
        int wanted = c.bottom ? y + height / 2 - slider : y + height / 2;
        XmScrollBarSetValues(bar, wanted, slider, increment, page, True);
        settle();
        ASSERT_FALSE(inView(c.row));
        ASSERT_TRUE(inView(c.bottom ? c.row - 1 : c.row + 1));
        // On the half in view.
        Widget button = c.icon ? devArray[c.row - 1].icon : devArray[c.row - 1].pathButton;
        Dimension buttonHeight = 0;
        XtVaGetValues(button, XtNheight, &buttonHeight, nullptr);
        clickAt(button, c.bottom ? buttonHeight / 4 : buttonHeight * 3 / 4);
        EXPECT_EQ(devArray[c.row - 1].selected, 1);
        EXPECT_EQ(focused(), "row " + std::to_string(c.row));
        EXPECT_TRUE(inView(c.row)) << "rows in view: " << rowsInView();
    }
}

TEST_F(ListKeyboardTest, RefreshAndDeleteBringTheFocusedRowIntoViewARelabelAloneDoesNot)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    startWithDrives(20);
    focusByKeys(15);
    wheelAll(Button4);
    ASSERT_FALSE(inView(15));
    // What the program redraws of its own accord leaves the view where the user put it.
    updateCDColors(-1);
    settle();
    EXPECT_FALSE(inView(15));
    EXPECT_EQ(screenTop(1), span(devArray[0].row).first - span(clipWindow()).first);
    EXPECT_TRUE(inView(1));
    updateCDCB(nullptr, nullptr, nullptr);
    settle();
    EXPECT_EQ(focused(), "row 15");
    EXPECT_TRUE(inView(15)) << "after Refresh, rows in view: " << rowsInView();

    struct Case {
        const char *what;
        int focus;                  // the focused row
        std::vector<int> deleted;   // the rows selected and deleted
        int entry;                  // the row of the entry the focus is on afterwards, before the delete
    } cases[] = {
        {"the focused row, the last one", 20, {20}, 19},
        {"rows above the focused one", 12, {1, 2}, 12},
        {"the focused row and the next", 8, {8, 9}, 10},
        {"rows below the focused one", 3, {10, 16}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        focusByKeys(c.focus);
        wheelAll(c.focus > 10 ? Button4 : Button5);
        ASSERT_FALSE(inView(c.focus));
        std::string path = devArray[c.entry - 1].path;
        for (int row : c.deleted) devArray[row - 1].selected = 1;
        deleteCB(nullptr, nullptr, nullptr);
        settle();
        int row = focusedRowNumber();
        ASSERT_GT(row, 0) << "the focus left the list for " << focused();
        EXPECT_EQ(devArray[row - 1].path, path);
        EXPECT_TRUE(inView(row)) << "after Delete Selected, rows in view: " << rowsInView();
    }
}

// Eject turns insensitive under the focus when the selection goes: the toolkit passed the
// focus on to Cancel, where Return ends the program. It goes to the list instead.
TEST_F(ListKeyboardTest, WhenEjectTurnsInsensitiveUnderTheFocusItGoesToTheListNotToCancel)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    struct Case {
        const char *what;
        int rows;              // entries at the start
        int selected;          // the one selected, then taken away
        bool deleteIt;         // Edit > Delete Selected, else a second click on its icon
        const char *expected;  // where the focus ends
    } cases[] = {
        {"a click that deselects", 3, 2, false, "row 2"},
        {"a delete from the menu", 3, 2, true, "row 2"},
        {"a delete of the last row", 3, 3, true, "row 2"},
        {"a delete that empties the list", 1, 1, true, "Add..."},
    };
    startWithDrives(3);
    int added = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        while (nDev > c.rows) {
            devArray[nDev - 1].selected = 1;
            deleteCB(nullptr, nullptr, nullptr);
        }
        pressButton(devArray[c.selected - 1].icon);
        XmProcessTraversal(ejectButton, XmTRAVERSE_CURRENT);
        settle();
        ASSERT_EQ(XmGetFocusWidget(toplevel), ejectButton);
        if (c.deleteIt) deleteCB(nullptr, nullptr, nullptr);
        else pressButton(devArray[c.selected - 1].icon);
        settle();
        EXPECT_FALSE(XtIsSensitive(ejectButton));
        EXPECT_EQ(nameOf(XmGetFocusWidget(toplevel)), c.expected);
        while (nDev < 3) addEntry(makeDrive("again" + std::to_string(++added), false).c_str());
        updateCDColors(-1);
    }
}

TEST_F(ListKeyboardTest, TheFocusBorderCostsTheRowsNoSpace)
{
    startWithDrives(1);
    // The row's path button beside one made as the rows were before they showed the focus.
    Widget plain = XtVaCreateWidget("path", xmPushButtonWidgetClass, devArray[0].row, XmNshadowThickness, 0,
                                    XmNhighlightThickness, 0, nullptr);
    XmStr label(devArray[0].path);
    XtVaSetValues(plain, XmNlabelString, static_cast<XmString>(label), nullptr);
    XtWidgetGeometry withBorder{}, without{}, icon{};
    XtQueryGeometry(devArray[0].pathButton, nullptr, &withBorder);
    XtQueryGeometry(plain, nullptr, &without);
    XtQueryGeometry(devArray[0].icon, nullptr, &icon);
    EXPECT_EQ(withBorder.width, without.width);
    // The row is as tall as its taller button.
    EXPECT_EQ(std::max(withBorder.height, icon.height), std::max(without.height, icon.height));
    XtDestroyWidget(plain);
}

}  // namespace
