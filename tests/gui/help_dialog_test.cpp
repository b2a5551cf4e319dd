// Help > About: a dialog of its own per request, destroyed by its OK, showing the help
// text with its fixed structure.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "app/help_text.h"

#include <X11/IntrinsicP.h>
#include <X11/keysym.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>

#include <sstream>

namespace {

// The message boxes of the help dialogs open now, oldest first.
std::vector<Widget> helpDialogs()
{
    std::vector<Widget> boxes;
    // The toolkit's own list of popup shells is walked, so a dialog counts as open for as long as
    // its shell is in that list, whatever the program itself remembers of it.
    for (Cardinal i = 0; i < toplevel->core.num_popups; ++i) {
        Widget shell = toplevel->core.popup_list[i];
        // XtDestroyWidget marks a widget at once but may free it later, so a shell can still be
        // listed while it is going away. Such a shell is not an open dialog.
        if (shell->core.being_destroyed) continue;
        // The lookup by name also sorts out the main window's other popups: they have no child of
        // this name, give null and are passed over. The result is the message box, so callers
        // reach the shell with XtParent.
        Widget box = XtNameToWidget(shell, "helpDialog");
        if (box != nullptr) boxes.push_back(box);
    }
    return boxes;
}

// The text of a compound string with a newline for every separator.
std::string textWithSeparators(XmString s)
{
    // Components other than text and separators, such as tags or directions, add nothing to the
    // result. The text of a component is taken by its length. If no context can be made, the
    // result is an empty string.
    XmStringContext context = nullptr;
    if (!XmStringInitContext(&context, s)) return {};
    std::string text;
    unsigned int length = 0;
    XtPointer value = nullptr;
    for (XmStringComponentType type; (type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END;) {
        if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT)
            text.append(static_cast<char *>(value), length);
        else if (type == XmSTRING_COMPONENT_SEPARATOR)
            text += '\n';
        // Each value is allocated for the caller, so it is freed on every turn, also for
        // components that were passed over. Clearing the pointer keeps a component without a value
        // from freeing the previous one again.
        XtFree(static_cast<char *>(value));
        value = nullptr;
    }
    XmStringFreeContext(context);
    return text;
}

// A destroy callback that sets the bool its client data points to. That bool must still exist when
// the widget is destroyed.
void markDestroyed(Widget, XtPointer clientData, XtPointer) { *static_cast<bool *>(clientData) = true; }

// Splits at newlines and keeps empty lines, giving one element more than there are newlines:
// "a\n\nb" gives "a", "" and "b". A newline at the end would give a last empty element, and an
// empty text gives one empty line.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        result.push_back(text.substr(start, nl - start));
    result.push_back(text.substr(start));
    return result;
}

// For an empty or all-blank string find_first_not_of gives npos, which substr would reject with an
// exception. The minimum turns it into the string's size, so the result is then "".
std::string withoutLeadingBlanks(const std::string &s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); }

}  // namespace

class HelpDialogTest : public GuiTest {
protected:
    void openHelp()
    {
        popHelp(nullptr, nullptr, nullptr);
        settle();
    }
};

TEST_F(HelpDialogTest, EachRequestOpensADialogAndOkDestroysOnlyItsOwn)
{
    start();
    // The main window may have other popup shells, so the counts below are compared with this
    // figure and not with zero.
    Cardinal popupsBefore = toplevel->core.num_popups;
    openHelp();
    openHelp();
    std::vector<Widget> open = helpDialogs();
    ASSERT_EQ(open.size(), 2u);
    ASSERT_NE(open[0], open[1]);
    bool boxGone = false, shellGone = false;
    XtAddCallback(open[0], XtNdestroyCallback, markDestroyed, &boxGone);
    // Box and shell are watched separately: destroying the message box alone would set the first
    // flag and leave an empty shell on the popup list.
    XtAddCallback(XtParent(open[0]), XtNdestroyCallback, markDestroyed, &shellGone);
    for (Widget box : open) {
        EXPECT_TRUE(XtIsManaged(box));
        XWindowAttributes a;
        // Being managed only says that the parent lays the box out. IsViewable also needs the
        // shell's window and its ancestors to be mapped, so the dialog is really on the screen.
        ASSERT_TRUE(XGetWindowAttributes(display, XtWindow(XtParent(box)), &a));
        EXPECT_EQ(a.map_state, IsViewable);
    }

    clickButton(XmMessageBoxGetChild(open[0], XmDIALOG_OK_BUTTON));
    settle();
    // From here on open[0] points to a destroyed widget. Only the flags, and open[1], may still be
    // looked at.
    EXPECT_TRUE(boxGone);
    EXPECT_TRUE(shellGone) << "the dialog shell was left behind";
    std::vector<Widget> left = helpDialogs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], open[1]);
    EXPECT_TRUE(XtIsManaged(open[1]));
    EXPECT_EQ(toplevel->core.num_popups, popupsBefore + 1);

    clickButton(XmMessageBoxGetChild(open[1], XmDIALOG_OK_BUTTON));
    settle();
    EXPECT_TRUE(helpDialogs().empty());
    EXPECT_EQ(toplevel->core.num_popups, popupsBefore);
}

