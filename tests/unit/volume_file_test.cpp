// The volume number of a loaded CD, its file name and its label.
#include "unit_support.h"

#include "drive/volume_file.h"
#include "probe.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string_view>

using unit::TempDir;
using unit::writeFile;

namespace {

using namespace std::string_view_literals;

TEST(VolumeNumber, ParsedFromTheStartOfTheText)
{
    struct {
        // A view carries its length, so a case can hold a NUL. The literals are split because
        // "\05" would be read as one octal escape. A leading NUL ends the parse before any digit
        // and gives 0; the NUL after 4 ends it with 4.
        std::string_view text;
        // Text without a leading number and a number outside int both give 0: 2147483647 is kept,
        // while 2147483648 becomes 0 and is not clamped to the nearest int.
        int volume;
    } cases[] = {
        {"3\n", 3},
        {"   12", 12},
        {"\t\n 7 and more", 7},
        {"-2", -2},
        {"+5", 5},
        {"007", 7},
        {"42abc", 42},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"x3", 0},
        {"-", 0},
        {"+", 0},
        {"- 3", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999999999", 0},
        {"\0" "5"sv, 0},
        {"4\0" "5"sv, 4},
    };
    for (const auto &c : cases) EXPECT_EQ(parseVolumeNumber(c.text), c.volume) << "[" << std::string(c.text) << "]";
}

// Reading must not block on anything but a regular file: give it a bound, and release a
// FIFO by opening its other end when it hangs.
int readBounded(const std::string &name)
{
    // The read gets its own thread, so that this one can stop waiting after five seconds. The name
    // is captured by value, which keeps the thread independent of the caller's string.
    auto done = std::async(std::launch::async, [name] { return readVolumeFile(name); });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << name << ": reading hangs";
        // Opening a FIFO for reading blocks until a writer comes. This open supplies one, and the
        // close after it gives the reader its end of file. O_NONBLOCK makes the open fail at once,
        // and not hang in turn, when no reader is there.
        int w = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (w >= 0) close(w);
    }
    // This waits for the thread without a bound, as the future's destructor would too, so a stuck
    // read has to be released before this point.
    return done.get();
}

TEST(VolumeNumber, ReadOnlyFromARegularFile)
{
    TempDir t;
    writeFile(t / "IM", "  12\n");
    writeFile(t / "empty", "");
    writeFile(t / "letters", "volume 3\n");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((t / "dir").c_str(), 0755), 0);
    // The target is relative and is resolved from the link's own directory, so the link leads to
    // the IM beside it and must give the same 12.
    ASSERT_EQ(symlink("IM", (t / "link").c_str()), 0);
    struct {
        std::string name;
        int volume;
    } cases[] = {
        {t / "IM", 12},       {t / "link", 12},   {t / "empty", 0},     {t / "letters", 0},
        {t / "fifo", 0},      {t / "dir", 0},     {t / "missing", 0},   {"/dev/null", 0},
        {"/dev/zero", 0},
    };
    // Counted before and after all the reads, so a descriptor leaked on a refused name, such as
    // the FIFO or the directory, shows up as well as one from a good read.
    int fdsBefore = unit::openDescriptorCount();
    for (const auto &c : cases) EXPECT_EQ(readBounded(c.name), c.volume) << c.name;
    EXPECT_EQ(unit::openDescriptorCount(), fdsBefore) << "a volume file was left open";
}

// The refresh reads each loaded drive's IM through the look helper: what it gives is what
// the read test and the read give one by one.
TEST(VolumeNumber, TheRefreshGivesWhatTheReadTestAndTheReadGiveOneByOne)
{
    TempDir t;
    struct Case {
        const char *drive;
        std::function<void(const std::string &im)> make;
        // No value means that IM fails the read test, as when it is missing. Zero means that IM is
        // there but gives no number, as with the FIFO, the directory and the text without leading
        // digits.
        std::optional<int> volume;
    };
    const Case cases[] = {
        {"numbered", [](const std::string &im) { writeFile(im, "  12\n"); }, 12},
        {"missing", [](const std::string &) {}, std::nullopt},
        {"fifo", [](const std::string &im) { mkfifo(im.c_str(), 0644); }, 0},
        {"letters", [](const std::string &im) { writeFile(im, "volume 3\n"); }, 0},
        {"dir", [](const std::string &im) { mkdir(im.c_str(), 0755); }, 0},
        {"other", [](const std::string &im) { writeFile(im, "7"); }, 7},
        {"null", [](const std::string &im) { symlink("/dev/null", im.c_str()); }, 0},
    };
    std::vector<std::string> drives;
    for (const Case &c : cases) {
        std::string drive = t / c.drive;
        ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
        // The drive needs an entry besides IM: in the "missing" case it would otherwise be an
        // empty directory, not the non-empty one expected below.
        writeFile(drive + "/data", std::string(8192, 'x'));  // a loaded CD
        c.make(drive + "/IM");
        drives.push_back(drive);
    }
    std::vector<DriveState> states = lookAtDrives(drives, true);
    // The results are matched to drives and cases by index alone, so a wrong count must end the
    // test before the loop.
    ASSERT_EQ(states.size(), drives.size());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(drives[i]);
        EXPECT_EQ(states[i].kind, probeNonEmptyDir);
        EXPECT_EQ(states[i].volume, cases[i].volume);
        const std::string im = drives[i] + "/IM";
        // A volume must be present exactly when the separate read test accepts the same IM.
        EXPECT_EQ(cases[i].volume.has_value(), doesFileExist(im.c_str()) == 1);
        // Only a present volume can be compared with a direct read: for a missing IM that read
        // gives 0, while the refresh gives no value.
        if (cases[i].volume) {
            EXPECT_EQ(*cases[i].volume, readBounded(im));
        }
    }
    EXPECT_TRUE(lookAtDrives({}, true).empty());
    // Without volumes no IM is read.
    EXPECT_EQ(lookAtDrives({drives[0]}, false)[0].volume, std::nullopt);
}

