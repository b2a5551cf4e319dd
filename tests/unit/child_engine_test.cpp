// Starting platform programs through the child engine: arguments, PATH lookup, status, and
// what a child inherits.
#include "unit_support.h"

#include "drive/child_engine.h"
#include "probe.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <atomic>
#include <functional>
#include <cerrno>
#include <climits>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

using unit::ScopedEnv;
using unit::TempDir;
using unit::readFile;
using unit::writeFile;

namespace {

void makeScript(const std::string &path, const std::string &body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

std::vector<std::string> splitNul(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// A report that a stand-in child writes about itself into the file named by $REPORT:
// its descriptors with their targets (listed by another process, so the listing opens
// none in the child), its ignored and blocked signals (read by the shell itself: while it
// waits for a command it blocks signals of its own accord), LC_ALL, and its arguments.
const char *reportBody =
    "/usr/bin/find /proc/$$/fd -mindepth 1 -maxdepth 1 -fprintf \"$REPORT\" 'fd %f %l\\n'\n"
    "while IFS= read -r line; do case \"$line\" in SigIgn*|SigBlk*) printf '%s\\n' \"$line\";; esac\n"
    "done < /proc/$$/status >> \"$REPORT\"\n"
    "printf 'LC_ALL=%s\\n' \"${LC_ALL-unset}\" >> \"$REPORT\"\n"
    "for a; do printf 'arg %s\\n' \"$a\"; done >> \"$REPORT\"\n";

// The C library keeps signals 32 and 33 for itself and its posix_spawn leaves them ignored
// in every child (no program can use them); the test looks at all the others.
std::string withoutLibcSignals(const std::string &hexMask)
{
    unsigned long long mask = std::stoull(hexMask, nullptr, 16) & ~((1ull << 31) | (1ull << 32));
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", mask);
    return buf;
}

struct ChildReport {
    std::set<std::string> fds;
    std::map<std::string, std::string> signals;  // "SigIgn" -> mask
    std::string lcAll;
    std::vector<std::string> args;
};

// The shell keeps the script it runs open on a descriptor of its own: that one is left out.
ChildReport parseReport(const std::string &text, const std::string &script)
{
    ChildReport r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("fd ")) {
            std::size_t blank = line.find(' ', 3);
            std::string target = line.substr(blank + 1);
            if (target != script && target != "/usr/bin/ls") r.fds.insert(line.substr(3, blank - 3));
        } else if (line.starts_with("Sig"))
            r.signals[line.substr(0, 6)] = withoutLibcSignals(line.substr(line.find_first_not_of(":\t ", 6)));
        else if (line.starts_with("LC_ALL="))
            r.lcAll = line.substr(7);
        else if (line.starts_with("arg "))
            r.args.push_back(line.substr(4));
    }
    return r;
}

// Descriptors a careless runner would hand on: plain ones, one dup'ed high up (dup2 clears
// close-on-exec), a pipe, and one opened close-on-exec for good measure.
class ExtraDescriptors {
public:
    ExtraDescriptors()
    {
        fds_.push_back(open("/dev/null", O_RDONLY));
        int pipeFds[2];
        if (pipe(pipeFds) == 0) fds_.insert(fds_.end(), {pipeFds[0], pipeFds[1]});
        fds_.push_back(dup2(fds_[0], 100));
        fds_.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        for (int fd : fds_) EXPECT_GE(fd, 3);
    }
    ~ExtraDescriptors()
    {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }

private:
    std::vector<int> fds_;
};

// Signals ignored and blocked in the program for the scope.
class HostileSignals {
public:
    HostileSignals()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int s : ignored) sigaction(s, &ignore, &old_[s]);
        sigset_t block;
        sigemptyset(&block);
        for (int s : {SIGUSR2, SIGTERM, SIGALRM, SIGCHLD}) sigaddset(&block, s);
        pthread_sigmask(SIG_BLOCK, &block, &oldMask_);
    }
    ~HostileSignals()
    {
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        for (int s : ignored) sigaction(s, &old_[s], nullptr);
    }

private:
    static constexpr int ignored[] = {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGUSR1, SIGTERM};
    std::map<int, struct sigaction> old_;
    sigset_t oldMask_;
};

const std::set<std::string> stdioOnly = {"0", "1", "2"};
const std::string noSignals = "0000000000000000";

// ---- doSystem ----

