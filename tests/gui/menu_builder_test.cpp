// The menu builder over small tables of its own, and the real menu bar built from the
// program's three tables.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "ui/menu_builder.h"

#include <X11/IntrinsicP.h>
#include <X11/keysym.h>
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// Runs buildMenu() over small MenuItem tables and checks the widgets that come out, then checks
// the menu bar of the running program. The results are read back through small getters, which ask
// Motif for one resource of a widget, and through the widget fields that buildMenu() fills in the
// tables. Tests with their own tables hang their menus below a separate shell, made once start()
// has run; their callbacks count into a local int handed over as client data. Tests of the real
// bar call start() themselves, because some must write the resource file first. The two that end
// the program run that part in a child process.
void countCB(Widget, XtPointer clientData, XtPointer) { ++*static_cast<int *>(clientData); }

unsigned char rowColumnType(Widget w)
{
    // XtVaGetValues() writes through the pointer in the size of the resource, so this must be an
    // unsigned char and not an int or an enum.
    unsigned char type = 0;
    XtVaGetValues(w, XmNrowColumnType, &type, nullptr);
    return type;
}

// Serves for a cascade button and for an option menu, since both name their pane in XmNsubMenuId.
Widget subMenuOf(Widget cascade)
{
    Widget menu = nullptr;
    XtVaGetValues(cascade, XmNsubMenuId, &menu, nullptr);
    return menu;
}

KeySym mnemonicOf(Widget w)
{
    // A KeySym is an unsigned long, and the resource is written back in that width; a narrower
    // variable would be overrun.
    KeySym k = 0;
    XtVaGetValues(w, XmNmnemonic, &k, nullptr);
    return k;
}

// An item without an accelerator gives an empty string, so tests can compare with "" and need no
// null check.
std::string acceleratorOf(Widget w)
{
    String a = nullptr;
    XtVaGetValues(w, XmNaccelerator, &a, nullptr);
    // The button hands out a copy of its accelerator, which is the caller's to free.
    std::string text = a ? a : "";
    // XtFree() accepts null, so an item without an accelerator needs no branch here.
    XtFree(a);
    return text;
}

std::string acceleratorTextOf(Widget w)
{
    XmString s = nullptr;
    XtVaGetValues(w, XmNacceleratorText, &s, nullptr);
    // s can still be null here, so xmStringText() has to cope with null; only the free below is
    // guarded.
    std::string text = xmStringText(s);
    if (s) XmStringFree(s);
    return text;
}

bool isToggled(Widget w)
{
    // Gadgets and widgets have their own state functions, so the kind of the item decides which
    // one is asked.
    return XmIsGadget(w) ? XmToggleButtonGadgetGetState(w) : XmToggleButtonGetState(w);
}

}  // namespace

// Offers two parents for buildMenu(): bar for pulldown menus, form for popup and option menus.
class MenuBuilderTest : public GuiTest {
protected:
    // A shell of the test's own holding a form with a menu bar, so the tables under test
    // sit beside the real menus without touching them.
    void SetUp() override
    {
        GuiTest::SetUp();
        // Has to come before the shell is created, which needs the open display and an initialised
        // toolkit.
        start();
        shell = XtVaAppCreateShell("menuTest", "MenuTest", topLevelShellWidgetClass, display, nullptr);
        form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
        // The Motif create function takes a non-const name, hence the cast, and returns the bar
        // unmanaged, hence the separate XtManageChild().
        bar = XmCreateMenuBar(form, const_cast<char *>("bar"), nullptr, 0);
        XtManageChild(bar);
    }

    Widget shell = nullptr, form = nullptr, bar = nullptr;
};

