// Bounded looks: every look at an entry path runs in a child, which is abandoned at its
// bound; commands with relayed output; helpers that are slow, lie or are missing; the
// machine's limits; the looks against a mount whose server has stopped.
#include <gtest/gtest.h>

#include "../helpers/hung_mount.h"
#include "../helpers/test_settings.h"
#include "drive/child_engine.h"
#include "drive/look_helper.h"
#include "drive/volume_file.h"
#include "probe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>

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

// Children left behind, other than the given one (a mount's server).
std::vector<std::pair<pid_t, char>> strayChildren(pid_t except = -1)
{
    std::vector<std::pair<pid_t, char>> stray;
    for (auto &c : childrenOfThisProcess())
        if (c.first != except) stray.push_back(c);
    return stray;
}

int threadCount()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The program's descriptors 1 and 2 sent to files for the scope, to read what reaches them.
class CapturedStdio {
public:
    explicit CapturedStdio(const std::string &dir) : out_(dir + "/out"), err_(dir + "/err")
    {
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(1);
        savedErr_ = dup(2);
        int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        close(o);
        close(e);
    }
    ~CapturedStdio() { restore(); }
    void restore()
    {
        if (savedOut_ < 0) return;
        dup2(savedOut_, 1);
        dup2(savedErr_, 2);
        close(savedOut_);
        close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

private:
    static std::string slurp(const std::string &name)
    {
        std::ifstream in(name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string out_, err_;
    int savedOut_ = -1, savedErr_ = -1;
};

}  // namespace

// ---- commands run with their output relayed -------------------------------------------

namespace {

// A command run as Eject runs one: output and errors relayed, within a bound.
int runRelayed(const std::string &program, const std::vector<std::string> &args, int bound, const std::string &owner)
{
    ChildSpec described;
    described.program = program;
    described.args = args;
    described.owner = owner;
    described.bound = boundOfSeconds(bound);
    return runCommand(described);
}

}  // namespace

TEST(RunRelayed, ACommandPastItsBoundIsKilledAndReapedAndOthersEndAsUsual)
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
        int expectedExit;  // -1: runRelayed returns -1
        double atLeast, atMost;
    };
    const Case cases[] = {
        {"a program that sleeps past the bound", "/bin/sleep", {"30"}, 1, -1, 0.95, 1.0 + slack},
        {"a stand-in on PATH that hangs", "tarnivo-hanging-stand-in", {"--", "/hosts/dead/cdrom"}, 1, -1, 0.95,
         1.0 + slack},
        {"a program that ends within the bound", "/bin/sh", {"-c", "exit 3"}, 5, 3, 0.0, slack},
        {"no bound: the program is waited for", "/bin/sleep", {"1.2"}, 0, 0, 1.2, 1.2 + slack},
        {"a program that cannot be started", "/nonexistent/program", {}, 1, -1, 0.0, slack},
        // Its output pipe stays open in a grandchild: the command has ended all the same, and
        // is not waited for past a blink.
        {"a program that leaves a child holding its output", "/bin/sh", {"-c", "sleep 4 & exit 4"}, 2, 4, 0.0,
         0.1 + slack},
        {"the same without a bound", "/bin/sh", {"-c", "sleep 4 & exit 4"}, 0, 4, 0.0, 0.1 + slack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        double t = secondsTaken([&] { status = runRelayed(c.program, c.args, c.bound, "/hosts/dead/cdrom"); });
        if (c.expectedExit < 0) {
            EXPECT_EQ(status, -1);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.expectedExit);
        }
        EXPECT_GE(t, c.atLeast);
        EXPECT_LE(t, c.atMost);
        EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
        EXPECT_FALSE(lookPending("/hosts/dead/cdrom"));
    }
    setenv("PATH", oldPath.c_str(), 1);
}

// What the command prints reaches the program's own output and errors, byte for byte,
// through pipes: the command never holds the host application's descriptors itself.
TEST(RunRelayed, OutputAndErrorsAreRelayedAndTheChildHoldsOnlyPipes)
{
    ScratchDir scratch;
    std::string bytes;
    for (int i = 1; i < 256; ++i) bytes += static_cast<char>(i);
    std::ofstream(scratch.path + "/bytes", std::ios::binary) << bytes;
    std::string script =
        "cat \"$1\"; printf 'err-line\\n' >&2; one=$(readlink /proc/$$/fd/1); two=$(readlink /proc/$$/fd/2); "
        "printf '%s\\n%s\\n' \"$one\" \"$two\" > \"$2\"; "
        "head -c 200000 /dev/zero";
    CapturedStdio captured(scratch.path);
    int status = runRelayed("/bin/sh", {"-c", script, "sh", scratch.path + "/bytes", scratch.path + "/fds"}, 10, "");
    captured.restore();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(captured.out(), bytes + std::string(200000, '\0'));
    EXPECT_EQ(captured.err(), "err-line\n");
    std::ifstream fds(scratch.path + "/fds");
    std::string one, two;
    std::getline(fds, one);
    std::getline(fds, two);
    EXPECT_TRUE(one.starts_with("pipe:")) << one;
    EXPECT_TRUE(two.starts_with("pipe:")) << two;
}

