// The action-area builder over tables of its own, and the real row of buttons.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "ui/action_area.h"

#include <Xm/Form.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Adds one to the int behind the client data without a null check, so a row that names countCB
// must also give a counter, and that counter must outlive the last press.
void countCB(Widget, XtPointer clientData, XtPointer) { ++*static_cast<int *>(clientData); }

// The field types follow Motif's resource types, unsigned char for an attachment and int for a
// position, because XtVaGetValues writes each value at the resource's own size through the pointer
// it is given.
struct Attachments {
    unsigned char left = 0, right = 0, top = 0, bottom = 0;
    int leftPosition = -1, rightPosition = -1;
};

// These are constraint resources that a form keeps for its children, so w must be the child of an
// XmForm.
Attachments attachmentsOf(Widget w)
{
    Attachments a;
    XtVaGetValues(w, XmNleftAttachment, &a.left, XmNrightAttachment, &a.right, XmNtopAttachment, &a.top,
                  XmNbottomAttachment, &a.bottom, XmNleftPosition, &a.leftPosition, XmNrightPosition,
                  &a.rightPosition, nullptr);
    return a;
}

// Only for resources of type Dimension: Xt copies as many bytes as the resource has, and a wider
// one would be written past d.
Dimension dimension(Widget w, const char *resource)
{
    Dimension d = 0;
    XtVaGetValues(w, resource, &d, nullptr);
    return d;
}

struct Box {
    int x, y, width, height;
};

// Gives the outer box in the parent's coordinates. X places a window by the outer corner of its
// border but leaves the border out of its size, so a width of 100 with a border of 1 comes back as
// 102.
Box boxOf(Widget w)
{
    Position x = 0, y = 0;
    Dimension width = 0, height = 0, border = 0;
    XtVaGetValues(w, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, XtNborderWidth, &border, nullptr);
    return {x, y, width + 2 * border, height + 2 * border};
}

}  // namespace

class ButtonAreaBuilderTest : public GuiTest {
protected:
    // A paned window in a shell of the test's own, with a margin on every form in it, so
    // that the pane limits show whether the margin is counted.
    void SetUp() override
    {
        GuiTest::SetUp();
        start();
        XrmDatabase db = XtDatabase(display);
        // This has to be in the database before a form is created, since a widget looks up its
        // resources at creation.
        XrmPutLineResource(&db, "*areaTest*buttonArea.marginHeight: 7");
        // With four buttons the base is 39 units, so a width of 390 makes a unit exactly 10
        // pixels: buttons of 90 with gaps of 10.
        shell = XtVaAppCreateShell("areaTest", "AreaTest", topLevelShellWidgetClass, display, XtNwidth, 390,
                                   nullptr);
        paned = XtVaCreateManagedWidget("paned", xmPanedWindowWidgetClass, shell, nullptr);
    }

    // Realizing is left to the tests, so that they can add areas first and read the limits set at
    // creation before anything is laid out.
    void show()
    {
        XtRealizeWidget(shell);
        settle();
    }

    Widget shell = nullptr, paned = nullptr;
};