// XmMENU_BAR is a real row column type that buildMenu() does not build, and 99 is no type at all.
// Both must return null, warn once and leave the parent and the table as they were.
TEST_F(MenuBuilderTest, AnInvalidMenuTypeWarnsAndCreatesNothing)
{
    // The fields in order are the widget filled in by buildMenu(), label, widget class, mnemonic,
    // accelerator, accelerator text, callback, its client data and the submenu table. The empty
    // record has a null label, which ends the table.
    MenuItem items[] = {
        {nullptr, "One", &xmPushButtonGadgetClass, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    std::size_t children = childNames(form).size();
    // Menu shells are popup children and are not in the ordinary child list, so they are counted
    // separately. The count is read straight from the core record, which needs IntrinsicP.h.
    Cardinal popups = form->core.num_popups;
    EXPECT_EQ(buildMenu(form, XmMENU_BAR, "Bad", 'B', items), nullptr);
    EXPECT_EQ(buildMenu(form, 99, "Bad", 'B', items), nullptr);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Invalid menu type passed to buildMenu()",
                                                  "Invalid menu type passed to buildMenu()"}));
    warnings.clear();
    EXPECT_EQ(childNames(form).size(), children);
    EXPECT_EQ(form->core.num_popups, popups);
    EXPECT_EQ(items[0].widget, nullptr);
}