// A command whose errors are relayed and whose last error lines are kept: every byte still
// reaches the program's standard error, the child keeps only the last lines (a line of
// megabytes costs no more than its first bytes), and a parsed stream keeps them as well.
TEST(RunRelayed, TheLastErrorLinesAreKeptBesideTheRelay)
{
    ScratchDir scratch;
    std::string script =
        "i=0; while [ $i -lt 2000 ]; do echo \"line $i\"; i=$((i+1)); done >&2; "
        "head -c 3000000 /dev/zero | tr '\\0' y >&2; printf '\\nnot found mountpoint or device\\n\\n' >&2; "
        "printf 'Device or resource busy' >&2";
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\n";
    expected += std::string(3000000, 'y') + "\nnot found mountpoint or device\n\nDevice or resource busy";
    const std::vector<std::string> last = {std::string(keptLineBytes, 'y'), "not found mountpoint or device",
                                           "Device or resource busy"};
    for (Stream errors : {Stream::relayed, Stream::parsed}) {
        SCOPED_TRACE(errors == Stream::relayed ? "relayed" : "parsed");
        ChildSpec described;
        described.program = "/bin/sh";
        described.args = {"-c", script};
        described.errors = errors;
        described.keptErrorLines = 3;
        described.bound = boundOfSeconds(20);
        std::string parsed;
        std::vector<std::string> kept;
        CapturedStdio captured(scratch.path);
        {
            Operation op;
            Child &child = op.start(described);
            child.onOutput = [&](std::string_view bytes, bool) { parsed.append(bytes); };
            op.waitForAll();
            EXPECT_EQ(child.state(), Child::State::exited);
            kept = child.errorLines();
        }
        captured.restore();
        EXPECT_EQ(errors == Stream::relayed ? captured.err() : parsed, expected);
        EXPECT_EQ(kept, last);
    }

    // Without keptErrorLines nothing is kept.
    ChildSpec plain;
    plain.program = "/bin/sh";
    plain.args = {"-c", "echo said >&2"};
    CapturedStdio captured(scratch.path);
    Operation op;
    Child &child = op.start(plain);
    op.waitForAll();
    captured.restore();
    EXPECT_EQ(captured.err(), "said\n");
    EXPECT_TRUE(child.errorLines().empty());
}

// ---- the look helper ---------------------------------------------------------------------

namespace {

// Runs the look helper with args on the requests given, all written at once; what it
// wrote after its ready line.
std::string askHelper(const std::vector<std::string> &args, const std::string &requests, int *exitStatus = nullptr)
{
    Operation op;
    ChildSpec described;
    described.program = settings().lookHelper;
    described.args = args;
    described.requests = true;
    described.output = Stream::parsed;
    Child &child = op.start(described);
    if (child.state() != Child::State::running) return "not started";
    std::string answers;
    child.onOutput = [&](std::string_view bytes, bool) { answers.append(bytes); };
    op.send(child, requests);
    op.closeRequests(child);
    op.waitForAll();
    if (exitStatus) *exitStatus = WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
    const std::string ready = std::string(helperReadyLine) + "\n";
    if (!answers.starts_with(ready)) return "not ready: " + answers;
    return answers.substr(ready.size());
}

std::string request(char kind, const std::string &path) { return kind + path + std::string(1, '\0'); }

}  // namespace

TEST(LookHelper, AnswersEachRequestOnALineOfItsOwn)
{
    ScratchDir scratch;
    const std::string d = scratch.path;
    std::ofstream(d + "/IM") << "  12\n";
    std::ofstream(d + "/letters") << "volume 3\n";
    mkfifo((d + "/fifo").c_str(), 0644);
    struct Case {
        char kind;
        std::string path;
        const char *answer;
    } cases[] = {
        {'r', d, "1"},           {'r', d + "/missing", "0"}, {'r', "", "0"},         {'v', d + "/IM", "12"},
        {'v', d + "/missing", "-"}, {'v', d + "/letters", "0"}, {'v', d + "/fifo", "0"}, {'v', d, "0"},
        {'x', d, "?"},
    };
    std::string requests, expected;
    for (const Case &c : cases) {
        requests += request(c.kind, c.path);
        expected += std::string(c.answer) + "\n";
    }
    int status = -1;
    EXPECT_EQ(askHelper({}, requests, &status), expected);
    EXPECT_EQ(status, 0);
}