// A drive named by a symbolic link (/media/cdrom -> cdrom0) is the directory behind it: the
// helper reads the IM found there, while the path itself stays the one the user gave.
TEST(VolumeNumber, ADriveBehindASymbolicLinkGivesTheVolumeOfItsCd)
{
    TempDir t;
    ASSERT_EQ(mkdir((t / "cdrom0").c_str(), 0755), 0);
    writeFile(t / "cdrom0/IM", "5\n");
    writeFile(t / "cdrom0/data", std::string(8192, 'x'));
    ASSERT_EQ(mkdir((t / "empty0").c_str(), 0755), 0);
    ASSERT_EQ(symlink("cdrom0", (t / "cdrom").c_str()), 0);
    // A link to a link: cdrom-again leads to cdrom and then to cdrom0, so more than one step has
    // to be followed.
    ASSERT_EQ(symlink("cdrom", (t / "cdrom-again").c_str()), 0);
    // This target is absolute, unlike the others, and leads to an empty directory, which is told
    // apart from a loaded one through the link as well.
    ASSERT_EQ(symlink(std::string(t / "empty0").c_str(), (t / "empty").c_str()), 0);
    // A link to a file and a link to nothing get the same kind, probeNotADir, and no volume,
    // although the file behind this one is a valid IM.
    ASSERT_EQ(symlink("cdrom0/IM", (t / "to-a-file").c_str()), 0);
    ASSERT_EQ(symlink("gone", (t / "dangling").c_str()), 0);
    struct {
        std::string path;
        int kind;
        std::optional<int> volume;
    } cases[] = {
        {t / "cdrom", probeNonEmptyDir, 5},
        {t / "cdrom-again", probeNonEmptyDir, 5},
        {t / "empty", probeEmptyDir, std::nullopt},
        {t / "to-a-file", probeNotADir, std::nullopt},
        {t / "dangling", probeNotADir, std::nullopt},
    };
    std::vector<std::string> paths;
    for (const auto &c : cases) paths.push_back(c.path);
    std::vector<DriveState> states = lookAtDrives(paths, true);
    ASSERT_EQ(states.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // A dangling link also counts as answered: that it is no directory is a result, not a look
        // that failed to report.
        EXPECT_TRUE(states[i].answered);
        EXPECT_EQ(states[i].kind, cases[i].kind);
        EXPECT_EQ(states[i].volume, cases[i].volume);
    }
}

TEST(VolumeFile, NameAndLabelRefuseTextOver255Characters)
{
    std::string name = "untouched";
    EXPECT_TRUE(volumeFileName("/cdrom", name));
    EXPECT_EQ(name, "/cdrom/IM");
    // "/IM" adds three characters, so 252 is the longest path that fits in 255; one more gives 256
    // and leaves name as it was.
    std::string path252(252, 'p');
    EXPECT_TRUE(volumeFileName(path252.c_str(), name));
    EXPECT_EQ(name, path252 + "/IM");
    name = "untouched";
    EXPECT_FALSE(volumeFileName((path252 + "p").c_str(), name));
    EXPECT_EQ(name, "untouched");

    std::string label = "untouched";
    EXPECT_TRUE(volumeLabel("/cdrom", 3, label));
    EXPECT_EQ(label, "/cdrom  (Volume 3)");
    EXPECT_TRUE(volumeLabel("/cdrom", -2, label));
    EXPECT_EQ(label, "/cdrom  (Volume -2)");
    EXPECT_TRUE(volumeLabel("/cdrom", 0, label));
    EXPECT_EQ(label, "/cdrom  (Volume 0)");

    // The label adds 11 fixed characters, so the path and the number may share 244: 243 + 1 fits
    // and 244 + 1 does not. A minus sign counts too, and the smallest int takes 11 characters,
    // which leaves 233 for the path.
    struct {
        std::size_t pathLength;
        int volume;
        bool fits;
    } bounds[] = {
        {243, 3, true},  {244, 3, false},  {242, 10, true},  {243, 10, false},
        {242, -2, true}, {243, -2, false}, {233, -2147483647 - 1, true}, {234, -2147483647 - 1, false},
    };
    for (const auto &b : bounds) {
        std::string path(b.pathLength, 'p');
        // Reset for each case, since a label that fitted before would hide whether a refusal left
        // the text alone.
        label = "untouched";
        EXPECT_EQ(volumeLabel(path.c_str(), b.volume, label), b.fits) << b.pathLength << " " << b.volume;
        if (b.fits) {
            EXPECT_EQ(label, path + "  (Volume " + std::to_string(b.volume) + ")");
        } else {
            EXPECT_EQ(label, "untouched");
        }
    }
}

}  // namespace