TEST_F(HelpDialogTest, ShowsOnlyOkNoSymbolAndItsTitle)
{
    start();
    openHelp();
    std::vector<Widget> open = helpDialogs();
    ASSERT_EQ(open.size(), 1u);
    Widget box = open[0];
    Widget shell = XtParent(box);
    EXPECT_EQ(XtClass(shell), xmDialogShellWidgetClass);
    String title = nullptr;
    // The title still belongs to the shell and is not freed here, unlike the compound string
    // fetched further down.
    XtVaGetValues(shell, XtNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Tarnivo HELP");

    unsigned char type = 0, style = 0;
    // This and the pixmaps start with values that the checks reject, so a resource that was not
    // fetched cannot pass for a right one.
    Boolean autoUnmanage = True;
    Pixmap symbol = 1;
    XtVaGetValues(box, XmNdialogType, &type, XmNdialogStyle, &style, XmNautoUnmanage, &autoUnmanage,
                  XmNsymbolPixmap, &symbol, nullptr);
    EXPECT_EQ(type, XmDIALOG_INFORMATION);
    EXPECT_EQ(style, XmDIALOG_MODELESS);
    EXPECT_FALSE(autoUnmanage);
    // Motif keeps "no pixmap" as the unspecified pixmap, and the symbol label draws nothing.
    Pixmap shown = 1;
    XtVaGetValues(XmMessageBoxGetChild(box, XmDIALOG_SYMBOL_LABEL), XmNlabelPixmap, &shown, nullptr);
    for (Pixmap p : {symbol, shown})
        EXPECT_TRUE(p == None || p == XmUNSPECIFIED_PIXMAP) << "a symbol is shown: pixmap " << p;

    EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON)));

    XmString message = nullptr;
    XtVaGetValues(box, XmNmessageString, &message, nullptr);
    ASSERT_NE(message, nullptr);
    // A text with two newlines must count three lines, which is also what lines() returns for it.
    // The comparison after it covers the words themselves.
    EXPECT_EQ(XmStringLineCount(message), static_cast<int>(lines(helpText).size())) << "one line per newline";
    EXPECT_EQ(textWithSeparators(message), helpText);
    // Motif hands out a copy of a compound string resource, which the caller has to free.
    XmStringFree(message);
    // On a screen that has room for it (the tests' is 1280x1024) the text is the message,
    // as it always was; only a lower screen gets it in a scrolled window.
    EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_MESSAGE_LABEL)));
    EXPECT_EQ(XtNameToWidget(box, "helpScroller"), nullptr);
}

// The dialog does not hold the pointer: a click on an entry still selects it.
TEST_F(HelpDialogTest, TheMainWindowTakesInputWhileItIsOpen)
{
    writeResourceFile(makeDrive("a", false) + "\n");
    start();
    openHelp();
    openHelp();
    // If either dialog were modal, the toolkit would drop this press on the main window and the
    // entry would stay unselected.
    clickButton(devArray[0].pathButton);
    settle();
    EXPECT_EQ(devArray[0].selected, 1);
    EXPECT_TRUE(XtIsSensitive(ejectButton));
    EXPECT_EQ(helpDialogs().size(), 2u);
}

