// The refresh of the entries against real widgets: volume labels from the IM file, the
// three icons, the selection colour and the Eject button's sensitivity.
#include "gui_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

Pixmap iconOf(int slot)
{
    Pixmap p = 0;
    XtVaGetValues(devArray[slot].icon, XmNlabelPixmap, &p, nullptr);
    return p;
}

void setLabel(int slot, const char *text)
{
    XmStr label(text);
    XtVaSetValues(devArray[slot].pathButton, XmNlabelString, static_cast<XmString>(label), nullptr);
}

}  // namespace

class StatusRefreshTest : public GuiTest {};

struct VolumeCase {
    const char *name;
    const char *im;      // contents of the IM file
    const char *suffix;  // what follows the path in the label
};

void PrintTo(const VolumeCase &c, std::ostream *os) { *os << c.name; }

class VolumeLabelTest : public GuiTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeLabelTest, LoadedDriveShowsTheVolumeOfItsImFile)
{
    const VolumeCase &c = GetParam();
    std::string cd = makeDrive("cd", true, c.im);
    writeResourceFile(cd + "\n");
    start();
    ASSERT_EQ(nDev, 1);
    EXPECT_EQ(iconOf(0), cdfullpix);
    EXPECT_EQ(labelOf(devArray[0].pathButton), cd + c.suffix);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeLabelTest,
    ::testing::Values(VolumeCase{"ThreeAndLineEnd", "3\n", "  (Volume 3)"},
                      VolumeCase{"TwelveAfterBlanks", "   12", "  (Volume 12)"},
                      VolumeCase{"TabsAndLineEndsBefore", "\t\n 7 trailing words", "  (Volume 7)"},
                      VolumeCase{"Negative", "-2", "  (Volume -2)"},
                      VolumeCase{"LeadingZeros", "007", "  (Volume 7)"},
                      VolumeCase{"Empty", "", "  (Volume 0)"},
                      VolumeCase{"Letters", "abc 5", "  (Volume 0)"},
                      VolumeCase{"SignOnly", "-", "  (Volume 0)"},
                      VolumeCase{"LargestInt", "2147483647", "  (Volume 2147483647)"},
                      VolumeCase{"SmallestInt", "-2147483648", "  (Volume -2147483648)"},
                      // A number that does not fit an int is no volume number.
                      VolumeCase{"AboveIntRange", "2147483648", "  (Volume 0)"},
                      VolumeCase{"FarOutOfRange", "99999999999999999999999", "  (Volume 0)"},
                      VolumeCase{"BelowIntRange", "-2147483649", "  (Volume 0)"}),
    [](const ::testing::TestParamInfo<VolumeCase> &info) { return std::string(info.param.name); });

TEST_F(StatusRefreshTest, LoadedDriveWithoutImKeepsTheLabelItHad)
{
    std::string cd = makeDrive("cd", true, "4\n");
    writeResourceFile(cd + "\n");
    start();
    ASSERT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 4)");

    std::filesystem::remove(cd + "/IM");
    updateCDColors(0);
    EXPECT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 4)");
    EXPECT_EQ(iconOf(0), cdfullpix);

    // An IM that cannot be read counts as none.
    std::ofstream(cd + "/IM") << "9\n";
    chmod((cd + "/IM").c_str(), 0);
    if (access((cd + "/IM").c_str(), R_OK) != 0) {
        updateCDColors(0);
        EXPECT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 4)");
    }
    chmod((cd + "/IM").c_str(), 0644);
    updateCDColors(0);
    EXPECT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 9)");
}

TEST_F(StatusRefreshTest, EmptyDriveAndInvalidPathPutTheBarePathBack)
{
    std::string drive = makeDrive("drive", true, "5");
    std::string file = dir + "/plain";
    std::ofstream(file) << "not a directory\n";
    writeResourceFile(drive + "\n" + file + "\n");
    start();
    ASSERT_EQ(nDev, 2);
    EXPECT_EQ(labelOf(devArray[0].pathButton), drive + "  (Volume 5)");
    EXPECT_EQ(iconOf(1), cdbrokenpix);
    EXPECT_EQ(labelOf(devArray[1].pathButton), file);

    // The CD goes: the drive is an empty directory again.
    std::filesystem::remove(drive + "/IM");
    std::filesystem::remove(drive + "/data");
    setLabel(1, "stale text");
    updateCDColors(-1);
    EXPECT_EQ(iconOf(0), cdemptypix);
    EXPECT_EQ(labelOf(devArray[0].pathButton), drive);
    EXPECT_EQ(labelOf(devArray[1].pathButton), file);

    // The mount point itself goes: the path is invalid.
    setLabel(0, "stale text");
    std::filesystem::remove(drive);
    updateCDColors(0);
    EXPECT_EQ(iconOf(0), cdbrokenpix);
    EXPECT_EQ(labelOf(devArray[0].pathButton), drive);
}

