// The looks the program makes on its own: the mount table they follow, the answers they
// hand on as they come, never two at one path, nothing written, and stale answers known.
#include <gtest/gtest.h>

#include "../helpers/hung_mount.h"
#include "../helpers/test_settings.h"
#include "drive/background_looks.h"
#include "drive/mount_table.h"
#include "unit_support.h"

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;

// The event loop of the program, as far as the engine sees it: the descriptors it hands
// over, polled, and the looks serviced after each round and at their timer.
std::set<int> loopFds;
void addFd(int fd, bool) { loopFds.insert(fd); }
void removeFd(int fd) { loopFds.erase(fd); }

void runLoop(BackgroundLooks &looks, const std::function<bool()> &done, Clock::duration limit = 20s)
{
    setLoopHooks(LoopHooks{addFd, removeFd});
    auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        std::vector<pollfd> fds;
        for (int fd : loopFds) fds.push_back(pollfd{fd, POLLIN, 0});
        Deadline wake = soonest(looks.nextTimer(), Clock::now() + 50ms);
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
        poll(fds.data(), fds.size(), static_cast<int>(ms > 0 ? ms : 0));
        for (const pollfd &p : fds)
            if (p.revents) descriptorReady(p.fd);
        looks.service();
    }
}

int openDescriptors()
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.path().filename() != "";
    return n;
}

}  // namespace

TEST(MountTable, TellsRemoteMountsFromTheTableAlone)
{
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:40 / /net/vega rw master:3 - nfs4 vega:/ rw\n"
        "41 22 0:41 / /media/my\\040cd ro - iso9660 /dev/sr0 ro\n"
        "42 22 0:42 / /mnt/s rw - fuse.sshfs host:/x rw\n"
        "43 42 0:43 / /mnt/s/local rw - tmpfs tmpfs rw\n"
        "44 22 0:44 / /mnt/t rw - fuse.sshfs host:/y rw\n"
        "45 22 0:45 / /mnt/t rw - ext4 /dev/sdb1 rw\n"
        "bad line\n";
    std::vector<MountPoint> mounts = parseMountInfo(table);
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[2].dir, "/media/my cd");
    EXPECT_EQ(mounts[1].type, "nfs4");

    struct Case {
        const char *path;
        bool remote;
    } cases[] = {
        {"/home/user/cdrom", false},     // on the root file system
        {"/net/vega", true},             // the network mount itself
        {"/net/vega/cdrom", true},       // below it
        {"/net/vegan", false},           // a name that only begins like it
        {"/media/my cd", false},         // an escaped blank, a local CD
        {"/mnt/s/cdrom", true},          // FUSE
        {"/mnt/s/local/cdrom", false},   // a local mount below a FUSE one
        {"/mnt/t/cdrom", false},         // a later mount on the same place hides the earlier
        {"relative/cdrom", false},       // lies on no mount
    };
    for (const Case &c : cases) EXPECT_EQ(onRemoteMount(mounts, c.path), c.remote) << c.path;
    for (const char *type : {"nfs", "cifs", "fuse", "fuse.squashfuse"}) EXPECT_TRUE(isRemoteType(type)) << type;
    for (const char *type : {"ext4", "iso9660", "squashfs", "tmpfs", "fusectl"}) EXPECT_FALSE(isRemoteType(type)) << type;
}

TEST(StaleAnswers, AnAnswerForARowChangedSinceItsLookBeganIsNotShown)
{
    RowLook first = rowLook(0, "/a"), second = rowLook(1, "/b");
    EXPECT_TRUE(stillCurrent(first, "/a"));
    EXPECT_TRUE(stillCurrent(second, "/b"));
    EXPECT_FALSE(stillCurrent(second, "/c")) << "another path in the slot";
    EXPECT_FALSE(stillCurrent(second, nullptr)) << "the slot holds no entry now";
    rowsChanged(1);
    EXPECT_TRUE(stillCurrent(first, "/a")) << "a row the command did not touch";
    EXPECT_FALSE(stillCurrent(second, "/b")) << "looked at anew by a command, same path";
    RowLook later = rowLook(1, "/b");
    EXPECT_TRUE(stillCurrent(later, "/b"));
    rowsChanged(-1);
    EXPECT_FALSE(stillCurrent(first, "/a"));
    EXPECT_FALSE(stillCurrent(later, "/b"));
}