// The helper is started for every operation: it starts as a small C program does, with no
// C++ runtime (nor its loader's work) in it. Its mappings are read once it is ready.
TEST(LookHelper, CarriesNoCxxRuntime)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "built with the sanitizers, whose runtimes bring the C++ runtime along";
#endif
    Operation op;
    ChildSpec described;
    described.program = settings().lookHelper;
    described.requests = true;
    described.output = Stream::parsed;
    Child &child = op.start(described);
    ASSERT_EQ(child.state(), Child::State::running);
    std::string said;
    child.onOutput = [&](std::string_view bytes, bool) { said.append(bytes); };
    op.waitUntil([&] { return said.find('\n') != std::string::npos || child.over(); },
                 Clock::now() + std::chrono::seconds(10));
    ASSERT_EQ(said, std::string(helperReadyLine) + "\n");
    std::ifstream maps("/proc/" + std::to_string(child.pid()) + "/maps");
    std::string line, runtime;
    bool any = false;
    while (std::getline(maps, line)) {
        any = true;
        if (line.find("libstdc++") != std::string::npos || line.find("libgcc_s") != std::string::npos) runtime = line;
    }
    EXPECT_TRUE(any);
    EXPECT_EQ(runtime, "");
    op.closeRequests(child);
    op.waitForAll();
}

TEST(LookHelper, WithRoomForNEntriesItStopsAfterTheNthPathThatReads)
{
    ScratchDir scratch;
    const std::string d = scratch.path, missing = d + "/missing";
    std::string requests = request('r', d) + request('r', missing) + request('r', d + "/.") + request('r', d + "/..") +
                           request('r', missing);
    int status = -1;
    EXPECT_EQ(askHelper({"--entries", "2"}, requests, &status), "1\n0\n1\n");
    EXPECT_EQ(status, 0);
    for (const char *bad : {"0", "-1", "x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(askHelper({"--entries", bad}, requests, &status), "not ready: ");
        EXPECT_EQ(status, 2);
    }
}

// Long runs of quick looks (a large list file of missing paths) are answered in bulk: every
// answer still lands on its own path, and the room left in the list still holds.
TEST(LookHelper, LongRunsOfLooksGiveEveryAnswerInItsPlace)
{
    ScratchDir scratch;
    std::vector<std::string> paths;
    std::vector<ReadAnswer> expected;
    for (int i = 0; i < 20000; ++i) {
        bool real = i % 997 == 0;
        paths.push_back(real ? scratch.path : scratch.path + "/missing-" + std::to_string(i));
        expected.push_back(real ? ReadAnswer::yes : ReadAnswer::no);
    }
    EXPECT_EQ(readTests(paths, -1), expected);
    // With room for 3 entries, the looks stop after the third path that reads.
    std::vector<ReadAnswer> answers = readTests(paths, 3);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        ReadAnswer want = i <= 2 * 997 ? expected[i] : ReadAnswer::notLooked;
        ASSERT_EQ(answers[i], want);
    }
}

// ---- helpers that are slow, lie, die or are missing ----------------------------------------

namespace {

// A stand-in for the look helper: a shell script that notes each start in a file, then
// does what body says (exec "$real" to become the real helper).
class StandInHelper {
public:
    StandInHelper(const ScratchDir &scratch, const std::string &body)
        : path_(scratch.path + "/stand-in-helper"), starts_(scratch.path + "/starts"), saved_(settings().lookHelper)
    {
        std::remove(starts_.c_str());
        std::ofstream(path_) << "#!/bin/sh\necho started >> '" << starts_ << "'\nreal='" << saved_ << "'\n" << body
                             << "\n";
        chmod(path_.c_str(), 0755);
        useLookHelper(path_);
    }
    ~StandInHelper() { useLookHelper(saved_); }
    int starts() const
    {
        std::ifstream in(starts_);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }

private:
    std::string path_, starts_, saved_;
};

}  // namespace

// A helper slow to start (a loaded machine, a cold disk, strace) costs the looks nothing:
// their bounds count from the moment it is ready, every path is seen as it is, and no
// more helpers start than there are looks.
TEST(LookHelper, ASlowStartCostsTheLooksNothing)
{
    ScratchDir scratch;
    useProbeTimeout(2);
    StandInHelper slow(scratch, "sleep 0.08\nexec \"$real\" \"$@\"");
    std::vector<std::string> paths;
    std::vector<ReadAnswer> expected;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(i % 2 ? scratch.path : scratch.path + "/missing");
        expected.push_back(i % 2 ? ReadAnswer::yes : ReadAnswer::no);
    }
    std::vector<ReadAnswer> answers;
    double t = secondsTaken([&] { answers = readTests(paths, -1); });
    EXPECT_EQ(answers, expected);
    EXPECT_LT(t, 2.0) << "the looks waited for a bound";
    EXPECT_LE(slow.starts(), 10);
    // With room for entries, as at loading.
    answers = readTests(paths, 20);
    EXPECT_EQ(answers, expected);
    EXPECT_LE(slow.starts(), 20);
    useProbeTimeout(10);
}