// A button takes 9 units and the gap after it 1, and the last has no gap, which gives 10 * count -
// 1. Four buttons span 0-9, 10-19, 20-29 and 30-39 of 39; a single one spans 0-9 of 9.
TEST_F(ButtonAreaBuilderTest, ButtonsSpanTenUnitsOfABaseOfTenPerButtonLessOne)
{
    for (int count : {1, 2, 3, 4, 6}) {
        std::vector<std::string> names;
        std::vector<ActionAreaItem> items;
        // The names are complete before any c_str() is taken: a growing vector moves its strings,
        // and a short string may keep its text inside itself, which would leave the items with
        // dangling pointers.
        for (int i = 0; i < count; ++i) names.push_back("b" + std::to_string(i));
        for (int i = 0; i < count; ++i) items.push_back({names[i].c_str(), nullptr, nullptr, nullptr});
        Widget form = createButtonArea(paned, items.data(), count);
        SCOPED_TRACE(count);
        ASSERT_NE(form, nullptr);
        EXPECT_STREQ(XtName(form), "buttonArea");
        EXPECT_EQ(XtParent(form), paned);
        EXPECT_TRUE(XtIsManaged(form));
        int base = 0;
        Boolean skipAdjust = False;
        XtVaGetValues(form, XmNfractionBase, &base, XmNskipAdjust, &skipAdjust, nullptr);
        EXPECT_EQ(base, 10 * count - 1);
        EXPECT_TRUE(skipAdjust);
        EXPECT_EQ(childNames(form), names);
        for (int i = 0; i < count; ++i) {
            // The builder hands each button back through the widget field of its item, which began
            // as null.
            Widget b = items[i].widget;
            SCOPED_TRACE(i);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(XtParent(b), form);
            EXPECT_EQ(XtClass(b), xmPushButtonWidgetClass);
            EXPECT_TRUE(XtIsManaged(b));
            EXPECT_EQ(labelOf(b), names[i]) << "the button shows its widget name";
            Attachments a = attachmentsOf(b);
            EXPECT_EQ(a.left, i == 0 ? XmATTACH_FORM : XmATTACH_POSITION);
            EXPECT_EQ(a.right, i == count - 1 ? XmATTACH_FORM : XmATTACH_POSITION);
            EXPECT_EQ(a.top, XmATTACH_FORM);
            EXPECT_EQ(a.bottom, XmATTACH_FORM);
            // The positions are checked on the outer sides too, although a side attached to the
            // form does not use its position. For the last button the right position equals the
            // base.
            EXPECT_EQ(a.leftPosition, 10 * i);
            EXPECT_EQ(a.rightPosition, 10 * i + 9);
            EXPECT_EQ(dimension(b, XmNshowAsDefault), i == 0 ? 1 : 0);
            EXPECT_EQ(dimension(b, XmNdefaultButtonShadowThickness), 1);
            unsigned char navigation = 0;
            XtVaGetValues(b, XmNnavigationType, &navigation, nullptr);
            EXPECT_EQ(navigation, XmTAB_GROUP);
        }
        Widget defaultButton = nullptr;
        XtVaGetValues(form, XmNdefaultButton, &defaultButton, nullptr);
        EXPECT_EQ(defaultButton, items[0].widget);
    }
}

// Laid out, the buttons share the width equally with gaps of one unit, the first on the
// left edge and the last on the right, and keep doing so when the window is resized; the
// pane keeps its height.
TEST_F(ButtonAreaBuilderTest, ButtonsShareTheWidthAndThePaneKeepsItsHeight)
{
    ActionAreaItem items[] = {
        {"One", nullptr, nullptr, nullptr},
        {"Two", nullptr, nullptr, nullptr},
        {"Three", nullptr, nullptr, nullptr},
        {"Four", nullptr, nullptr, nullptr},
    };
    Widget form = createButtonArea(paned, items, 4);
    show();
    Dimension paneHeight = 0;
    // 390 divides evenly by 39, while 800 and 251 do not and bring in rounding. At 800 the second
    // button should run from 10 * 800 / 39 = 205 to 19 * 800 / 39 = 389, give or take a pixel.
    for (int width : {390, 800, 251}) {
        SCOPED_TRACE(width);
        // The height changes along with the width, to 195, 400 and 125, so a pane without fixed
        // limits would have room to grow or shrink.
        XtVaSetValues(shell, XtNwidth, width, XtNheight, width / 2, nullptr);
        settle();
        Box f = boxOf(form);
        // Zero means not measured yet: the first width records the height and the later ones are
        // held to it.
        if (paneHeight == 0) paneHeight = static_cast<Dimension>(f.height);
        EXPECT_EQ(f.height, paneHeight) << "the action area changed its height";
        std::vector<int> widths, gaps;
        for (int i = 0; i < 4; ++i) {
            Box b = boxOf(items[i].widget);
            EXPECT_NEAR(b.x, 10 * i * f.width / 39, 1) << i;
            EXPECT_NEAR(b.x + b.width, (10 * i + 9) * f.width / 39, 1) << i;
            widths.push_back(b.width);
            if (i > 0) gaps.push_back(b.x - (boxOf(items[i - 1].widget).x + boxOf(items[i - 1].widget).width));
        }
        // The two outer edges get no tolerance, because they are attached to the form itself and
        // not to a rounded position.
        EXPECT_EQ(boxOf(items[0].widget).x, 0);
        EXPECT_EQ(boxOf(items[3].widget).x + boxOf(items[3].widget).width, f.width);
        EXPECT_LE(*std::max_element(widths.begin(), widths.end()) - *std::min_element(widths.begin(), widths.end()), 1);
        EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()) - *std::min_element(gaps.begin(), gaps.end()), 1);
    }
}