// Covers the kinds of plain item in one table: a letter as mnemonic, '*' for no widget, '@' for a
// greyed item and 0 for no mnemonic. Four records therefore give three children.
TEST_F(MenuBuilderTest, PulldownGivesAManagedCascadeWithItsPane)
{
    int pushed = 0;
    MenuItem items[] = {
        {nullptr, "Open",      &xmPushButtonGadgetClass, 'O', nullptr, nullptr, countCB, &pushed, nullptr},
        {nullptr, "Skipped",   &xmPushButtonGadgetClass, '*', nullptr, nullptr, countCB, &pushed, nullptr},
        {nullptr, "Greyed",    &xmPushButtonGadgetClass, '@', nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, "Plain",     &xmPushButtonWidgetClass, 0,   nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    Widget cascade = buildMenu(bar, XmMENU_PULLDOWN, "Things", 'T', items);
    ASSERT_NE(cascade, nullptr);
    EXPECT_EQ(XtClass(cascade), xmCascadeButtonGadgetClass);
    EXPECT_STREQ(XtName(cascade), "Things");
    EXPECT_EQ(XtParent(cascade), bar);
    EXPECT_TRUE(XtIsManaged(cascade));
    EXPECT_EQ(labelOf(cascade), "Things");
    EXPECT_EQ(mnemonicOf(cascade), static_cast<KeySym>('T'));

    Widget pane = subMenuOf(cascade);
    ASSERT_NE(pane, nullptr);
    EXPECT_STREQ(XtName(pane), "pulldown");
    EXPECT_EQ(rowColumnType(pane), XmMENU_PULLDOWN);
    // The pane's menu shell is a popup child of the parent given.
    EXPECT_EQ(XtParent(XtParent(pane)), bar);

    // The '*' record leaves no gap; the others follow one another in table order.
    EXPECT_EQ(childNames(pane), (std::vector<std::string>{"Open", "Greyed", "Plain"}));
    ASSERT_NE(items[0].widget, nullptr);
    EXPECT_EQ(XtParent(items[0].widget), pane);
    EXPECT_EQ(XtClass(items[0].widget), xmPushButtonGadgetClass);
    EXPECT_TRUE(XtIsManaged(items[0].widget));
    // No label string is set: the item shows its widget name.
    EXPECT_EQ(labelOf(items[0].widget), "Open");
    EXPECT_EQ(mnemonicOf(items[0].widget), static_cast<KeySym>('O'));
    EXPECT_TRUE(XtIsSensitive(items[0].widget));

    EXPECT_EQ(items[1].widget, nullptr) << "'*' makes no widget";

    ASSERT_NE(items[2].widget, nullptr);
    EXPECT_FALSE(XtIsSensitive(items[2].widget)) << "'@' greys the item out";
    // Greying does not use the character up: '@' is set as the item's mnemonic as well.
    EXPECT_EQ(mnemonicOf(items[2].widget), static_cast<KeySym>('@'));

    ASSERT_NE(items[3].widget, nullptr);
    EXPECT_EQ(XtClass(items[3].widget), xmPushButtonWidgetClass);
    // An unset mnemonic may be read back as either of these two keysyms, so both are accepted.
    KeySym none = mnemonicOf(items[3].widget);
    EXPECT_TRUE(none == NoSymbol || none == XK_VoidSymbol) << "mnemonic 0 sets none, not " << none;
    // A null callback in the record must add nothing; the activate list exists but is empty.
    EXPECT_EQ(XtHasCallbacks(items[3].widget, XmNactivateCallback), XtCallbackHasNone);

    // The count goes from 0 to 1 only if the record's callback runs once and gets the record's own
    // data pointer.
    pressButton(items[0].widget);
    EXPECT_EQ(pushed, 1);
}

// For a popup the return value is the menu pane itself, not a cascade button. The label "Context"
// appears neither as its name nor as a child.
TEST_F(MenuBuilderTest, PopupGivesThePopupMenuItself)
{
    int pushed = 0;
    MenuItem items[] = {
        {nullptr, "Cut",  &xmPushButtonGadgetClass, 'C', nullptr, nullptr, countCB, &pushed, nullptr},
        {nullptr, "Copy", &xmPushButtonGadgetClass, 0,   nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    std::size_t children = childNames(form).size();
    Widget popup = buildMenu(form, XmMENU_POPUP, "Context", 'X', items);
    ASSERT_NE(popup, nullptr);
    EXPECT_STREQ(XtName(popup), "popup");
    EXPECT_EQ(rowColumnType(popup), XmMENU_POPUP);
    // The direct parent of the pane is its menu shell, so the widget passed in is two levels up.
    EXPECT_EQ(XtParent(XtParent(popup)), form);
    EXPECT_EQ(childNames(form).size(), children) << "a popup menu puts no cascade button into its parent";
    EXPECT_EQ(childNames(popup), (std::vector<std::string>{"Cut", "Copy"}));
    EXPECT_EQ(XtParent(items[0].widget), popup);
    pressButton(items[0].widget);
    EXPECT_EQ(pushed, 1);
}

// The submenu pointer makes the record unacceptable here, although it also names a push button
// class. Neither "Nested" nor anything from its table is built, and the loop goes on to "Large".
TEST_F(MenuBuilderTest, OptionMenuSkipsASubmenuRecordWithAWarningAndBuildsTheRest)
{
    MenuItem sub[] = {
        {nullptr, "Inner", &xmPushButtonGadgetClass, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    MenuItem items[] = {
        {nullptr, "Small",  &xmPushButtonGadgetClass, 'S', nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, "Nested", &xmPushButtonGadgetClass, 'N', nullptr, nullptr, nullptr, nullptr, sub},
        {nullptr, "Large",  &xmPushButtonGadgetClass, 'L', nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    Widget option = buildMenu(form, XmMENU_OPTION, "Size", 'Z', items);
    ASSERT_NE(option, nullptr);
    // The whole list is compared, so the one bad record must cause exactly one warning.
    EXPECT_EQ(warnings, std::vector<std::string>{"You can't have submenus for option menu items"});
    warnings.clear();

    EXPECT_STREQ(XtName(option), "Size");
    EXPECT_EQ(XtParent(option), form);
    EXPECT_EQ(rowColumnType(option), XmMENU_OPTION);
    EXPECT_FALSE(XtIsManaged(option)) << "the caller manages an option menu";
    EXPECT_EQ(labelOf(XmOptionLabelGadget(option)), "Size");
    // An option menu is itself a row column; its items are in a separate pulldown pane, reached in
    // the same way as from a cascade.
    Widget pane = subMenuOf(option);
    ASSERT_NE(pane, nullptr);
    EXPECT_STREQ(XtName(pane), "pulldown");
    EXPECT_EQ(rowColumnType(pane), XmMENU_PULLDOWN);

    EXPECT_EQ(childNames(pane), (std::vector<std::string>{"Small", "Large"}));
    EXPECT_EQ(items[1].widget, nullptr);
    EXPECT_EQ(sub[0].widget, nullptr);
    // "Large" is second in the pane but third in the table: the widget goes back into its own
    // record, whatever was skipped before it.
    EXPECT_EQ(mnemonicOf(items[2].widget), static_cast<KeySym>('L'));
    XtManageChild(option);
    settle();
}

// The submenu record stands between two plain ones, so the order First, More, Last shows that
// building goes on in the outer pane after the inner one is done.
TEST_F(MenuBuilderTest, PulldownBuildsACascadingSubmenu)
{
    int inner = 0;
    MenuItem sub[] = {
        {nullptr, "Deep", &xmPushButtonGadgetClass, 'D', nullptr, nullptr, countCB, &inner, nullptr},
        {},
    };
    MenuItem items[] = {
        {nullptr, "First", &xmPushButtonGadgetClass, 0,   nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, "More",  &xmPushButtonGadgetClass, 'M', nullptr, nullptr, nullptr, nullptr, sub},
        {nullptr, "Last",  &xmPushButtonGadgetClass, 0,   nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    Widget cascade = buildMenu(bar, XmMENU_PULLDOWN, "Top", 'T', items);
    Widget pane = subMenuOf(cascade);
    EXPECT_EQ(childNames(pane), (std::vector<std::string>{"First", "More", "Last"}));

    Widget more = items[1].widget;
    ASSERT_NE(more, nullptr);
    // The record asks for a push button, but its submenu pointer takes precedence and a cascade is
    // made.
    EXPECT_EQ(XtClass(more), xmCascadeButtonGadgetClass);
    EXPECT_EQ(XtParent(more), pane);
    EXPECT_EQ(labelOf(more), "More");
    EXPECT_EQ(mnemonicOf(more), static_cast<KeySym>('M'));
    Widget subPane = subMenuOf(more);
    ASSERT_NE(subPane, nullptr);
    EXPECT_STREQ(XtName(subPane), "pulldown");
    // Both panes are named "pulldown", so only comparing the widgets tells them apart.
    EXPECT_NE(subPane, pane);
    EXPECT_EQ(rowColumnType(subPane), XmMENU_PULLDOWN);
    EXPECT_EQ(childNames(subPane), std::vector<std::string>{"Deep"});
    ASSERT_NE(sub[0].widget, nullptr);
    pressButton(sub[0].widget);
    EXPECT_EQ(inner, 1);
}

// A submenu's record makes a cascade button, not a widget of its own class, so it may leave
// the class out; its callback then goes on the cascade's activate list.
TEST_F(MenuBuilderTest, ASubmenuRecordWithoutAClassGivesItsCallbackToTheCascade)
{
    int cascaded = 0;
    MenuItem sub[] = {
        {nullptr, "Deep", &xmPushButtonGadgetClass, 'D', nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    MenuItem items[] = {
        {nullptr, "More", nullptr, 'M', nullptr, nullptr, countCB, &cascaded, sub},
        {},
    };
    Widget pane = subMenuOf(buildMenu(bar, XmMENU_PULLDOWN, "Top", 'T', items));
    EXPECT_EQ(childNames(pane), std::vector<std::string>{"More"});
    Widget more = items[0].widget;
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(XtClass(more), xmCascadeButtonGadgetClass);
    EXPECT_EQ(XtHasCallbacks(more, XmNactivateCallback), XtCallbackHasSome);
    // The item inside the submenu has no callback, so the count of 1 can come only from the "More"
    // record itself.
    pressButton(more);
    EXPECT_EQ(cascaded, 1);
}

// On a server of its own whose keyboard has keys for the letters used, as a German or a
// French one has: a mnemonic without a key is refused with a warning.
class MenuMnemonicTest : public MenuBuilderTest {
protected:
    void SetUp() override
    {
        // Must come before the base SetUp(), which starts the program: the program has to connect
        // to the private server, as a changed key map affects all clients of a server.
        ASSERT_EQ(usePrivateXServer(), "") << "the keyboard map is one per server";
        MenuBuilderTest::SetUp();
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        // Returns one block with perCode keysyms for each keycode. The row for a code starts at
        // (code - minCode) * perCode; with minCode 8 and perCode 7, code 10 starts at index 14.
        KeySym *map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        // The letters used as mnemonics above ASCII in the test below; a further one used there
        // needs an entry here too.
        KeySym letters[] = {XK_adiaeresis, XK_eacute, XK_udiaeresis};
        std::size_t given = 0;
        for (int code = minCode; code <= maxCode && given < std::size(letters); ++code) {
            bool unused = true;
            // A keycode is free only if its whole row is NoSymbol, so no key that already means
            // something is overwritten.
            for (int j = 0; j < perCode; ++j) unused = unused && map[(code - minCode) * perCode + j] == NoSymbol;
            // Gives the code one keysym, the next letter not yet placed; given counts those done
            // and ends the loop at three.
            if (unused) XChangeKeyboardMapping(display, code, 1, &letters[given++], 1);
        }
        XFree(map);
        // With too few free codes the setup fails here, instead of later through a refused
        // mnemonic that is harder to explain.
        ASSERT_EQ(given, std::size(letters)) << "no free keycodes";
        // The server reports each change of the map by an event. It has to be handled before menus
        // are built, or the toolkit would look the letters up in its old copy of the map.
        settle();
    }
};

// Mnemonics above 127 (a plain char is signed here) are the keysyms of their Latin-1
// letters, on the cascade, on an item and on a submenu's cascade.
TEST_F(MenuMnemonicTest, MnemonicsAboveAsciiAreTheirLatin1Keysyms)
{
    MenuItem sub[] = {
        {nullptr, "Deep", &xmPushButtonGadgetClass, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    // The label "\xdc" "ber" is written as two literals because a hex escape takes in every hex
    // digit that follows, and b and e are such digits. "\xc9t" needs no split, as t is not one.
    MenuItem items[] = {
        {nullptr, "\xc9t\xe9",  &xmPushButtonGadgetClass, '\xe9', nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, "\xdc" "ber",&xmPushButtonGadgetClass, '\xfc', nullptr, nullptr, nullptr, nullptr, sub},
        {nullptr, "Plain",      &xmPushButtonGadgetClass, 'p',    nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    Widget cascade = buildMenu(bar, XmMENU_PULLDOWN, "\xc4nderung", '\xe4', items);
    ASSERT_NE(cascade, nullptr);
    // As a signed char '\xe4' is -28. Widened directly to a KeySym it would become a huge number;
    // taken through unsigned char it is 228, or 0xe4, which is XK_adiaeresis.
    EXPECT_EQ(mnemonicOf(cascade), static_cast<KeySym>(XK_adiaeresis));
    EXPECT_EQ(mnemonicOf(items[0].widget), static_cast<KeySym>(XK_eacute));
    EXPECT_EQ(mnemonicOf(items[1].widget), static_cast<KeySym>(XK_udiaeresis));
    EXPECT_EQ(mnemonicOf(items[2].widget), static_cast<KeySym>(XK_p));
}

// Reading stops at index 1, so "Ghost" at index 2 is not built and its widget field stays null.
TEST_F(MenuBuilderTest, ANullLabelEndsTheTableEvenWithRecordsAfterIt)
{
    MenuItem items[] = {
        {nullptr, "Kept",  &xmPushButtonGadgetClass, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
        {nullptr, "Ghost", &xmPushButtonGadgetClass, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
        {},
    };
    Widget pane = subMenuOf(buildMenu(bar, XmMENU_PULLDOWN, "Short", 0, items));
    EXPECT_EQ(childNames(pane), std::vector<std::string>{"Kept"});
    EXPECT_EQ(items[2].widget, nullptr);
}

// A toggle item reports through its value-changed callback, both as widget and as gadget;
// a push item through activate.
TEST_F(MenuBuilderTest, ToggleItemsCallOnValueChangedPushItemsOnActivate)
{
    // One counter for each item, so a callback attached to the wrong item shows up.
    int gadgetToggled = 0, widgetToggled = 0, pushed = 0;
    MenuItem items[] = {
        {nullptr, "Bold",   &xmToggleButtonGadgetClass, 'B', nullptr, nullptr, countCB, &gadgetToggled, nullptr},
        {nullptr, "Italic", &xmToggleButtonWidgetClass, 'I', nullptr, nullptr, countCB, &widgetToggled, nullptr},
        {nullptr, "Apply",  &xmPushButtonWidgetClass,   'A', nullptr, nullptr, countCB, &pushed,        nullptr},
        {},
    };
    Widget popup = buildMenu(form, XmMENU_POPUP, "Style", 0, items);
    ASSERT_NE(popup, nullptr);
    for (int k : {0, 1}) {
        Widget w = items[k].widget;
        EXPECT_EQ(XtHasCallbacks(w, XmNvalueChangedCallback), XtCallbackHasSome) << items[k].label;
        // Accepts an empty list as well as no such list at all; only a registered arm callback
        // fails.
        EXPECT_NE(XtHasCallbacks(w, XmNarmCallback), XtCallbackHasSome) << items[k].label;
    }
    // The last argument asks for the value-changed callbacks to run. With False the state would
    // change but both counters would stay 0.
    XmToggleButtonGadgetSetState(items[0].widget, True, True);
    XmToggleButtonSetState(items[1].widget, True, True);
    EXPECT_TRUE(isToggled(items[0].widget));
    EXPECT_EQ(gadgetToggled, 1);
    EXPECT_EQ(widgetToggled, 1);

    EXPECT_EQ(XtHasCallbacks(items[2].widget, XmNactivateCallback), XtCallbackHasSome);
    EXPECT_EQ(XtHasCallbacks(items[2].widget, XmNarmCallback), XtCallbackHasNone);
    pressButton(items[2].widget);
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(gadgetToggled + widgetToggled, 2) << "no toggle callback ran on the push";
}

// The accelerator, in translation syntax, is what the toolkit acts on, and the text is only what
// the item displays. Motif does not derive one from the other, so each is checked, both set and
// left null.
TEST_F(MenuBuilderTest, AcceleratorAndItsTextAreSet)
{
    MenuItem items[] = {
        {nullptr, "Quit", &xmPushButtonGadgetClass, 'Q', "Ctrl<Key>Q", "Ctrl+Q", nullptr, nullptr, nullptr},
        {nullptr, "Stay", &xmPushButtonGadgetClass, 'S', nullptr,      nullptr,  nullptr, nullptr, nullptr},
        {},
    };
    buildMenu(bar, XmMENU_PULLDOWN, "App", 'A', items);
    EXPECT_EQ(acceleratorOf(items[0].widget), "Ctrl<Key>Q");
    EXPECT_EQ(acceleratorTextOf(items[0].widget), "Ctrl+Q");
    EXPECT_EQ(acceleratorOf(items[1].widget), "");
    EXPECT_EQ(acceleratorTextOf(items[1].widget), "");
}

// The real menu bar of the main window.
class MenuBarTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // In this style the child starts the test binary again and runs the test from its
        // beginning up to EXPECT_EXIT. Everything before that statement, SetUp() and start()
        // included, therefore happens once more in the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // the toolkit has a worker thread
    }

    // The leading asterisk finds the bar at any depth, so these lookups do not depend on the
    // containers around it.
    Widget menuBar() { return find("*menub"); }
    Widget cascade(const char *name) { return childNamed(menuBar(), name); }
    // Items are children of the pulldown pane and not of the bar, so the way leads through the
    // cascade's submenu.
    Widget item(const char *menu, const char *name) { return childNamed(subMenuOf(cascade(menu)), name); }
};

TEST_F(MenuBarTest, FileEditHelpWithHelpAtTheRightEnd)
{
    start();
    Widget bar = menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(XtName(XtParent(bar)), "ui");
    EXPECT_EQ(rowColumnType(bar), XmMENU_BAR);
    EXPECT_TRUE(XtIsManaged(bar));
    Dimension shadow = 0;
    XtVaGetValues(bar, XmNshadowThickness, &shadow, nullptr);
    EXPECT_EQ(shadow, 1);

    EXPECT_EQ(childNames(bar), (std::vector<std::string>{"File", "Edit", "Help"}));
    // itemMnemonics[k] belongs to items[k], so both lists must have the same length; the loop
    // below runs over items and indexes both.
    struct Expect {
        const char *name;
        KeySym mnemonic;
        std::vector<std::string> items;
        std::vector<KeySym> itemMnemonics;
    };
    const Expect table[] = {
        {"File", 'F', {"Exit"},                                          {'E'}},
        {"Edit", 'E', {"Delete Selected", "Edit Selected...", "Refresh"}, {'D', 'E', 'R'}},
        {"Help", 'H', {"About"},                                          {'A'}},
    };
    for (const Expect &e : table) {
        Widget c = cascade(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(XtClass(c), xmCascadeButtonGadgetClass) << e.name;
        EXPECT_TRUE(XtIsManaged(c)) << e.name;
        EXPECT_EQ(labelOf(c), e.name);
        EXPECT_EQ(mnemonicOf(c), e.mnemonic) << e.name;
        Widget pane = subMenuOf(c);
        ASSERT_NE(pane, nullptr) << e.name;
        EXPECT_STREQ(XtName(pane), "pulldown");
        EXPECT_EQ(XtParent(XtParent(pane)), bar) << "the menu's shell lies below the bar, under its font";
        EXPECT_EQ(childNames(pane), e.items) << e.name;
        for (std::size_t k = 0; k < e.items.size(); ++k) {
            Widget w = childNamed(pane, e.items[k]);
            EXPECT_EQ(XtClass(w), xmPushButtonGadgetClass) << e.items[k];
            EXPECT_EQ(labelOf(w), e.items[k]);
            EXPECT_EQ(mnemonicOf(w), e.itemMnemonics[k]) << e.items[k];
            EXPECT_TRUE(XtIsSensitive(w)) << e.items[k];
        }
    }

    Widget help = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &help, nullptr);
    // This resource, not the order of the children, makes Motif put a cascade at the far end of
    // the bar.
    EXPECT_EQ(help, cascade("Help"));

    // Drawn: File and Edit from the left, Help against the right end, even when wider.
    XtVaSetValues(toplevel, XtNwidth, 700, nullptr);
    // The new width reaches the bar through events, so positions read before this would be the old
    // ones.
    settle();
    // Returns the left and right edge within the bar, as x and x + width: x 5 and width 40 give 5
    // and 45. The resources are 16 bits wide, so they are read as Position and Dimension before
    // they become int.
    auto geometry = [](Widget w) {
        Position x = 0;
        Dimension width = 0;
        XtVaGetValues(w, XtNx, &x, XtNwidth, &width, nullptr);
        return std::pair<int, int>(x, x + width);
    };
    auto [fileLeft, fileRight] = geometry(cascade("File"));
    auto [editLeft, editRight] = geometry(cascade("Edit"));
    auto [helpLeft, helpRight] = geometry(cascade("Help"));
    Dimension barWidth = 0;
    XtVaGetValues(bar, XtNwidth, &barWidth, nullptr);
    EXPECT_LT(fileLeft, editLeft);
    EXPECT_LE(fileRight, editLeft);
    // In a window 700 wide, a gap of more than 300 rules out a Help that merely follows Edit.
    EXPECT_GT(helpLeft, editRight + 300) << "Help is not at the right end";
    // Allows 12 pixels between Help and the edge of the bar: in a bar 700 wide, Help may end
    // anywhere from 688 to 700.
    EXPECT_GE(helpRight, barWidth - 12) << "Help is not at the right end";
    EXPECT_LE(helpRight, barWidth);
}

TEST_F(MenuBarTest, ExitCarriesCtrlCAsItsAccelerator)
{
    start();
    Widget exitItem = item("File", "Exit");
    ASSERT_NE(exitItem, nullptr);
    EXPECT_EQ(acceleratorOf(exitItem), "Ctrl<Key>C");
    EXPECT_EQ(acceleratorTextOf(exitItem), "Ctrl+C");
    // The accelerator must belong to Exit alone, so the Edit items are checked to have none.
    for (const char *name : {"Delete Selected", "Edit Selected...", "Refresh"})
        EXPECT_EQ(acceleratorOf(item("Edit", name)), "") << name;
}

// The list is empty at first, so the first two commands can only ask for a selection; the wording
// of the message tells which of them ran.
TEST_F(MenuBarTest, EditAndHelpItemsRunTheirCommands)
{
    start();
    pressButton(item("Edit", "Delete Selected"));
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Select entries to be deleted");
    // Takes the message down by hand, so the next command starts without a dialog left over from
    // this one.
    XtUnmanageChild(errDialog);

    pressButton(item("Edit", "Edit Selected..."));
    EXPECT_EQ(messageText(), "Select ONE entry to be edited");
    XtUnmanageChild(errDialog);

    std::string d = makeDrive("cd", true, "4");
    // One byte more than the longest path, for the terminating null; snprintf() keeps within it.
    char path[maxPathLength + 1];
    std::snprintf(path, sizeof path, "%s", d.c_str());
    addEntry(path);
    ASSERT_EQ(nDev, 1);
    EXPECT_EQ(labelOf(devArray[0].pathButton), d) << "added, not yet refreshed";
    pressButton(item("Edit", "Refresh"));
    // Adding the entry showed the bare path; the volume appears only after Refresh.
    EXPECT_EQ(labelOf(devArray[0].pathButton), d + "  (Volume 4)");

    // Taken before the press because a new popup shell goes to the end of the list: with n popups
    // before, the help dialog is at index n and the count becomes n + 1.
    Cardinal popups = toplevel->core.num_popups;
    pressButton(item("Help", "About"));
    settle();
    EXPECT_EQ(toplevel->core.num_popups, popups + 1);
    EXPECT_STREQ(XtName(toplevel->core.popup_list[popups]), "helpDialog_popup");
}

namespace {
// A global, since a function registered with atexit() gets no arguments.
std::string savedFileName;
// Runs while the child exits and copies the saved file to stderr, the stream EXPECT_EXIT compares
// with its pattern.
void printSavedFile()
{
    // If the file is missing the text stays empty and "saved:[]" is printed, which matches neither
    // pattern.
    std::ifstream in(savedFileName, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The scratch directory differs from run to run: show it as DIR.
    std::string prefix = savedFileName.substr(0, savedFileName.rfind('/'));
    // Ends because each pass removes one occurrence and "DIR" does not bring the directory back.
    // The prefix must not be empty, as an empty string would be found for ever.
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "DIR");
    std::fprintf(stderr, "saved:[%s]\n", text.c_str());
}
}  // namespace

// Drive a comes from the resource file and b is added at run time. Finding both in the saved file
// shows that Exit writes the current list and not just what was loaded.
TEST_F(MenuBarTest, FileExitSavesAndEndsWithSeven)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", true);
    writeResourceFile(a + "\n");
    start();
    char path[maxPathLength + 1];
    std::snprintf(path, sizeof path, "%s", b.c_str());
    addEntry(path);
    // Set ahead of EXPECT_EXIT, so the child, which runs these lines itself, gets the name in its
    // own scratch directory.
    savedFileName = dir + "/.tarnivoresource";
    EXPECT_EXIT(
        {
            std::atexit(printSavedFile);
            pressButton(item("File", "Exit"));
        },
        ::testing::ExitedWithCode(7), "saved:\\[DIR/a\nDIR/b\n\\]");
}

// Ctrl+C pressed over the main window reaches the Exit item through its accelerator.
TEST_F(MenuBarTest, CtrlCSavesAndEndsWithSeven)
{
    // One drive is enough here: the test is about the key reaching Exit, and the saved list shows
    // that the same command ran.
    std::string a = makeDrive("a", false);
    writeResourceFile(a + "\n");
    start();
    savedFileName = dir + "/.tarnivoresource";
    // Motif watches for accelerators on the shell's child (a passive grab there takes a
    // real key press over any part of the window), so the press goes to its window.
    Widget target = find("ui");
    // The file is removed first, so what is printed at exit can only come from a save made by this
    // key press. If fifty rounds of events do not end the program, the block runs to its end,
    // which fails the test with the line on stderr as explanation.
    EXPECT_EXIT(
        {
            std::atexit(printSavedFile);
            std::remove(savedFileName.c_str());
            XKeyEvent key{};
            key.type = KeyPress;
            key.display = display;
            key.window = XtWindow(target);
            key.root = RootWindow(display, screen);
            key.subwindow = 0;
            key.time = CurrentTime;
            key.x = key.y = 2;
            key.same_screen = True;
            key.state = ControlMask;
            key.keycode = XKeysymToKeycode(display, XK_c);
            XSendEvent(display, key.window, True, KeyPressMask, reinterpret_cast<XEvent *>(&key));
            key.type = KeyRelease;
            XSendEvent(display, key.window, True, KeyReleaseMask, reinterpret_cast<XEvent *>(&key));
            for (int i = 0; i < 50; ++i) settle();
            std::fprintf(stderr, "Ctrl+C did not end the program\n");
        },
        ::testing::ExitedWithCode(7), "saved:\\[DIR/a\n\\]");
}