// Whatever a helper does wrong, its looks are "could not look", with the reason: never a
// drive state, never "does not exist". A helper that says it is ready and then never
// answers is a look that did not answer.
TEST(LookHelper, AHelperThatBreaksItsWordCannotLookAndSaysWhy)
{
    ScratchDir scratch;
    useProbeTimeout(1);
    struct Case {
        const char *what;
        std::string body;
        ReadAnswer answer;
        const char *reason;  // a part of the reason
        double atMost;
    } cases[] = {
        {"it prints garbage", "head -c 300 /dev/urandom; cat >/dev/null", ReadAnswer::couldNotLook, "answered what it may not",
         slack},
        {"it answers what no request allows", "printf 'ready\\nyes\\n'; cat >/dev/null", ReadAnswer::couldNotLook,
         "answered what it may not", slack},
        {"it dies at once", "kill -9 $$", ReadAnswer::couldNotLook, "ended before it was ready", slack},
        {"it ends after its ready line", "echo ready", ReadAnswer::couldNotLook, "ended without answering", slack},
        {"it is not executable", "", ReadAnswer::couldNotLook, "Permission denied", slack},
        {"it never gets ready", "exec sleep 60", ReadAnswer::couldNotLook, "not ready within 1 seconds", 1.0 + slack},
        {"it gets ready and never answers", "echo ready; exec sleep 60", ReadAnswer::noAnswer, "", 1.0 + slack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StandInHelper helper(scratch, c.body);
        if (c.body.empty()) chmod((scratch.path + "/stand-in-helper").c_str(), 0644);
        std::vector<std::string> failures;
        std::vector<ReadAnswer> answers;
        double t = secondsTaken([&] { answers = readTests({scratch.path, scratch.path + "/missing"}, 20, &failures); });
        EXPECT_EQ(answers, (std::vector<ReadAnswer>{c.answer, c.answer}));
        for (const std::string &f : failures) EXPECT_NE(f.find(c.reason), std::string::npos) << f;
        EXPECT_LE(t, c.atMost);
        EXPECT_LE(helper.starts(), 2);
        EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
    }
    // A listing's volume file, looked at by such a helper, is no volume either.
    StandInHelper garbage(scratch, "head -c 300 /dev/urandom; cat >/dev/null");
    std::ofstream(scratch.path + "/IM") << "4\n";
    DriveState drive = lookAtDrives({scratch.path}, true)[0];
    EXPECT_EQ(drive.kind, probeNonEmptyDir);
    EXPECT_FALSE(drive.volume);
    EXPECT_NE(drive.volumeFailure.find("answered what it may not"), std::string::npos) << drive.volumeFailure;
    useProbeTimeout(10);
}

// A refresh whose volume file does not answer (the listing did, then the host died) ends
// at the look's bound, the drive loaded and its label left as it was; so does one whose
// helper never gets ready.
TEST(LookHelper, AVolumeFileThatDoesNotAnswerEndsTheRefreshAtItsBound)
{
    ScratchDir scratch;
    useProbeTimeout(1);
    std::ofstream(scratch.path + "/IM") << "4\n";
    for (const char *body : {"echo ready; exec sleep 60", "exec sleep 60"}) {
        SCOPED_TRACE(body);
        StandInHelper silent(scratch, body);
        DriveState drive;
        double t = secondsTaken([&] { drive = lookAtDrives({scratch.path}, true)[0]; });
        EXPECT_EQ(drive.kind, probeNonEmptyDir);
        EXPECT_TRUE(drive.answered);
        EXPECT_FALSE(drive.volume);
        EXPECT_GE(t, 0.95);
        EXPECT_LE(t, 1.0 + slack);
        // Until the killed helper has died, its path gets no new look.
        EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
    }
    useProbeTimeout(10);
}

// A helper that cannot be had at all: every path could not be looked at, none is lost,
// and the reason is the system's own, in English.
TEST(LookHelper, AMissingHelperCannotLookAndSaysWhy)
{
    ScratchDir scratch;
    const std::string saved = settings().lookHelper;
    useLookHelper(scratch.path + "/no-such-helper");
    std::vector<std::string> failures;
    std::vector<ReadAnswer> answers = readTests({"/a", "/b"}, 20, &failures);
    useLookHelper(saved);
    EXPECT_EQ(answers, (std::vector<ReadAnswer>{ReadAnswer::couldNotLook, ReadAnswer::couldNotLook}));
    for (const std::string &f : failures) EXPECT_EQ(f, "no-such-helper could not be started: No such file or directory");
    std::string why = "unchanged";
    EXPECT_EQ(readTest(scratch.path, &why), ReadAnswer::yes);
    EXPECT_EQ(why, "");
}

// Short of descriptors, the looks wait for the operation's own children to end, and every
// drive shows as it is; only with none of its own left to end does a look fail, and then it
// says why.
TEST(MachineLimits, LooksWaitForDescriptorsRatherThanFail)
{
    ScratchDir scratch;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        std::string d = scratch.path + "/cd" + std::to_string(i);
        std::filesystem::create_directories(d);
        if (i % 2) std::ofstream(d + "/IM") << i << "\n";
    }
    for (int i = 0; i < 20; ++i) paths.push_back(scratch.path + "/cd" + std::to_string(i));
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd) open += fcntl(fd, F_GETFD) != -1;
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + 9);  // room for about two looks at once
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<DriveState> states = lookAtDrives(paths, true);
    std::vector<ReadAnswer> answers = readTests(paths, 20);
    tight.rlim_cur = static_cast<rlim_t>(open);  // no room for a single pipe
    setrlimit(RLIMIT_NOFILE, &tight);
    DriveState none = lookAtDrive(paths[0]);
    setrlimit(RLIMIT_NOFILE, &saved);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(states[i].answered) << states[i].failure;
        EXPECT_EQ(states[i].kind, i % 2 ? probeNonEmptyDir : probeEmptyDir);
        if (i % 2) {
            EXPECT_EQ(states[i].volume, i);
        }
        EXPECT_EQ(answers[i], ReadAnswer::yes);
    }
    EXPECT_FALSE(none.answered);
    EXPECT_EQ(none.failure, "no pipe could be made: Too many open files");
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
        std::ofstream(good + "/IM") << "2\n";
    }
    void TearDown() override { useProbeTimeout(10); }

    ScratchDir scratch;
    HungMount mount;
    std::string good;  // a healthy loaded drive beside the dead one
};