// A blank record makes an invisible spacer that takes its share of the width but is never
// the default; the first real button is, and the pane is fixed at its height plus the
// form's margin above and below.
TEST_F(ButtonAreaBuilderTest, SpacersAreSkippedWhenChoosingTheDefault)
{
    int pressed = 0;
    ActionAreaItem items[] = {
        {" ",    nullptr, nullptr,  nullptr},
        {"Go",   countCB, &pressed, nullptr},
        {" ",    nullptr, nullptr,  nullptr},
        {"Stop", countCB, &pressed, nullptr},
    };
    Widget form = createButtonArea(paned, items, 4);
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dimension(items[i].widget, XmNshadowThickness), 0);
        EXPECT_EQ(dimension(items[i].widget, XmNdefaultButtonShadowThickness), 0);
        Boolean traversal = True;
        XtVaGetValues(items[i].widget, XmNtraversalOn, &traversal, nullptr);
        EXPECT_FALSE(traversal);
        // A spacer still counts in the numbering, so the one at index 2 starts at unit 20 and
        // pushes Stop to 30.
        EXPECT_EQ(attachmentsOf(items[i].widget).leftPosition, 10 * i);
    }
    for (int i : {1, 3}) {
        Boolean traversal = False;
        XtVaGetValues(items[i].widget, XmNtraversalOn, &traversal, nullptr);
        EXPECT_TRUE(traversal) << i;
        EXPECT_EQ(dimension(items[i].widget, XmNdefaultButtonShadowThickness), 1) << i;
    }
    Widget defaultButton = nullptr;
    XtVaGetValues(form, XmNdefaultButton, &defaultButton, nullptr);
    EXPECT_EQ(defaultButton, items[1].widget);

    Dimension margin = dimension(form, XmNmarginHeight);
    // With a margin of zero the limits below would come out the same whether or not the builder
    // counted it.
    ASSERT_EQ(margin, 7) << "the test's margin did not reach the form";
    Dimension goHeight = dimension(items[1].widget, XtNheight);
    // Equal minimum and maximum are what keep a paned window from resizing the pane. A button 30
    // high would give 30 + 2 * 7 = 44 for both.
    EXPECT_EQ(dimension(form, XmNpaneMinimum), goHeight + 2 * margin);
    EXPECT_EQ(dimension(form, XmNpaneMaximum), goHeight + 2 * margin);

    show();
    EXPECT_EQ(boxOf(form).height, goHeight + 2 * margin);
    EXPECT_EQ(boxOf(items[1].widget).height, goHeight) << "the button keeps the height it was measured at";
    EXPECT_GT(boxOf(items[0].widget).width, 0) << "a spacer takes its share of the width";
    pressButton(items[1].widget);
    pressButton(items[3].widget);
    // Both buttons share one counter, so 2 shows that each press reached its callback once.
    EXPECT_EQ(pressed, 2);
}

TEST_F(ButtonAreaBuilderTest, OnlySpacersSetNoDefaultAndNoPaneLimits)
{
    // A form the builder never touches supplies the default pane limits to compare with, as there
    // is no real button here whose height could set them.
    Widget plain = XtVaCreateManagedWidget("plain", xmFormWidgetClass, paned, nullptr);
    ActionAreaItem items[] = {
        {" ", nullptr, nullptr, nullptr},
        {" ", nullptr, nullptr, nullptr},
    };
    Widget form = createButtonArea(paned, items, 2);
    Widget defaultButton = nullptr;
    XtVaGetValues(form, XmNdefaultButton, &defaultButton, nullptr);
    EXPECT_EQ(defaultButton, nullptr);
    EXPECT_EQ(dimension(form, XmNpaneMinimum), dimension(plain, XmNpaneMinimum));
    EXPECT_EQ(dimension(form, XmNpaneMaximum), dimension(plain, XmNpaneMaximum));
    show();
}

TEST_F(ButtonAreaBuilderTest, ANullCallbackAddsNone)
{
    int pressed = 0;
    ActionAreaItem items[] = {
        {"Quiet", nullptr, nullptr,  nullptr},
        {"Loud",  countCB, &pressed, nullptr},
    };
    createButtonArea(paned, items, 2);
    // XtCallbackHasNone means that the list exists but is empty; a null procedure put on it would
    // count as an entry and be called on a press.
    EXPECT_EQ(XtHasCallbacks(items[0].widget, XmNactivateCallback), XtCallbackHasNone);
    pressButton(items[0].widget);
    EXPECT_EQ(pressed, 0);
    pressButton(items[1].widget);
    EXPECT_EQ(pressed, 1);
}

// The real action area of the main window.
class ActionAreaTest : public GuiTest {};