TEST(CommandRunner, ArgumentsArriveUnchangedAndEachAsOne)
{
    TempDir t;
    std::string out = t / "args";
    const std::vector<std::string> awkward = {
        "",        "two  blanks", "it's \"q\"", "semi;colon", "$HOME",  "$(id)", "`id`",
        "*",       "-n",          "--",         "line\nbreak", "tab\t", "\xff\xfe\x80", "trailing ",
        std::string(3000, 'L'),
    };
    std::vector<std::string> args = {"-c", "for a; do printf '%s\\0' \"$a\"; done > \"$0\"", out};
    args.insert(args.end(), awkward.begin(), awkward.end());
    int status = doSystem("/bin/sh", args);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(splitNul(readFile(out)), awkward);
}

TEST(CommandRunner, ProgramNameWithBlanksIsUsedUnchanged)
{
    TempDir t;
    ASSERT_EQ(mkdir((t / "a dir; with $x").c_str(), 0755), 0);
    std::string program = t / "a dir; with $x/stand in";
    makeScript(program, "echo ran > \"$1\"\n");
    EXPECT_EQ(doSystem(program, {t / "marker"}), 0);
    EXPECT_EQ(readFile(t / "marker"), "ran\n");
}

TEST(CommandRunner, BareNameIsLookedUpInPath)
{
    TempDir t;
    ASSERT_EQ(mkdir((t / "bin").c_str(), 0755), 0);
    makeScript(t / "bin/tarnivo-stand-in", "echo \"$0 $1\" > \"$1\"\n");
    makeScript(t / "tarnivo-here-only", "echo wrong > \"$1\"\n");
    ScopedEnv path("PATH", t / "bin" + ":/usr/bin:/bin");

    EXPECT_EQ(doSystem("tarnivo-stand-in", {t / "marker"}), 0);
    EXPECT_NE(readFile(t / "marker").find("tarnivo-stand-in"), std::string::npos);

    // The working directory is not searched for a bare name, but a name with a slash is
    // taken relative to it.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(t.path().c_str()), 0);
    int bare = doSystem("tarnivo-here-only", {t / "wrong"});
    int dotted = doSystem("./tarnivo-here-only", {t / "dotted"});
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(bare, -1);
    EXPECT_FALSE(std::filesystem::exists(t / "wrong"));
    EXPECT_EQ(dotted, 0);
    EXPECT_EQ(readFile(t / "dotted"), "wrong\n");
}

TEST(CommandRunner, ProgramsThatCannotStartGiveMinusOne)
{
    TempDir t;
    writeFile(t / "not-executable", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(mkdir((t / "a-directory").c_str(), 0755), 0);
    ScopedEnv path("PATH", t.path() + ":/usr/bin:/bin");
    const std::string programs[] = {
        t / "missing", "tarnivo-no-such-program", t / "not-executable", t / "a-directory", "",
    };
    for (const std::string &p : programs) EXPECT_EQ(doSystem(p, {"x"}), -1) << "[" << p << "]";
    int status;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a failed start left a child behind";
}

TEST(CommandRunner, StatusIsTheWaitStatus)
{
    struct {
        const char *script;
        bool exited;
        int code;  // exit code, or the signal
    } cases[] = {
        {"exit 0", true, 0},
        {"exit 3", true, 3},
        {"exit 255", true, 255},
        {"kill -KILL $$", false, SIGKILL},
        {"kill -TERM $$", false, SIGTERM},
    };
    for (const auto &c : cases) {
        int status = doSystem("/bin/sh", {"-c", c.script});
        if (c.exited) {
            EXPECT_TRUE(WIFEXITED(status)) << c.script;
            EXPECT_EQ(WEXITSTATUS(status), c.code) << c.script;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status)) << c.script;
            EXPECT_EQ(WTERMSIG(status), c.code) << c.script;
        }
    }
}

TEST(CommandRunner, ChildInheritsStandardOutputErrorAndEnvironment)
{
    TempDir t;
    ScopedEnv lc("LC_ALL", "C.UTF-8");
    ScopedEnv extra("TARNIVO_UNIT_MARK", "mark value");
    std::string out, err;
    {
        unit::CaptureFd o(1, t / "out");
        unit::CaptureFd e(2, t / "err");
        doSystem("/bin/sh", {"-c", "echo \"out $LC_ALL\"; echo \"err $TARNIVO_UNIT_MARK\" >&2"});
        err = e.text();
        out = o.text();
    }
    // Only the listing runs in the POSIX locale; other programs get the user's.
    EXPECT_EQ(out, "out C.UTF-8\n");
    EXPECT_EQ(err, "err mark value\n");
}