TEST_F(DeadMount, EveryLookAtItsPathsEndsWithinTheBound)
{
    useProbeTimeout(1);
    const std::string im = mount.cdrom + "/IM";
    // Alive, it looks like a loaded CD with volume 5.
    ASSERT_EQ(isEmptyDir(mount.cdrom.c_str()), probeNonEmptyDir);
    ASSERT_EQ(doesFileExist(im.c_str()), 1);
    ASSERT_EQ(lookAtDrives({mount.cdrom}, true)[0].volume, 5);

    mount.stop();
    using States = std::vector<DriveState>;
    auto same = [](const States &a, const States &b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].kind != b[i].kind || a[i].answered != b[i].answered || a[i].volume != b[i].volume) return false;
        return true;
    };
    struct Case {
        const char *what;
        std::function<bool()> look;  // true when the result is the one for a dead path
    };
    const Case cases[] = {
        {"listing the CD", [&] { return isEmptyDir(mount.cdrom.c_str()) == probeNotADir; }},
        {"listing the host's mount point, which does not answer",
         [&] { return !lookAtDrive(mount.host).answered; }},
        {"read test of the CD", [&] { return readTest(mount.cdrom) == ReadAnswer::noAnswer; }},
        {"read test of the volume file", [&] { return doesFileExist(im.c_str()) == 0; }},
        {"read tests with the dead path in the middle",
         [&] {
             return readTests({good, mount.cdrom, good + "/data"}, -1) ==
                    std::vector<ReadAnswer>{ReadAnswer::yes, ReadAnswer::noAnswer, ReadAnswer::yes};
         }},
        {"a refresh with the dead drive in the middle",
         [&] {
             return same(lookAtDrives({good, mount.cdrom, good}, true),
                         States{{probeNonEmptyDir, true, "", 2, ""}, {probeNotADir, false, "", {}, ""}, {probeNonEmptyDir, true, "", 2, ""}});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool right = false;
        double t = secondsTaken([&] { right = c.look(); });
        EXPECT_TRUE(right);
        EXPECT_GE(t, 0.95) << "the look did not block: the mount is not dead";
        EXPECT_LE(t, 1.0 + slack);
        // A look killed at its bound is reaped at once or later, never left a zombie.
        EXPECT_TRUE(eventually([&] { return reapAbandonedChildren() == 0 && strayChildren(mount.pid).empty(); }));
    }
    // No thread was ever started for a look: nothing can keep the process from ending.
    EXPECT_EQ(threadCount(), 1);
    // The healthy drive is still seen as it is while the other one hangs.
    EXPECT_EQ(isEmptyDir(good.c_str()), probeNonEmptyDir);

    // When the host comes back, so do its entries.
    mount.resume();
    EXPECT_EQ(isEmptyDir(mount.cdrom.c_str()), probeNonEmptyDir);
    EXPECT_EQ(doesFileExist(im.c_str()), 1);
    EXPECT_EQ(lookAtDrives({mount.cdrom}, true)[0].volume, 5);
}

// However many paths are dead, an operation waits about one bound, not one each.
TEST_F(DeadMount, ManyDeadPathsCostOneBoundNotOneEach)
{
    useProbeTimeout(2);
    const std::vector<std::string> dead = {mount.cdrom, mount.cdrom + "/IM", mount.cdrom + "/data", mount.host};
    mount.stop();
    std::vector<std::string> withGood = dead;
    withGood.insert(withGood.begin() + 2, good);

    std::vector<ReadAnswer> answers;
    double t = secondsTaken([&] { answers = readTests(withGood, -1); });
    EXPECT_EQ(answers, (std::vector<ReadAnswer>{ReadAnswer::noAnswer, ReadAnswer::noAnswer, ReadAnswer::yes,
                                                ReadAnswer::noAnswer, ReadAnswer::noAnswer}));
    EXPECT_GE(t, 1.95);
    EXPECT_LT(t, 2 * 2 - 0.5) << "the read tests waited one after another";

    std::vector<DriveState> states;
    t = secondsTaken([&] { states = lookAtDrives(withGood, true); });
    ASSERT_EQ(states.size(), withGood.size());
    for (std::size_t i = 0; i < withGood.size(); ++i) EXPECT_EQ(states[i].answered, withGood[i] == good) << i;
    EXPECT_GE(t, 1.95);
    EXPECT_LT(t, 2 * 2 - 0.5) << "the listings waited one after another";
    mount.resume();
}

// Loading: once the list can take no more entries, the paths after get no look at all.
TEST_F(DeadMount, APathTheListHasNoRoomForIsNotLookedAt)
{
    useProbeTimeout(3);
    mount.stop();
    std::vector<ReadAnswer> answers;
    double t = secondsTaken([&] { answers = readTests({good, scratch.path + "/missing", good + "/data", mount.cdrom}, 2); });
    EXPECT_EQ(answers, (std::vector<ReadAnswer>{ReadAnswer::yes, ReadAnswer::no, ReadAnswer::yes,
                                                ReadAnswer::notLooked}));
    EXPECT_LT(t, 2.0) << "the dead path was looked at";
    // A path that does not answer takes room as an entry would.
    t = secondsTaken([&] { answers = readTests({mount.cdrom, good, good + "/data"}, 2); });
    EXPECT_EQ(answers, (std::vector<ReadAnswer>{ReadAnswer::noAnswer, ReadAnswer::yes, ReadAnswer::notLooked}));
    mount.resume();
}

TEST_F(DeadMount, ZeroWaitsUntilTheServerComesBack)
{
    useProbeTimeout(0);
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

// A look stuck in the kernel cannot be killed at once: it is left to die, and its path
// gets no second look beside it (classified at once) until it has died.
TEST_F(DeadMount, AStuckLookIsReapedLaterAndItsPathIsNotLookedAtMeanwhile)
{
    useProbeTimeout(5);
    // The child holds a file on the mount open; killed while the server is stopped, its
    // exit has to close that file, which waits for the server: it cannot die at once.
    const std::string file = mount.cdrom + "/data";
    pid_t pid = -1;
    double t;
    {
        Operation op;
        ChildSpec described;
        described.program = "/bin/sh";
        described.args = {"-c", "exec 3<\"$0\" && echo open && exec sleep 60", file};
        described.output = Stream::parsed;
        Child &child = op.start(described);
        ASSERT_EQ(child.state(), Child::State::running);
        std::string said;
        child.onOutput = [&](std::string_view bytes, bool) { said.append(bytes); };
        op.waitUntil([&] { return said == "open\n"; }, Clock::now() + 10s);
        ASSERT_EQ(said, "open\n");
        pid = child.pid();
        mount.stop();
        t = secondsTaken([&] { op.kill(child, mount.cdrom); });
    }
    EXPECT_LT(t, 0.2) << "killing the child hung on it";
    EXPECT_EQ(kill(pid, 0), 0) << "the child died at once: it was not stuck";
    EXPECT_TRUE(lookPending(mount.cdrom));

    t = secondsTaken([&] {
        EXPECT_FALSE(lookAtDrive(mount.cdrom).answered);
        EXPECT_EQ(readTest(mount.cdrom), ReadAnswer::noAnswer);
        EXPECT_EQ(lookAtDrives({good, mount.cdrom}, true)[0].volume, 2);
    });
    EXPECT_LT(t, 1.0) << "a path with a stuck look was looked at again";
    EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 1 && childrenOfThisProcess().size() == 2u; }))
        << "only the server and the stuck child are left";

    double reap = secondsTaken([] { reapAbandonedChildren(); });
    EXPECT_LT(reap, 0.1) << "reaping blocked";

    mount.resume();
    EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
    EXPECT_FALSE(lookPending(mount.cdrom));
    EXPECT_TRUE(lookAtDrive(mount.cdrom).answered);
    EXPECT_TRUE(strayChildren(mount.pid).empty());
    EXPECT_NE(kill(pid, 0), 0) << "the child is still there, as a zombie or alive";
}

