// The shared message dialog against real widgets: its lines, its one button, its
// modality and the window manager's close.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "app/message_dialog.h"

#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>

#include <string>

namespace {

// Posts messages through postError() and checks the one shared dialog, errDialog, for its text,
// its visibility and the clicks it holds back. Tests call settle() after posting or pressing and
// before looking at windows, because showing and hiding take effect through events. Short texts
// are expected in the message box's own label and very long ones in a scrolled view; a
// MessageGathering joins the messages posted while it exists. The two helpers ask Motif and the X
// server directly for the number of lines and for what is really on the screen.
int lineCount()
{
    XmString s = nullptr;
    XtVaGetValues(errDialog, XmNmessageString, &s, nullptr);
    int lines = s ? XmStringLineCount(s) : 0;
    if (s) XmStringFree(s);
    return lines;
}

// A managed widget need not be on the screen; IsViewable means the window and all its ancestors
// are mapped. The order of the tests matters: an unrealized widget has no window to ask about, and
// the attributes are filled in only if the call succeeds.
bool viewable(Widget w)
{
    XWindowAttributes a;
    return XtIsRealized(w) && XGetWindowAttributes(display, XtWindow(w), &a) && a.map_state == IsViewable;
}

}  // namespace

class MessageDialogTest : public GuiTest {};

TEST_F(MessageDialogTest, IsTheNamedModalMessageBoxWithOnlyOk)
{
    start();
    ASSERT_NE(errDialog, nullptr);
    EXPECT_STREQ(XtName(errDialog), "message");
    EXPECT_FALSE(messageShown()) << "hidden until the first message";

    unsigned char type = 0, style = 0, deleteResponse = 0;
    XmString dialogTitle = nullptr;
    // Read from the shell and left alone afterwards, as the shell keeps owning it; dialogTitle is
    // a copy and is freed below.
    char *title = nullptr;
    XtVaGetValues(errDialog, XmNdialogType, &type, XmNdialogStyle, &style, XmNdialogTitle, &dialogTitle, nullptr);
    // The close is handled by the dialog's shell: that is where the response must be.
    XtVaGetValues(XtParent(errDialog), XtNtitle, &title, XmNdeleteResponse, &deleteResponse, nullptr);
    EXPECT_EQ(type, XmDIALOG_MESSAGE);
    EXPECT_EQ(style, XmDIALOG_FULL_APPLICATION_MODAL);
    // With this response Motif does nothing of its own when the window manager asks to close the
    // window.
    EXPECT_EQ(deleteResponse, XmDO_NOTHING);
    EXPECT_EQ(xmStringText(dialogTitle), "Tarnivo message");
    XmStringFree(dialogTitle);
    EXPECT_STREQ(title, "Tarnivo message");
    EXPECT_TRUE(XtIsSubclass(XtParent(errDialog), xmDialogShellWidgetClass));
    EXPECT_EQ(XtParent(XtParent(errDialog)), toplevel);

    EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(errDialog, XmDIALOG_OK_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(errDialog, XmDIALOG_CANCEL_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(errDialog, XmDIALOG_HELP_BUTTON)));

    // The name the window manager reads is a property of the shell's window, so the dialog is
    // shown once before asking for it.
    postError("shown");
    settle();
    XTextProperty name;
    ASSERT_TRUE(XGetWMName(display, XtWindow(XtParent(errDialog)), &name));
    EXPECT_STREQ(reinterpret_cast<char *>(name.value), "Tarnivo message");
    XFree(name.value);
}

TEST_F(MessageDialogTest, NewlinesMakeLines)
{
    start();
    // A newline at the end counts too: the third text has 2 lines, the second of them empty.
    struct {
        const char *text;
        int lines;
    } cases[] = {
        {"one line only", 1},
        {"first\nsecond\nthird", 3},
        {"Path /a does not exist\n", 2},
    };
    // The dialog stays up from one case to the next, so each text must also replace the previous
    // one completely.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        postError(c.text);
        settle();
        EXPECT_TRUE(messageShown());
        EXPECT_EQ(messageLines(), c.text);
        EXPECT_EQ(lineCount(), c.lines);
    }
}

