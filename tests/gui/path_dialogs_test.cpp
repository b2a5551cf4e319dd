// The Add Path and Edit Path dialogs and the handling of typed paths, against the real
// dialogs and entry table.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "entries/resource_file.h"

#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// The text child is created by the selection box itself, so it is looked up by its role and not by
// a widget name. It is the widget `type` writes to, and the one whose XmNuserData the edit tests
// read and set.
Widget textOf(Widget dialog) { return XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT); }

// Replaces the whole content of the field, as XmTextFieldSetString does; a test that wants to
// append has to pass the old text plus the new. The cast is there because Motif's parameter is a
// non-const `char *`.
void type(Widget dialog, const std::string &text)
{
    XmTextFieldSetString(textOf(dialog), const_cast<char *>(text.c_str()));
}

// The dialog's own buttons, so the selection box runs its callbacks as a click would.
void pressOk(Widget dialog) { pressButton(XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON)); }
void pressCancel(Widget dialog) { pressButton(XmSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON)); }

// Motif hands back a copy of a compound string resource, so the copy is freed here once its text
// has been taken out.
std::string selectionLabel(Widget dialog)
{
    XmString s = nullptr;
    XtVaGetValues(dialog, XmNselectionLabelString, &s, nullptr);
    std::string text = xmStringText(s);
    if (s) XmStringFree(s);
    return text;
}

// Unlike the label above, the title is a plain string that still belongs to the shell, so it must
// not be freed. A null title reads as empty, which keeps the std::string construction valid.
std::string titleOf(Widget shell)
{
    String title = nullptr;
    XtVaGetValues(shell, XtNtitle, &title, nullptr);
    return title ? title : "";
}

// The variable has to be a Dimension, the resource's own type: XtVaGetValues writes through the
// pointer in the size of the resource, and another width would give a wrong value or overwrite its
// neighbour.
Dimension showAsDefault(Widget w)
{
    Dimension d = 0;
    XtVaGetValues(w, XmNshowAsDefault, &d, nullptr);
    return d;
}

// Copies the paths of the slots below nDev, in row order, so a test can compare the whole table at
// once or keep a snapshot while the table changes. Each of those slots must hold a non-null path,
// since std::string cannot be built from null.
std::vector<std::string> paths()
{
    std::vector<std::string> p;
    for (int i = 0; i < nDev; ++i) p.emplace_back(devArray[i].path);
    return p;
}

// Only a fragment of the message: the tests search for it with find(), so the words around it are
// not fixed by them.
const std::string kChangedMessage = "changed while it was being edited";

}  // namespace

class PathDialogsTest : public GuiTest {
protected:
    // A directory whose path is exactly length characters long.
    std::string dirOfLength(std::size_t length, char fill)
    {
        // Grows the path by components of at most 60 characters, because one long name could pass
        // the file system's limit of 255 per name. With a dir of 20 characters and a length of
        // 179, the sizes go 20, 81, 142, 179. dir must be at least two characters shorter than
        // length, as each component needs a slash and a name.
        std::string p = dir;
        while (p.size() < length) {
            std::size_t room = length - p.size() - 1;
            std::size_t piece = std::min<std::size_t>(room, 60);
            // With room 61, a piece of 60 would leave one character, which could only be a bare
            // trailing slash. Taking 59 leaves two, and the next round adds "/x".
            if (room - piece == 1) --piece;  // leave room for one more "/x"
            p += "/" + std::string(piece, fill);
        }
        std::filesystem::create_directories(p);
        return p;
    }

    // Adds paths through the table's own operation, with a refresh as at start-up.
    void addAll(const std::vector<std::string> &list)
    {
        // Meant for an empty table, since the check below compares the complete table with the
        // list.
        for (const std::string &p : list) addEntry(p.c_str());
        updateCDColors(-1);
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on with
        // whatever the table holds.
        ASSERT_EQ(paths(), list);
    }

    // Takes the message dialog down so that a later messageShown() tells only of what happened
    // since. Unmanaging it when it is already down does nothing, so loops can call this before
    // their first case too.
    void dismissMessage()
    {
        XtUnmanageChild(errDialog);
        settle();
    }

    // Gives the X input focus to the top-level window directly, without relying on a window
    // manager to do it. The window must be realized and viewable by then, or the server answers
    // with an error.
    void focusMainWindow()
    {
        XSetInputFocus(display, XtWindow(toplevel), RevertToParent, CurrentTime);
        settle();
    }
};

