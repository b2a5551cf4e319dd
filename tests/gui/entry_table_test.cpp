// The entry table against real widgets: validation, adding, replacing, selecting and
// deleting, and the table's two limits (20 entries, 255 characters a path).
#include "gui_fixture.h"

#include <Xm/MessageB.h>

#include <filesystem>
#include <string>
#include <vector>

// Runs adding, changing, selecting and deleting entries against the real table, then compares
// nDev, devArray and the widgets with what each case expects. Each test first brings the program
// up, through startWith or start(), because the dialog and rows exist only after that. Refusals
// are read from the one shared errDialog, so a case dismisses a message before it checks the next
// step. Drives are real directories under the scratch directory, which lets path validation meet
// the file system. expectRowsMatchTable ties the array to the visible rows after a change.
class EntryTableTest : public GuiTest {
protected:
    // Starts with an empty list and adds one empty drive per name, in order.
    std::vector<std::string> startWith(const std::vector<std::string> &names)
    {
        start();
        std::vector<std::string> paths;
        for (const std::string &n : names) {
            // With loaded false and no IM text the directory stays empty, so the row's label is
            // the bare path. The returned paths are in slot order: paths[i] belongs to
            // devArray[i].
            paths.push_back(makeDrive(n, false));
            addEntry(paths.back().c_str());
        }
        updateCDColors(-1);
        // ASSERT_EQ works only in functions returning void, so a failed setup is recorded here and
        // the test goes on.
        EXPECT_EQ(nDev, static_cast<int>(names.size()));
        EXPECT_FALSE(messageShown()) << messageLines();
        return paths;
    }

    void dismissMessage()
    {
        // A message left up would keep messageShown() true by itself and hide what the next step
        // did.
        press(XmMessageBoxGetChild(errDialog, XmDIALOG_OK_BUTTON));
        settle();
    }

    // Every slot in use shows its row and its path; every other row is hidden.
    void expectRowsMatchTable()
    {
        // The loop covers all maxEntries slots, not just the used ones, so a row left managed
        // after a deletion is caught. With nDev 3, slots 0 to 2 must be managed and the rest not.
        for (int i = 0; i < maxEntries; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            EXPECT_EQ(XtIsManaged(devArray[i].row), i < nDev ? True : False);
            if (i < nDev) {
                // Holds only for drives without an IM file: a volume adds a suffix to the label
                // but not to the path.
                EXPECT_EQ(labelOf(devArray[i].pathButton), devArray[i].path);
            }
        }
    }
};

TEST_F(EntryTableTest, DuplicateOfRowThreeIsRefusedWithItsRow)
{
    std::vector<std::string> p = startWith({"a", "b", "c", "d"});
    // Messages count rows from 1 and the array from 0, so p[2] is reported as row 3.
    addEntry(p[2].c_str());
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Duplicate path on row 3");
    EXPECT_EQ(entryPaths(), p);
    expectRowsMatchTable();
}

TEST_F(EntryTableTest, TrailingSlashMakesAnotherPath)
{
    std::vector<std::string> p = startWith({"CDROM"});
    // Both spellings name the same existing directory. Accepting the second shows that duplicates
    // are judged by the text of the path.
    addEntry((p[0] + "/").c_str());
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(entryPaths(), (std::vector<std::string>{p[0], p[0] + "/"}));
    expectRowsMatchTable();
}

TEST_F(EntryTableTest, DuplicateIsReportedBeforeNonExistence)
{
    std::vector<std::string> p = startWith({"a", "b"});
    // With its directory gone, p[1] is both a duplicate and missing, and the message shows which
    // test comes first.
    std::filesystem::remove(p[1]);
    addEntry(p[1].c_str());
    EXPECT_EQ(messageText(), "Duplicate path on row 2");
    EXPECT_EQ(nDev, 2);

    dismissMessage();
    // This path is in no row, so it gets past the duplicate test and reaches the existence test.
    std::string missing = dir + "/never-there";
    addEntry(missing.c_str());
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Path " + missing + " does not exist");
    EXPECT_EQ(nDev, 2);
    // A null path has to be answered with 0 rather than read as a string.
    EXPECT_EQ(validateEntry(nullptr, -1), 0);
}

