// The three-way classification of a path from its long listing, and the listing parser.
#include "unit_support.h"

#include "drive/directory_probe.h"
#include "settings.h"
#include "probe.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <string_view>
#include <vector>

using unit::TempDir;
using unit::writeFile;

namespace {

// ---- isEmptyDir on real file system objects ----

struct ProbeCase {
    const char *what;
    std::function<std::string(const TempDir &)> make;  // builds the object, returns the path to probe
    int expected;
};

std::string makeDir(const TempDir &t, const std::string &name)
{
    std::string p = t / name;
    EXPECT_EQ(mkdir(p.c_str(), 0755), 0) << p;
    return p;
}

const ProbeCase probeCases[] = {
    {"an empty directory", [](const TempDir &t) { return makeDir(t, "empty"); }, probeEmptyDir},
    {"a directory of empty files (no blocks)",
     [](const TempDir &t) {
         std::string d = makeDir(t, "zeros");
         for (const char *n : {"a", "b", "c"}) writeFile(d + "/" + n, "");
         return d;
     },
     probeEmptyDir},
    {"a directory holding a file with content",
     [](const TempDir &t) {
         std::string d = makeDir(t, "full");
         writeFile(d + "/IM", "3\n");
         return d;
     },
     probeNonEmptyDir},
    {"a plain file",
     [](const TempDir &t) {
         writeFile(t / "plain", "some text\n");
         return t / "plain";
     },
     probeNotADir},
    {"an empty plain file",
     [](const TempDir &t) {
         writeFile(t / "nothing", "");
         return t / "nothing";
     },
     probeNotADir},
    // A path that is a symbolic link is classified by what it points to, as /media/cdrom
    // -> cdrom0 is the drive; links inside the directory are not followed.
    {"a symbolic link to a loaded directory, named itself",
     [](const TempDir &t) {
         std::string d = makeDir(t, "target");
         writeFile(d + "/IM", "1\n");
         EXPECT_EQ(symlink("target", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeNonEmptyDir},
    {"a symbolic link to an empty directory",
     [](const TempDir &t) {
         makeDir(t, "target");
         EXPECT_EQ(symlink("target", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeEmptyDir},
    {"a symbolic link to a symbolic link to a loaded directory",
     [](const TempDir &t) {
         std::string d = makeDir(t, "target");
         writeFile(d + "/IM", "1\n");
         EXPECT_EQ(symlink("target", (t / "inner").c_str()), 0);
         EXPECT_EQ(symlink("inner", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeNonEmptyDir},
    {"a link to a directory whose one entry is a link to a file with content",
     [](const TempDir &t) {
         std::string d = makeDir(t, "target");
         writeFile(t / "big", std::string(9000, 'x'));
         EXPECT_EQ(symlink("../big", (d + "/IM").c_str()), 0);
         EXPECT_EQ(symlink("target", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeEmptyDir},
    {"a symbolic link to a plain file",
     [](const TempDir &t) {
         writeFile(t / "plain", "some text\n");
         EXPECT_EQ(symlink("plain", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeNotADir},
    {"a dangling symbolic link",
     [](const TempDir &t) {
         EXPECT_EQ(symlink("nowhere", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeNotADir},
    {"a symbolic link to a device",
     [](const TempDir &t) {
         EXPECT_EQ(symlink("/dev/null", (t / "link").c_str()), 0);
         return t / "link";
     },
     probeNotADir},
    {"a symbolic link in an earlier component is followed",
     [](const TempDir &t) {
         std::string d = makeDir(t, "real");
         makeDir(t, "real/mount");
         writeFile(d + "/mount/IM", "1\n");
         EXPECT_EQ(symlink(d.c_str(), (t / "via").c_str()), 0);
         return t / "via/mount";
     },
     probeNonEmptyDir},
    {"a device", [](const TempDir &) { return std::string("/dev/null"); }, probeNotADir},
    {"an empty path", [](const TempDir &) { return std::string(); }, probeNotADir},
};

TEST(DirectoryProbe, ClassifiesEachKindOfPath)
{
    for (const ProbeCase &c : probeCases) {
        TempDir t;
        std::string path = c.make(t);
        EXPECT_EQ(isEmptyDir(path.c_str()), c.expected) << c.what << ": " << path;
    }
}

TEST(DirectoryProbe, MissingPathIsNoDirectoryAndTheListingComplainsOnStandardError)
{
    TempDir t;
    std::string missing = t / "no-such-drive";
    int result;
    std::string complaint;
    {
        unit::CaptureFd err(2, t / "stderr.txt");
        result = isEmptyDir(missing.c_str());
        complaint = err.text();
    }
    EXPECT_EQ(result, probeNotADir);
    EXPECT_NE(complaint.find("no-such-drive"), std::string::npos) << "stderr: " << complaint;
    EXPECT_NE(complaint.find("No such file"), std::string::npos) << "stderr: " << complaint;
}

// Names a shell or an option parser would not leave alone. Each must reach the listing
// unchanged as its one path argument: an empty directory of that name gives 1 and one with
// content 0, while a split, expanded or option-read argument lists something else.
TEST(DirectoryProbe, AwkwardNamesReachTheListingAsOneArgument)
{
    const char *names[] = {
        "it's \"quoted\"", "two  blanks", "semi;colon; ls /", "dollar $HOME $(id)", "back`id`tick",
        "*",               "-d",          "-R",               "--help",             "line\nbreak",
        "?",               "tab\there",   "\xff\xfe latin\xe9",
    };
    for (const char *name : names) {
        for (bool withContent : {false, true}) {
            TempDir t;
            // Neighbours that a wildcard or a stray option would pick up.
            makeDir(t, "neighbour");
            writeFile(t / "neighbour/file", "x");
            writeFile(t / "plain", "x");
            std::string d = makeDir(t, name);
            if (withContent) writeFile(d + "/IM", "5\n");
            int expected = withContent ? probeNonEmptyDir : probeEmptyDir;

            EXPECT_EQ(isEmptyDir(d.c_str()), expected) << "absolute path to [" << name << "]";

            // Relative to the working directory, a leading "-" is the first character the
            // listing sees.
            char cwd[PATH_MAX];
            ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
            ASSERT_EQ(chdir(t.path().c_str()), 0);
            int relative = isEmptyDir(name);
            ASSERT_EQ(chdir(cwd), 0);
            EXPECT_EQ(relative, expected) << "relative path [" << name << "]";
        }
    }
}

// The listing of a huge directory is far larger than a pipe holds: the probe must read
// before it waits, and stop early, or it never returns.
TEST(DirectoryProbe, HugeDirectoryReturnsWithoutHanging)
{
    TempDir t;
    std::string d = makeDir(t, "huge");
    const std::string stem = d + "/an-entry-with-a-rather-long-name-to-make-the-listing-big-";
    for (int i = 0; i < 50000; ++i) {
        std::string name = stem + std::to_string(i);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    auto start = std::chrono::steady_clock::now();
    // A probe that timed out would give -1; the empty files occupy no blocks.
    EXPECT_EQ(isEmptyDir(d.c_str()), probeEmptyDir);
    writeFile(stem + "0", std::string(5000, 'x'));
    EXPECT_EQ(isEmptyDir(d.c_str()), probeNonEmptyDir);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(settings().probeTimeout > 0 ? settings().probeTimeout : 60));

    int status;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a listing was left unreaped";
    EXPECT_EQ(errno, ECHILD);
}

// With no descriptor left for the listing's pipe, nothing can be listed: the look could
// not be made, which says why and is no drive state (never an empty drive), and nothing
// is started.
TEST(DirectoryProbe, NoCaptureCannotLookAndSaysWhy)
{
    TempDir t;
    writeFile(t / "plain", "x");
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fillers;
    rlimit tight = old;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    DriveState result = lookAtDrive(t / "plain");
    for (int fd : fillers) close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.kind, probeNotADir);
    EXPECT_EQ(result.failure, "no pipe could be made: Too many open files");
    EXPECT_EQ(isEmptyDir((t / "plain").c_str()), probeNotADir) << "once descriptors are free again";
    int status;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(DirectoryProbe, ReadTest)
{
    TempDir t;
    writeFile(t / "readable", "x");
    EXPECT_EQ(doesFileExist((t / "readable").c_str()), 1);
    EXPECT_EQ(doesFileExist(t.path().c_str()), 1);
    EXPECT_EQ(doesFileExist((t / "missing").c_str()), 0);
    EXPECT_EQ(doesFileExist(""), 0);
    EXPECT_EQ(doesFileExist(nullptr), 0);
    if (geteuid() != 0) {
        writeFile(t / "secret", "x");
        ASSERT_EQ(chmod((t / "secret").c_str(), 0), 0);
        EXPECT_EQ(doesFileExist((t / "secret").c_str()), 0);
    }
}

// ---- scanListing: the first two words of a listing ----

constexpr std::optional<int> undecided = std::nullopt;

struct ListingCase {
    std::string_view text;
    std::optional<int> whole;    // with complete = true
    std::optional<int> partial;  // with complete = false: more text may follow
};

using namespace std::string_view_literals;

const ListingCase listingCases[] = {
    {"total 0\n-rw-r--r-- 1 u g 0 Jan  1 00:00 a\n", probeEmptyDir, probeEmptyDir},
    {"total 12\ndrwxr-xr-x 2 u g 4096 Jan  1 00:00 d\n", probeNonEmptyDir, probeNonEmptyDir},
    {"total 0", probeEmptyDir, undecided},  // "total 05" may still follow
    {"total 8", probeNonEmptyDir, undecided},
    {" \t\n total \t 0\n", probeEmptyDir, probeEmptyDir},
    {"total +0\n", probeEmptyDir, probeEmptyDir},
    {"total 007\n", probeNonEmptyDir, probeNonEmptyDir},
    {"total 2147483647\n", probeNonEmptyDir, probeNonEmptyDir},
    // A directory of 2 TiB or more: a number of any length other than zero is a loaded CD.
    {"total 2147483648\n", probeNonEmptyDir, probeNonEmptyDir},
    {"total 99999999999999999999999999999999\n", probeNonEmptyDir, probeNonEmptyDir},
    {"total 0000000000000000000000000000000000\n", probeEmptyDir, probeEmptyDir},
    {"total 00000000000000000000000000000000001\n", probeNonEmptyDir, probeNonEmptyDir},
    {"total -3\n", probeNonEmptyDir, probeNonEmptyDir},
    {"", probeNotADir, undecided},
    {"   \n", probeNotADir, undecided},
    {"total", probeNotADir, undecided},
    {"total\n", probeNotADir, undecided},
    {"total \n\n", probeNotADir, undecided},
    {"total x\n", probeNotADir, probeNotADir},
    {"total -\n", probeNotADir, probeNotADir},
    {"total +x\n", probeNotADir, probeNotADir},
    {"totalx 0\n", probeNotADir, probeNotADir},
    {"total0\n", probeNotADir, probeNotADir},
    {"Total 0\n", probeNotADir, probeNotADir},
    {"TOTAL 0\n", probeNotADir, probeNotADir},
    {"tota 0\n", probeNotADir, probeNotADir},
    {"tot", probeNotADir, undecided},
    {"insgesamt 0\n", probeNotADir, probeNotADir},
    {"-rw-r--r-- 1 u g 3 Jan  1 00:00 /cdrom\n", probeNotADir, probeNotADir},
    {"lrwxrwxrwx 1 u g 4 Jan  1 00:00 /cd -> /mnt\n", probeNotADir, probeNotADir},
    {"total\0 0\n"sv, probeNotADir, probeNotADir},
};

TEST(ListingParser, FirstWordAndNumber)
{
    for (const ListingCase &c : listingCases) {
        std::string shown(c.text);
        EXPECT_EQ(scanListing(c.text, true), c.whole) << "whole [" << shown << "]";
        EXPECT_EQ(scanListing(c.text, false), c.partial) << "partial [" << shown << "]";
    }
}

// The listing arrives in reads of any size: feeding it in pieces, deciding as soon as the
// parser can and finishing with the whole text at the end, gives the answer of the whole.
TEST(ListingParser, SplitReadsGiveTheSameAnswer)
{
    for (const ListingCase &c : listingCases) {
        std::string shown(c.text);
        for (std::size_t step : {1u, 2u, 3u, 7u}) {
            std::optional<int> result;
            std::size_t have = 0;
            while (!result && have < c.text.size()) {
                have = std::min(c.text.size(), have + step);
                result = scanListing(c.text.substr(0, have), false);
                if (result) {
                    // A decision taken early must stand whatever follows.
                    EXPECT_EQ(result, c.whole) << "[" << shown << "] decided after " << have << " bytes";
                }
            }
            if (!result) result = scanListing(c.text, true);
            EXPECT_EQ(result, c.whole) << "[" << shown << "] in reads of " << step;
        }
    }
}

// A decision needs only the start of the listing; a summary line that never ends (a
// listing of blanks) must still come to an answer once the reader calls it complete.
TEST(ListingParser, LongRunsOfBlanks)
{
    std::string text = "total" + std::string(100000, ' ') + "0\n";
    EXPECT_EQ(scanListing(text, true), probeEmptyDir);
    std::string blanks(100000, ' ');
    EXPECT_EQ(scanListing(blanks, true), probeNotADir);
}

}  // namespace