TEST_F(HelpDialogTest, TextHasTheTitleLineHeadingsAndUnderlines)
{
    const std::string text = helpText;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n') << "no newline after the last line";
    const std::vector<std::string> l = lines(text);
    ASSERT_GT(l.size(), 10u);
    EXPECT_EQ(l[0], std::string(32, ' ') + "Help for the Tarnivo Utility (a Distributed CD-ROM Resource Manager)");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "");
    EXPECT_NE(l[3], "") << "the introduction follows the two empty lines";

    // Finds the first line that equals the whole heading, blanks included. The -1 for a missing
    // line is below any earlier position, so the order check in the loop catches a missing heading
    // too.
    auto at = [&](const std::string &line) {
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i] == line) return static_cast<long>(i);
        return -1L;
    };

    // The remote path form, alone on its line between empty lines, and the "where:"
    // paragraph after it with its continuation lines indented by 12 blanks.
    long remote = -1;
    for (std::size_t i = 0; i < l.size(); ++i)
        if (withoutLeadingBlanks(l[i]) == "/hosts/hostname/cddirname") remote = static_cast<long>(i);
    // Zero is refused as well, because the line before this one is read next.
    ASSERT_GT(remote, 0) << "no line holding /hosts/hostname/cddirname alone";
    EXPECT_EQ(l[remote - 1], "");
    EXPECT_EQ(l[remote + 1], "");
    std::size_t where = static_cast<std::size_t>(remote + 2);
    ASSERT_LT(where, l.size());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with "where:".
    EXPECT_EQ(l[where].rfind("where:", 0), 0u) << l[where];
    std::size_t continuation = 0;
    for (std::size_t i = where + 1; i < l.size() && !l[i].empty(); ++i, ++continuation)
        EXPECT_EQ(l[i].find_first_not_of(' '), 12u) << l[i];
    EXPECT_GT(continuation, 0u);
    // The search starts one character into the path form, so the form cannot match itself and a
    // second path under /hosts/ must exist.
    EXPECT_NE(text.find("/hosts/", text.find("/hosts/hostname/cddirname") + 1), std::string::npos)
        << "the example path of that form is missing";

    struct Section {
        const char *heading;
        // The underline's length is given for each heading because it does not equal the
        // heading's: "Important Files" has 15 characters and 11 hyphens.
        std::size_t hyphens;
        std::vector<std::string> mentions;
    };
    const Section sections[] = {
        {"Important Files",           11, {"$(HOME)/.tarnivoresource"}},
        {"User Interface",            11, {"left mouse button", "lightning", "(not answering)"}},
        {"Using the Buttons",         14, {}},
        {"Using the Pull-Down Menus", 22, {"Exit", "Delete Selected", "Edit Selected...", "Refresh"}},
        {"Troubleshooting",           13, {"fuser", "current directory"}},
    };
    // Starting from the remote path form puts every section below it, and each heading must then
    // come after the one before.
    long previous = remote;
    for (const Section &s : sections) {
        SCOPED_TRACE(s.heading);
        long h = at(s.heading);
        ASSERT_GT(h, previous) << "missing or out of order";
        ASSERT_LT(static_cast<std::size_t>(h + 3), l.size());
        EXPECT_EQ(l[h - 1], "") << "sections are separated by an empty line";
        EXPECT_EQ(l[h + 1], std::string(s.hyphens, '-'));
        EXPECT_EQ(l[h + 2], "");
        EXPECT_NE(l[h + 3], "") << "the body follows";
        std::size_t bodyEnd = static_cast<std::size_t>(h + 3);
        while (bodyEnd < l.size() && !l[bodyEnd].empty()) ++bodyEnd;
        // The body is only the paragraph up to the next empty line, so a mention in a later
        // paragraph of the section does not count.
        std::string body;
        for (std::size_t i = static_cast<std::size_t>(h + 3); i < bodyEnd; ++i) body += l[i] + "\n";
        for (const std::string &m : s.mentions) EXPECT_NE(body.find(m), std::string::npos) << m;
        previous = h;
    }

    long buttons = at("Using the Buttons");
    std::vector<std::string> labels;
    // The body begins three lines below the heading, after the underline and an empty line. Lines
    // that begin with a bracket carry a label, padded inside the brackets to eight characters, as
    // in "(Done  )"; other lines are skipped.
    for (std::size_t i = static_cast<std::size_t>(buttons + 3); i < l.size() && !l[i].empty(); ++i)
        if (l[i].front() == '(') labels.push_back(l[i].substr(0, 8));
    EXPECT_EQ(labels, (std::vector<std::string>{"(Add...)", "(Eject )", "(Cancel)", "(Done  )"}));
}

// Escape in a help dialog closes it as its OK does, and only it.
TEST_F(HelpDialogTest, EscapeDestroysTheDialogWithTheFocusAsOkDoes)
{
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    start();
    Cardinal popupsBefore = toplevel->core.num_popups;
    openHelp();
    openHelp();
    std::vector<Widget> open = helpDialogs();
    ASSERT_EQ(open.size(), 2u);
    bool boxGone = false, shellGone = false;
    XtAddCallback(open[1], XtNdestroyCallback, markDestroyed, &boxGone);
    XtAddCallback(XtParent(open[1]), XtNdestroyCallback, markDestroyed, &shellGone);

    // The window manager gives the dialog the keyboard; the key goes where the focus is.
    XSetInputFocus(display, XtWindow(XtParent(open[1])), RevertToParent, CurrentTime);
    settle();
    Widget focus = XmGetFocusWidget(open[1]);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, XmMessageBoxGetChild(open[1], XmDIALOG_OK_BUTTON));
    // The OK button may be a gadget, which has no window of its own. Its parent's window then gets
    // the key and the toolkit passes it on to the gadget with the focus.
    Widget windowed = XtIsWidget(focus) ? focus : XtParent(focus);
    XEvent ev{};
    ev.xkey.display = display;
    ev.xkey.window = XtWindow(windowed);
    ev.xkey.root = RootWindow(display, screen);
    ev.xkey.same_screen = True;
    ev.xkey.time = CurrentTime;
    ev.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    // Both events are sent before settle() lets the program handle them, since the press may
    // already destroy the window that the release is addressed to.
    for (int type : {KeyPress, KeyRelease}) {
        ev.xkey.type = type;
        XSendEvent(display, ev.xkey.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    settle();
    EXPECT_TRUE(boxGone) << "Escape left the help dialog open";
    EXPECT_TRUE(shellGone) << "the dialog shell was left behind";
    std::vector<Widget> left = helpDialogs();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], open[0]);
    EXPECT_EQ(toplevel->core.num_popups, popupsBefore + 1);
}