TEST_F(EntryTableTest, ChangeToItsOwnPathIsAcceptedAndRefreshesTheEntry)
{
    std::vector<std::string> p = startWith({"a", "b", "c"});
    // Load a CD into row 2 behind the program's back: the change shows it.
    std::string b = makeDrive("b", true, "6");
    // Selected before the change, so that the checks below can tell whether editing keeps the flag
    // and the crimson colour.
    press(devArray[1].icon);
    // The path is already in the table, but in the very row being changed, so validation must
    // leave that row out of its duplicate search.
    changeEntry(p[1].c_str(), 1);
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(entryPaths(), p);
    // b equals p[1], as makeDrive returns the same path for an existing directory. The suffix
    // comes from the "6" in its IM file.
    EXPECT_EQ(labelOf(devArray[1].pathButton), b + "  (Volume 6)");
    Pixmap icon = 0;
    XtVaGetValues(devArray[1].icon, XmNlabelPixmap, &icon, nullptr);
    EXPECT_EQ(icon, cdfullpix);
    EXPECT_EQ(devArray[1].selected, 1) << "an edited entry stays selected";
    EXPECT_EQ(foregroundOf(devArray[1].pathButton), kolor[kCrimson].pixel);
}

TEST_F(EntryTableTest, ChangeToAnotherRowsPathIsRefused)
{
    std::vector<std::string> p = startWith({"a", "b", "c", "d", "e"});
    // Index 1 is being edited, but the message must name the row that already holds the path: slot
    // 4, row 5.
    changeEntry(p[4].c_str(), 1);
    EXPECT_EQ(messageText(), "Duplicate path on row 5");
    EXPECT_EQ(entryPaths(), p);
    expectRowsMatchTable();

    dismissMessage();
    std::string fresh = makeDrive("fresh", false);
    changeEntry(fresh.c_str(), 1);
    EXPECT_FALSE(messageShown());
    EXPECT_EQ(entryPaths()[1], fresh);
    EXPECT_EQ(labelOf(devArray[1].pathButton), fresh);

    // An index that is no entry changes nothing.
    std::string other = makeDrive("other", false);
    // Five entries use slots 0 to 4, so 5 is the first free slot, 19 the last of the table's 20,
    // and -1 lies before the array.
    for (int index : {5, 19, -1}) changeEntry(other.c_str(), index);
    EXPECT_EQ(nDev, 5);
    EXPECT_FALSE(XtIsManaged(devArray[5].row));
}

// One deletion pattern over the six drives a to f. The test reads selected[0] to selected[5], so
// that string needs six characters.
struct DeleteCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters,
    // digits or underscores.
    const char *name;
    const char *selected;  // one character per entry, 'x' selected
    const char *remaining; // the names left, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const DeleteCase &c, std::ostream *os) { *os << c.name; }

class DeleteTest : public EntryTableTest, public ::testing::WithParamInterface<DeleteCase> {};

// Survivors must close up in order. For "xx.xx." the entries a, b, d and e go, c moves from slot 2
// to 0 and f from slot 5 to 1.
TEST_P(DeleteTest, DeletesEverySelectedEntryAndClosesTheGaps)
{
    const DeleteCase &c = GetParam();
    std::string names = "abcdef";
    std::vector<std::string> all;
    for (char n : names) all.emplace_back(1, n);
    std::vector<std::string> p = startWith(all);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (c.selected[i] == 'x') press(devArray[i].icon);
    // Set after the presses, since each press blanks the status line. The text must then survive
    // the deletion.
    updateStatus("deleting leaves this", kDarkGreen);

    deleteCB(nullptr, nullptr, nullptr);
    settle();
    EXPECT_FALSE(messageShown()) << messageText();
    std::vector<std::string> want;
    // Each letter becomes a full path under dir. An empty string adds nothing, so the All case
    // expects an empty table.
    for (const char *r = c.remaining; *r; ++r) want.push_back(dir + "/" + std::string(1, *r));
    EXPECT_EQ(entryPaths(), want);
    // Survivors may now sit in slots whose previous entry was selected, so both flag and colour
    // must belong to the entry that moved in.
    for (int i = 0; i < nDev; ++i) {
        EXPECT_EQ(devArray[i].selected, 0) << "slot " << i;
        EXPECT_EQ(foregroundOf(devArray[i].pathButton), kolor[kBlack].pixel) << "slot " << i;
    }
    expectRowsMatchTable();
    EXPECT_FALSE(XtIsSensitive(ejectButton));
    EXPECT_EQ(labelOf(statusW), "deleting leaves this");
}