TEST(CommandRunner, ChildGetsOnlyStdioDefaultSignalsAndEmptyMask)
{
    TempDir t;
    makeScript(t / "stand-in", reportBody);
    ScopedEnv report("REPORT", t / "report");
    ExtraDescriptors extra;
    HostileSignals hostile;
    int status = doSystem(t / "stand-in", {"a b"});
    ASSERT_EQ(status, 0);
    ChildReport r = parseReport(readFile(t / "report"), t / "stand-in");
    EXPECT_EQ(r.fds, stdioOnly);
    EXPECT_EQ(r.signals["SigIgn"], noSignals);
    EXPECT_EQ(r.signals["SigBlk"], noSignals);
    EXPECT_EQ(r.args, std::vector<std::string>{"a b"});
}

// Signals that interrupt the program while it waits must not end the wait early.
TEST(CommandRunner, InterruptedWaitsAreRestarted)
{
    struct sigaction handler {}, old {};
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = 0;  // no SA_RESTART: every blocking call sees EINTR
    ASSERT_EQ(sigaction(SIGALRM, &handler, &old), 0);
    std::atomic<bool> stop{false};
    pthread_t self = pthread_self();
    std::thread storm([&] {
        while (!stop) {
            pthread_kill(self, SIGALRM);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    TempDir t;
    ASSERT_EQ(mkdir((t / "full").c_str(), 0755), 0);
    writeFile(t / "full/IM", "1\n");
    ASSERT_EQ(mkdir((t / "empty").c_str(), 0755), 0);
    int slept = doSystem("/bin/sh", {"-c", "/bin/sleep 0.3; exit 5"});
    int full = isEmptyDir((t / "full").c_str());
    int empty = isEmptyDir((t / "empty").c_str());

    stop = true;
    storm.join();
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_TRUE(WIFEXITED(slept) && WEXITSTATUS(slept) == 5) << "status " << slept;
    EXPECT_EQ(full, probeNonEmptyDir);
    EXPECT_EQ(empty, probeEmptyDir);
}

// ---- the listing child ----

// The listing runs in the POSIX locale, whatever the user's, or its summary word is not
// "total" and every directory would show as an invalid path.
TEST(ListingChild, RunsInThePosixLocale)
{
    TempDir t;
    std::string locales = t / "locales";
    ASSERT_EQ(mkdir(locales.c_str(), 0755), 0);
    if (system(("localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1").c_str()) == -1 ||
        !std::filesystem::exists(locales + "/de_DE.UTF-8"))
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here (locale sources missing)";
    ASSERT_EQ(mkdir((t / "empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t / "full").c_str(), 0755), 0);
    writeFile(t / "full/IM", "1\n");

    ScopedEnv locpath("LOCPATH", locales);
    // The locale really changes the listing's words.
    std::string german = t / "german";
    ASSERT_EQ(system(("LC_ALL=de_DE.UTF-8 /usr/bin/ls -l '" + t / "empty" + "' > '" + german + "'").c_str()), 0);
    ASSERT_TRUE(readFile(german).starts_with("insgesamt")) << readFile(german);

    struct {
        std::optional<std::string> lcAll, lang;
    } settings[] = {{"de_DE.UTF-8", std::nullopt}, {std::nullopt, "de_DE.UTF-8"}, {"de_DE.UTF-8", "de_DE.UTF-8"}};
    for (const auto &s : settings) {
        ScopedEnv lcAll("LC_ALL", s.lcAll);
        ScopedEnv lang("LANG", s.lang);
        ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
        EXPECT_EQ(isEmptyDir((t / "empty").c_str()), probeEmptyDir) << s.lcAll.value_or("-") << " " << s.lang.value_or("-");
        EXPECT_EQ(isEmptyDir((t / "full").c_str()), probeNonEmptyDir) << s.lcAll.value_or("-") << " " << s.lang.value_or("-");
        EXPECT_STREQ(std::getenv("LC_ALL"), s.lcAll ? s.lcAll->c_str() : nullptr) << "the program's own locale changed";
    }
}

// Runs job in a child process with a private mount namespace in which setUp has put
// things over system files. The child's exit status is job's result; 77 means no namespace.
int inPrivateMounts(const std::function<bool()> &setUp, const std::function<int()> &job)
{
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (!setUp()) _exit(77);
        _exit(job());
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The probe's own child, seen from inside: a stand-in put over the listing program in a
// private mount namespace reports what it got, and prints an empty listing.
TEST(ListingChild, SeesOnlyStdioDefaultSignalsAndThePathAsOneArgument)
{
    TempDir t;
    std::string standIn = t / "ls";
    makeScript(standIn, std::string(reportBody) + "echo 'total 0'\n");
    ScopedEnv report("REPORT", t / "report");
    ScopedEnv lc("LC_ALL", "C.UTF-8");
    std::string path = "-l two words; $(id)";
    ExtraDescriptors extra;
    HostileSignals hostile;

    int result = inPrivateMounts(
        [&] { return mount(standIn.c_str(), "/usr/bin/ls", nullptr, MS_BIND, nullptr) == 0; },
        [&] { return isEmptyDir(path.c_str()) + 10; });
    if (result == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";
    EXPECT_EQ(result, probeEmptyDir + 10);
    ChildReport r = parseReport(readFile(t / "report"), standIn);
    EXPECT_EQ(r.fds, stdioOnly);
    EXPECT_EQ(r.signals["SigIgn"], noSignals);
    EXPECT_EQ(r.signals["SigBlk"], noSignals);
    EXPECT_EQ(r.lcAll, "C");
    EXPECT_EQ(r.args, (std::vector<std::string>{"-lH", "--", path}));
}

// A listing program that cannot be started leaves the path invalid, and leaves nothing
// behind: no descriptor of the pipe, no child.
TEST(ListingChild, ListingThatCannotStartGivesNoDirectoryAndLeavesNothing)
{
    TempDir t;
    writeFile(t / "not-a-program", "");
    ASSERT_EQ(mkdir((t / "empty").c_str(), 0755), 0);
    std::string probed = t / "empty";
    std::string blocker = t / "not-a-program";
    int result = inPrivateMounts(
        [&] { return mount(blocker.c_str(), "/usr/bin/ls", nullptr, MS_BIND, nullptr) == 0; },
        [&] {
            int before = unit::openDescriptorCount();
            for (int i = 0; i < 50; ++i)
                if (isEmptyDir(probed.c_str()) != probeNotADir) return 1;
            if (unit::openDescriptorCount() != before) return 2;
            int status;
            if (waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD) return 3;
            return 0;
        });
    if (result == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";
    const char *why[] = {"", "a probe whose listing cannot start did not give -1", "descriptors were left open",
                         "a child was left"};
    EXPECT_EQ(result, 0) << (result >= 1 && result <= 3 ? why[result] : "the child failed");
    EXPECT_EQ(isEmptyDir(probed.c_str()), probeEmptyDir) << "outside the namespace the listing runs";
}

TEST(ListingChild, ManyProbesLeaveNoZombieNoDescriptorAndNoTemporaryFile)
{
    TempDir t;
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path());
    ASSERT_EQ(mkdir((t / "empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t / "full").c_str(), 0755), 0);
    writeFile(t / "full/IM", "1\n");
    writeFile(t / "plain", "x");
    int fdsBefore = unit::openDescriptorCount();
    const std::string paths[] = {t / "empty", t / "full", t / "plain", t / "missing"};
    const int expected[] = {probeEmptyDir, probeNonEmptyDir, probeNotADir, probeNotADir};
    {
        unit::CaptureFd quiet(2, t / "stderr");  // the complaints about the missing path
        for (int i = 0; i < 200; ++i) {
            int k = i % 4;
            ASSERT_EQ(isEmptyDir(paths[k].c_str()), expected[k]) << "probe " << i;
            ASSERT_EQ(doSystem("/bin/true", {}), 0);
        }
    }
    EXPECT_EQ(unit::openDescriptorCount(), fdsBefore);
    EXPECT_TRUE(tmp.names().empty());
    int status;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child was left unreaped";
    EXPECT_EQ(reapAbandonedChildren(), 0u);
}

}  // namespace

// The last lines of a stream, whatever way its bytes come in pieces: lines that hold only
// blanks are left out, a long line keeps only its first bytes, a last line without its
// newline counts.
TEST(LineTail, KeepsTheLastLinesThatSaySomethingInBoundedMemory)
{
    struct Case {
        const char *what;
        std::size_t count, lineBytes;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    } cases[] = {
        {"fewer lines than kept", 3, 80, {"one\ntwo\n"}, {"one", "two"}},
        {"only the last ones", 3, 80, {"1\n2\n3\n4\n5\n"}, {"3", "4", "5"}},
        {"lines split across pieces", 2, 80, {"fir", "st\nsec", "ond\nthi", "rd\n"}, {"second", "third"}},
        {"a last line without its newline", 2, 80, {"a\nb\nc"}, {"b", "c"}},
        {"blank lines say nothing", 2, 80, {"a\n\n  \t\r\nb\n\n"}, {"a", "b"}},
        {"a long line keeps its first bytes", 2, 4, {"abcdefgh", "ijk\nxy\n"}, {"abcd", "xy"}},
        {"a blank start does not make a line blank", 1, 80, {"   x\n"}, {"   x"}},
        {"nothing kept when no lines are asked for", 0, 80, {"a\nb\n"}, {}},
        {"nothing written", 3, 80, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LineTail tail(c.count, c.lineBytes);
        for (const std::string &p : c.pieces) tail.add(p);
        EXPECT_EQ(tail.lines(), c.lines);
    }
}