namespace {

// The look helper started as the program starts it; what it writes is added to said.
Child &startHelperSaying(Operation &op, std::string &said)
{
    ChildSpec described;
    described.program = settings().lookHelper;
    described.requests = true;
    described.output = Stream::parsed;
    described.holdStopSignal = true;
    Child &child = op.start(described);
    child.onOutput = [&said](std::string_view bytes, bool) { said.append(bytes); };
    return child;
}

}  // namespace

// Told to stop, the helper ends the look under way, answers it, and starts no other.
TEST_F(DeadMount, TheHelperStopsAfterTheLookUnderWay)
{
    Operation op;
    std::string said;
    Child &child = startHelperSaying(op, said);
    ASSERT_EQ(child.state(), Child::State::running);
    mount.stop();
    op.send(child, request('r', good) + request('r', mount.cdrom) + request('r', good));
    op.waitUntil([&] { return said == "ready\n1\n"; }, Clock::now() + 10s);
    ASSERT_EQ(said, "ready\n1\n");
    op.pause(200ms);  // into the look of the dead path
    op.signal(child, SIGUSR1);
    op.pause(200ms);
    EXPECT_EQ(kill(child.pid(), 0), 0) << "the signal ended the look under way";
    mount.resume();
    op.waitForAll();
    EXPECT_EQ(said, "ready\n1\n1\n") << "it answered the look under way, and no other";
    EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0);
}