// Runs of neighbours matter most: once slot 0 is removed, the next entry slides into slot 0, and a
// loop that simply moved on to slot 1 would miss it.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteTest,
                         ::testing::Values(DeleteCase{"FirstOnly", "x.....", "bcdef"},
                                           DeleteCase{"LastOnly", ".....x", "abcde"},
                                           DeleteCase{"AdjacentRun", ".xxx..", "aef"},
                                           DeleteCase{"RunAtTheStart", "xxx...", "def"},
                                           DeleteCase{"RunAtTheEnd", "...xxx", "abc"},
                                           DeleteCase{"TwoRuns", "xx.xx.", "cf"},
                                           DeleteCase{"EveryOther", "x.x.x.", "bdf"},
                                           DeleteCase{"All", "xxxxxx", ""}),
                         [](const ::testing::TestParamInfo<DeleteCase> &info) { return std::string(info.param.name); });

TEST_F(EntryTableTest, DeleteKeepsTheSelectionOfEntriesItMoves)
{
    std::vector<std::string> p = startWith({"a", "b", "c"});
    press(devArray[0].icon);
    deleteCB(nullptr, nullptr, nullptr);
    // Nothing else was selected; select c now in its new slot, then delete b by itself.
    ASSERT_EQ(entryPaths(), (std::vector<std::string>{p[1], p[2]}));
    press(devArray[1].icon);
    ASSERT_EQ(devArray[1].selected, 1);
    EXPECT_TRUE(XtIsSensitive(ejectButton));
    // Slot 1 holds c after the first deletion, so c goes and b stays in slot 0.
    deleteCB(nullptr, nullptr, nullptr);
    EXPECT_EQ(entryPaths(), (std::vector<std::string>{p[1]}));
}

TEST_F(EntryTableTest, DeleteWithNothingSelectedSaysSoAndLeavesTheStatusLine)
{
    std::vector<std::string> p = startWith({"a", "b"});
    // The complaint belongs in the dialog alone, so both the text and the green of this status
    // must still be there afterwards.
    updateStatus("status before", kDarkGreen);
    deleteCB(nullptr, nullptr, nullptr);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Select entries to be deleted");
    EXPECT_EQ(labelOf(statusW), "status before");
    EXPECT_EQ(foregroundOf(statusW), kolor[kDarkGreen].pixel);
    EXPECT_EQ(entryPaths(), p);
    expectRowsMatchTable();

    // The same on an empty table.
    dismissMessage();
    // Selecting and deleting both entries empties the table, so the second deleteCB runs with nDev
    // 0.
    press(devArray[0].icon);
    press(devArray[1].icon);
    deleteCB(nullptr, nullptr, nullptr);
    ASSERT_EQ(nDev, 0);
    deleteCB(nullptr, nullptr, nullptr);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Select entries to be deleted");
}

TEST_F(EntryTableTest, NewEntryInASlotThatHeldASelectedOneIsUnselected)
{
    std::vector<std::string> p = startWith({"a", "b", "c"});
    // Leaves slot 2's label crimson. Deletion empties the slot, and the next entry added reuses
    // the same widgets.
    press(devArray[2].pathButton);
    ASSERT_EQ(foregroundOf(devArray[2].pathButton), kolor[kCrimson].pixel);
    deleteCB(nullptr, nullptr, nullptr);
    ASSERT_EQ(nDev, 2);

    std::string d = makeDrive("d", false);
    addEntry(d.c_str());
    updateCDColors(nDev - 1);  // as the Add dialog does after adding
    EXPECT_EQ(nDev, 3);
    EXPECT_EQ(devArray[2].selected, 0);
    EXPECT_EQ(foregroundOf(devArray[2].pathButton), kolor[kBlack].pixel);
    EXPECT_EQ(labelOf(devArray[2].pathButton), d);
    EXPECT_FALSE(XtIsSensitive(ejectButton));
    expectRowsMatchTable();
}