TEST_F(StatusRefreshTest, SelectedIsCrimsonAndUnselectedBlackInEveryState)
{
    std::string loaded = makeDrive("loaded", true, "1");
    std::string empty = makeDrive("empty", false);
    std::string file = dir + "/plain";
    std::ofstream(file) << "x";
    writeResourceFile(loaded + "\n" + empty + "\n" + file + "\n");
    start();
    ASSERT_EQ(nDev, 3);
    const Pixmap icons[] = {cdfullpix, cdemptypix, cdbrokenpix};
    for (int selected : {1, 0}) {
        for (int i = 0; i < nDev; ++i) devArray[i].selected = selected;
        updateCDColors(-1);
        for (int i = 0; i < nDev; ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1) + (selected ? " selected" : " unselected"));
            EXPECT_EQ(foregroundOf(devArray[i].pathButton), kolor[selected ? kCrimson : kBlack].pixel);
            EXPECT_EQ(iconOf(i), icons[i]);
        }
    }
    EXPECT_NE(kolor[kCrimson].pixel, kolor[kBlack].pixel);
}

TEST_F(StatusRefreshTest, OnlyTheGivenEntryIsRefreshed)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", false);
    writeResourceFile(a + "\n" + b + "\n");
    start();
    setLabel(0, "marker a");
    setLabel(1, "marker b");
    updateCDColors(1);
    EXPECT_EQ(labelOf(devArray[0].pathButton), "marker a");
    EXPECT_EQ(labelOf(devArray[1].pathButton), b);
}

TEST_F(StatusRefreshTest, EjectIsSensitiveWhileAnyEntryOfTheTableIsSelected)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", false), c = makeDrive("c", false);
    writeResourceFile(a + "\n" + b + "\n" + c + "\n");
    start();
    ASSERT_EQ(nDev, 3);
    EXPECT_FALSE(XtIsSensitive(ejectButton));

    press(devArray[0].icon);
    press(devArray[2].pathButton);
    EXPECT_TRUE(XtIsSensitive(ejectButton));
    // Deselecting one refreshes only that entry, yet the other still counts.
    press(devArray[0].icon);
    EXPECT_TRUE(XtIsSensitive(ejectButton));
    press(devArray[2].icon);
    EXPECT_FALSE(XtIsSensitive(ejectButton));

    // An index that is no entry refreshes none, but the sensitivity follows the table.
    setLabel(0, "marker");
    devArray[1].selected = 1;
    for (int index : {3, 19, 42, -2}) {
        SCOPED_TRACE("index " + std::to_string(index));
        XtSetSensitive(ejectButton, False);
        updateCDColors(index);
        EXPECT_TRUE(XtIsSensitive(ejectButton));
        EXPECT_EQ(labelOf(devArray[0].pathButton), "marker");
    }
    devArray[1].selected = 0;
    updateCDColors(7);
    EXPECT_FALSE(XtIsSensitive(ejectButton));

    // A slot beyond the table never counts, whatever its flag still says.
    devArray[5].selected = 1;
    updateCDColors(-1);
    EXPECT_FALSE(XtIsSensitive(ejectButton));
}

TEST_F(StatusRefreshTest, EmptyTableMakesEjectInsensitive)
{
    start();
    XtSetSensitive(ejectButton, True);
    updateCDColors(-1);
    EXPECT_FALSE(XtIsSensitive(ejectButton));
}

TEST_F(StatusRefreshTest, ImThatIsAFifoDoesNotFreezeTheWindow)
{
    // Opening a FIFO without a writer blocks for ever: the test ends on an alarm instead.
    alarm(60);
    std::string cd = makeDrive("cd", true);
    ASSERT_EQ(mkfifo((cd + "/IM").c_str(), 0644), 0);
    writeResourceFile(cd + "\n");
    start();
    ASSERT_EQ(nDev, 1);
    EXPECT_EQ(iconOf(0), cdfullpix);
    EXPECT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 0)");
    alarm(0);
}

TEST_F(StatusRefreshTest, ImThatIsADirectoryGivesVolumeZero)
{
    std::string cd = makeDrive("cd", true);
    std::filesystem::create_directory(cd + "/IM");
    writeResourceFile(cd + "\n");
    start();
    EXPECT_EQ(labelOf(devArray[0].pathButton), cd + "  (Volume 0)");
}

TEST_F(StatusRefreshTest, LabelsThatWouldPass255CharactersAreNotOverrun)
{
    // Two paths near the limit: one whose IM name fits but whose label does not, and one
    // whose IM name would already pass 255 characters.
    auto longDrive = [&](std::size_t length) {
        std::string path = dir + "/";
        while (path.size() + 100 < length) path += std::string(99, 'n') + "/";
        path += std::string(length - path.size(), 'm');
        std::filesystem::create_directories(path);
        std::ofstream(path + "/IM") << "3\n";
        std::ofstream(path + "/data") << std::string(8192, 'x');
        return path;
    };
    std::string labelTooLong = longDrive(250);
    std::string nameTooLong = longDrive(253);
    start();
    // The resource file holds only 179 characters a line: add them as the Add dialog does.
    addEntry(labelTooLong.c_str());
    addEntry(nameTooLong.c_str());
    ASSERT_EQ(nDev, 2) << messageText();
    updateCDColors(-1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(iconOf(i), cdfullpix);
        EXPECT_EQ(labelOf(devArray[i].pathButton), devArray[i].path);
    }
}
