// Who holds a mount: mountinfo and path matching, the scan over a made-up /proc tree and
// over the real one, the lines of the message and their bounds.
#include "unit_support.h"

#include "drive/mount_holders.h"
#include "settings.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>

using unit::TempDir;
using unit::readFile;
using unit::writeFile;

namespace {

const char fakeMountInfo[] =
    "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "22 1 0:21 / /proc rw,relatime - proc proc rw\n"
    "40 1 7:0 / /mnt/cd ro,relatime - squashfs /dev/loop0 ro\n"
    "41 40 0:50 / /mnt/cd/deeper rw,relatime shared:7 - tmpfs tmpfs rw\n"
    "42 1 0:51 / /mnt/cd\\040rom rw - tmpfs tmpfs rw\n";

std::string show(const std::optional<Mount> &m) { return m ? std::to_string(m->id) : "none"; }

std::vector<pid_t> pidsOf(const HolderScan &scan)
{
    std::vector<pid_t> pids;
    for (const Holder &h : scan.holders) pids.push_back(h.pid);
    return pids;
}

// A made-up /proc: each process a directory with the files and links the scan reads.
class FakeProc {
public:
    explicit FakeProc(const std::string &root) : root_(root)
    {
        writeFile(root_ + "/mountinfo", fakeMountInfo);
        std::filesystem::create_directories(root_ + "/sys");  // not a process
    }
    struct Process {
        std::string ns_ = "mnt:[1]", cwd_ = "/", root_ = "/", comm_ = "proc";
        std::vector<int> fdMounts_;
        std::string maps_;
        unsigned uid_ = 0;
        explicit Process(std::string comm) : comm_(std::move(comm)) {}
        Process &ns(std::string v) { ns_ = std::move(v); return *this; }
        Process &cwd(std::string v) { cwd_ = std::move(v); return *this; }
        Process &root(std::string v) { root_ = std::move(v); return *this; }
        Process &fds(std::vector<int> v) { fdMounts_ = std::move(v); return *this; }
        Process &maps(std::string v) { maps_ = std::move(v); return *this; }
        Process &uid(unsigned v) { uid_ = v; return *this; }
    };
    std::string add(pid_t pid, const Process &p)
    {
        std::string d = root_ + "/" + std::to_string(pid);
        std::filesystem::create_directories(d + "/ns");
        std::filesystem::create_directories(d + "/fdinfo");
        if (!p.ns_.empty()) symlink(p.ns_.c_str(), (d + "/ns/mnt").c_str());
        symlink(p.cwd_.c_str(), (d + "/cwd").c_str());
        symlink(p.root_.c_str(), (d + "/root").c_str());
        for (std::size_t i = 0; i < p.fdMounts_.size(); ++i)
            writeFile(d + "/fdinfo/" + std::to_string(i), "pos:\t0\nflags:\t0100000\nmnt_id:\t" +
                                                             std::to_string(p.fdMounts_[i]) + "\nino:\t12\n");
        writeFile(d + "/maps", p.maps_);
        writeFile(d + "/comm", p.comm_ + "\n");
        writeFile(d + "/status", "Name:\t" + p.comm_ + "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" +
                                     std::to_string(p.uid_ + 1) + "\t" + std::to_string(p.uid_) + "\t0\t0\n");
        return d;
    }
    // This process's own entry, through which the scan reads its mount namespace.
    void self(pid_t pid) { symlink(std::to_string(pid).c_str(), (root_ + "/self").c_str()); }
    std::string dir(pid_t pid) const { return root_ + "/" + std::to_string(pid); }

private:
    std::string root_;
};

// The holders program started in cwd with args: its exit status, its pid and what it
// wrote on its standard output.
struct ProgramRun {
    int status = -1;
    pid_t pid = -1;
    std::string output;
};
ProgramRun runHolders(const std::string &cwd, const std::vector<std::string> &args)
{
    ProgramRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<char *> argv{const_cast<char *>(TARNIVO_HOLDERS_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(cwd.c_str()) != 0 || dup2(out[1], 1) < 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (run.pid > 0 && waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

const Mount &cdMount()
{
    static const Mount m = parseMountInfo(fakeMountInfo)[2];
    return m;
}

}  // namespace

TEST(ParseMountInfo, ReadsIdDeviceAndUnescapedMountPoint)
{
    std::vector<Mount> m = parseMountInfo(std::string(fakeMountInfo) +
                                          "garbage line\n"
                                          "x 1 7:0 / /bad - x x\n"
                                          "43 1 259:65537 / /a\\011tab\\134back\\012nl\\0 rw - x x\n"
                                          "44 1 8:1 / relative rw - x x");
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[2].id, 40);
    EXPECT_EQ(m[2].major, 7u);
    EXPECT_EQ(m[2].minor, 0u);
    EXPECT_EQ(m[2].mountPoint, "/mnt/cd");
    EXPECT_EQ(m[3].mountPoint, "/mnt/cd/deeper");
    EXPECT_EQ(m[4].mountPoint, "/mnt/cd rom");
    EXPECT_EQ(m[5].major, 259u);
    EXPECT_EQ(m[5].minor, 65537u);
    EXPECT_EQ(m[5].mountPoint, "/a\ttab\\back\nnl\\0");
}

// A line whose id or device numbers are not whole numbers in range is no mount: a number
// is never read from the front of a field, past white space other than blanks, or wrapped.
TEST(ParseMountInfo, NumbersAreWholeFieldsInRange)
{
    const std::string lines[] = {
        "2147483648 1 7:0 / /mnt/cd - x x",
        "4294967336 1 7:0 / /mnt/cd - x x",
        "+40 1 7:0 / /mnt/cd - x x",
        "-40 1 7:0 / /mnt/cd - x x",
        "\r40 1 7:0 / /mnt/cd - x x",
        "\v40 1 7:0 / /mnt/cd - x x",
        "40x 1 7:0 / /mnt/cd - x x",
        std::string("40\0 1 7:0 / /mnt/cd - x x", 25),
        "40 1 7:0x / /mnt/cd - x x",
        "40 1 0x7:0 / /mnt/cd - x x",
        "40 1 4294967296:0 / /mnt/cd - x x",
        "40 1 7:4294967296 / /mnt/cd - x x",
        "40 1 7: / /mnt/cd - x x",
        "40 1 :0 / /mnt/cd - x x",
        "40 1 7:+0 / /mnt/cd - x x",
        "40 1 7 / /mnt/cd - x x",
    };
    for (const std::string &line : lines) EXPECT_EQ(parseMountInfo(line).size(), 0u) << line;

    std::vector<Mount> m = parseMountInfo("2147483647 1 4294967295:4294967295 / /mnt/cd - x x\n"
                                          "040 1 007:010 / /mnt/cd - x x\n");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].id, 2147483647);
    EXPECT_EQ(m[0].major, 4294967295u);
    EXPECT_EQ(m[0].minor, 4294967295u);
    EXPECT_EQ(m[1].id, 40);
    EXPECT_EQ(m[1].minor, 10u) << "decimal, whatever zeros it begins with";
}

TEST(LexicalPath, ResolvesDotsAndSlashesWithoutLooking)
{
    struct Case {
        const char *path, *cwd, *expected;
    } cases[] = {
        {"/mnt/cd",          "/home",     "/mnt/cd"},
        {"/mnt//cd/",        "/home",     "/mnt/cd"},
        {"/mnt/./cd/.",      "/home",     "/mnt/cd"},
        {"/mnt/x/../cd",     "/home",     "/mnt/cd"},
        {"/../../mnt/cd",    "/home",     "/mnt/cd"},
        {"cd",               "/mnt",      "/mnt/cd"},
        {"-dash",            "/mnt/",     "/mnt/-dash"},
        {"../mnt/cd",        "/home",     "/mnt/cd"},
        {"",                 "/mnt/cd",   "/mnt/cd"},
        {"/",                "/home",     "/"},
        {"/..",              "/home",     "/"},
    };
    for (const Case &c : cases) EXPECT_EQ(lexicalPath(c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;
}

TEST(MountHolding, TheLongestMountPointOfWholeComponentsTheLastMountedOfEqualOnes)
{
    std::vector<Mount> mounts = parseMountInfo(std::string(fakeMountInfo) +
                                               "50 40 7:1 / /mnt/cd rw - squashfs /dev/loop1 ro\n");
    struct Case {
        const char *path, *expected;
    } cases[] = {
        {"/mnt/cd",             "50"},
        {"/mnt/cd/sub/file",    "50"},
        {"/mnt/cd/deeper",      "41"},
        {"/mnt/cd/deeper/x",    "41"},
        {"/mnt/cd/deeperx",     "50"},
        {"/mnt/cdrom",          "1"},
        {"/mnt/cd rom/x",       "42"},
        {"/mnt",                "1"},
        {"/proc/self",          "22"},
        {"/",                   "1"},
    };
    for (const Case &c : cases) EXPECT_EQ(show(mountHolding(mounts, c.path)), c.expected) << c.path;
    EXPECT_EQ(show(mountHolding({}, "/mnt/cd")), "none");
}

// Each way of holding the mount, and the near misses: a directory beside the mount point,
// below a mount stacked on it, the text of a link of a process in another mount namespace,
// a process gone meanwhile, one that may not be inspected.
TEST(ScanHolders, FindsEveryWayOfHoldingTheMountAndNothingElse)
{
    TempDir tmp;
    FakeProc proc(tmp.path());
    proc.add(100, FakeProc::Process("tarnivo"));
    proc.self(100);
    proc.add(101, FakeProc::Process("bash").cwd("/mnt/cd/sub"));
    proc.add(102, FakeProc::Process("chrooted").root("/mnt/cd"));
    proc.add(103, FakeProc::Process("reader").fds({22, 1, 40}));
    proc.add(104, FakeProc::Process("mapper").maps("00400000-00452000 r-xp 00000000 fe:00 2 /usr/bin/x\n"
                                          "7f0000000000-7f0000001000 r--s 00000000 07:00 12 /mnt/cd/data\n"));
    proc.add(105, FakeProc::Process("beside").cwd("/mnt/cdrom"));
    proc.add(106, FakeProc::Process("below").cwd("/mnt/cd/deeper/x").fds({41}));
    proc.add(107, FakeProc::Process("other-ns").ns("mnt:[2]").cwd("/mnt/cd").root("/mnt/cd"));
    proc.add(108, FakeProc::Process("other-ns-fd").ns("mnt:[2]").fds({40}));
    proc.add(109, FakeProc::Process("gone").ns("").cwd("/mnt/cd"));
    proc.add(110, FakeProc::Process("anonymous").maps("7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
                                             "7f0000001000-7f0000002000 r--p 00000000 07:01 12 /other\n"
                                             "7f0000002000-7f0000003000 r--p 00000000 70:00 12 /other\n"));
    proc.add(111, FakeProc::Process("evil\nline\x1b[0m").cwd("/mnt/cd/../cd/./x").uid(1000));
    // A process whose files this user may not read: an fdinfo that cannot be listed (for
    // root, who may read anything, it is not a directory at all).
    std::string denied = proc.add(112, FakeProc::Process("secret").cwd("/elsewhere"));
    std::filesystem::remove_all(denied + "/fdinfo");
    writeFile(denied + "/fdinfo", "");
    // A kernel thread, which holds nothing, is not counted even where it cannot be read.
    std::string kernel = proc.add(113, FakeProc::Process("kworker/0:1").cwd("/mnt/cd"));
    std::filesystem::remove_all(kernel + "/fdinfo");
    writeFile(kernel + "/fdinfo", "");
    writeFile(kernel + "/stat", "113 (kworker/0:1) I 2 0 0 0 -1 69238880 0 0 0 0 0 0 0 0 20 0 1 0 20 0 0\n");
    writeFile(denied + "/stat", "112 (a) b) S 1 112 112 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 20 0 0\n");

    std::vector<Mount> mounts = parseMountInfo(fakeMountInfo);
    HolderScan scan = scanHolders(tmp.path(), cdMount(), mounts);
    EXPECT_EQ(pidsOf(scan), (std::vector<pid_t>{101, 102, 103, 104, 108, 111}));
    EXPECT_EQ(scan.uninspectable, 1);
    ASSERT_EQ(scan.holders.size(), 6u);
    EXPECT_EQ(scan.holders[0].command, "bash");
    EXPECT_EQ(scan.holders[5].command, "evil?line?[0m") << "no control character reaches the dialog";
    EXPECT_EQ(scan.holders[5].uid, 1000u) << "the effective user";

    EXPECT_EQ(pidsOf(scanHolders(tmp.path(), cdMount(), mounts, 103)), (std::vector<pid_t>{101, 102, 104, 108, 111}))
        << "the process left out (the scanner) is not named however it holds the mount";
}

// The mount is the one that the opened path lies on, whatever the path's text says: the
// table of a made-up /proc names the real mount of a scratch directory "/mnt/cd", so the
// holders of /mnt/cd are found for every path that reaches the directory, through a
// symbolic link too, and for no other.
TEST(HoldersOfPath, TheMountOfThePathOpenedLinksFollowed)
{
    TempDir drive;
    std::filesystem::create_directories(drive / "real/sub");
    ASSERT_EQ(symlink("real", (drive / "link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (drive / "dangling").c_str()), 0);
    std::optional<Mount> real = mountHolding(parseMountInfo(readFile("/proc/self/mountinfo")),
                                             std::filesystem::canonical(drive.path()).string());
    ASSERT_TRUE(real.has_value());
    const std::string realId = std::to_string(real->id), otherId = std::to_string(real->id + 1);

    TempDir tmp;
    FakeProc proc(tmp.path());
    // The scanner: its descriptors are this process's own, its directory on the drive.
    std::string scanner = proc.add(100, FakeProc::Process("scanner").cwd("/mnt/cd"));
    proc.self(100);
    std::filesystem::remove_all(scanner + "/fdinfo");
    ASSERT_EQ(symlink("/proc/self/fdinfo", (scanner + "/fdinfo").c_str()), 0);
    proc.add(101, FakeProc::Process("holder").cwd("/mnt/cd/sub"));
    proc.add(102, FakeProc::Process("elsewhere").cwd("/home"));

    const std::string onDrive = otherId + " 0 254:0 / / rw - ext4 /dev/vda rw\n" + realId +
                                " " + otherId + " 7:0 / /mnt/cd ro - squashfs /dev/loop0 ro\n";
    const std::string onRoot = otherId + " 0 7:0 / /mnt/cd ro - squashfs /dev/loop0 ro\n" + realId +
                               " 0 254:0 / / rw - ext4 /dev/vda rw\n";
    const std::string unlisted = otherId + " 0 254:0 / / rw - ext4 /dev/vda rw\n";
    struct Case {
        std::string path;
        const std::string &mountInfo;
        pid_t leftOut;
        std::vector<pid_t> expected;
    } cases[] = {
        {drive / "link",           onDrive,  100, {101}},
        {drive / "link/sub/..",    onDrive,  100, {101}},
        {drive / "real",           onDrive,  100, {101}},
        {drive / "link",           onDrive,  0,   {100, 101}},
        {drive / "missing",        onDrive,  100, {}},
        {drive / "dangling",       onDrive,  100, {}},
        {drive / "link",           onRoot,   100, {}},
        {drive / "link",           unlisted, 100, {}},
    };
    for (const Case &c : cases) {
        writeFile(scanner + "/mountinfo", c.mountInfo);
        HolderScan scan = holdersOfPath(c.path, tmp.path(), c.leftOut);
        EXPECT_EQ(pidsOf(scan), c.expected) << c.path << " leaving out " << c.leftOut << " in\n" << c.mountInfo;
        EXPECT_EQ(scan.uninspectable, 0) << c.path;
    }
}

// The report of the holders program: what the writer writes, the reader reads back to the
// same scan and the same bytes; anything else the reader refuses and leaves the scan as
// it was.
TEST(HoldersReport, WrittenAndReadBackStrictly)
{
    HolderScan scan;
    scan.uninspectable = 2;
    scan.holders = {{1, 0, "init"}, {4000, 1000, "two words "}, {4001, 4294967295u, ""}};
    const std::string report = "U 2\nH 1 0 init\nH 4000 1000 two words \nH 4001 4294967295 \nE\n";
    EXPECT_EQ(holdersReport(scan), report);
    EXPECT_EQ(holdersReport(HolderScan{}), "U 0\nE\n");

    for (const std::string &good : {report, std::string("U 0\nE\n"),
                                     std::string("U 2147483647\nH 2147483647 0 caf\xc3\xa9 x\nE\n")}) {
        HolderScan back;
        ASSERT_TRUE(readHoldersReport(good, back)) << good;
        EXPECT_EQ(holdersReport(back), good);
    }
    HolderScan back;
    ASSERT_TRUE(readHoldersReport(report, back));
    EXPECT_EQ(back.uninspectable, 2);
    EXPECT_EQ(pidsOf(back), (std::vector<pid_t>{1, 4000, 4001}));
    EXPECT_EQ(back.holders[1].command, "two words ");
    EXPECT_EQ(back.holders[2].uid, 4294967295u);

    const char *const bad[] = {
        "",
        "U 0\n",                         // no end
        "U 0\nE",                        // an end without its newline
        "U 0\nE\n\n",                    // anything after the end
        "U 0\nE\nE\n",
        "U 0\nE\nH 1 0 x\n",
        "E\n",                           // no count
        "U 0\nU 0\nE\n",
        "H 1 0 x\nU 0\nE\n",
        "u 0\nE\n",
        "U 0\nX 1\nE\n",
        "U 0\r\nE\r\n",
        "U -1\nE\n",                     // counts: sign, zero, range, blanks
        "U +1\nE\n",
        "U 01\nE\n",
        "U 2147483648\nE\n",
        "U \nE\n",
        "U\nE\n",
        "U 1 \nE\n",
        "U  1\nE\n",
        "U\t1\nE\n",
        "U 0x1\nE\n",
        "U 0\nH 0 0 x\nE\n",             // pids and users
        "U 0\nH 2147483648 0 x\nE\n",
        "U 0\nH 01 0 x\nE\n",
        "U 0\nH -1 0 x\nE\n",
        "U 0\nH 1 4294967296 x\nE\n",
        "U 0\nH 1 00 x\nE\n",
        "U 0\nH 1 0\nE\n",               // no blank before the command
        "U 0\nH 1\nE\n",
        "U 0\nH\nE\n",
        "U 0\nH  1 0 x\nE\n",
        "U 0\nH 1  0 x\nE\n",
        "U 0\nH 5 0 a\nH 5 0 b\nE\n",    // out of pid order
        "U 0\nH 6 0 a\nH 5 0 b\nE\n",
        "U 0\nH 1 0 a\tb\nE\n",          // control characters in a command
        "U 0\nH 1 0 a\rb\nE\n",
        "U 0\nH 1 0 a\x7f\nE\n",
        "U 0\nH 1 0 \x1b[0m\nE\n",
    };
    for (const char *text : bad) {
        HolderScan kept;
        kept.uninspectable = 7;
        kept.holders = {{9, 9, "kept"}};
        EXPECT_FALSE(readHoldersReport(text, kept)) << text;
        EXPECT_EQ(holdersReport(kept), "U 7\nH 9 9 kept\nE\n") << text;
    }
    HolderScan nul;
    EXPECT_FALSE(readHoldersReport(std::string_view("U 0\nH 1 0 a\0b\nE\n", 16), nul));
    EXPECT_FALSE(readHoldersReport(std::string_view("U 0\nE\n\0", 7), nul));
}

TEST(HolderLines, TenNamedThenACountAndNothingWithoutHolders)
{
    auto holders = [](int n, const char *command = "sh") {
        HolderScan s;
        for (int i = 0; i < n; ++i) s.holders.push_back({static_cast<pid_t>(100 + i), 0, command});
        return s;
    };
    EXPECT_EQ(holderLines(holders(0)), "");
    HolderScan hidden = holders(0);
    hidden.uninspectable = 40;
    EXPECT_EQ(holderLines(hidden), "") << "no holder found, nothing added";

    EXPECT_EQ(holderLines(holders(1)), "\nIn use by:\nsh (pid 100, user root)");
    HolderScan two = holders(2);
    two.uninspectable = 1;
    EXPECT_EQ(holderLines(two),
              "\nIn use by:\nsh (pid 100, user root)\nsh (pid 101, user root)\n1 other process could not be inspected");

    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "\nsh (pid " + std::to_string(100 + i) + ", user root)";
    EXPECT_EQ(holderLines(holders(10)), "\nIn use by:" + ten);
    EXPECT_EQ(holderLines(holders(11)), "\nIn use by:" + ten + "\nand 1 more");
    HolderScan many = holders(25);
    many.uninspectable = 3;
    EXPECT_EQ(holderLines(many), "\nIn use by:" + ten + "\nand 15 more\n3 other processes could not be inspected");

    // Each line stays within its bound whatever the process calls itself or whoever runs
    // it: a command name is cut where the kernel cuts it, a user without a name is a number.
    HolderScan odd;
    odd.holders.push_back({2147483647, 4000000000u, std::string(300, 'c')});
    std::string lines = holderLines(odd);
    EXPECT_EQ(lines, "\nIn use by:\n" + std::string(15, 'c') + " (pid 2147483647, user 4000000000)");
    many = holders(500, "a-very-long-cmd");
    many.uninspectable = 99999;
    lines = holderLines(many);
    std::size_t count = 0, start = 1;
    while (start <= lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        EXPECT_LE(end - start, 80u) << lines.substr(start, end - start);
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, 13u);
}

// The calls of the holders program that need no mount of their own: a path on the root
// file system or one that cannot be opened gives a report without holders, any other call
// the usage and status 2.
TEST(HoldersProgram, ReportsNoHoldersOffADriveAndRefusesOtherCalls)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *output;
    } cases[] = {
        {{"/"},                     0, "U 0\nE\n"},
        {{"--", "/"},               0, "U 0\nE\n"},
        {{"/nonexistent/tarnivo"},  0, "U 0\nE\n"},
        {{""},                      0, "U 0\nE\n"},
        {{"--"},                    0, "U 0\nE\n"},
        {{},                        2, ""},
        {{"/", "/"},                2, ""},
        {{"/", "--"},               2, ""},
        {{"--", "/", "/"},          2, ""},
    };
    for (const Case &c : cases) {
        ProgramRun run = runHolders("/", c.args);
        std::string call = c.args.empty() ? "(none)" : c.args.front() + (c.args.size() > 1 ? " ..." : "");
        EXPECT_EQ(run.status, c.status) << call;
        EXPECT_EQ(run.output, c.output) << call;
    }
}

// The real /proc: children that hold a directory on a mount other than the root file
// system (the system's /dev/shm) by their current directory, an open file and a mapping
// alone (the descriptor closed) are found, each named as it named itself.
class RealHolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string text = readFile("/proc/self/mountinfo");
        mounts = parseMountInfo(text);
        std::optional<Mount> m = mountHolding(mounts, "/dev/shm");
        if (!m || m->mountPoint != "/dev/shm") GTEST_SKIP() << "/dev/shm is not a mount of its own here";
        mount = *m;
        char pattern[] = "/dev/shm/tarnivo-holders-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        writeFile(dir + "/file", std::string(8192, 'x'));
    }
    void TearDown() override
    {
        for (pid_t p : children) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    enum class How { cwd, open, map };
    pid_t hold(How how, const char *name)
    {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_NAME, name);
            if (how == How::cwd && chdir(dir.c_str()) != 0) _exit(1);
            if (how != How::cwd) {
                int fd = open((dir + "/file").c_str(), O_RDONLY);
                if (fd < 0) _exit(1);
                if (how == How::map) {
                    if (mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) _exit(1);
                    close(fd);
                }
            }
            if (write(ready[1], "r", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1) << name << " did not get hold of the mount";
        close(ready[0]);
        children.push_back(pid);
        return pid;
    }
    static const Holder *find(const HolderScan &scan, pid_t pid)
    {
        for (const Holder &h : scan.holders)
            if (h.pid == pid) return &h;
        return nullptr;
    }

    std::vector<Mount> mounts;
    Mount mount;
    std::string dir;
    std::vector<pid_t> children;
};

TEST_F(RealHolders, ChildrenHoldingByDirectoryOpenFileAndMappingAreNamed)
{
    pid_t a = hold(How::cwd, "holder-cwd"), b = hold(How::open, "holder-open"), c = hold(How::map, "holder\nmap");
    HolderScan scan = scanHolders("/proc", mount, mounts);
    for (auto [pid, name] : {std::pair{a, "holder-cwd"}, std::pair{b, "holder-open"}, std::pair{c, "holder?map"}}) {
        const Holder *h = find(scan, pid);
        ASSERT_NE(h, nullptr) << name << " was not found";
        EXPECT_EQ(h->command, name);
        EXPECT_EQ(h->uid, geteuid());
    }
    EXPECT_EQ(find(scan, getpid()), nullptr) << "this process does not hold the mount";

    // The whole road, through the child that scans: a path on the mount gets the lines.
    std::string lines = mountHolderLines(dir + "/file");
    EXPECT_EQ(lines.rfind("\nIn use by:\n", 0), 0u) << lines;
    EXPECT_EQ(mountHolderLines("/"), "") << "the root file system is no drive";
}

// A drive reached through a symbolic link on another mount, as a distribution links
// /media/cdrom to the drive's own mount point: the holders are those of the drive's mount.
// The holders program reports them, in both forms of its call and for a path that begins
// with "-", and never names itself, though its directory is on the mount.
TEST_F(RealHolders, ALinkToTheDriveGivesTheDrivesHoldersAndTheProgramLeavesItselfOut)
{
    TempDir links;
    std::optional<Mount> linksMount =
        mountHolding(mounts, std::filesystem::canonical(links.path()).string());
    if (!linksMount || linksMount->id == mount.id) GTEST_SKIP() << links.path() << " is on " << dir;
    ASSERT_EQ(symlink(dir.c_str(), (links / "cdrom").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), (links / "-cdrom").c_str()), 0);
    pid_t holder = hold(How::cwd, "holder-cwd");

    HolderScan scan = holdersOfPath(links / "cdrom", "/proc", getpid());
    EXPECT_NE(find(scan, holder), nullptr) << "the holder of the linked mount was not found";
    EXPECT_EQ(find(holdersOfPath(links / "cdrom", "/proc", holder), holder), nullptr) << "the process left out is named";

    struct Case {
        std::string cwd;
        std::vector<std::string> args;
    } cases[] = {
        {dir,          {"--", links / "cdrom"}},
        {dir,          {links / "cdrom"}},
        {links.path(), {"-cdrom"}},
        {links.path(), {"--", "-cdrom"}},
    };
    for (const Case &c : cases) {
        ProgramRun run = runHolders(c.cwd, c.args);
        ASSERT_EQ(run.status, 0) << c.args.back();
        HolderScan reported;
        ASSERT_TRUE(readHoldersReport(run.output, reported)) << run.output;
        EXPECT_NE(find(reported, holder), nullptr) << c.args.back() << ":\n" << run.output;
        EXPECT_EQ(find(reported, run.pid), nullptr) << "the program named itself:\n" << run.output;
    }
}

// A user who may not read another user's processes: those are counted, never named, and
// a holder of the user's own is named.
TEST_F(RealHolders, ProcessesOfOtherUsersAreCountedNotNamed)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to look as another user";
    pid_t rootHolder = hold(How::open, "root-holder");
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        prctl(PR_SET_DUMPABLE, 1);
        if (chdir(dir.c_str()) != 0) _exit(2);
        HolderScan scan = scanHolders("/proc", mount, mounts);
        std::string out = std::to_string(scan.uninspectable);
        for (const Holder &h : scan.holders) out += " " + std::to_string(h.pid);
        if (write(result[1], out.data(), out.size()) < 0) _exit(3);
        _exit(0);
    }
    close(result[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(result[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::istringstream in(out);
    int uninspectable = 0;
    in >> uninspectable;
    std::vector<pid_t> named;
    for (pid_t p; in >> p;) named.push_back(p);
    EXPECT_GE(uninspectable, 1) << "the root-owned holder is not counted";
    EXPECT_EQ(std::find(named.begin(), named.end(), rootHolder), named.end()) << "another user's process was named";
    EXPECT_NE(std::find(named.begin(), named.end(), pid), named.end()) << "the user's own holder was not named";
}

// The scan runs in a program of its own, within the probe timeout: one that stalls (in
// the kernel, on a dead mount) is given up at its bound and the message goes without the
// lines; one that says what the report format does not allow is not believed.
TEST(MountHolderLines, TheScanProgramIsBoundedAndBelievedOnlyWhenItKeepsTheFormat)
{
    TempDir tmp;
    const std::string program = tmp.path() + "/holders-stand-in";
    Settings saved = settings();
    struct Case {
        const char *what;
        std::string body;
        std::string lines;
        double atMost;
    } cases[] = {
        {"it stalls", "exec sleep 60", "", 1.0 + 2.0},
        {"it reports a holder", "printf 'U 0\\nH 102 0 holder\\nE\\n'", "\nIn use by:\nholder (pid 102, user root)", 2.0},
        {"it stops short of the end", "printf 'U 0\\nH 102 0 holder\\n'", "", 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(program, "#!/bin/sh\n" + c.body + "\n");
        chmod(program.c_str(), 0755);
        Settings given = saved;
        given.holdersProgram = program;
        given.probeTimeout = 1;
        useSettings(given);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(mountHolderLines("/mnt/cd"), c.lines);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), c.atMost);
    }
    useSettings(saved);
}