// There is no settle() between the two posts, so no events are handled in between. One line at the
// end means that the second text replaced the first and was not added to it.
TEST_F(MessageDialogTest, TwoMessagesInOneOperationShowTheSecond)
{
    start();
    postError("Duplicate path on row 1");
    postError("Path /nowhere does not exist");
    settle();
    EXPECT_TRUE(messageShown());
    EXPECT_TRUE(viewable(XtParent(errDialog)));
    EXPECT_EQ(messageText(), "Path /nowhere does not exist");
    EXPECT_EQ(lineCount(), 1);
}

TEST_F(MessageDialogTest, OkHidesAndTheNextMessageShowsOnlyItsOwnText)
{
    start();
    postError("the first");
    settle();
    ASSERT_TRUE(viewable(XtParent(errDialog)));
    press(XmMessageBoxGetChild(errDialog, XmDIALOG_OK_BUTTON));
    settle();
    EXPECT_FALSE(messageShown());
    EXPECT_FALSE(viewable(XtParent(errDialog)));

    // Posting alone must bring the hidden dialog back, without a trace of the text shown before.
    postError("the second");
    settle();
    EXPECT_TRUE(messageShown());
    EXPECT_TRUE(viewable(XtParent(errDialog)));
    EXPECT_EQ(messageText(), "the second");
}

// An empty message is still a message: the dialog comes up, and nothing from an earlier text or a
// default may stand in it.
TEST_F(MessageDialogTest, EmptyTextShowsTheDialogEmpty)
{
    start();
    postError("");
    settle();
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "");
}

// Both the toolkit's state and the window itself are checked, since either could change without
// the other.
TEST_F(MessageDialogTest, WindowManagersCloseLeavesItShown)
{
    start();
    postError("stay");
    settle();
    sendWmDelete(XtParent(errDialog));
    settle();
    EXPECT_TRUE(messageShown());
    EXPECT_TRUE(viewable(XtParent(errDialog)));
}

TEST_F(MessageDialogTest, WhileShownClicksOnTheListHaveNoEffect)
{
    // One drive in the resource file gives the list its one row, which has to exist before start()
    // reads the file.
    writeResourceFile(makeDrive("a", false) + "\n");
    start();
    ASSERT_EQ(nDev, 1);
    Widget path = devArray[0].pathButton;

    // Without the dialog a click selects the entry...
    clickButton(path);
    settle();
    ASSERT_EQ(devArray[0].selected, 1) << "a delivered click must reach the row";
    // A second click takes the selection back, so the part with the dialog starts from 0 and an
    // unwanted click would show as 1.
    clickButton(path);
    settle();
    ASSERT_EQ(devArray[0].selected, 0);

    // ...with it shown nothing outside the dialog takes the click.
    postError("modal");
    settle();
    // Only one click goes to the row; two that got through would cancel out and hide the failure.
    clickButton(path);
    clickButton(ejectButton);
    settle();
    EXPECT_EQ(devArray[0].selected, 0);
    EXPECT_TRUE(messageShown());

    press(XmMessageBoxGetChild(errDialog, XmDIALOG_OK_BUTTON));
    settle();
    clickButton(path);
    settle();
    EXPECT_EQ(devArray[0].selected, 1) << "clicks work again once OK closed the dialog";
}

// Under a gathering each message goes below the ones before, a blank line between, in the
// order they were posted; outside one, and in the next one, a message stands alone again.
TEST_F(MessageDialogTest, AGatheringShowsEveryMessageInTheOrderPosted)
{
    start();
    {
        // The gathering lasts as long as this object, so the end of the block closes it.
        MessageGathering gathering;
        // Has a single newline of its own, which must stay distinct from the blank line put
        // between messages.
        postError("Unable to eject  /a, Try hardware eject.\nno medium found");
        settle();
        EXPECT_TRUE(messageShown()) << "the first message is shown at once";
        EXPECT_EQ(messageLines(), "Unable to eject  /a, Try hardware eject.\nno medium found");
        postError("/b seems to be empty, Cannot eject");
        postError("Unable to eject  /c, Try hardware eject.");
        settle();
        EXPECT_EQ(messageLines(), "Unable to eject  /a, Try hardware eject.\nno medium found\n\n"
                                  "/b seems to be empty, Cannot eject\n\n"
                                  "Unable to eject  /c, Try hardware eject.");
    }
    // The dialog is still showing the three messages, yet this one replaces them because the
    // gathering is over.
    postError("Select devices to be ejected");
    settle();
    EXPECT_EQ(messageLines(), "Select devices to be ejected");
    {
        // A new gathering starts empty and does not take up the single message still shown.
        MessageGathering gathering;
        postError("/d seems to be empty, Cannot eject");
        settle();
        EXPECT_EQ(messageLines(), "/d seems to be empty, Cannot eject");
    }
}

