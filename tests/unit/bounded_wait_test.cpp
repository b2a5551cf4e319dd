// Bounded waits: the worker thread with a timed wait, commands killed at their deadline,
// and the probes against a mount whose server has stopped.
#include <gtest/gtest.h>

#include "../helpers/hung_mount.h"
#include "drive/bounded_call.h"
#include "drive/command_runner.h"
#include "drive/volume_file.h"
#include "probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What "within the bound" allows on a loaded machine beyond the bound itself. A wait
// without bound would never end, so this only has to be finite.
constexpr double slack = 1.0;

template <class F>
double secondsTaken(F &&f)
{
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = 10s)
{
    auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/tarnivo-bounded-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// A FIFO with no writer: opening it for reading blocks until release() opens the other
// end. Nothing in userspace is quicker to block on, and it is released without a trace.
class BlockingFifo {
public:
    explicit BlockingFifo(const std::string &dir) : path(dir + "/fifo") { mkfifo(path.c_str(), 0600); }
    ~BlockingFifo() { release(); }
    // Blocks the calling thread until release().
    static void block(const std::string &path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
    }
    void release()
    {
        if (released) return;
        released = true;
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails only with no reader left
        if (fd >= 0) close(fd);
    }
    std::string path;

private:
    bool released = false;
};

// Children left behind, other than the given one (a mount's server).
std::vector<std::pair<pid_t, char>> strayChildren(pid_t except = -1)
{
    std::vector<std::pair<pid_t, char>> stray;
    for (auto &c : childrenOfThisProcess())
        if (c.first != except) stray.push_back(c);
    return stray;
}

}  // namespace

// ---- runBounded ----------------------------------------------------------------------