TEST_F(ActionAreaTest, AddIsTheDefaultAndThePaneIsFixedAtItsHeight)
{
    start();
    Widget form = find("ui.buttonArea");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(childNames(form), (std::vector<std::string>{"Add...", "Eject", "Cancel", "Done"}));
    EXPECT_EQ(addButton, childNamed(form, "Add..."));
    EXPECT_EQ(ejectButton, childNamed(form, "Eject"));
    EXPECT_EQ(doneButton, childNamed(form, "Done"));
    for (Widget b : {addButton, ejectButton, doneButton}) EXPECT_EQ(labelOf(b), XtName(b));
    int base = 0;
    XtVaGetValues(form, XmNfractionBase, &base, nullptr);
    EXPECT_EQ(base, 39);

    Widget defaultButton = nullptr;
    XtVaGetValues(form, XmNdefaultButton, &defaultButton, nullptr);
    EXPECT_EQ(defaultButton, addButton);
    EXPECT_EQ(dimension(addButton, XmNshowAsDefault), 1);
    for (const char *name : {"Eject", "Cancel", "Done"})
        EXPECT_EQ(dimension(childNamed(form, name), XmNshowAsDefault), 0) << name;

    // The same sum as in the builder's own tests: the default button's height plus the form's
    // margin above and below.
    Dimension fixed = static_cast<Dimension>(dimension(addButton, XtNheight) + 2 * dimension(form, XmNmarginHeight));
    EXPECT_EQ(dimension(form, XmNpaneMinimum), fixed);
    EXPECT_EQ(dimension(form, XmNpaneMaximum), fixed);
    EXPECT_EQ(boxOf(form).height, fixed);
    XtVaSetValues(toplevel, XtNheight, 700, nullptr);
    settle();
    EXPECT_EQ(boxOf(form).height, fixed) << "the action area grew with the window";
}

TEST_F(ActionAreaTest, EjectIsSensitiveOnlyWhileAnEntryIsSelected)
{
    std::string a = makeDrive("a", true), b = makeDrive("b", false);
    writeResourceFile(a + "\n" + b + "\n");
    start();
    // Stops the test here if the entries did not load, before devArray is indexed.
    ASSERT_EQ(nDev, 2);
    EXPECT_FALSE(XtIsSensitive(ejectButton));
    // Each press toggles its entry, by the icon or the path button alike. The number selected goes
    // 1, 2, 1, 0, and the button turns insensitive only at the last step.
    pressButton(devArray[0].icon);
    EXPECT_TRUE(XtIsSensitive(ejectButton));
    pressButton(devArray[1].pathButton);
    EXPECT_TRUE(XtIsSensitive(ejectButton));
    pressButton(devArray[0].icon);
    EXPECT_TRUE(XtIsSensitive(ejectButton)) << "one entry is still selected";
    pressButton(devArray[1].icon);
    EXPECT_FALSE(XtIsSensitive(ejectButton));
}

// Cancel and Done end the program: each case runs its whole session in a child process
// and the parent looks at what it printed and left behind.
TEST_F(ActionAreaTest, CancelPrintsZeroAndLeavesTheFileDoneSavesAndPrintsSeven)
{
    std::string a = makeDrive("a", false);
    // The blanks and the trailing words are dropped when the file is saved, so a Cancel that saved
    // would show as a difference even with the same entry.
    std::string contents = "  " + a + "   words after it\n";
    std::string out = dir + "/stdout";
    struct Case {
        const char *button;
        // Serves both as the exit code expected of the child and as the number it should print.
        int status;
    };
    for (Case c : {Case{"Cancel", 0}, Case{"Done", 7}}) {
        SCOPED_TRACE(c.button);
        // Written anew for each case, so that Done does not start from what the case before it
        // left.
        writeResourceFile(contents);
        std::string added = makeDrive(std::string("new-") + c.button, false);
        // The statement runs in a child process, so the widgets and the added entry never exist in
        // the parent. The pattern ^$ demands an empty standard error; a button that returns
        // instead of exiting is caught by the message and by status 99.
        EXPECT_EXIT(
            {
                sendStdoutTo(out);
                start();
                addEntry(added.c_str());
                pressButton(childNamed(find("ui.buttonArea"), c.button));
                std::fprintf(stderr, "%s did not end the program\n", c.button);
                std::_Exit(99);
            },
            ::testing::ExitedWithCode(c.status), "^$");
        EXPECT_EQ(readFile(out), std::to_string(c.status) + "\n");
        // After Cancel the file matches byte for byte; after Done it holds one bare path to a
        // line, the old entry first and the added one after it.
        EXPECT_EQ(readFile(dir + "/.tarnivoresource"), c.status == 0 ? contents : a + "\n" + added + "\n");
    }
}
