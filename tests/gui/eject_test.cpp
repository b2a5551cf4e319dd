// Eject against the real widgets, with a stand-in eject first on PATH that records how it
// was called and whether the busy window was mapped while it ran.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "drive/mount_holders.h"

#include <X11/cursorfont.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// Empties the directory it is given, unless the directory holds a file named "keep", as a
// busy drive would refuse. Before that it logs its arguments and the class and map state
// of every child window of the main window, writes the directory's file "say" to its
// standard error where there is one, and hangs where there is a file "hang".
const char standInEject[] = R"(#!/bin/sh
log="$EJECT_LOG"
echo "call $#" >> "$log"
for a in "$@"; do echo "arg [$a]" >> "$log"; done
if [ -n "$MAIN_WINDOW" ]; then
  for c in $(xwininfo -children -id "$MAIN_WINDOW" | awk '$1 ~ /^0x/ {print $1}'); do
    xwininfo -id "$c" | awk -v id="$c" '/Class:/ {c=$2} /Map State:/ {s=$3} END {print "window " id " " c " " s}' >> "$log"
  done
fi
for last in "$@"; do :; done
case $last in /*) d=$last ;; *) d=./$last ;; esac
[ -e "$d/say" ] && cat "$d/say" >&2
[ -e "$d/hang" ] && exec sleep 30
[ -e "$d/keep" ] && exit 1
[ -d "$d" ] && find "$d" -mindepth 1 -delete
exit 0
)";

// A remote command as a remoteEject template runs it, "remote-eject -p PORT HOST DIR":
// logs as the stand-in eject does, then empties DIR of HOST, which here is the directory
// $HOSTS_ROOT/HOST/DIR.
const char remoteStandIn[] = R"(#!/bin/sh
log="$EJECT_LOG"
echo "call $#" >> "$log"
for a in "$@"; do echo "arg [$a]" >> "$log"; done
[ "$1" = -p ] && shift 2
find "$HOSTS_ROOT/$1$2" -mindepth 1 -delete
)";

struct Call {
    std::vector<std::string> args;
    std::vector<std::string> windows;  // "0x... InputOnly IsViewable"
};

std::string hex(Window w)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

}  // namespace

class EjectTest : public GuiTest {
protected:
    // On a server of its own, where the only bells are the program's and nothing else
    // moves the pointer.
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_EQ(usePrivateXServer(), "");
        std::string bin = dir + "/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/eject") << standInEject;
        chmod((bin + "/eject").c_str(), 0755);
        std::ofstream(bin + "/remote-eject") << remoteStandIn;
        chmod((bin + "/remote-eject").c_str(), 0755);
        setenv("HOSTS_ROOT", (dir + "/hosts").c_str(), 1);
        setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
        log = dir + "/eject.log";
        setenv("EJECT_LOG", log.c_str(), 1);
    }

    // Starts with these entries (the resource file holds them), then watches the bell.
    void startWith(const std::vector<std::string> &entries, const std::vector<std::string> &args = {})
    {
        std::string file;
        for (const std::string &e : entries) file += e + "\n";
        writeResourceFile(file);
        start(args);
        ASSERT_EQ(nDev, static_cast<int>(entries.size()));
        setenv("MAIN_WINDOW", hex(XtWindow(toplevel)).c_str(), 1);
        bells.emplace();
        ASSERT_TRUE(bells->ok()) << "the server has no keyboard extension to report the bell";
        bells->take(display);
    }

    void select(int index)
    {
        pressButton(devArray[index].icon);
        ASSERT_EQ(devArray[index].selected, 1);
    }

    void eject()
    {
        ejectCB(ejectButton, nullptr, nullptr);
        settle();
    }

    std::vector<Call> calls()
    {
        std::vector<Call> result;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("call ", 0) == 0) result.emplace_back();
            else if (result.empty()) ADD_FAILURE() << "log starts with " << line;
            else if (line.rfind("arg [", 0) == 0) result.back().args.push_back(line.substr(5, line.size() - 6));
            else if (line.rfind("window ", 0) == 0) result.back().windows.push_back(line.substr(7));
        }
        return result;
    }

    void expectNothingSelected()
    {
        for (int i = 0; i < nDev; ++i) EXPECT_EQ(devArray[i].selected, 0) << "entry " << i;
        EXPECT_FALSE(XtIsSensitive(ejectButton));
    }

    Pixmap iconOf(int index)
    {
        Pixmap p = 0;
        XtVaGetValues(devArray[index].icon, XmNlabelPixmap, &p, nullptr);
        return p;
    }

    std::string log;
    std::optional<BellWatch> bells;
};

TEST_F(EjectTest, NoSelectionRingsClearsTheStatusLineAndRunsNothing)
{
    startWith({makeDrive("a", true), makeDrive("b", true)});
    updateStatus("before", kDarkGreen);
    eject();
    EXPECT_EQ(bells->take(display), 1);
    EXPECT_EQ(labelOf(statusW), " ");
    EXPECT_EQ(foregroundOf(statusW), kolor[kRed].pixel);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Select devices to be ejected");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(busyWindow, 0u) << "no command, no busy window";
    EXPECT_EQ(iconOf(0), cdfullpix);
}

TEST_F(EjectTest, AnEmptyDriveIsNotEjected)
{
    const std::string empty = makeDrive("empty", false);
    startWith({makeDrive("a", true), empty});
    select(1);
    eject();
    EXPECT_EQ(messageText(), empty + " seems to be empty, Cannot eject");
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(bells->take(display), 0);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(busyWindow, 0u) << "no busy cursor for an empty drive";
    expectNothingSelected();
}

// A path that is no longer a directory is still handed to eject; as it does not become
// an empty directory, the eject counts as failed.
TEST_F(EjectTest, APathThatIsNotADirectoryIsStillSubmitted)
{
    const std::string gone = makeDrive("gone", true);
    startWith({gone});
    select(0);
    std::filesystem::remove_all(gone);
    std::ofstream(gone) << "a plain file now";
    eject();
    std::vector<Call> c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].args, (std::vector<std::string>{"--", gone}));
    EXPECT_EQ(bells->take(display), 1);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Unable to eject  " + gone + ", Try hardware eject.");
    EXPECT_EQ(iconOf(0), cdbrokenpix);
    expectNothingSelected();
}

// Both selected entries are ejected in table order, each under the busy window, which is
// made once; the status line shows the last success. A path that begins with "-" reaches
// eject as a path.
TEST_F(EjectTest, TwoEntriesBothEjectedUnderOneBusyWindow)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const std::string first = makeDrive("first", true, "1");
    makeDrive("-dash", true, "2");
    const std::string last = makeDrive("last", true, "3");
    startWith({first, "-dash", last});
    select(0);
    select(1);
    eject();
    std::vector<Call> c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].args, (std::vector<std::string>{"--", first}));
    EXPECT_EQ(c[1].args, (std::vector<std::string>{"--", "-dash"}));
    ASSERT_NE(busyWindow, 0u);
    std::string mapped = hex(busyWindow) + " InputOnly IsViewable";
    for (const Call &k : c)
        EXPECT_NE(std::find(k.windows.begin(), k.windows.end(), mapped), k.windows.end())
            << "the busy window was not mapped while eject ran";

    EXPECT_EQ(labelOf(statusW), "-dash  has been ejected");
    EXPECT_EQ(foregroundOf(statusW), kolor[kDarkGreen].pixel);
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(bells->take(display), 0);
    EXPECT_EQ(iconOf(0), cdemptypix);
    EXPECT_EQ(iconOf(1), cdemptypix);
    EXPECT_EQ(iconOf(2), cdfullpix);
    EXPECT_EQ(labelOf(devArray[0].pathButton), first) << "no volume once ejected";
    expectNothingSelected();

    // The window: a child of the main window, input-only, as large as the screen, no
    // events selected, input kept from the widgets below, and unmapped between commands.
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(display, busyWindow, &attrs));
    EXPECT_EQ(attrs.c_class, InputOnly);
    EXPECT_EQ(attrs.x, 0);
    EXPECT_EQ(attrs.y, 0);
    EXPECT_EQ(attrs.width, WidthOfScreen(XtScreen(toplevel)));
    EXPECT_EQ(attrs.height, HeightOfScreen(XtScreen(toplevel)));
    EXPECT_EQ(attrs.border_width, 0);
    EXPECT_EQ(attrs.map_state, IsUnmapped);
    EXPECT_EQ(attrs.all_event_masks, 0);
    EXPECT_EQ(attrs.do_not_propagate_mask,
              KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, busyWindow, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(parent, XtWindow(toplevel));

    // A later eject maps the same window again.
    Window made = busyWindow;
    std::filesystem::remove(log);
    select(2);
    eject();
    EXPECT_EQ(busyWindow, made);
    c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].args, (std::vector<std::string>{"--", last}));
    EXPECT_NE(std::find(c[0].windows.begin(), c[0].windows.end(), mapped), c[0].windows.end());
    std::size_t busyWindows = 0;
    for (const std::string &w : c[0].windows) busyWindows += w.find(" InputOnly ") != std::string::npos;
    EXPECT_EQ(busyWindows, 1u) << "a second busy window was made";
    EXPECT_EQ(labelOf(statusW), last + "  has been ejected");
    expectNothingSelected();
}

TEST_F(EjectTest, FirstEjectedSecondNot)
{
    const std::string first = makeDrive("first", true), busy = makeDrive("busy", true);
    std::ofstream(busy + "/keep") << "in use";
    startWith({first, busy});
    select(0);
    select(1);
    eject();
    std::vector<Call> c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].args, (std::vector<std::string>{"--", busy}));
    EXPECT_EQ(labelOf(statusW), first + "  has been ejected");
    EXPECT_EQ(foregroundOf(statusW), kolor[kDarkGreen].pixel);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(), "Unable to eject  " + busy + ", Try hardware eject.");
    EXPECT_EQ(bells->take(display), 1);
    EXPECT_EQ(iconOf(0), cdemptypix);
    EXPECT_EQ(iconOf(1), cdfullpix);
    expectNothingSelected();
}

// While mapped, the busy window lies over the whole main window and the pointer shows the
// watch over it; unmapped, the widgets are under the pointer again.
TEST_F(EjectTest, BusyWindowShowsTheWatchOverTheMainWindow)
{
    startWith({makeDrive("a", true)});
    const CursorLook watch = fontCursorLook(display, XC_watch);
    ASSERT_FALSE(watch.pixels.empty()) << "the server reports no cursor image";
    Window shellWindow = XtWindow(toplevel);
    int width = 0, height = 0;
    {
        XWindowAttributes attrs;
        XGetWindowAttributes(display, shellWindow, &attrs);
        width = attrs.width;
        height = attrs.height;
    }
    auto childUnderPointer = [&](int x, int y) {
        XWarpPointer(display, None, shellWindow, 0, 0, 0, 0, x, y);
        XSync(display, False);
        Window root, child;
        int rx, ry, wx, wy;
        unsigned int mask;
        XQueryPointer(display, shellWindow, &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    };

    enableBusyCursor();
    ASSERT_NE(busyWindow, 0u);
    for (auto [x, y] : {std::pair{2, 2}, std::pair{width / 2, height / 2}, std::pair{width - 2, height - 2}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(childUnderPointer(x, y), busyWindow);
        EXPECT_EQ(currentCursor(display), watch) << "the pointer does not show the watch";
    }
    disableBusyCursor();
    XWindowAttributes attrs;
    XGetWindowAttributes(display, busyWindow, &attrs);
    EXPECT_EQ(attrs.map_state, IsUnmapped);
    EXPECT_NE(childUnderPointer(width / 2, height / 2), busyWindow);
    EXPECT_NE(currentCursor(display), watch);

    Window made = busyWindow;
    enableBusyCursor();
    EXPECT_EQ(busyWindow, made);
    XGetWindowAttributes(display, busyWindow, &attrs);
    EXPECT_NE(attrs.map_state, IsUnmapped);
    disableBusyCursor();
}

// With remoteEject set, an entry under the hosts prefix runs the template with its host
// and its directory on that host, and is judged by probing its own path, as a local one
// is; a local entry in the same Eject still runs eject.
TEST_F(EjectTest, ARemoteEntryIsEjectedThroughTheTemplate)
{
    const std::string remote = makeDrive("hosts/vega/cd-rom", true, "2");
    const std::string local = makeDrive("local", true);
    startWith({remote, local}, {"-xrm", "*hostsPrefix: " + dir + "/hosts/", "-xrm",
                                "*remoteEject: remote-eject -p 22 %h %d"});
    select(0);
    select(1);
    eject();
    std::vector<Call> c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].args, (std::vector<std::string>{"-p", "22", "vega", "/cd-rom"}));
    EXPECT_EQ(c[1].args, (std::vector<std::string>{"--", local}));
    EXPECT_FALSE(messageShown()) << messageText();
    EXPECT_EQ(bells->take(display), 0);
    EXPECT_EQ(iconOf(0), cdemptypix);
    EXPECT_EQ(iconOf(1), cdemptypix);
    EXPECT_EQ(labelOf(statusW), local + "  has been ejected");
    expectNothingSelected();
}

// A host that is no plain host name never reaches the command: bell, the refusal, no
// busy window; the next selected entry is still ejected.
TEST_F(EjectTest, ARemoteEntryWithABadHostNameRunsNothing)
{
    const std::string bad = makeDrive("hosts/-oProxyCommand=x/cdrom", true);
    const std::string next = makeDrive("hosts/vega/cdrom", true);
    startWith({bad, next}, {"-xrm", "*hostsPrefix: " + dir + "/hosts", "-xrm",
                            "*remoteEject: remote-eject %h %d"});
    select(0);
    eject();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(busyWindow, 0u);
    EXPECT_EQ(bells->take(display), 1);
    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageText(),
              "Not ejected: the host in " + bad + " is not a plain host name (letters, digits, - and .)");
    EXPECT_EQ(iconOf(0), cdfullpix);
    expectNothingSelected();
}

// A drive on a mount other than the root file system (the system's /dev/shm) that a
// process holds with its current directory: the failure message keeps its first line and
// names the holder on the lines after it. A drive on the root file system gets nothing.
TEST_F(EjectTest, AFailedEjectNamesTheProcessesThatHoldTheMount)
{
    if (mountHolding(parseMountInfo(readFile("/proc/self/mountinfo")), "/dev/shm").value_or(Mount{}).mountPoint != "/dev/shm")
        GTEST_SKIP() << "/dev/shm is not a mount of its own here";
    char pattern[] = "/dev/shm/tarnivo-eject-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string held = pattern;
    std::ofstream(held + "/keep") << "in use";
    std::ofstream(held + "/data") << std::string(8192, 'x');
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        prctl(PR_SET_NAME, "cd-holder");
        if (chdir(held.c_str()) != 0 || write(ready[1], "r", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const std::string busy = makeDrive("busy", true);
    std::ofstream(busy + "/keep") << "in use";

    startWith({held, busy});
    select(0);
    eject();
    std::string lines = messageLines();
    select(1);
    eject();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    std::filesystem::remove_all(held);

    std::string first = "Unable to eject  " + held + ", Try hardware eject.\n";
    ASSERT_EQ(lines.rfind(first + "In use by:\n", 0), 0u) << lines;
    char named[64];
    std::snprintf(named, sizeof named, "\ncd-holder (pid %ld, user ", static_cast<long>(holder));
    EXPECT_NE(lines.find(named), std::string::npos) << lines;
    EXPECT_EQ(messageText(), "Unable to eject  " + busy + ", Try hardware eject.");
}

// One press on several entries: every failure and refusal stays in the dialog, in entry
// order, a blank line between them; each failure names what the command last wrote to its
// standard error (at most three lines that say something, each cut at 80 characters, a
// control byte escaped) or that it was killed at ejectTimeout. The bell rings once for
// each failure, and what the command wrote still reaches the program's standard error.
TEST_F(EjectTest, OnePressTellsEveryFailureInEntryOrderWithWhatTheCommandSaid)
{
    const std::string said = makeDrive("said", true), empty = makeDrive("empty", false),
                      hung = makeDrive("hung", true), fine = makeDrive("fine", true);
    const std::string words = "eject: trying to eject the medium\n\n"
                              "eject: " + said + ": not found mountpoint or device\n"
                              "caf\xe9 " + std::string(100, 'x') + "\n"
                              "\x1b[31mDevice or resource busy\n"
                              "   \n";
    std::ofstream(said + "/keep") << "in use";
    std::ofstream(said + "/say") << words;
    std::ofstream(hung + "/hang") << "";
    std::ofstream(hung + "/say") << "eject: waiting for the drive to answer\n";
    startWith({said, empty, hung, fine}, {"-xrm", "*ejectTimeout: 1"});
    for (int i = 0; i < 4; ++i) select(i);

    const std::string errors = dir + "/stderr";
    std::fflush(stderr);
    int saved = dup(2), file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    eject();
    dup2(saved, 2);
    close(saved);

    EXPECT_TRUE(messageShown());
    EXPECT_EQ(messageLines(), "Unable to eject  " + said + ", Try hardware eject.\n"
                              "eject: " + said + ": not found mountpoint or device\n"
                              "caf\\xE9 " + std::string(72, 'x') + "\n"
                              "\\x1B[31mDevice or resource busy\n"
                              "\n" +
                              empty + " seems to be empty, Cannot eject\n"
                              "\n"
                              "Unable to eject  " + hung + ", Try hardware eject.\n"
                              "eject: waiting for the drive to answer\n"
                              "eject did not end within 1 second (ejectTimeout) and was killed");
    EXPECT_EQ(bells->take(display), 2);
    EXPECT_EQ(labelOf(statusW), fine + "  has been ejected");
    EXPECT_EQ(iconOf(0), cdfullpix);
    EXPECT_EQ(iconOf(3), cdemptypix);
    expectNothingSelected();
    EXPECT_EQ(readFile(errors), words + "eject: waiting for the drive to answer\n");
}

// In a UTF-8 locale a line of the command's is cut at 80 characters, not bytes: letters of
// two bytes count one each, a byte that is no character of the locale as its escape.
TEST_F(EjectTest, InAUtf8LocaleTheCommandsLinesAreCutByCharacters)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string busy = makeDrive("busy", true);
    std::string letters;
    for (int i = 0; i < 100; ++i) letters += "\xc3\xa9";
    std::ofstream(busy + "/keep") << "in use";
    std::ofstream(busy + "/say") << "eject: " + letters + "\n" + "caf\xe9: " + letters + "\n";
    startWith({busy});
    select(0);
    eject();
    std::string shownLetters;
    for (int i = 0; i < 73; ++i) shownLetters += "\xc3\xa9";
    std::string fewer = shownLetters.substr(0, 2 * 71);
    EXPECT_EQ(messageLines(), "Unable to eject  " + busy + ", Try hardware eject.\n"
                              "eject: " + shownLetters + "\n"
                              "caf\\xE9: " + fewer);
    EXPECT_EQ(bells->take(display), 1);
}