TEST(RunBounded, AJobThatBlocksPastTheBoundIsAbandonedAndLaterCallsStillWork)
{
    ScratchDir scratch;
    BlockingFifo fifo(scratch.path);
    struct Case {
        const char *what;
        std::function<void()> block;  // must own what it touches: it may outlive the call
    };
    std::string fifoPath = fifo.path;
    const Case cases[] = {
        {"a job that sleeps", [] { std::this_thread::sleep_for(3s); }},
        {"a job blocked in the kernel", [fifoPath] { BlockingFifo::block(fifoPath); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto blockedOn = std::make_shared<std::atomic<std::thread::id>>();
        auto ended = std::make_shared<std::atomic<bool>>(false);
        bool result = true;
        double t = secondsTaken([&] {
            result = runBounded(
                [c, blockedOn, ended] {
                    blockedOn->store(std::this_thread::get_id());
                    c.block();
                    ended->store(true);
                },
                1);
        });
        EXPECT_FALSE(result);
        EXPECT_GE(t, 0.95);
        EXPECT_LE(t, 1.0 + slack);
        EXPECT_FALSE(ended->load());

        // The next look gets a fresh worker, and does not wait behind the stuck one.
        std::thread::id ranOn;
        double quick = secondsTaken([&] {
            EXPECT_TRUE(runBounded([&ranOn] { ranOn = std::this_thread::get_id(); }, 1));
        });
        EXPECT_LT(quick, 0.5);
        EXPECT_NE(ranOn, blockedOn->load());
        EXPECT_NE(ranOn, std::this_thread::get_id());
    }

    // The abandoned jobs end on their own once released, and disturb nothing after.
    fifo.release();
    int value = 0;
    EXPECT_TRUE(runBounded([&value] { value = 42; }, 1));
    EXPECT_EQ(value, 42);
}

TEST(RunBounded, ZeroWaitsWithoutBoundOnTheCallingThread)
{
    std::thread::id ranOn;
    bool result = false;
    double t = secondsTaken([&] {
        result = runBounded(
            [&ranOn] {
                ranOn = std::this_thread::get_id();
                std::this_thread::sleep_for(1500ms);
            },
            0);
    });
    EXPECT_TRUE(result);
    EXPECT_GE(t, 1.5);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// ---- runBoundedEach ------------------------------------------------------------------

TEST(RunBoundedEach, OnlyTheItemsThatHangAreAbandonedAndNoneRunsTwice)
{
    struct Case {
        const char *what;
        std::vector<std::size_t> hanging;
        std::size_t count;
    };
    const Case cases[] = {
        {"one item hangs in the middle", {2}, 5},
        {"the first and the last hang", {0, 4}, 5},
        {"two hang in a row", {1, 2}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        BlockingFifo fifo(scratch.path);
        auto calls = std::make_shared<std::vector<std::atomic<int>>>(c.count);
        auto done = std::make_shared<std::vector<std::atomic<bool>>>(c.count);
        std::vector<bool> hangs(c.count, false);
        for (std::size_t i : c.hanging) hangs[i] = true;
        std::string fifoPath = fifo.path;
        double t = secondsTaken([&] {
            runBoundedEach(
                c.count,
                [calls, done, hangs, fifoPath](std::size_t i) {
                    ++(*calls)[i];
                    if (hangs[i]) BlockingFifo::block(fifoPath);
                    (*done)[i].store(true);
                },
                1);
        });
        // Each hanging item costs the bound, seen at the next look at the progress (a
        // quarter of the bound later at most).
        double hung = static_cast<double>(c.hanging.size());
        EXPECT_GE(t, 0.95 * hung);
        EXPECT_LE(t, 1.25 * hung + slack);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ((*calls)[i].load(), 1) << "item " << i;
            EXPECT_EQ((*done)[i].load(), !hangs[i]) << "item " << i;
        }

        // Released, the hung items end, and the abandoned batch runs nothing more.
        fifo.release();
        ASSERT_TRUE(eventually([&] {
            for (std::size_t i : c.hanging)
                if (!(*done)[i].load()) return false;
            return true;
        }));
        std::this_thread::sleep_for(100ms);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ((*calls)[i].load(), 1) << "item " << i;
    }
}

TEST(RunBoundedEach, TheBoundIsPerItemNotForTheWholeBatch)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    double t = secondsTaken([&] {
        runBoundedEach(
            3,
            [calls](std::size_t) {
                std::this_thread::sleep_for(600ms);
                ++*calls;
            },
            1);
    });
    EXPECT_EQ(calls->load(), 3);  // 1.8 s in all, but no item took the bound
    EXPECT_GE(t, 1.8);
}

TEST(RunBoundedEach, ZeroRunsEveryItemInOrderOnTheCallingThread)
{
    std::vector<std::size_t> order;
    bool here = true;
    auto self = std::this_thread::get_id();
    runBoundedEach(
        4,
        [&](std::size_t i) {
            order.push_back(i);
            here = here && std::this_thread::get_id() == self;
        },
        0);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(here);
}

TEST(RunBoundedEach, AVeryLargeBoundWaitsWithoutSpinning)
{
    // A site may set the bound to "practically never"; the wait must still sleep.
    for (int bound : {INT_MAX, 100000000}) {
        SCOPED_TRACE(bound);
        auto calls = std::make_shared<std::atomic<int>>(0);
        double cpuBefore = cpuSeconds();
        double t = secondsTaken([&] {
            runBoundedEach(
                2,
                [calls](std::size_t) {
                    std::this_thread::sleep_for(400ms);
                    ++*calls;
                },
                bound);
        });
        double cpu = cpuSeconds() - cpuBefore;
        EXPECT_EQ(calls->load(), 2);
        EXPECT_GE(t, 0.8);
        EXPECT_LT(cpu, 0.3) << "the caller spun while it waited";
    }
}

// ---- doSystem and the command runner -----------------------------------------------

TEST(DoSystem, ACommandPastItsBoundIsKilledAndReapedAndOthersEndAsUsual)
{
    ScratchDir scratch;
    // A stand-in found through PATH, as eject is: it hangs as an eject on a dead drive would.
    std::string standIn = scratch.path + "/tarnivo-hanging-stand-in";
    std::ofstream(standIn) << "#!/bin/sh\nexec sleep 60\n";
    chmod(standIn.c_str(), 0755);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (scratch.path + ":" + oldPath).c_str(), 1);

    struct Case {
        const char *what;
        std::string program;
        std::vector<std::string> args;
        int bound;
        int expectedExit;  // -1: doSystem returns -1
        double atLeast, atMost;
    };
    const Case cases[] = {
        {"a program that sleeps past the bound", "/bin/sleep", {"30"}, 1, -1, 0.95, 1.0 + slack},
        {"a stand-in on PATH that hangs", "tarnivo-hanging-stand-in", {"--", "/hosts/dead/cdrom"}, 1, -1, 0.95,
         1.0 + slack},
        {"a program that ends within the bound", "/bin/sh", {"-c", "exit 3"}, 5, 3, 0.0, slack},
        {"no bound: the program is waited for", "/bin/sleep", {"1.2"}, 0, 0, 1.2, 1.2 + slack},
        {"a program that cannot be started", "/nonexistent/program", {}, 1, -1, 0.0, slack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        double t = secondsTaken([&] { status = doSystem(c.program, c.args, c.bound); });
        if (c.expectedExit < 0) {
            EXPECT_EQ(status, -1);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.expectedExit);
        }
        EXPECT_GE(t, c.atLeast);
        EXPECT_LE(t, c.atMost);
        EXPECT_EQ(reapAbandonedChildren(), 0u);
        EXPECT_TRUE(strayChildren().empty()) << "a child is left, state " << strayChildren().front().second;
    }
    setenv("PATH", oldPath.c_str(), 1);
}

// ---- a mount whose server has stopped --------------------------------------------------

class DeadMount : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = HungMount::unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_FALSE(scratch.path.empty());
        ASSERT_TRUE(mount.start(scratch.path, "5\n")) << "squashfuse did not mount " << mount.host;
        good = scratch.path + "/good";
        std::filesystem::create_directories(good);
        std::ofstream(good + "/data") << std::string(8192, 'x');
    }
    void TearDown() override { setProbeTimeout(10); }

    ScratchDir scratch;
    HungMount mount;
    std::string good;  // a healthy loaded drive beside the dead one
};