// Messages taller than the screen are shown in a scrolled view that keeps the dialog on the
// screen, every line of them there to scroll to; the next short message is shown in the
// message line again.
TEST_F(MessageDialogTest, MessagesTallerThanTheScreenScrollWithinIt)
{
    start();
    Screen *screen = XtScreen(toplevel);
    std::string all;
    {
        MessageGathering gathering;
        // 60 messages of two lines with 59 blank lines between them make 179 lines; at only 10
        // pixels each that is 1790 pixels.
        for (int i = 1; i <= 60; ++i) {
            std::string one = "Unable to eject  /hosts/vega/cdrom" + std::to_string(i) + ", Try hardware eject.\n" +
                              "eject: unable to open /dev/sr" + std::to_string(i);
            postError(one.c_str());
            // Builds the expected text by the same rule as the gathering, a blank line before each
            // message but the first.
            all += (i > 1 ? "\n\n" : "") + one;
        }
    }
    settle();
    ASSERT_TRUE(messageShown());
    EXPECT_EQ(messageLines(), all);
    Widget scroll = XtNameToWidget(errDialog, "messageScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(XtIsManaged(scroll));
    // The view takes the place of the label, so the two must not be managed together.
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(errDialog, XmDIALOG_MESSAGE_LABEL)));

    Widget shell = XtParent(errDialog);
    Position x = 0, y = 0;
    // Gives the shell's corner in root window coordinates, so y + height is its lower edge on the
    // screen.
    XtTranslateCoords(shell, 0, 0, &x, &y);
    Dimension width = 0, height = 0;
    XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, nullptr);
    EXPECT_GE(y, 0);
    EXPECT_LE(y + height, HeightOfScreen(screen)) << "the dialog is taller than the screen";
    EXPECT_LE(x + width, WidthOfScreen(screen));
    Dimension viewHeight = 0;
    XtVaGetValues(scroll, XmNheight, &viewHeight, nullptr);
    EXPECT_GT(viewHeight, HeightOfScreen(screen) / 2) << "the view takes only a part of the screen's height";

    // The vertical scroll bar reaches every line: its slider covers only part of its range.
    Widget bar = nullptr;
    XtVaGetValues(scroll, XmNverticalScrollBar, &bar, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(XtIsManaged(bar));
    // The range is in pixels of text and the slider size is the part in view, so the largest value
    // the bar can take is maximum - slider.
    int minimum = 0, maximum = 0, slider = 0;
    XtVaGetValues(bar, XmNminimum, &minimum, XmNmaximum, &maximum, XmNsliderSize, &slider, nullptr);
    Dimension textHeight = 0;
    XtVaGetValues(messageView(), XmNheight, &textHeight, nullptr);
    EXPECT_EQ(maximum - minimum, textHeight);
    EXPECT_LT(slider, maximum - minimum);
    // The final True runs the bar's callbacks, which move the text. Without it only the slider
    // would jump.
    XmScrollBarSetValues(bar, maximum - slider, slider, 0, 0, True);
    settle();
    Position textX = 0, textY = 0, viewX = 0, viewY = 0;
    XtTranslateCoords(messageView(), 0, 0, &textX, &textY);
    XtTranslateCoords(scroll, 0, 0, &viewX, &viewY);
    EXPECT_LT(textY, viewY) << "scrolled to the end, the text's top is above the view";

    postError("Select devices to be ejected");
    settle();
    EXPECT_FALSE(XtIsManaged(scroll));
    EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(errDialog, XmDIALOG_MESSAGE_LABEL)));
    EXPECT_EQ(messageLines(), "Select devices to be ejected");
    // The shell must also shrink again, not just swap the view for the label.
    XtVaGetValues(shell, XmNheight, &height, nullptr);
    EXPECT_LT(height, HeightOfScreen(screen) / 2);
}

