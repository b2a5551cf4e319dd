// Loading the list at start-up from a table of resource files, and saving it on Done.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "../helpers/hung_mount.h"

#include <X11/XKBlib.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Counts the bells the server rings, seen from a connection of its own.
class BellWatcher {
public:
    BellWatcher()
    {
        int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0, reason = 0;
        d_ = XkbOpenDisplay(nullptr, &eventBase_, &error, &major, &minor, &reason);
        if (d_ != nullptr) XkbSelectEvents(d_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        if (d_ != nullptr) XSync(d_, False);
    }
    ~BellWatcher()
    {
        if (d_ != nullptr) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    // Bells rung since the last call, with the volume of the last one.
    int take(int *percent = nullptr)
    {
        XSync(display, False);
        XSync(d_, False);
        int bells = 0;
        while (XPending(d_) > 0) {
            XEvent ev;
            XNextEvent(d_, &ev);
            if (ev.type != eventBase_) continue;
            auto &xkb = reinterpret_cast<XkbEvent &>(ev);
            if (xkb.any.xkb_type != XkbBellNotify) continue;
            ++bells;
            if (percent) *percent = xkb.bell.percent;
        }
        return bells;
    }

private:
    Display *d_ = nullptr;
    int eventBase_ = 0;
};

// In a fixture '@' stands for the scratch directory and a slash, and '#' for the blanks
// that fill its line up to 179 characters, one whole piece of a read.
std::string expand(const std::string &text, const std::string &dir)
{
    std::string out;
    for (char c : text) {
        if (c == '@') {
            out += dir + "/";
        } else if (c == '#') {
            std::size_t lineStart = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
            out.append(179 - (out.size() - lineStart), ' ');
        } else {
            out += c;
        }
    }
    return out;
}

std::string twentyFiveDrives()
{
    std::string lines;
    for (int i = 0; i < 25; ++i) lines += "@d" + std::to_string(100 + i) + "\n";
    return lines;
}

std::vector<std::string> firstDrives(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("@d" + std::to_string(100 + i));
    return names;
}

}  // namespace

using namespace std::string_literals;

struct LoadCase {
    const char *name;
    bool fileExists;
    std::string contents;              // '@' is the scratch directory
    std::vector<std::string> entries;  // the table after loading
    int invalid;                       // the count on the status line; 0 leaves it blank
    std::string message;               // the dialog's text; "" when none is shown
    bool messageExact;                 // false: the message only has to contain it
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

// Each on a server of its own, where every bell is the program's: a load rings once when
// lines were refused and never when all were taken.
class ResourceLoadTest : public GuiTest, public ::testing::WithParamInterface<LoadCase> {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_EQ(usePrivateXServer(), "") << "the bell is one per server";
        for (const char *n : {"a", "b", "c"}) makeDrive(n, false);
        for (int i = 0; i < 25; ++i) makeDrive("d" + std::to_string(100 + i), false);
    }
};

TEST_P(ResourceLoadTest, LoadsTheFileAtStartUp)
{
    const LoadCase &c = GetParam();
    if (c.fileExists) writeResourceFile(expand(c.contents, dir));
    BellWatcher bells;
    ASSERT_TRUE(bells.ok()) << "no second connection with XKB to watch the bell";
    start({"-s", "Starting_up"});

    std::vector<std::string> want;
    for (const std::string &e : c.entries) want.push_back(expand(e, dir));
    EXPECT_EQ(entryPaths(), want);
    for (int i = 0; i < maxEntries; ++i) {
        EXPECT_EQ(XtIsManaged(devArray[i].row), i < nDev ? True : False) << "slot " << i;
        if (i < nDev) {
            EXPECT_EQ(devArray[i].selected, 0) << "slot " << i;
        }
    }

    int percent = -1;
    int rung = bells.take(&percent);
    if (c.invalid > 0) {
        EXPECT_EQ(labelOf(statusW), std::to_string(c.invalid) + " invalid path(s) found in resource file");
        EXPECT_EQ(foregroundOf(statusW), kolor[kRed].pixel);
        EXPECT_EQ(rung, 1);
        // The server reports the volume it rang: a bell at 25 percent above the base volume.
        XKeyboardState keyboard;
        XGetKeyboardControl(display, &keyboard);
        int base = keyboard.bell_percent;
        EXPECT_NEAR(percent, base - base * 25 / 100 + 25, 1) << "base volume " << base;
    } else {
        EXPECT_EQ(rung, 0) << "a clean load rang the bell";
        EXPECT_EQ(labelOf(statusW), "Starting up") << "the start-up message stays";
        EXPECT_EQ(foregroundOf(statusW), kolor[kBlack].pixel);
    }

    if (c.message.empty()) {
        EXPECT_FALSE(messageShown()) << messageLines();
    } else {
        EXPECT_TRUE(messageShown());
        std::string want = expand(c.message, dir);
        if (c.messageExact) {
            EXPECT_EQ(messageLines(), want);
        } else {
            EXPECT_NE(messageLines().find(want), std::string::npos) << messageLines();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ResourceLoadTest,
    ::testing::Values(
        LoadCase{"NoFile", false, "", {}, 0, "", true},
        LoadCase{"EmptyFile", true, "", {}, 0, "", true},
        LoadCase{"ThreeGoodOneMissing", true, "@a\n@b\n@missing\n@c\n", {"@a", "@b", "@c"}, 1,
                 "Path @missing does not exist", true},
        LoadCase{"SamePathOnLinesOneAndFour", true, "@a\n@b\n@c\n@a\n", {"@a", "@b", "@c"}, 1,
                 "Duplicate path on row 1", true},
        LoadCase{"OnlyTheLastRefusalIsShown", true, "@a\n@a\n@gone\n@b\n", {"@a", "@b"}, 2,
                 "Path @gone does not exist", true},
        LoadCase{"LeadingBlanksAndTrailingWords", true, "   @a\n\t@b more words\n \t @c\tx y\n",
                 {"@a", "@b", "@c"}, 0, "", true},
        // 400 characters are read as pieces of 179, 179 and 42, each a path of its own.
        LoadCase{"LineOf400Characters", true, "/" + std::string(399, 'x') + "\n", {}, 3,
                 "Path " + std::string(42, 'x') + " does not exist", true},
        // A word that starts a new piece is a path, though it stands on the same line.
        LoadCase{"PathAfterThe179thCharacter", true, "@a#@b trailing\n", {"@a", "@b"}, 0, "",
                 true},
        // A line of exactly 179 characters leaves its newline as a piece with no word.
        LoadCase{"LineOfExactly179Characters", true, "@a#\n@b\n", {"@a", "@b"}, 0, "", true},
        LoadCase{"BlankLinesAndATrailingBlankLine", true, "\n@a\n\n   \n\t\t\n@b\n\n", {"@a", "@b"}, 0, "",
                 true},
        LoadCase{"NoFinalNewline", true, "@a\n@b", {"@a", "@b"}, 0, "", true},
        LoadCase{"CrLfLineEnds", true, "@a\r\n@b\r\n\r\n", {"@a", "@b"}, 0, "", true},
        LoadCase{"BinaryJunk", true, "\x01\x02\x7f\xfe\n\x80\x81 \x90\n@a\n\x1b[0m\n", {"@a"}, 3, "Path ",
                 false},
        // Text after a NUL byte in a piece is not seen.
        LoadCase{"NulBytes", true, "@a\0junk\n@b\n\0\0\0\n\0@c\n"s, {"@a", "@b"}, 0, "", true},
        LoadCase{"TwentyFiveValidLines", true, twentyFiveDrives(), firstDrives(20), 5, "@d124", false}),
    [](const ::testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

class ResourceFileTest : public GuiTest {};

TEST_F(ResourceFileTest, TwentyFiveValidLinesSayTheListIsFull)
{
    std::string lines;
    for (int i = 0; i < 25; ++i) lines += makeDrive("d" + std::to_string(100 + i), false) + "\n";
    writeResourceFile(lines);
    start();
    EXPECT_EQ(nDev, maxEntries);
    std::string text = messageLines();
    EXPECT_NE(text.find("full"), std::string::npos) << text;
    EXPECT_NE(text.find("20"), std::string::npos) << text;
}

TEST_F(ResourceFileTest, DirectoryOrFifoInPlaceOfTheFileIsReportedAndTheListStartsEmpty)
{
    // Opening a FIFO without a writer blocks for ever: a hang ends on the alarm.
    alarm(60);
    std::string name = dir + "/.tarnivoresource";
    struct {
        const char *kind;
        std::string words;
        bool (*make)(const std::string &);
    } cases[] = {
        {"directory", "directory", [](const std::string &n) { return std::filesystem::create_directory(n); }},
        {"fifo", "not a regular file", [](const std::string &n) { return mkfifo(n.c_str(), 0644) == 0; }},
    };
    // One start-up per process: the second case runs in a child.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove_all(name);
        ASSERT_TRUE(c.make(name));
        EXPECT_EXIT(
            {
                start();
                bool ok = nDev == 0 && messageShown() && messageLines().find(c.words) != std::string::npos &&
                          messageLines().find(name) != std::string::npos;
                if (!ok) std::fprintf(stderr, "nDev %d, message \"%s\"\n", nDev, messageLines().c_str());
                std::fflush(stderr);
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    alarm(0);
}

TEST_F(ResourceFileTest, NothingReplacesAFileThatCouldNotBeRead)
{
    std::string name = dir + "/.tarnivoresource";
    std::filesystem::create_directory(name);
    std::string out = dir + "/stdout";
    EXPECT_EXIT(
        {
            sendStdoutTo(out);
            start();
            doneCB(doneButton, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(readFile(out), "7\n");
    EXPECT_TRUE(std::filesystem::is_directory(name));
}

TEST_F(ResourceFileTest, CdResourceDirChoosesTheFileForReadingAndWriting)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", false), c = makeDrive("c", false);
    std::string other = dir + "/other";
    std::filesystem::create_directory(other);
    writeResourceFile(a + "\n");
    std::FILE *f = std::fopen((other + "/.tarnivoresource").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%s\n", b.c_str());
    std::fclose(f);
    setenv("CDRESOURCEDIR", other.c_str(), 1);
    start();
    EXPECT_EQ(entryPaths(), (std::vector<std::string>{b}));
    addEntry(c.c_str());
    writeCDResources();
    EXPECT_EQ(readFile(other + "/.tarnivoresource"), b + "\n" + c + "\n");
    EXPECT_EQ(readFile(dir + "/.tarnivoresource"), a + "\n") << "the home directory's file is left alone";
}

TEST_F(ResourceFileTest, WithoutCdResourceDirTheHomeDirectorysFileIsUsed)
{
    std::string a = makeDrive("a", false);
    writeResourceFile(a + "\n");
    unsetenv("CDRESOURCEDIR");
    start();
    EXPECT_EQ(entryPaths(), (std::vector<std::string>{a}));
}

// Makes a home directory of exactly length characters under the scratch directory, with
// contents as its list, and points HOME at it (CDRESOURCEDIR unset).
static std::string useHomeOfLength(std::size_t length, const std::string &contents, const std::string &dir)
{
    std::string home = dir + "/";
    while (home.size() + 100 < length) home += std::string(99, 'h') + "/";
    home += std::string(length - home.size(), 'k');
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.tarnivoresource", std::ios::binary) << contents;
    setenv("HOME", home.c_str(), 1);
    unsetenv("CDRESOURCEDIR");
    return home;
}

TEST_F(ResourceFileTest, HomeTooLongForTheFileNameIsReportedAndNothingIsSaved)
{
    // 255 characters of file name hold a home of at most 238: this one has 239.
    std::string a = makeDrive("a", false);
    std::string home = useHomeOfLength(239, a + "\n", dir);
    ASSERT_EQ(home.size(), 239u);

    std::string out = dir + "/stdout";
    EXPECT_EXIT(
        {
            sendStdoutTo(out);
            start();
            bool ok = homeDir == home && nDev == 0 && messageShown() &&
                      messageLines().find("255") != std::string::npos;
            if (!ok) std::fprintf(stderr, "nDev %d, message \"%s\"\n", nDev, messageLines().c_str());
            addEntry(makeDrive("b", false).c_str());
            if (ok) doneCB(doneButton, nullptr, nullptr);
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(readFile(out), "7\n");
    EXPECT_EQ(readFile(home + "/.tarnivoresource"), a + "\n");
}

TEST_F(ResourceFileTest, HomeOfTheLongestUsableLengthStillWorks)
{
    std::string a = makeDrive("a", false);
    useHomeOfLength(238, a + "\n", dir);
    start();
    EXPECT_EQ(entryPaths(), (std::vector<std::string>{a}));
    EXPECT_FALSE(messageShown()) << messageLines();
}

TEST_F(ResourceFileTest, WrittenFileHoldsOnePathALineInTableOrder)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", true, "2"), c = makeDrive("c", false);
    std::string d = makeDrive("d", false);
    writeResourceFile("  " + a + " words\n\n" + b + "\r\n" + c + "\n");
    start();
    ASSERT_EQ(entryPaths(), (std::vector<std::string>{a, b, c}));
    addEntry(d.c_str());
    press(devArray[0].icon);
    press(devArray[2].icon);
    deleteCB(nullptr, nullptr, nullptr);
    press(devArray[0].icon);  // the selection is not part of the file
    writeCDResources();
    EXPECT_EQ(readFile(dir + "/.tarnivoresource"), b + "\n" + d + "\n");

    // An empty table writes an empty file.
    press(devArray[1].icon);
    deleteCB(nullptr, nullptr, nullptr);
    ASSERT_EQ(nDev, 0);
    writeCDResources();
    EXPECT_TRUE(std::filesystem::exists(dir + "/.tarnivoresource"));
    EXPECT_EQ(readFile(dir + "/.tarnivoresource"), "");
}

TEST_F(ResourceFileTest, WrittenFileReadsBackAsTheSameEntries)
{
    std::vector<std::string> paths;
    for (const char *n : {"one", "two", "three"}) paths.push_back(makeDrive(n, false));
    paths.push_back(dir + "/plain-file");
    std::FILE *f = std::fopen(paths.back().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string saved = dir + "/saved";
    std::filesystem::create_directory(saved);
    setenv("CDRESOURCEDIR", saved.c_str(), 1);
    // Write in one process, read back in another.
    EXPECT_EXIT(
        {
            start();
            for (const std::string &p : paths) addEntry(p.c_str());
            writeCDResources();
            std::_Exit(nDev == 4 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::string bytes;
    for (const std::string &p : paths) bytes += p + "\n";
    EXPECT_EQ(readFile(saved + "/.tarnivoresource"), bytes);
    start();
    EXPECT_EQ(entryPaths(), paths);
    EXPECT_FALSE(messageShown()) << messageLines();
    for (int i = 0; i < nDev; ++i) EXPECT_EQ(devArray[i].selected, 0);
}

TEST_F(ResourceFileTest, DoneSavesPrintsSevenAndExitsSeven)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", false);
    writeResourceFile(a + "\n");
    std::string out = dir + "/stdout";
    EXPECT_EXIT(
        {
            sendStdoutTo(out);
            start();
            addEntry(b.c_str());
            press(doneButton);
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(readFile(out), "7\n");
    EXPECT_EQ(readFile(dir + "/.tarnivoresource"), a + "\n" + b + "\n");
}

// Done was chosen: the window manager's close of the main window while the failed save's
// message waits for OK ends the program as OK would, with 7.
TEST_F(ResourceFileTest, WindowManagersCloseWhileAFailedSaveIsShownEndsWithSeven)
{
    std::string gone = dir + "/gone";
    std::filesystem::create_directory(gone);
    setenv("CDRESOURCEDIR", gone.c_str(), 1);
    std::string out = dir + "/stdout";
    EXPECT_EXIT(
        {
            sendStdoutTo(out);
            start();
            addEntry(makeDrive("a", false).c_str());
            std::filesystem::remove(gone);  // the save now fails and waits on its message
            sendWmDelete(toplevel);         // handled while the message waits
            doneCB(doneButton, nullptr, nullptr);
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(7), "could not be saved");
    EXPECT_EQ(readFile(out), "7\n");
}

TEST_F(ResourceFileTest, MillionBadLinesLoadWithoutCrash)
{
    std::string contents;
    contents.reserve(4'000'000);
    for (int i = 0; i < 1'000'000; ++i) contents += "/n\n";
    writeResourceFile(contents);
    auto began = std::chrono::steady_clock::now();
    start();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(nDev, 0);
    EXPECT_EQ(labelOf(statusW), "1000000 invalid path(s) found in resource file");
    EXPECT_EQ(messageLines(), "Path /n does not exist");
    // Loose: one dialog update per line, or a quadratic read, would take minutes.
    EXPECT_LT(seconds, 60.0);
}

// ---- lines whose host does not answer ------------------------------------------------------

namespace {

class DeadHostLoadTest : public GuiTest {
protected:
    void SetUp() override
    {
        std::string why = HungMount::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        GuiTest::SetUp();
        ASSERT_TRUE(mount.start(dir, "5\n")) << "squashfuse did not mount " << mount.host;
    }
    // Loads contents with a bound of `bound` seconds; the seconds the start-up took.
    double startWithBound(const std::string &contents, int bound)
    {
        writeResourceFile(contents);
        auto began = std::chrono::steady_clock::now();
        start({"-xrm", "*probeTimeout: " + std::to_string(bound)});
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    HungMount mount;
};

}  // namespace

// An outage at start-up is no proof that a drive has gone: its lines stay in the list, in
// their places, are not counted as invalid, and the user is told which did not answer.
TEST_F(DeadHostLoadTest, LinesThatDoNotAnswerAreKeptAndNamed)
{
    std::string a = makeDrive("a", true), b = makeDrive("b", false);
    std::vector<std::string> dead = {mount.cdrom, mount.cdrom + "/IM", mount.host};
    mount.stop();
    BellWatcher bells;
    double seconds = startWithBound(a + "\n" + dead[0] + "\n" + dir + "/missing\n" + dead[1] + "\n" + b + "\n" +
                                        dead[2] + "\n" + dead[0] + "\n",
                                    2);
    EXPECT_EQ(entryPaths(), (std::vector<std::string>{a, dead[0], dead[1], b, dead[2]}));
    // Three dead lines cost one bound in all: the refresh that ends the load does not wait
    // for them a second time (here, where a killed look dies at once, it would).
    EXPECT_LT(seconds, 2 * 2 - 0.3);
    // Two lines gave no entry: the missing path, and the repeated dead one.
    EXPECT_EQ(labelOf(statusW), "2 invalid path(s) found in resource file");
    EXPECT_EQ(messageLines(), "3 paths did not answer within 2 seconds and were kept in the list: " + dead[0] + ", " +
                                  dead[1] + ", " + dead[2]);
    if (bells.ok()) {
        EXPECT_GE(bells.take(), 1);
    }
    for (int i : {1, 2, 4}) {
        Pixmap icon = 0;
        XtVaGetValues(devArray[i].icon, XmNlabelPixmap, &icon, nullptr);
        EXPECT_EQ(icon, cdbrokenpix) << "row " << i + 1;
    }
    writeCDResources();
    EXPECT_EQ(readFile(dir + "/.tarnivoresource"),
              a + "\n" + dead[0] + "\n" + dead[1] + "\n" + b + "\n" + dead[2] + "\n");
    mount.resume();
}

// Without any other refusal the notice alone is shown, the status line stays as it was
// and no bell rings; a dead line after twenty good ones is refused as full, unlooked.
TEST_F(DeadHostLoadTest, TheNoticeIsTheOnlyMessageAndTheListStillHoldsTwenty)
{
    std::string lines;
    for (int i = 0; i < 19; ++i) lines += makeDrive("d" + std::to_string(100 + i), false) + "\n";
    mount.stop();
    BellWatcher bells;
    double seconds = startWithBound(mount.cdrom + "\n" + lines + mount.host + "\n", 3);
    EXPECT_EQ(nDev, maxEntries);
    EXPECT_EQ(entryPaths().front(), mount.cdrom);
    EXPECT_EQ(labelOf(statusW), "1 invalid path(s) found in resource file");
    EXPECT_EQ(messageLines(), "This path did not answer within 3 seconds and was kept in the list: " + mount.cdrom);
    // One bound for the dead line, well before two.
    EXPECT_LT(seconds, 2 * 3 - 0.5);
    mount.resume();
}

TEST_F(DeadHostLoadTest, AddAndEditOfAPathThatDoesNotAnswerChangeNothing)
{
    std::string a = makeDrive("a", true);
    writeResourceFile(a + "\n");
    start({"-xrm", "*probeTimeout: 1"});
    mount.stop();
    Widget addText = XmSelectionBoxGetChild(addDialog, XmDIALOG_TEXT);
    XmTextFieldSetString(addText, const_cast<char *>(mount.cdrom.c_str()));
    addTextCB(addDialog, addText, nullptr);
    EXPECT_EQ(entryPaths(), std::vector<std::string>{a});
    EXPECT_EQ(messageLines(), mount.cdrom + " did not answer within 1 seconds, so nothing was changed");

    devArray[0].selected = 1;
    editCB(nullptr, nullptr, nullptr);
    Widget editText = XmSelectionBoxGetChild(editDialog, XmDIALOG_TEXT);
    XmTextFieldSetString(editText, const_cast<char *>(mount.host.c_str()));
    editTextCB(editDialog, editText, nullptr);
    EXPECT_EQ(entryPaths(), std::vector<std::string>{a});
    EXPECT_EQ(messageLines(), mount.host + " did not answer within 1 seconds, so nothing was changed");
    mount.resume();
}