// Told to stop before its first request, the helper still answers that request first.
TEST(LookHelper, AStopTakesEffectAfterTheFirstAnswerNeverBefore)
{
    ScratchDir scratch;
    Operation op;
    std::string said;
    Child &child = startHelperSaying(op, said);
    op.waitUntil([&] { return said == "ready\n"; }, Clock::now() + 10s);
    op.signal(child, SIGUSR1);
    op.pause(50ms);
    op.send(child, request('r', scratch.path) + request('r', scratch.path));
    op.waitForAll();
    EXPECT_EQ(said, "ready\n1\n");
}

// ---- the helper kept between operations --------------------------------------------------

namespace {

// The look helpers this process has running: the pids of its children that run the stand-in.
std::vector<pid_t> runningHelpers()
{
    std::vector<pid_t> pids;
    for (auto &c : childrenOfThisProcess())
        if (c.second != 'Z') pids.push_back(c.first);
    return pids;
}

}  // namespace

// Kept, one helper serves every later operation, read tests and volume files in turn, and
// each answer is what the path holds at that moment: nothing is remembered from one look to
// the next. Started slow, it is handed its first looks before it is ready, and their bound
// counts from then. What it writes to its standard error reaches the program's.
TEST(KeptHelper, OneHelperServesManyOperationsAndEveryAnswerIsFresh)
{
    ScratchDir scratch;
    useProbeTimeout(2);
    const std::string loaded = scratch.path + "/loaded", empty = scratch.path + "/empty", im = loaded + "/IM";
    std::filesystem::create_directories(loaded);
    std::filesystem::create_directories(empty);
    StandInHelper helper(scratch, "echo 'helper: here' >&2\nsleep 0.2\nexec \"$real\" \"$@\"");
    CapturedStdio captured(scratch.path);
    keepLookHelper();
    EXPECT_TRUE(HelperLooks::helperKept());
    double first = secondsTaken([&] { EXPECT_EQ(readTest(loaded), ReadAnswer::yes); });
    EXPECT_LT(first, 2.0);
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        std::ofstream(im) << round << "\n";
        std::vector<DriveState> states = lookAtDrives({loaded, empty}, true);
        EXPECT_EQ(states[0].kind, probeNonEmptyDir);
        EXPECT_EQ(states[0].volume, round);
        EXPECT_EQ(states[1].kind, probeEmptyDir);
        EXPECT_EQ(readTest(im), ReadAnswer::yes);
        EXPECT_EQ(readTests({im, empty + "/IM"}, -1), (std::vector<ReadAnswer>{ReadAnswer::yes, ReadAnswer::no}));
        std::filesystem::remove(im);
        EXPECT_EQ(readTest(im), ReadAnswer::no);
        EXPECT_FALSE(lookAtDrives({loaded}, true)[0].volume);
    }
    captured.restore();
    EXPECT_EQ(helper.starts(), 1);
    EXPECT_EQ(runningHelpers().size(), 1u);
    EXPECT_EQ(captured.err(), "helper: here\n");
}

// A kept helper that has died, or that runs another program than the one now set, is not
// used again: the next look starts a fresh one, and no look suffers for it.
TEST(KeptHelper, OneThatDiedOrIsAnotherProgramIsReplaced)
{
    ScratchDir scratch;
    const std::string loaded = scratch.path + "/loaded";
    std::filesystem::create_directories(loaded);
    std::ofstream(loaded + "/IM") << "7\n";
    StandInHelper helper(scratch, "exec \"$real\" \"$@\"");
    keepLookHelper();
    ASSERT_EQ(lookAtDrives({loaded}, true)[0].volume, 7);
    ASSERT_EQ(runningHelpers().size(), 1u);

    pid_t first = runningHelpers()[0];
    kill(first, SIGKILL);
    EXPECT_TRUE(eventually([&] { return kill(first, 0) != 0 || runningHelpers().empty(); }));
    DriveState drive = lookAtDrives({loaded}, true)[0];
    EXPECT_EQ(drive.volume, 7);
    EXPECT_EQ(drive.volumeFailure, "");
    EXPECT_EQ(helper.starts(), 2);
    ASSERT_EQ(runningHelpers().size(), 1u);

    pid_t second = runningHelpers()[0];
    useLookHelper(settings().lookHelper + "-other");
    std::ofstream(scratch.path + "/stand-in-helper-other") << "#!/bin/sh\necho other >> '" << scratch.path
                                                           << "/other'\nexec '" << TARNIVO_LOOK_BIN << "' \"$@\"\n";
    chmod((scratch.path + "/stand-in-helper-other").c_str(), 0755);
    EXPECT_EQ(readTest(loaded), ReadAnswer::yes);
    EXPECT_TRUE(std::filesystem::exists(scratch.path + "/other"));
    EXPECT_TRUE(eventually([&] { return kill(second, 0) != 0; })) << "the helper of the other program was left running";
    EXPECT_EQ(runningHelpers().size(), 1u);
}

