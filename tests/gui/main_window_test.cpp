// The main window against real widgets: the tree, the list's look, the status line, the
// colour table, the initial focus and the window manager's close.
#include "gui_fixture.h"

#include "ui/cd_bitmaps.h"

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <Xm/Label.h>
#include <Xm/PanedW.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The array the toolkit hands back is the widget's own, so its pointers are copied into the vector
// and the caller frees nothing. Unmanaged children are included, which is how the tests count rows
// that are not shown. Starting from null and zero, a widget without these resources gives an empty
// vector.
std::vector<Widget> childrenOf(Widget w)
{
    WidgetList list = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XtNchildren, &list, XtNnumChildren, &count, nullptr);
    return std::vector<Widget>(list, list + count);
}

// The panes of a paned window: its managed children other than the sashes and separators
// it makes for itself.
std::vector<std::string> paneNames(Widget paned)
{
    std::vector<std::string> names;
    for (Widget c : childrenOf(paned))
    {
        // The class record's fields are reachable only through the private headers IntrinsicP.h
        // and CoreP.h; the public ones leave the type opaque.
        std::string cls = XtClass(c)->core_class.class_name;
        if (XtIsManaged(c) && cls != "XmSash" && cls != "XmSeparator" && cls != "XmSeparatorGadget")
            names.emplace_back(XtName(c));
    }
    return names;
}

// The X server hands out shared read-only cells, so asking again for a colour the window already
// holds gives the same pixel. That is what makes the result comparable with a widget's background
// or a slot of kolor.
Pixel allocatedPixel(const char *name)
{
    XColor shown, exact;
    EXPECT_TRUE(XAllocNamedColor(display, DefaultColormap(display, screen), name, &shown, &exact)) << name;
    return shown.pixel;
}

}  // namespace

class MainWindowTest : public GuiTest {};

TEST_F(MainWindowTest, WidgetTreeHasTheNamesAndOrderOfCreation)
{
    start();
    // The three dialogs are popups of the shell, in the order they are made.
    ASSERT_EQ(toplevel->core.num_popups, 3u);
    // Motif's dialog variables hold the box inside the dialog, while the popup list holds shells,
    // hence the comparison with each dialog's parent.
    EXPECT_EQ(toplevel->core.popup_list[0], XtParent(errDialog));
    EXPECT_EQ(toplevel->core.popup_list[1], XtParent(addDialog));
    EXPECT_EQ(toplevel->core.popup_list[2], XtParent(editDialog));
    EXPECT_STREQ(XtName(errDialog), "message");
    EXPECT_STREQ(XtName(addDialog), "prompt");
    EXPECT_STREQ(XtName(editDialog), "prompt");

    // Motif adds a tool-tip shell of its own after the shell's one child.
    std::vector<Widget> top = childrenOf(toplevel);
    ASSERT_GE(top.size(), 1u);
    for (std::size_t i = 1; i < top.size(); ++i) EXPECT_STREQ(XtName(top[i]), "TipShell");
    Widget ui = top[0];
    EXPECT_STREQ(XtName(ui), "ui");
    EXPECT_TRUE(XmIsPanedWindow(ui));
    EXPECT_TRUE(XtIsManaged(ui));
    // The second name is a single blank: it is the status line's widget name, not a missing one.
    EXPECT_EQ(paneNames(ui), (std::vector<std::string>{"menub", " ", "sw", "buttonArea"}));

    // The path ends in a blank after the dot, because that blank is the name being looked up.
    Widget status = find("ui. ");
    EXPECT_EQ(status, statusW);
    EXPECT_TRUE(XmIsLabel(statusW));
    Dimension height = 0;
    XtVaGetValues(statusW, XtNheight, &height, nullptr);
    EXPECT_EQ(height, 25);

    Widget mainrc = find("*sw*mainrc");
    ASSERT_NE(mainrc, nullptr);
    EXPECT_TRUE(XmIsRowColumn(mainrc));
    EXPECT_TRUE(XtIsManaged(mainrc));
    Widget work = nullptr;
    XtVaGetValues(find("ui.sw"), XmNworkWindow, &work, nullptr);
    EXPECT_EQ(work, mainrc) << "mainrc must be the scrolled window's work area";
    // XtVaGetValues writes as many bytes as the resource has, so the variable must have exactly
    // its type: unsigned char for an orientation, Dimension for sizes.
    unsigned char orientation = 0;
    XtVaGetValues(mainrc, XmNorientation, &orientation, nullptr);
    EXPECT_EQ(orientation, XmVERTICAL);

    std::vector<Widget> rows = childrenOf(mainrc);
    // The rows are made up front for the largest list, so their number is maxEntries whatever nDev
    // is.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(maxEntries));
    for (int i = 0; i < maxEntries; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        // Creation order must equal slot order, since the row column lays its children out in that
        // order and slot i would otherwise appear at another place.
        EXPECT_EQ(rows[i], devArray[i].row);
        EXPECT_STREQ(XtName(rows[i]), "ctr");
        XtVaGetValues(rows[i], XmNorientation, &orientation, nullptr);
        EXPECT_EQ(orientation, XmHORIZONTAL);
        std::vector<Widget> buttons = childrenOf(rows[i]);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0], devArray[i].icon);
        EXPECT_EQ(buttons[1], devArray[i].pathButton);
        EXPECT_STREQ(XtName(buttons[0]), "pb");
        EXPECT_STREQ(XtName(buttons[1]), "path");
        EXPECT_TRUE(XtIsManaged(buttons[0]));
        EXPECT_TRUE(XtIsManaged(buttons[1]));
    }
}