TEST_F(EntryTableTest, ClickOnIconOrPathTogglesTheFlagAndClearsTheStatusLineInRed)
{
    std::vector<std::string> p = startWith({"a", "b"});
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one initializer list.
    for (Widget (*which)(int) : {+[](int i) { return devArray[i].icon; }, +[](int i) { return devArray[i].pathButton; }}) {
        updateStatus("a success", kDarkGreen);
        press(which(1));
        EXPECT_EQ(devArray[1].selected, 1);
        EXPECT_EQ(devArray[0].selected, 0);
        EXPECT_EQ(labelOf(statusW), " ");
        EXPECT_EQ(foregroundOf(statusW), kolor[kRed].pixel);
        EXPECT_EQ(foregroundOf(devArray[1].pathButton), kolor[kCrimson].pixel);

        // Green again, so that the blank text and the red can only come from the second press.
        updateStatus("again", kDarkGreen);
        press(which(1));
        EXPECT_EQ(devArray[1].selected, 0);
        EXPECT_EQ(labelOf(statusW), " ");
        EXPECT_EQ(foregroundOf(statusW), kolor[kRed].pixel);
        EXPECT_EQ(foregroundOf(devArray[1].pathButton), kolor[kBlack].pixel);
    }
    // Icon and path share one flag.
    press(devArray[0].icon);
    // The flag goes 0, 1, 0. With a flag for each widget, selected would end at 1.
    press(devArray[0].pathButton);
    EXPECT_EQ(devArray[0].selected, 0);
}

TEST_F(EntryTableTest, TwentiethEntryIsAcceptedAndTheTwentyFirstRefused)
{
    std::vector<std::string> names;
    for (int i = 0; i < maxEntries; ++i) names.push_back("d" + std::to_string(i));
    std::vector<std::string> p = startWith(names);
    ASSERT_EQ(nDev, maxEntries);
    expectRowsMatchTable();

    std::string extra = makeDrive("extra", false);
    addEntry(extra.c_str());
    EXPECT_EQ(nDev, maxEntries);
    EXPECT_EQ(entryPaths(), p);
    EXPECT_TRUE(messageShown());
    std::string text = messageText();
    // Only the path and the limit are looked for, which leaves the wording of the message free to
    // change.
    EXPECT_NE(text.find(extra), std::string::npos) << text;
    EXPECT_NE(text.find("20"), std::string::npos) << "the message says how many the list holds: " << text;
    expectRowsMatchTable();

    // On a full table the limit is what is reported, before any other test.
    dismissMessage();
    // p[0] is a duplicate as well as one entry too many, so the absence of "Duplicate" proves the
    // order of the tests.
    addEntry(p[0].c_str());
    EXPECT_EQ(nDev, maxEntries);
    EXPECT_EQ(messageText().find("Duplicate"), std::string::npos) << messageText();
    EXPECT_EQ(entryPaths(), p);

    // Deleting one makes room again.
    dismissMessage();
    // Slot 19 is the last, so nothing moves and the extra entry lands in the same slot.
    press(devArray[19].icon);
    deleteCB(nullptr, nullptr, nullptr);
    addEntry(extra.c_str());
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(nDev, maxEntries);
    EXPECT_EQ(entryPaths().back(), extra);
}

TEST_F(EntryTableTest, PathOver255CharactersIsRefusedAnd255Accepted)
{
    start();
    // A real directory whose path is exactly 255 characters long.
    std::string path = dir + "/";
    while (path.size() + 100 < 255) path += std::string(99, 'p') + "/";
    // The loop leaves 1 to 100 characters to fill. From a 24-character start it goes to 124 and
    // 224, and 31 are added here. Splitting the path into short components keeps each within the
    // file system's limit on names.
    path += std::string(255 - path.size(), 'q');
    ASSERT_EQ(path.size(), 255u);
    std::filesystem::create_directories(path);
    // The 256-character path exists too, so its length is the only ground for refusing it.
    std::filesystem::create_directories(path + "r");

    addEntry((path + "r").c_str());
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(nDev, 0);
    EXPECT_NE(messageText().find("255"), std::string::npos) << messageText();

    dismissMessage();
    addEntry(path.c_str());
    EXPECT_FALSE(messageShown()) << messageText();
    ASSERT_EQ(nDev, 1);
    EXPECT_EQ(entryPaths()[0], path);

    // Far too long, and not there: refused for its length without overrunning anything.
    std::string huge(5000, 'z');
    // Goes through changeEntry, so the length limit is tested on replacing as well as on adding.
    changeEntry(huge.c_str(), 0);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(entryPaths()[0], path);
    // The message must stay under 256 characters, so it cannot quote the 5000-character path
    // whole.
    EXPECT_LT(messageText().size(), 256u);
}