// Looks the program makes on its own (no user waits for them) have a helper of their own:
// they never take the kept one, which serves the next command as before.
TEST(KeptHelper, LooksMadeOnTheirOwnNeverTakeTheKeptHelper)
{
    ScratchDir scratch;
    StandInHelper helper(scratch, "exec \"$real\" \"$@\"");
    keepLookHelper();
    EXPECT_EQ(readTest(scratch.path), ReadAnswer::yes);
    ASSERT_EQ(runningHelpers().size(), 1u);
    pid_t kept = runningHelpers()[0];
    {
        Operation op;
        HelperLooks looks(op, readRequest, boundOfSeconds(2));
        looks.quiet();
        std::size_t i = looks.add(scratch.path, scratch.path);
        looks.run();
        EXPECT_EQ(looks.state(i), HelperLooks::State::answered);
        EXPECT_EQ(looks.reply(i), "1");
        EXPECT_EQ(looks.helpersStarted(), 1u);
    }
    EXPECT_EQ(helper.starts(), 2);
    EXPECT_TRUE(eventually([&] { return runningHelpers() == std::vector<pid_t>{kept}; }));
    EXPECT_EQ(readTest(scratch.path), ReadAnswer::yes);
    EXPECT_EQ(helper.starts(), 2);
}

// With no descriptor to spare for a listing, the kept helper gives its own back: the look
// is made, where it would fail with the helper holding them.
TEST(KeptHelper, ShortOfDescriptorsTheKeptHelperGivesItsOwnBack)
{
    ScratchDir scratch;
    keepLookHelper();
    ASSERT_TRUE(HelperLooks::helperKept());
    ASSERT_EQ(readTest(scratch.path), ReadAnswer::yes);
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd) open += fcntl(fd, F_GETFD) != -1;
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(open + 1);  // a listing needs two pipes and a pidfd
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    DriveState drive = lookAtDrive(scratch.path);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(drive.answered) << drive.failure;
    EXPECT_EQ(drive.kind, probeEmptyDir);
    EXPECT_TRUE(eventually([] { return runningHelpers().empty(); }));
    // The next look that needs a helper starts one.
    EXPECT_EQ(readTest(scratch.path), ReadAnswer::yes);
}

// A kept helper whose look is stuck on a dead mount is killed at the bound as any helper
// is; the path waits for it to die, and the next look at a good path has a fresh helper.
TEST_F(DeadMount, AKeptHelperStuckOnALookIsReplaced)
{
    useProbeTimeout(1);
    const std::string im = mount.cdrom + "/IM";
    keepLookHelper();
    ASSERT_EQ(readTest(im), ReadAnswer::yes);
    mount.stop();
    double t = secondsTaken([&] { EXPECT_EQ(readTest(im), ReadAnswer::noAnswer); });
    EXPECT_GE(t, 0.95);
    EXPECT_LE(t, 1.0 + slack);
    EXPECT_FALSE(HelperLooks::helperKept());
    t = secondsTaken([&] {
        EXPECT_EQ(readTest(good), ReadAnswer::yes);
        EXPECT_EQ(lookAtDrives({good}, true)[0].volume, 2);
    });
    EXPECT_LT(t, 0.9);
    EXPECT_TRUE(HelperLooks::helperKept());
    mount.resume();
    EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
    EXPECT_EQ(readTest(im), ReadAnswer::yes);
}

// A refresh is told each drive as soon as its answers are in: the good drives long before
// the dead one's bound, the dead one once its listing is killed, each once, with the state
// the refresh returns.
TEST_F(DeadMount, EachDriveIsToldAsSoonAsItsAnswersAreIn)
{
    useProbeTimeout(1);
    const std::string empty = scratch.path + "/empty";
    std::filesystem::create_directories(empty);
    mount.stop();
    std::vector<std::pair<std::size_t, double>> told;
    std::vector<DriveState> shown(3);
    auto start = Clock::now();
    std::vector<DriveState> states = lookAtDrives({good, mount.cdrom, empty}, true, {},
                                                  [&](std::size_t i, const DriveState &s) {
                                                      told.emplace_back(i, std::chrono::duration<double>(Clock::now() - start).count());
                                                      shown[i] = s;
                                                  });
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].first, 1u) << "the dead drive was not told last";
    for (auto &[i, t] : told) {
        SCOPED_TRACE(i);
        if (i == 1) {
            EXPECT_GE(t, 0.95);
        } else {
            EXPECT_LT(t, 0.5) << "a good drive waited for the dead one";
        }
        EXPECT_EQ(shown[i].kind, states[i].kind);
        EXPECT_EQ(shown[i].answered, states[i].answered);
        EXPECT_EQ(shown[i].volume, states[i].volume);
    }
    EXPECT_EQ(states[0].volume, 2);
    EXPECT_EQ(states[2].kind, probeEmptyDir);
    EXPECT_FALSE(states[1].answered);
    mount.resume();
    EXPECT_TRUE(eventually([] { return reapAbandonedChildren() == 0; }));
}