TEST_F(PathDialogsTest, DialogsAreNamedPromptsWithTheirLabelsAndTitles)
{
    start();
    struct Expect {
        Widget dialog;
        std::string label;
        const char *title;
    };
    // Built after start(), because the table copies the dialog widgets and they have to exist by
    // then. The trailing blanks are part of the labels: 23 characters plus 34 make 57, and 16 plus
    // 40 make 56, which the two size checks confirm before the labels are compared.
    const Expect table[] = {
        {addDialog,  "Enter CDROM path name :" + std::string(34, ' '), "Add Path"},
        {editDialog, "Edit path name :" + std::string(40, ' '),        "Edit Path"},
    };
    ASSERT_EQ(table[0].label.size(), 57u);
    ASSERT_EQ(table[1].label.size(), 56u);
    for (const Expect &e : table) {
        SCOPED_TRACE(e.title);
        ASSERT_NE(e.dialog, nullptr);
        EXPECT_STREQ(XtName(e.dialog), "prompt");
        EXPECT_EQ(XtClass(e.dialog), xmSelectionBoxWidgetClass);
        // Both resources are one byte wide in Motif, so they are fetched into unsigned char.
        unsigned char type = 0, style = 0;
        XtVaGetValues(e.dialog, XmNdialogType, &type, XmNdialogStyle, &style, nullptr);
        EXPECT_EQ(type, XmDIALOG_PROMPT);
        EXPECT_EQ(style, XmDIALOG_MODELESS);
        // The prompt sits in a dialog shell of its own, and that shell is a child of the main
        // window. This is why the title is read from the parent and not from the selection box.
        EXPECT_TRUE(XtIsShell(XtParent(e.dialog)));
        EXPECT_EQ(XtParent(XtParent(e.dialog)), toplevel);
        EXPECT_EQ(selectionLabel(e.dialog), e.label);
        EXPECT_EQ(titleOf(XtParent(e.dialog)), e.title);
        EXPECT_FALSE(XtIsManaged(e.dialog));
        EXPECT_TRUE(XtIsManaged(XmSelectionBoxGetChild(e.dialog, XmDIALOG_OK_BUTTON)));
        EXPECT_TRUE(XtIsManaged(XmSelectionBoxGetChild(e.dialog, XmDIALOG_CANCEL_BUTTON)));
        EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(e.dialog, XmDIALOG_HELP_BUTTON)));
        EXPECT_TRUE(XtIsManaged(textOf(e.dialog)));
    }
}