TEST(BackgroundLooks, EachRowIsAnsweredAsItComesAndNothingIsWritten)
{
    unit::TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "loaded");
    std::ofstream(dir / "loaded/IM") << "3\n";
    std::ofstream(dir / "loaded/data") << std::string(8192, 'x');
    BackgroundLooks looks;
    std::map<std::string, BackgroundAnswer> got;
    looks.onAnswer = [&](const BackgroundAnswer &a) { got.emplace(a.row.path, a); };

    int saved = dup(2), out = dup(1);
    std::string errFile = dir / "err", outFile = dir / "out";
    int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    dup2(o, 1);
    std::vector<RowLook> rows = {rowLook(0, dir / "empty"), rowLook(1, dir / "loaded"), rowLook(2, dir / "missing")};
    EXPECT_EQ(looks.start(rows), 3u);
    runLoop(looks, [&] { return looks.idle(); });
    dup2(saved, 2);
    dup2(out, 1);
    close(saved);
    close(out);
    close(e);
    close(o);

    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[dir / "empty"].state.kind, probeEmptyDir);
    EXPECT_EQ(got[dir / "empty"].row.slot, 0);
    EXPECT_EQ(got[dir / "loaded"].state.kind, probeNonEmptyDir);
    EXPECT_EQ(got[dir / "loaded"].state.volume, 3);
    EXPECT_EQ(got[dir / "missing"].state.kind, probeNotADir);
    EXPECT_TRUE(got[dir / "missing"].state.answered);
    EXPECT_EQ(unit::readFile(errFile), "") << "what ls said of the missing path reached the program's error output";
    EXPECT_EQ(unit::readFile(outFile), "");
    EXPECT_TRUE(childrenOfThisProcess().empty()) << "a round that has ended left a child";
}

TEST(BackgroundLooks, APathGetsNoSecondLookWhileOneIsUnderWay)
{
    unit::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    BackgroundLooks looks;
    int answers = 0;
    looks.onAnswer = [&](const BackgroundAnswer &) { ++answers; };
    EXPECT_EQ(looks.start({rowLook(0, dir / "a"), rowLook(1, dir / "a")}), 1u) << "one path in two rows";
    EXPECT_TRUE(looks.underWay(dir / "a"));
    EXPECT_EQ(looks.start({rowLook(0, dir / "a")}), 0u);
    runLoop(looks, [&] { return looks.idle(); });
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(looks.underWay(dir / "a"));
    EXPECT_EQ(looks.start({rowLook(0, dir / "a")}), 1u) << "answered, it may be looked at again";
    runLoop(looks, [&] { return looks.idle(); });
    EXPECT_EQ(answers, 2);
}

// A dead host on a heartbeat: its row is told that the path did not answer, within the
// bound, and fifty beats later it still has one stuck child and no more descriptors.
TEST(BackgroundLooks, BeatsAgainstADeadPathLeaveOneStuckChildAndNoMoreDescriptors)
{
    std::string why = HungMount::unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    unit::TempDir dir;
    HungMount mount;
    ASSERT_TRUE(mount.start(dir.path(), "5\n"));
    useProbeTimeout(1);
    BackgroundLooks looks;
    std::vector<BackgroundAnswer> got;
    looks.onAnswer = [&](const BackgroundAnswer &a) { got.push_back(a); };

    ASSERT_EQ(looks.start({rowLook(0, mount.cdrom)}), 1u);
    runLoop(looks, [&] { return looks.idle(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state.volume, 5) << "alive, it is a loaded CD";

    mount.stop();
    auto began = Clock::now();
    ASSERT_EQ(looks.start({rowLook(0, mount.cdrom)}), 1u);
    runLoop(looks, [&] { return looks.idle(); });
    double took = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[1].state.answered);
    EXPECT_TRUE(got[1].state.failure.empty()) << got[1].state.failure;
    EXPECT_LT(took, 2.5) << "the answer came long after the bound";

    // A killed look under a stopped FUSE server may die at once (its calls can still be
    // interrupted, unlike those on a dead network host): the beats are checked while it
    // is stuck, and after it a beat may look again, one look at a time.
    int descriptors = openDescriptors();
    int whileStuck = 0;
    for (int beat = 0; beat < 50; ++beat) {
        bool stuck = lookPending(mount.cdrom);
        std::size_t started = looks.start({rowLook(0, mount.cdrom)});
        if (stuck) {
            ++whileStuck;
            EXPECT_EQ(started, 0u) << "beat " << beat << " looked beside the stuck look";
            EXPECT_EQ(openDescriptors(), descriptors) << "beat " << beat;
        }
        // The stuck look may die between the two starts, and the second then looks: a
        // third may not.
        std::size_t again = looks.start({rowLook(0, mount.cdrom)});
        if (started != 0) {
            EXPECT_EQ(again, 0u) << "beat " << beat << ": two looks at once";
        } else if (again != 0) {
            EXPECT_EQ(looks.start({rowLook(0, mount.cdrom)}), 0u) << "beat " << beat << ": two looks at once";
        }
        looks.service();
        EXPECT_LE(childrenOfThisProcess().size(), 2u) << "beat " << beat << ": more than the server and one look";
    }
    std::printf("%d of 50 beats came while the killed look was stuck\n", whileStuck);

    mount.resume();
    runLoop(looks, [&] { return reapAbandonedChildren() == 0 && looks.idle(); });
    got.resize(2);
    ASSERT_EQ(looks.start({rowLook(0, mount.cdrom)}), 1u);
    runLoop(looks, [&] { return looks.idle(); });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].state.volume, 5) << "revived, it shows its CD again";
    useProbeTimeout(10);
}