// In the scrolled view the user moves the text by lines: a notch of the wheel over the text
// three lines down or up, and, with Tab from OK onto the scroll bar, the Down key one line.
TEST_F(MessageDialogTest, TheScrolledTextMovesByLinesUnderTheWheelAndTheKeys)
{
    start();
    {
        MessageGathering gathering;
        for (int i = 1; i <= 60; ++i) postError(("Unable to eject  /cdrom" + std::to_string(i) + "\nbusy").c_str());
    }
    settle();
    Widget scroll = XtNameToWidget(errDialog, "messageScroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(XtIsManaged(scroll));
    Widget bar = nullptr;
    XtVaGetValues(scroll, XmNverticalScrollBar, &bar, nullptr);
    ASSERT_NE(bar, nullptr);
    XmString text = nullptr;
    Dimension textHeight = 0;
    XtVaGetValues(messageView(), XmNlabelString, &text, XmNheight, &textHeight, nullptr);
    // The pixel height of one line. With 179 lines and a height of 2331 this gives 13; the
    // division drops what the label's margins add, as long as that is fewer pixels than there are
    // lines.
    const int line = textHeight / XmStringLineCount(text);
    XmStringFree(text);
    auto value = [&] {
        // Starts at -1, so a value that was not read cannot pass for the top position, 0.
        int v = -1;
        XtVaGetValues(bar, XmNvalue, &v, nullptr);
        return v;
    };
    // Sends a made-up event to the widget's window; detail is the button number for button events
    // and the keycode for key events.
    auto send = [&](Widget w, int type, unsigned int detail) {
        XEvent ev{};
        ev.xany.type = type;
        ev.xany.display = display;
        ev.xany.window = XtWindow(w);
        if (type == ButtonPress || type == ButtonRelease) {
            ev.xbutton.button = detail;
            ev.xbutton.x = ev.xbutton.y = 5;
            ev.xbutton.same_screen = True;
        } else {
            ev.xkey.keycode = detail;
            ev.xkey.same_screen = True;
        }
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that window has selected.
        XSendEvent(display, XtWindow(w), True, NoEventMask, &ev);
        settle();
    };

    ASSERT_EQ(value(), 0);
    // X reports a notch of the wheel as a press and release of button 5 for down and button 4 for
    // up.
    send(messageView(), ButtonPress, Button5);
    send(messageView(), ButtonRelease, Button5);
    EXPECT_EQ(value(), 3 * line) << "a notch down over the text";
    send(messageView(), ButtonPress, Button4);
    send(messageView(), ButtonRelease, Button4);
    EXPECT_EQ(value(), 0) << "a notch up over the text";

    // Focus is given to the dialog's shell directly and not left to a window manager; moving
    // between widgets by keyboard needs the shell to have it.
    XSetInputFocus(display, XtWindow(XtParent(errDialog)), RevertToParent, CurrentTime);
    settle();
    Widget ok = XmMessageBoxGetChild(errDialog, XmDIALOG_OK_BUTTON);
    // Puts the focus on OK first, so that the step to the next tab group starts from a known
    // place.
    ASSERT_TRUE(XmProcessTraversal(ok, XmTRAVERSE_CURRENT));
    XmProcessTraversal(ok, XmTRAVERSE_NEXT_TAB_GROUP);
    settle();
    ASSERT_EQ(XmGetFocusWidget(errDialog), bar) << "Tab from OK does not reach the scroll bar";
    // Keycodes depend on the server's keyboard map, so the code is looked up and not written as a
    // number.
    const KeyCode down = XKeysymToKeycode(display, XK_Down);
    send(bar, KeyPress, down);
    send(bar, KeyRelease, down);
    // The wheel left the bar at 0, so a single Down must bring it to exactly one line's height.
    EXPECT_EQ(value(), line) << "Down on the scroll bar";
}