// parsePathInput over the kinds of typed text: what it accepts, what it copies, and the
// one message it shows when it refuses.
TEST_F(PathDialogsTest, ParsePathInputTrimsCutsAndRefuses)
{
    start();
    const std::string empty = makeDrive("empty", false);
    const std::string loaded = makeDrive("loaded", true, "2");
    const std::string file = dir + "/plain";
    std::ofstream(file) << "not a directory";
    // 179 is the longest path accepted and 180 the shortest one refused; 300 is also longer than
    // the destination buffer used below.
    const std::string p179 = dirOfLength(179, 'a');
    const std::string p180 = dirOfLength(180, 'b');
    const std::string p300 = dirOfLength(300, 'c');
    // The directories with unusual names really exist, so when one of them is refused the reason
    // is the character in its name and not a missing directory.
    const std::string tabbed = makeDrive("with\ttab", false);
    const std::string ctrl = makeDrive("bell\x07", false);
    const std::string del = makeDrive("del\x7f", false);
    const std::string escape = makeDrive("esc\x1b[0m", false);
    const std::string newline = makeDrive("two\nlines", false);
    const std::string latin = makeDrive("caf\xe9", false);
    const std::string slashed = makeDrive("back\\slash", false);
    // Lies directly in dir, which is also what "~" expands to in the cases below. The same
    // directory can therefore be reached as "~/sub" and be refused when typed as plain "sub".
    const std::string sub = makeDrive("sub", false);
    const std::string notDirMessage = " is Not a valid DIRECTORY path";
    const std::string blankMessage = "The path holds a blank, which the resource file cannot keep";
    const std::string relativeMessage =
        " is not a full path: type one that begins with /, or with ~/ for the home directory";
    const std::string controlMessage =
        "The path holds a tab or another control character, which the resource file cannot keep";
    // The message quotes only the first 40 characters of the path. For a path typed with escapes
    // these are the bytes after reading back, so 179 times \x61 appears in it as the letter a.
    auto longMessage = [](const std::string &p) {
        return "The path " + p.substr(0, 40) + "... is longer than 179 characters, the most the resource file can keep";
    };

    struct Case {
        std::string typed;
        int accepted;
        std::string result;   // the path copied out, when accepted
        std::string message;  // the message shown, when refused
    };
    // Leading blanks are skipped and the next blank ends the path, so the length limit applies to
    // what lies between: two blanks, 179 characters and "  x" are accepted. A tab is not skipped
    // like a blank but refused, even in front. An escape is read before the characters are
    // checked, so \x20 puts a blank into the path instead of ending it, and \x00 counts as a
    // control character. Messages show a non-ASCII byte as an escape again, with capital hex
    // digits.
    const Case cases[] = {
        {empty,                            1, empty,  ""},
        {loaded,                           1, loaded, ""},
        {"   " + empty,                    1, empty,  ""},
        {"   " + loaded + "   more words", 1, loaded, ""},
        {empty + " " + loaded,             1, empty,  ""},
        {loaded + "/ trailing",            1, loaded + "/", ""},
        {"",                               0, "", notDirMessage},
        {"      ",                         0, "", notDirMessage},
        {file,                             0, "", file + notDirMessage},
        {"  " + file + " " + empty,        0, "", file + notDirMessage},
        {dir + "/missing",                 0, "", dir + "/missing" + notDirMessage},
        {p179,                             1, p179, ""},
        {"  " + p179 + "  x",              1, p179, ""},
        {p180,                             0, "", longMessage(p180)},
        {p300,                             0, "", longMessage(p300)},
        {tabbed,                           0, "", controlMessage},
        {"\t" + empty,                     0, "", controlMessage},
        {ctrl,                             0, "", controlMessage},
        {del,                              0, "", controlMessage},
        {escape,                           0, "", controlMessage},
        {newline,                          0, "", controlMessage},
        // Typed as shown: \xHH gives the byte, \\ a backslash, a lone backslash stays.
        {dir + "/caf\\xE9",              1, latin, ""},
        {dir + "/caf\\xe9 more",         1, latin, ""},
        {dir + "/back\\\\slash",       1, slashed, ""},
        {dir + "/back\\slash",           1, slashed, ""},
        {dir + "/two\\x20blanks",        0, "", blankMessage},
        {dir + "/bell\\x07",             0, "", controlMessage},
        {dir + "/nul\\x00",              0, "", controlMessage},
        {dir + "/caf\\xE9/missing",      0, "", dir + "/caf\\xE9/missing" + notDirMessage},
        // The limit counts the bytes read back: the slash and 179 escapes are 180 bytes.
        {"/" + [] { std::string e; for (int i = 0; i < 179; ++i) e += "\\x61"; return e; }(),
                                           0, "", longMessage("/" + std::string(179, 'a'))},
        // A full path, or one of the home directory.
        {".",                              0, "", "." + relativeMessage},
        {"sub",                            0, "", "sub" + relativeMessage},
        {"~/sub",                          1, sub, ""},
        {"  ~/sub  x",                     1, sub, ""},
        {"~",                              1, dir, ""},
        {"~/missing",                      0, "", dir + "/missing" + notDirMessage},
        {"~nobody/sub",                    0, "", "~nobody/sub" + relativeMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        dismissMessage();
        // parsePathInput takes a writable buffer, so each case hands it a copy and leaves the
        // table's own text alone.
        std::string copy = c.typed;
        // maxPathLength is 255, so a full path and its terminator take 256 bytes. The array has
        // one more, at index 256, as a guard that must still hold '#' after the call.
        char destination[maxPathLength + 2];
        // The fill also shows whether a refused path was written out: an accepted path starts with
        // '/', so '#' in the first byte means the buffer was not touched.
        std::memset(destination, '#', sizeof destination);
        int result = parsePathInput(copy.data(), destination);
        EXPECT_EQ(result, c.accepted);
        EXPECT_EQ(destination[maxPathLength + 1], '#') << "written past the 256 bytes";
        if (c.accepted) {
            EXPECT_EQ(std::string(destination), c.result);
            EXPECT_FALSE(messageShown()) << messageText();
        } else {
            EXPECT_EQ(destination[0], '#') << "a refused path was copied out";
            EXPECT_TRUE(messageShown());
            EXPECT_EQ(messageText(), c.message);
        }
    }
    // Parsing on its own adds no entry, whatever the outcome.
    EXPECT_EQ(nDev, 0);
}

TEST_F(PathDialogsTest, AddOkAddsTheTrimmedPathRefreshesItAndCloses)
{
    const std::string first = makeDrive("first", false);
    // Has to be written before start(), which loads its entries from this file. The second
    // directory is made later and can reach the table only through the dialog.
    writeResourceFile(first + "\n");
    start();
    const std::string cd = makeDrive("cd", true, "3");
    addCB(addButton, nullptr, nullptr);
    EXPECT_TRUE(XtIsManaged(addDialog));
    type(addDialog, "   " + cd + "   and more words");
    pressOk(addDialog);
    settle();
    EXPECT_FALSE(XtIsManaged(addDialog));
    EXPECT_FALSE(messageShown()) << messageText();
    ASSERT_EQ(paths(), (std::vector<std::string>{first, cd}));
    EXPECT_TRUE(XtIsManaged(devArray[1].row));
    // A new entry comes in unselected.
    EXPECT_EQ(devArray[1].selected, 0);
    // The volume suffix and the full-drive icon checked below appear only once the drive has been
    // looked at, so they show that OK refreshes the row as well as adding it.
    EXPECT_EQ(labelOf(devArray[1].pathButton), cd + "  (Volume 3)") << "the new entry was not refreshed";
    Pixmap icon = 0;
    XtVaGetValues(devArray[1].icon, XmNlabelPixmap, &icon, nullptr);
    EXPECT_EQ(icon, cdfullpix);
}

// The Add Path field keeps its text: opening Add... again shows what was typed, accepted
// or not, and OK then reports the duplicate.
TEST_F(PathDialogsTest, AddFieldIsNeverClearedAndReAddingReportsTheDuplicateRow)
{
    const std::string a = makeDrive("a", false), b = makeDrive("b", false);
    writeResourceFile(a + "\n" + b + "\n");
    start();
    const std::string cd = makeDrive("cd", false);
    addCB(addButton, nullptr, nullptr);
    // The leading blank is typed on purpose: finding it in the field afterwards shows that the
    // trimmed path was not written back.
    type(addDialog, " " + cd);
    pressOk(addDialog);
    ASSERT_EQ(nDev, 3);

    addCB(addButton, nullptr, nullptr);
    EXPECT_EQ(fieldText(textOf(addDialog)), " " + cd);
    pressOk(addDialog);
    EXPECT_FALSE(XtIsManaged(addDialog));
    EXPECT_TRUE(messageShown());
    // Rows are counted from 1 in the message, so the entry in slot 2 is row 3.
    EXPECT_EQ(messageText(), "Duplicate path on row 3");
    EXPECT_EQ(nDev, 3);
    dismissMessage();

    type(addDialog, dir + "/nowhere");
    pressOk(addDialog);
    EXPECT_EQ(messageText(), dir + "/nowhere is Not a valid DIRECTORY path");
    EXPECT_FALSE(XtIsManaged(addDialog)) << "OK closes the dialog whether or not the path is taken";
    dismissMessage();
    addCB(addButton, nullptr, nullptr);
    EXPECT_EQ(fieldText(textOf(addDialog)), dir + "/nowhere");
    EXPECT_EQ(nDev, 3);
}

// What was typed and added is what the next start-up reads back from the file.
TEST_F(PathDialogsTest, TypedPathsSavedReadBackAsTheSameEntries)
{
    start();
    // Characters that a shell or a quoting format would treat specially, and bytes above ASCII.
    // None of the names has a blank or a backslash, as those would be read as the end of the path
    // or as the start of an escape.
    const std::vector<std::string> names = {
        "plain", "-leading-dash", "quote\"s'", "semi;colon", "dollar$(x)", "back`tick`", "star*", "latin\xe9\xff",
    };
    std::vector<std::string> typed;
    for (const std::string &n : names) typed.push_back(makeDrive(n, false));
    // The longest path that is accepted must also survive the trip through the file.
    typed.push_back(dirOfLength(179, 'z'));
    for (const std::string &p : typed) {
        addCB(addButton, nullptr, nullptr);
        type(addDialog, "   " + p + "   trailing words");
        pressOk(addDialog);
        EXPECT_FALSE(messageShown()) << p << ": " << messageText();
    }
    ASSERT_EQ(paths(), typed);

    writeCDResources();
    std::string name = dir + "/.tarnivoresource";
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> readBack;
    // Each word arrives as a view and is copied into a string at once, so the list does not depend
    // on the reader's buffer. The descriptor stays the test's own to close.
    readResourceWords(fd, [&](std::string_view word) { readBack.emplace_back(word); });
    close(fd);
    EXPECT_EQ(readBack, typed);
}

TEST_F(PathDialogsTest, EditFillsThePlainPathAndKeepsTheSelection)
{
    const std::string a = makeDrive("a", false), cd = makeDrive("cd", true, "5");
    writeResourceFile(a + "\n" + cd + "\n");
    start();
    ASSERT_EQ(labelOf(devArray[1].pathButton), cd + "  (Volume 5)");
    pressButton(devArray[1].icon);
    // Text and colour both differ from what the edit command leaves behind, a single blank in red,
    // so the checks below can tell that it reset the two.
    updateStatus("before the edit", kDarkGreen);

    editCB(nullptr, nullptr, nullptr);
    EXPECT_TRUE(XtIsManaged(editDialog));
    EXPECT_FALSE(messageShown());
    EXPECT_EQ(labelOf(statusW), " ");
    EXPECT_EQ(foregroundOf(statusW), kolor[kRed].pixel);
    EXPECT_EQ(fieldText(textOf(editDialog)), cd) << "the field holds the stored path, not the label";
    // The dialog remembers which entry it is editing in the text field's user data, as a slot
    // index stored in the pointer value. OK later takes the slot from there, not from the current
    // selection.
    XtPointer data = nullptr;
    XtVaGetValues(textOf(editDialog), XmNuserData, &data, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(data), 1);

    const std::string other = makeDrive("other", true, "8");
    type(editDialog, "  " + other + " words");
    pressOk(editDialog);
    settle();
    EXPECT_FALSE(XtIsManaged(editDialog));
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(paths(), (std::vector<std::string>{a, other}));
    // Only the path is replaced: the row stays selected and in the selected colour, and Eject
    // stays enabled.
    EXPECT_EQ(devArray[1].selected, 1);
    EXPECT_EQ(foregroundOf(devArray[1].pathButton), kolor[kCrimson].pixel);
    EXPECT_EQ(labelOf(devArray[1].pathButton), other + "  (Volume 8)");
    EXPECT_TRUE(XtIsSensitive(ejectButton));
}

// A message naming a path of bytes shown as \xHH is at most 255 characters as the user
// reads it: the path cut, and "..." after what is left of it.
TEST_F(PathDialogsTest, AMessageNamingAnEscapedPathFitsIn255ShownCharacters)
{
    start();
    // The first path is dir, a slash and 170 - dir.size() bytes, 171 in all. That is under the
    // limit of 179, so it is refused as missing and not as too long. Each byte \xe9 takes four
    // characters when shown: the 160 in the second path alone need 640, far over 255. dir must be
    // shorter than 170 characters, or the unsigned subtraction would wrap.
    struct Case {
        std::string typed, start, ending;
    } cases[] = {
        {dir + "/" + std::string(170 - dir.size(), '\xe9'), dir + "/\\xE9\\xE9", "... is Not a valid DIRECTORY path"},
        {"~x" + std::string(160, '\xe9'), "~x\\xE9\\xE9",
         "... is not a full path: type one that begins with /, or with ~/ for the home directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        dismissMessage();
        std::string copy = c.typed;
        char destination[maxPathLength + 1];
        EXPECT_EQ(parsePathInput(copy.data(), destination), 0);
        std::string shown = messageText();
        EXPECT_LE(shown.size(), 255u) << shown;
        // Checking both ends shows that the cut falls inside the path and that the reason after it
        // is kept whole.
        EXPECT_TRUE(shown.starts_with(c.start)) << shown;
        EXPECT_TRUE(shown.ends_with(c.ending)) << shown;
    }
}

// With the home directory not known, "~" stands for nothing: the path is relative.
TEST_F(PathDialogsTest, TildeIsRefusedAsRelativeWhenTheHomeDirectoryIsNotKnown)
{
    start();
    // The directory exists under dir, so the refusal can come only from the home directory and not
    // from a missing target.
    makeDrive("sub", false);
    for (const char *home : {" ", "", "relative/home"}) {
        SCOPED_TRACE("home [" + std::string(home) + "]");
        // Replaced after start() and before each call, so this also shows that parsePathInput
        // looks at the home directory when it is called.
        homeDir = home;
        dismissMessage();
        std::string typed = "~/sub";
        char destination[maxPathLength + 1];
        EXPECT_EQ(parsePathInput(typed.data(), destination), 0);
        EXPECT_EQ(messageText(),
                  "~/sub is not a full path: type one that begins with /, or with ~/ for the home directory");
    }
}

// The field shows the path in the form that reads back to its bytes: what the user adds is
// read the same way, and the bytes they did not touch stay.
TEST_F(PathDialogsTest, EditKeepsTheBytesTheUserDidNotTouch)
{
    const std::string latin = makeDrive("caf\xe9", false);
    // This name holds a backslash, an x, an E and a 9 as four separate characters. The field has
    // to show it with the backslash doubled, or reading it back would turn it into the single byte
    // that the first name ends with.
    const std::string slashed = makeDrive("a\\xE9", false);
    // The directories that the edits lead to must exist beforehand, since OK refuses a path that
    // is not a directory.
    makeDrive("caf\xe9/sub", false);
    makeDrive("a\\xE9/sub", false);
    makeDrive("caf\xe9/sub/\xff", false);
    writeResourceFile(latin + "\n" + slashed + "\n");
    start();
    // The order matters: the third case edits row 0 again and expects the "/sub" that the first
    // case added to it.
    struct Case {
        int row;
        std::string shown, appended, result;
    } cases[] = {
        {0, dir + "/caf\\xE9", "/sub", latin + "/sub"},
        {1, dir + "/a\\\\xE9", "/sub", slashed + "/sub"},
        {0, dir + "/caf\\xE9/sub", "/\\xff", latin + "/sub/\xff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        // The edit command opens only for exactly one selected entry, so the flags are set for
        // this row and cleared for the others.
        for (int i = 0; i < nDev; ++i) devArray[i].selected = i == c.row;
        editCB(nullptr, nullptr, nullptr);
        EXPECT_EQ(fieldText(textOf(editDialog)), c.shown);
        type(editDialog, fieldText(textOf(editDialog)) + c.appended);
        pressOk(editDialog);
        EXPECT_FALSE(messageShown()) << messageText();
        EXPECT_EQ(devArray[c.row].path, c.result);
    }
}

// A relative entry read from the file stays when the Edit leaves it as it is; changed, it
// must become a full path.
TEST_F(PathDialogsTest, EditLeavesARelativeEntryFromTheFileAsItIs)
{
    makeDrive("rel", false);
    makeDrive("rel/sub", false);
    // A relative path is resolved against the working directory, so the process moves into dir
    // before start-up reads "rel".
    ASSERT_EQ(chdir(dir.c_str()), 0);
    writeResourceFile("rel\n");
    start();
    ASSERT_EQ(paths(), std::vector<std::string>{"rel"});
    pressButton(devArray[0].pathButton);
    editCB(nullptr, nullptr, nullptr);
    // The field still holds "rel", which would be refused as typed text. OK accepts it because it
    // is what the entry already has.
    pressOk(editDialog);
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(paths(), std::vector<std::string>{"rel"});

    editCB(nullptr, nullptr, nullptr);
    // The directory exists and can be reached from here, so the path is refused for being relative
    // and for nothing else.
    type(editDialog, "rel/sub");
    pressOk(editDialog);
    EXPECT_EQ(messageText(),
              "rel/sub is not a full path: type one that begins with /, or with ~/ for the home directory");
    EXPECT_EQ(paths(), std::vector<std::string>{"rel"});
}

TEST_F(PathDialogsTest, EditOkWithThePathUnchangedIsAcceptedAndRefreshes)
{
    const std::string cd = makeDrive("cd", true, "5");
    writeResourceFile(cd + "\n");
    start();
    pressButton(devArray[0].pathButton);
    editCB(nullptr, nullptr, nullptr);
    // The volume number changes while the dialog is open. The label can turn from 5 to 6 only if
    // OK refreshes the entry although its path is the same, and the entry must not be reported as
    // a duplicate of itself.
    std::ofstream(cd + "/IM") << "6";
    pressOk(editDialog);
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(paths(), std::vector<std::string>{cd});
    EXPECT_EQ(devArray[0].selected, 1);
    EXPECT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 6)");
}

TEST_F(PathDialogsTest, EditRefusesNoneOrSeveralSelectedWithoutTouchingTheStatusLine)
{
    const std::string a = makeDrive("a", false), b = makeDrive("b", false), c = makeDrive("c", false);
    writeResourceFile(a + "\n" + b + "\n" + c + "\n");
    start();
    struct Case {
        const char *what;
        std::vector<int> selected;
    };
    for (const Case &k : {Case{"none", {}}, Case{"two", {0, 2}}, Case{"three", {0, 1, 2}}}) {
        SCOPED_TRACE(k.what);
        for (int i = 0; i < nDev; ++i) devArray[i].selected = 0;
        // Sets the flags directly instead of pressing rows, so that nothing but the edit command
        // can touch the status line or the emphasis.
        for (int i : k.selected) devArray[i].selected = 1;
        updateStatus("left as it was", kDarkGreen);
        dismissMessage();
        editCB(nullptr, nullptr, nullptr);
        EXPECT_TRUE(messageShown());
        EXPECT_EQ(messageText(), "Select ONE entry to be edited");
        EXPECT_FALSE(XtIsManaged(editDialog));
        EXPECT_EQ(labelOf(statusW), "left as it was");
        EXPECT_EQ(foregroundOf(statusW), kolor[kDarkGreen].pixel);
        EXPECT_EQ(showAsDefault(addButton), 1) << "the emphasis moved although nothing opened";
        // Each index is listed at most once, so the count is 1 for a selected row and 0 for the
        // others, the same values as the flag.
        for (int i = 0; i < nDev; ++i)
            EXPECT_EQ(devArray[i].selected, std::count(k.selected.begin(), k.selected.end(), i)) << i;
    }
    EXPECT_EQ(paths(), (std::vector<std::string>{a, b, c}));
}

// The Edit Path dialog does not block the window: the entry it was opened for may be
// deleted or replaced before OK. OK then changes nothing and says so.
TEST_F(PathDialogsTest, EditRefusesASlotThatChangedUnderIt)
{
    start();
    const std::string a = makeDrive("a", false), b = makeDrive("b", false), c = makeDrive("c", false);
    // Both are real directories that are not in the table, so OK cannot turn the typed path down
    // as invalid or as a duplicate.
    const std::string typed = makeDrive("typed", false), other = makeDrive("other", false);
    struct Case {
        const char *what;
        int edited;
        std::function<void()> meanwhile;
    };
    auto selectOnly = [](int index) {
        for (int i = 0; i < nDev; ++i) devArray[i].selected = i == index;
    };
    // An index check alone would not do. Deleting slot 2 of three leaves index 2 outside the
    // table, but deleting slot 0 while slot 1 is edited leaves index 1 valid and now holding c
    // instead of b. OK therefore has to notice that the slot's path is no longer the one the
    // dialog was opened with.
    const Case cases[] = {
        {"the last entry deleted", 2, [&] { selectOnly(2); deleteCB(nullptr, nullptr, nullptr); }},
        {"an earlier entry deleted, the next moved in", 1,
         [&] { selectOnly(0); deleteCB(nullptr, nullptr, nullptr); }},
        {"the entry itself deleted, the next moved in", 0,
         [&] { selectOnly(0); deleteCB(nullptr, nullptr, nullptr); }},
        {"the entry's path replaced", 1, [&] { changeEntry(other.c_str(), 1); }},
        {"all deleted", 0, [&] {
             // Leaves the table empty, so even index 0 is out of range when OK is pressed.
             for (int i = 0; i < nDev; ++i) devArray[i].selected = 1;
             deleteCB(nullptr, nullptr, nullptr);
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Every case starts from the same three entries, whatever the case before it left behind.
        while (nDev > 0) {
            for (int i = 0; i < nDev; ++i) devArray[i].selected = 1;
            deleteCB(nullptr, nullptr, nullptr);
        }
        addAll({a, b, c});
        selectOnly(k.edited);
        editCB(nullptr, nullptr, nullptr);
        ASSERT_TRUE(XtIsManaged(editDialog));
        k.meanwhile();
        dismissMessage();
        // Taken after the change and before OK, so the comparison shows only what OK itself did.
        std::vector<std::string> before = paths();
        type(editDialog, typed);
        pressOk(editDialog);
        EXPECT_FALSE(XtIsManaged(editDialog));
        EXPECT_EQ(paths(), before) << "a slot was changed";
        EXPECT_TRUE(messageShown());
        EXPECT_NE(messageText().find(kChangedMessage), std::string::npos) << messageText();
        // Slots beyond the last entry must hold a null path, so neither the deletions nor the
        // refused edit may leave one behind.
        for (int i = nDev; i < maxEntries; ++i) EXPECT_EQ(devArray[i].path, nullptr) << "slot " << i;
    }
}

// An index that was never a slot of the table is refused the same way.
TEST_F(PathDialogsTest, EditRefusesAnIndexOutsideTheTable)
{
    const std::string a = makeDrive("a", false), typed = makeDrive("typed", false);
    writeResourceFile(a + "\n");
    start();
    pressButton(devArray[0].icon);
    editCB(nullptr, nullptr, nullptr);
    // The table has one entry, so 1 is the first unused slot: just past the entries but still
    // inside the array. maxEntries is the first index past the array itself.
    for (intptr_t index : {intptr_t{-1}, intptr_t{1}, intptr_t{maxEntries}, intptr_t{1000}}) {
        SCOPED_TRACE(index);
        dismissMessage();
        // OK has closed the dialog in the round before. It is shown again directly and not through
        // editCB, which would store the selected row's index; the index under test is set just
        // before OK.
        XtManageChild(editDialog);
        type(editDialog, typed);
        XtVaSetValues(textOf(editDialog), XmNuserData, reinterpret_cast<XtPointer>(index), nullptr);
        pressOk(editDialog);
        EXPECT_EQ(paths(), std::vector<std::string>{a});
        EXPECT_NE(messageText().find(kChangedMessage), std::string::npos) << messageText();
    }
}

TEST_F(PathDialogsTest, AddAndEditMoveTheDefaultEmphasisAndFocusToDone)
{
    // Has to come before start(), which connects to the display. An empty string means that the
    // private server is running; otherwise the test stops here.
    ASSERT_EQ(usePrivateXServer(), "") << "the keyboard focus is one per server";
    const std::string a = makeDrive("a", false);
    writeResourceFile(a + "\n");
    start();
    pressButton(devArray[0].icon);
    focusMainWindow();
    ASSERT_EQ(XmGetFocusWidget(toplevel), devArray[0].pathButton) << "the clicked row holds the focus";
    ASSERT_EQ(showAsDefault(addButton), 1);
    struct Case {
        const char *what;
        XtCallbackProc command;
        Widget dialog;
    };
    for (const Case &k : {Case{"Add...", addCB, addDialog}, Case{"Edit Selected...", editCB, editDialog}}) {
        SCOPED_TRACE(k.what);
        // The case before leaves the emphasis on Done, and cancelling does not move it back.
        // Emphasis and keyboard focus are both put on Add again, so that each command has
        // something to move.
        XtVaSetValues(doneButton, XmNshowAsDefault, 0, nullptr);
        XtVaSetValues(addButton, XmNshowAsDefault, 1, nullptr);
        XmProcessTraversal(addButton, XmTRAVERSE_CURRENT);
        settle();
        k.command(nullptr, nullptr, nullptr);
        settle();
        EXPECT_TRUE(XtIsManaged(k.dialog));
        EXPECT_EQ(showAsDefault(addButton), 0);
        EXPECT_EQ(showAsDefault(doneButton), 1);
        for (Widget w : {ejectButton, childNamed(XtParent(addButton), "Cancel")}) EXPECT_EQ(showAsDefault(w), 0);
        // This can be null when nothing in the window has the focus, which the failure text below
        // allows for.
        Widget focus = XmGetFocusWidget(toplevel);
        EXPECT_EQ(focus, doneButton) << "focus is on " << (focus ? XtName(focus) : "nothing");
        pressCancel(k.dialog);
        EXPECT_EQ(showAsDefault(doneButton), 1) << "nothing moves the emphasis back";
    }
}

TEST_F(PathDialogsTest, CancelHidesTheDialogAndChangesNothing)
{
    const std::string a = makeDrive("a", false), b = makeDrive("b", false), typed = makeDrive("typed", false);
    writeResourceFile(a + "\n" + b + "\n");
    start();
    // Edit needs exactly one selected entry to open, and the same selection must still be there
    // after each Cancel.
    pressButton(devArray[1].icon);
    struct Case {
        const char *what;
        XtCallbackProc command;
        Widget dialog;
    };
    for (const Case &k : {Case{"Add...", addCB, addDialog}, Case{"Edit Selected...", editCB, editDialog}}) {
        SCOPED_TRACE(k.what);
        // Puts visible text in another colour on the line before each command, so the blank in red
        // checked at the end must come from that command.
        updateStatus("something", kDarkGreen);
        k.command(nullptr, nullptr, nullptr);
        type(k.dialog, typed);
        pressCancel(k.dialog);
        settle();
        EXPECT_FALSE(XtIsManaged(k.dialog));
        EXPECT_FALSE(messageShown()) << messageText();
        EXPECT_EQ(paths(), (std::vector<std::string>{a, b}));
        EXPECT_EQ(devArray[1].selected, 1);
        EXPECT_EQ(labelOf(statusW), " ") << "the opening command clears the status line, Cancel leaves it";
        EXPECT_EQ(foregroundOf(statusW), kolor[kRed].pixel);
    }
}