TEST_F(MainWindowTest, ScrolledListIs400By200AndScrollsByItself)
{
    start();
    Widget sw = find("ui.sw");
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(XmIsScrolledWindow(sw));
    unsigned char policy = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(sw, XmNscrollingPolicy, &policy, XtNwidth, &width, XtNheight, &height, nullptr);
    EXPECT_EQ(policy, XmAUTOMATIC);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 200);
}

TEST_F(MainWindowTest, ListBackgroundIsTheClipWindowsAndSharedByRowsButtonsAndIcons)
{
    start();
    Widget sw = find("ui.sw");
    Widget clip = nullptr;
    XtVaGetValues(sw, XmNclipWindow, &clip, nullptr);
    ASSERT_NE(clip, nullptr);
    // This pixel is the reference for the whole test: rows, buttons, icons and the 0-bits of the
    // pixmaps are compared with it.
    Pixel list = backgroundOf(clip);
    // The fallback line colours everything inside "sw"; the rest of the window is grey.
    EXPECT_EQ(list, allocatedPixel(std::string(fallbackResources[9]).substr(30).c_str()));
    EXPECT_EQ(backgroundOf(statusW), allocatedPixel("grey"));
    EXPECT_NE(list, backgroundOf(statusW));

    EXPECT_EQ(backgroundOf(find("*sw*mainrc")), list);
    for (int i = 0; i < maxEntries; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(backgroundOf(devArray[i].row), list);
        EXPECT_EQ(backgroundOf(devArray[i].icon), list);
        EXPECT_EQ(backgroundOf(devArray[i].pathButton), list);
        // Both start at 9 so that a query that wrote nothing could not pass for the expected 0.
        Dimension shadow = 9, highlight = 9;
        XtVaGetValues(devArray[i].icon, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
        EXPECT_EQ(shadow, 0);
        EXPECT_EQ(highlight, 0);
        // The path button shows the keyboard focus in a border of one pixel taken from
        // its margins, so the row is as large as with no border at all.
        Dimension marginWidth = 0, marginHeight = 0;
        XtVaGetValues(devArray[i].pathButton, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight,
                      XmNmarginWidth, &marginWidth, XmNmarginHeight, &marginHeight, nullptr);
        EXPECT_EQ(shadow, 0);
        EXPECT_EQ(highlight, 1);
        // Border and margin are checked as a sum: the border takes 1 pixel, which leaves 1 for the
        // margin, and the total stays 2. A thicker border needs a margin smaller by as much.
        EXPECT_EQ(highlight + marginWidth, 2);
        EXPECT_EQ(highlight + marginHeight, 2);
        unsigned char type = 0;
        Pixmap pix = 0;
        XtVaGetValues(devArray[i].icon, XmNlabelType, &type, XmNlabelPixmap, &pix, nullptr);
        EXPECT_EQ(type, XmPIXMAP);
        EXPECT_EQ(pix, cdemptypix);
    }

    // Read the pixmaps back: 1-bits black, 0-bits the list background, pixel for pixel.
    struct {
        const char *name;
        Pixmap pixmap;
        const unsigned char *bits;
    } icons[] = {
        {"cdfullpix", cdfullpix, cdfull_bits},
        {"cdemptypix", cdemptypix, cdempty_bits},
        {"cdbrokenpix", cdbrokenpix, cdbroken_bits},
    };
    for (const auto &icon : icons) {
        SCOPED_TRACE(icon.name);
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        ASSERT_TRUE(XGetGeometry(display, icon.pixmap, &root, &x, &y, &w, &h, &border, &depth));
        EXPECT_EQ(w, 18u);
        EXPECT_EQ(h, 18u);
        // A label copies its pixmap to the window, which X allows only between drawables of equal
        // depth, so a one-bit pixmap would not do here.
        EXPECT_EQ(depth, static_cast<unsigned>(DefaultDepth(display, screen)));
        XImage *image = XGetImage(display, icon.pixmap, 0, 0, 18, 18, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int wrong = 0;
        for (int row = 0; row < 18; ++row)
            for (int col = 0; col < 18; ++col) {
                // In the bitmap data each row is padded to whole bytes, so 18 pixels take 3 bytes,
                // and the lowest bit is the leftmost pixel. Column 10 of row 2 is therefore bit 2
                // of byte 2 * 3 + 1 = 7.
                bool set = (icon.bits[row * 3 + col / 8] >> (col % 8)) & 1;
                Pixel want = set ? kolor[kBlack].pixel : list;
                // The counter goes up only on a mismatch, and on each one, but just the first five
                // are printed. A wholly wrong icon thus gives a short report, and the check after
                // the loops still has the full count.
                if (XGetPixel(image, col, row) != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << col << "," << row << " is " << XGetPixel(image, col, row)
                                  << ", want " << want;
            }
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(MainWindowTest, TwentyRowsExistAndNoneIsShownAtStart)
{
    start();
    EXPECT_EQ(nDev, 0);
    for (int i = 0; i < maxEntries; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        ASSERT_NE(devArray[i].row, nullptr);
        EXPECT_FALSE(XtIsManaged(devArray[i].row));
        EXPECT_EQ(devArray[i].selected, 0);
        EXPECT_EQ(devArray[i].path, nullptr);
    }
}

TEST_F(MainWindowTest, EachRowsIconAndPathToggleTheirOwnSlot)
{
    std::string contents;
    // One drive for each slot fills the list to its limit, so the last slot's buttons are tested
    // too.
    for (int i = 0; i < maxEntries; ++i) contents += makeDrive("d" + std::to_string(i), false) + "\n";
    writeResourceFile(contents);
    start();
    ASSERT_EQ(nDev, maxEntries);
    for (int k = 0; k < maxEntries; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        press(devArray[k].icon);
        // Each round starts with no slot selected, so after the icon of slot 3 is pressed exactly
        // slot 3 may be 1. This catches a callback bound to a wrong slot.
        for (int i = 0; i < maxEntries; ++i) EXPECT_EQ(devArray[i].selected, i == k ? 1 : 0) << "slot " << i;
        // The path button acts on the same flag as the icon: the second press, on the other
        // widget, takes the selection back and leaves the next round a clean start.
        press(devArray[k].pathButton);
        EXPECT_EQ(devArray[k].selected, 0);
    }
}

TEST_F(MainWindowTest, StatusLineShowsOneBlankAtStart)
{
    start();
    EXPECT_STREQ(XtName(statusW), " ");
    EXPECT_EQ(labelOf(statusW), " ");
}

TEST_F(MainWindowTest, UpdateStatusSetsTextAndColourAndANewlineIsNoLineBreak)
{
    start();
    struct {
        const char *text;
        int colour;
    } cases[] = {
        {"Saved", kDarkGreen},
        {"first line\nsecond part", kRed},
        {"", kBlack},
        {"crimson words", kCrimson},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        updateStatus(c.text, c.colour);
        settle();
        EXPECT_EQ(labelOf(statusW), c.text);
        EXPECT_EQ(foregroundOf(statusW), kolor[c.colour].pixel);
        // For a label string Motif returns a copy, which the caller must free.
        XmString s = nullptr;
        XtVaGetValues(statusW, XmNlabelString, &s, nullptr);
        // Comparing the text alone would not tell a newline character from a Motif separator; the
        // line count does, as only separators add lines.
        EXPECT_EQ(XmStringLineCount(s), 1);
        XmStringFree(s);
    }
    // The height is read again after the texts have changed: the line must keep its 25 pixels and
    // not resize to its label.
    Dimension height = 0;
    XtVaGetValues(statusW, XtNheight, &height, nullptr);
    EXPECT_EQ(height, 25);
}

TEST_F(MainWindowTest, ColourTableHoldsTheEightNamedColours)
{
    start();
    // The order matters: a name's place here is its index in kolor, the same index that
    // updateStatus takes as its colour.
    const char *names[numColors] = {"black", "red", "darkgreen", "yellow", "blue", "crimson", "wheat", "white"};
    for (int i = 0; i < numColors; ++i) {
        SCOPED_TRACE(names[i]);
        XColor exact;
        // Parsing gives the exact red, green and blue without allocating a cell; the pixel is
        // checked separately below.
        ASSERT_TRUE(XParseColor(display, DefaultColormap(display, screen), names[i], &exact));
        EXPECT_EQ(kolor[i].red, exact.red);
        EXPECT_EQ(kolor[i].green, exact.green);
        EXPECT_EQ(kolor[i].blue, exact.blue);
        EXPECT_EQ(kolor[i].pixel, allocatedPixel(names[i]));
    }
}

TEST_F(MainWindowTest, ColourTheServerDoesNotKnowDrawsBlack)
{
    start();
    const char *names[numColors] = {"black", "no-such-colour-here", "darkgreen", "yellow",
                                    "blue",  "crimson",             "wheat",     "also-unknown"};
    // The table is filled a second time, over the one made by start. Slots 1 and 7 have unknown
    // names, so both a middle slot and the last one must fall back to slot 0, while slot 2 between
    // them keeps its own colour.
    initColors(names);
    EXPECT_EQ(kolor[1].pixel, kolor[0].pixel);
    EXPECT_EQ(kolor[1].red, kolor[0].red);
    EXPECT_EQ(kolor[7].pixel, kolor[0].pixel);
    EXPECT_NE(kolor[2].pixel, kolor[0].pixel);
    // kRed now stands for a slot that failed, so the warning must come out in black.
    updateStatus("a warning", kRed);
    EXPECT_EQ(foregroundOf(statusW), allocatedPixel("black"));

    // Without black every slot that fails keeps pixel 0.
    const char *none[numColors] = {"nope0", "nope1", "red", "nope3", "nope4", "nope5", "nope6", "nope7"};
    // Slot 0 fails here too, so there is no black to fall back on. Slot 2 shows that a known name
    // still gets its pixel after failures before it.
    initColors(none);
    EXPECT_EQ(kolor[0].pixel, 0u);
    EXPECT_EQ(kolor[5].pixel, 0u);
    EXPECT_EQ(kolor[2].pixel, allocatedPixel("red"));
}

TEST_F(MainWindowTest, KeyboardFocusStartsOnAdd)
{
    start();
    ASSERT_NE(addButton, nullptr);
    EXPECT_STREQ(XtName(addButton), "Add...");
    // The window gets the keyboard as a window manager would give it.
    XSetInputFocus(display, XtWindow(toplevel), RevertToParent, CurrentTime);
    // The focus change arrives as events, which must be handled before Motif can say which widget
    // has the focus.
    settle();
    Widget focus = XmGetFocusWidget(toplevel);
    // With no focus widget the result is null, so the message must not ask for its name.
    EXPECT_EQ(focus, addButton) << "focus is on " << (focus ? XtName(focus) : "nothing");
}

TEST_F(MainWindowTest, WindowManagersClosePrintsZeroAndExitsZeroWithoutSaving)
{
    std::string a = makeDrive("a", false);
    // The leading blanks, trailing words and empty line make the file unlike a plain list of
    // paths, so even a save that kept the same entry but tidied the text would show.
    std::string contents = "  " + a + " trailing words\n\n";
    writeResourceFile(contents);
    // The window runs in a child process, whose memory is lost to this one; its output goes
    // through a file that can be read after it has ended.
    std::string out = dir + "/stdout";
    // The loop in the block has no end of its own: the child leaves it only when handling the
    // close message exits the process. The entry is added before the message is sent, so at the
    // close there is a change not yet written.
    EXPECT_EXIT(
        {
            sendStdoutTo(out);
            start();
            // A change that Done would save: the close must not write it.
            addEntry(makeDrive("b", false).c_str());
            sendWmDelete(toplevel);
            for (;;) XtAppProcessEvent(appContext, XtIMAll);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(out), "0\n");
    // The comparison is byte for byte with what was written before the start, so neither the added
    // drive nor any reformatting may appear.
    EXPECT_EQ(readFile(dir + "/.tarnivoresource"), contents);
}