TEST_F(DeadMount, EveryLookAtItsPathsEndsWithinTheBound)
{
    setProbeTimeout(1);
    const std::string im = mount.cdrom + "/IM";
    // Alive, it looks like a loaded CD with volume 5.
    ASSERT_EQ(isEmptyDir(mount.cdrom.c_str()), probeNonEmptyDir);
    ASSERT_EQ(doesFileExist(im.c_str()), 1);
    ASSERT_EQ(readVolumeNumber(im), 5);

    mount.stop();
    struct Case {
        const char *what;
        std::function<bool()> look;  // true when the result is the one for a dead path
    };
    const Case cases[] = {
        {"listing the CD", [&] { return isEmptyDir(mount.cdrom.c_str()) == probeNotADir; }},
        {"listing the host's mount point", [&] { return isEmptyDir(mount.host.c_str()) == probeNotADir; }},
        {"read test of the CD", [&] { return doesFileExist(mount.cdrom.c_str()) == 0; }},
        {"read test of the volume file", [&] { return doesFileExist(im.c_str()) == 0; }},
        {"reading the volume file", [&] { return readVolumeNumber(im) == 0; }},
        {"read tests of a batch with the dead path in the middle",
         [&] { return doFilesExist({good, mount.cdrom, good}) == std::vector<int>{1, 0, 1}; }},
        {"volume files of a batch with the dead one in the middle",
         [&] {
             const std::string other = good + "/data";  // readable, no number: volume 0
             return readVolumeFiles({other, im, other}) == std::vector<std::optional<int>>{0, std::nullopt, 0};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool right = false;
        double t = secondsTaken([&] { right = c.look(); });
        EXPECT_TRUE(right);
        EXPECT_GE(t, 0.95) << "the look did not block: the mount is not dead";
        EXPECT_LE(t, 1.25 + slack);
        // A listing killed at the deadline is reaped at once or later, never left a zombie.
        EXPECT_TRUE(eventually([&] { return reapAbandonedChildren() == 0 && strayChildren(mount.pid).empty(); }));
    }
    // The healthy drive is still seen as it is while the other one hangs.
    EXPECT_EQ(isEmptyDir(good.c_str()), probeNonEmptyDir);

    // When the host comes back, so do its entries.
    mount.resume();
    EXPECT_EQ(isEmptyDir(mount.cdrom.c_str()), probeNonEmptyDir);
    EXPECT_EQ(doesFileExist(im.c_str()), 1);
    EXPECT_EQ(readVolumeNumber(im), 5);
    EXPECT_EQ(readVolumeFiles({im}), std::vector<std::optional<int>>{5});
}

TEST_F(DeadMount, ZeroWaitsUntilTheServerComesBack)
{
    setProbeTimeout(0);
    struct Case {
        const char *what;
        std::function<int(std::string)> look;
        int alive;
    };
    const Case cases[] = {
        {"listing", [](std::string p) { return isEmptyDir(p.c_str()); }, probeNonEmptyDir},
        {"read test", [](std::string p) { return doesFileExist((p + "/IM").c_str()); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mount.stop();
        auto look = std::async(std::launch::async, c.look, mount.cdrom);
        EXPECT_EQ(look.wait_for(1500ms), std::future_status::timeout) << "a look without bound gave up";
        mount.resume();
        ASSERT_EQ(look.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(look.get(), c.alive);
    }
}

TEST_F(DeadMount, AKilledChildStuckInTheKernelIsLeftAndReapedLaterWithoutAZombie)
{
    // The child holds a file on the mount open; killed while the server is stopped, its
    // exit has to close that file, which waits for the server: it cannot die at once.
    Child child;
    const std::string file = mount.cdrom + "/data";
    ASSERT_EQ(startCommand("/bin/sh", {"-c", "exec 3<\"$0\" && echo open && exec sleep 60", file}, false, true,
                           child),
              StartResult::started);
    char buf[8] = {};
    ASSERT_GT(read(child.output, buf, sizeof buf), 0);
    pid_t pid = child.pid;
    mount.stop();

    int status = 0;
    double t = secondsTaken([&] { status = finishCommand(child, Clock::now() + 300ms); });
    EXPECT_EQ(status, -1);
    EXPECT_LE(t, 0.3 + 0.2 + slack) << "killing the child hung on it";
    EXPECT_EQ(kill(pid, 0), 0) << "the child died at once: it was not stuck";

    std::size_t left = 0;
    double reap = secondsTaken([&] { left = reapAbandonedChildren(); });
    EXPECT_EQ(left, 1u);
    EXPECT_LT(reap, 0.1) << "reaping blocked";

    mount.resume();
    EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
    EXPECT_TRUE(strayChildren(mount.pid).empty());
    EXPECT_NE(kill(pid, 0), 0) << "the child is still there, as a zombie or alive";
}
