// The entry list under the keyboard, against real widgets: every Tab stop shows the
// focus, the list is one stop whose rows Up and Down walk, Space toggles the focused row,
// and the border that shows the focus costs the layout nothing.
#include "gui_fixture.h"
#include "gui_probes.h"

#include <X11/keysym.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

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
    void key(KeySym sym)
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
        XSendEvent(display, ev.xkey.window, True, KeyPressMask, &ev);
        ev.xkey.type = KeyRelease;
        XSendEvent(display, ev.xkey.window, True, KeyReleaseMask, &ev);
        settle();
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
    // The row is as tall as its taller button; the path asks for no more than that.
    EXPECT_EQ(withBorder.height, std::max(without.height, icon.height));
    XtDestroyWidget(plain);
}

}  // namespace
