// The resource file: its name, reading it piece by piece, and replacing it safely.
#include "unit_support.h"

#include "entries/resource_file.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <string_view>
#include <vector>

using unit::ScopedEnv;
using unit::TempDir;
using unit::readFile;
using unit::writeFile;

namespace {

using namespace std::string_literals;

// Its 16 characters enter the length sums below: a directory, a slash and this name may make up
// 255 characters at most.
const std::string fileName = ".tarnivoresource";

// ---- reading ----

struct Words {
    // The callback gets string views. Copying each one into a string here keeps the result usable
    // after the descriptor is closed and readResourceWords has returned.
    std::vector<std::string> words;
    // Holds what readResourceWords returned. It starts at -1 so that a result nobody filled in
    // cannot pass for the 0 of a file without words.
    long count = -1;
};

// Goes through a real file because readResourceWords takes a descriptor, not text. Both the words
// handed to the callback and the returned count are kept, so that a test can compare the two.
Words readWords(const std::string &content)
{
    TempDir t;
    writeFile(t / "f", content);
    Words w;
    int fd = open((t / "f").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    w.count = readResourceWords(fd, [&](std::string_view word) { w.words.emplace_back(word); });
    close(fd);
    return w;
}

// How the list has always been read: fgets into 180 bytes, then the first word of what it
// got. The reader must give the same words for any content.
std::vector<std::string> readWithTheCLibrary(const std::string &content)
{
    TempDir t;
    writeFile(t / "f", content);
    std::vector<std::string> words;
    FILE *f = std::fopen((t / "f").c_str(), "re");
    EXPECT_NE(f, nullptr);
    // fgets stores at most 179 bytes and a NUL, and %179s does the same, so neither buffer can
    // overflow. The rest of a longer line stays in the stream and becomes the next piece, with a
    // first word of its own.
    char line[180], word[180];
    // A piece of blanks alone makes sscanf return EOF rather than 1, so it adds no word. A NUL
    // inside a piece ends the text for sscanf, although fgets has already consumed the bytes after
    // it up to the newline.
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "%179s", word) == 1) words.emplace_back(word);
    std::fclose(f);
    return words;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

struct ReadCase {
    const char *what;
    // A std::string rather than a C string, because some rows contain NUL bytes that must count
    // towards the length.
    std::string content;
    std::vector<std::string> expected;
};

// Exactly one full piece: a slash and 178 letters make 179 characters, so the newline that follows
// is left for a piece of its own.
const std::string w179 = "/" + repeat('a', 178);
// 400 characters split into pieces of 179, 179 and 42. It is defined before readCases because
// objects in one source file are initialised in the order of their definitions, and the table uses
// both words.
const std::string w400 = "/" + repeat('b', 399);

// Pieces, not lines, decide the expected words. With 170 blanks before "/abcdefghijkl", the first
// piece has room for 9 more characters, "/abcdefgh", and the next piece begins with "ijkl". With
// 200 NULs before "/z", the first piece is 179 NULs and the second starts with the other 21, so
// neither gives a word.
const ReadCase readCases[] = {
    {"an empty file", "", {}},
    {"three lines", "/cdrom\n/hosts/far/cdrom\n/mnt/cd2\n", {"/cdrom", "/hosts/far/cdrom", "/mnt/cd2"}},
    {"leading blanks and tabs, trailing words", "   \t /cdrom  volume three\n\t/cd2\tx\n", {"/cdrom", "/cd2"}},
    {"empty lines", "\n\n\n", {}},
    {"lines of blanks", "   \n\t\t\n \t \n", {}},
    {"blank lines around paths", "\n/a\n   \n/b\n\n", {"/a", "/b"}},
    {"no final newline", "/a\n/b", {"/a", "/b"}},
    {"only a path, no newline", "/a", {"/a"}},
    {"CR-LF line ends", "/a\r\n/b\r\n\r\n", {"/a", "/b"}},
    {"a 178-character word", w179.substr(0, 178) + "\n", {w179.substr(0, 178)}},
    {"a 179-character word: its newline is a piece without a word", w179 + "\n/next\n", {w179, "/next"}},
    {"a 180-character word: cut into pieces", w179 + "c\n", {w179, "c"}},
    {"a 400-character line: three pieces", w400 + "\n", {w400.substr(0, 179), w400.substr(179, 179), w400.substr(358)}},
    {"a 400-character line of one word and blanks", "/p" + repeat(' ', 398) + "\n", {"/p"}},
    {"179 blanks, then a path", repeat(' ', 179) + "/w\n", {"/w"}},
    {"a word across a piece boundary", repeat(' ', 170) + "/abcdefghijkl\n", {"/abcdefgh", "ijkl"}},
    {"a NUL byte ends the piece's text", "ab\0cd ef\n/x\n"s, {"ab", "/x"}},
    {"a line starting with NUL gives no word", "\0/hidden\n/y\n"s, {"/y"}},
    {"NUL bytes count towards the piece length", repeat('\0', 200) + "/z\n/after\n", {"/after"}},
    {"bytes above 127 are part of a word", "/caf\xe9 x\n/\xa0\xff\n", {"/caf\xe9", "/\xa0\xff"}},
};

TEST(ResourceReading, TableOfFixtures)
{
    for (const ReadCase &c : readCases) {
        Words w = readWords(c.content);
        EXPECT_EQ(w.words, c.expected) << c.what;
        // The return value has to agree with the number of calls made to the callback.
        EXPECT_EQ(w.count, static_cast<long>(w.words.size())) << c.what;
        // Checks the expected words against fgets and sscanf as well, so that a mistake in the
        // table is not taken for a mistake in the reader.
        EXPECT_EQ(readWithTheCLibrary(c.content), c.expected) << "the fixture itself: " << c.what;
    }
}

TEST(ResourceReading, BinaryJunkReadsAsTheCLibraryReadsIt)
{
    // The fixed seed gives the same bytes on every run, since the standard defines the output of
    // mt19937. A failing round can therefore be repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 20; ++round) {
        // Sizes run from 4096 to 23039 bytes in steps of 997, so the end of the content falls at
        // varying offsets.
        std::string junk(4096 + round * 997, '\0');
        for (char &c : junk) {
            // Plenty of line ends, blanks and NULs among the other bytes.
            unsigned r = random() % 300;
            // Values of 28 to 255 are used as they are, and 256 to 299 wrap to 0 to 43. The
            // wrapped range brings in tabs and some more newlines, blanks and NULs: 266, for
            // example, becomes 10, a newline.
            c = r < 10 ? '\n' : r < 20 ? ' ' : r < 25 ? '\0' : r < 28 ? '\r' : static_cast<char>(r % 256);
        }
        Words w = readWords(junk);
        EXPECT_EQ(w.words, readWithTheCLibrary(junk)) << "round " << round;
        for (const std::string &word : w.words) {
            EXPECT_FALSE(word.empty());
            EXPECT_LE(word.size(), resourcePieceLength);
            // The s suffix matters: it makes a std::string that includes the final NUL, where a
            // plain C string would end before it and leave NUL unsearched.
            EXPECT_EQ(word.find_first_of(" \t\r\n\v\f\0"s), std::string::npos);
        }
    }
}

TEST(ResourceReading, AMillionLines)
{
    std::string content;
    content.reserve(7'000'000);
    // Odd steps add a path and even steps add two lines without a word, which gives 500,000 words
    // in 5.5 million bytes. That stays within the reserved size.
    for (int i = 0; i < 1'000'000; ++i) content += i % 2 ? "/cdrom\n" : "\n  \n";
    TempDir t;
    writeFile(t / "f", content);
    int fd = open((t / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    long seen = 0;
    auto start = std::chrono::steady_clock::now();
    // Only counts, without storing the words, so that the measured time is mainly the reader's
    // own. Comparing each word as well as counting it shows that the content is right too.
    long count = readResourceWords(fd, [&](std::string_view word) { seen += word == "/cdrom"; });
    auto took = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(count, 500'000);
    EXPECT_EQ(seen, 500'000);
    EXPECT_LT(took, std::chrono::seconds(5));  // a fraction of a second unless it goes quadratic
}

TEST(ResourceReading, ATenMegabyteLine)
{
    std::string content(10'000'000, 'q');
    content += '\n';
    Words w = readWords(content);
    // This is 10,000,000 / 179 rounded up: 55,865 full pieces hold 9,999,835 characters, and a
    // last piece holds the remaining 165 and the newline. That makes 55,866 words.
    EXPECT_EQ(w.count, (10'000'000 + 178) / 179);
    // The last word is left out because it is the short one. Writing i + 1 < size() rather than i
    // < size() - 1 avoids wrapping round to a huge unsigned number when there are no words.
    for (std::size_t i = 0; i + 1 < w.words.size(); ++i) ASSERT_EQ(w.words[i].size(), 179u);
}

TEST(ResourceReading, FirstWordOfAPiece)
{
    // These rows call firstWord directly, without a file. They fix that vertical tab and form feed
    // separate words just as blanks do, and that a NUL ends the text even when it is the first
    // character.
    struct {
        std::string piece, word;
    } cases[] = {
        {"", ""},         {"   ", ""},           {"\t\r\n", ""},  {"/a", "/a"},       {"  /a b", "/a"},
        {"/a\tb", "/a"},  {"\r\n/a\r\n", "/a"},  {"/a\0b"s, "/a"}, {"\0/a"s, ""},     {"\v\f/a\v", "/a"},
    };
    for (const auto &c : cases) EXPECT_EQ(firstWord(c.piece), c.word) << "[" << c.piece << "]";
}

// ---- the file's name ----

TEST(ResourceFileName, FromHomeOrTheResourceDirectory)
{
    // The longest directory that still gives a name of 255 characters.
    const std::string longest = "/" + repeat('h', 255 - fileName.size() - 2);
    // An unset dir is passed as a null pointer and means that home is used. An empty dir counts as
    // set and still replaces home, giving "/.tarnivoresource". The longest directory has 238
    // characters: 238 + 1 + 16 is 255, and one more character is refused.
    struct {
        std::string home;
        std::optional<std::string> dir;
        bool ok;
        std::string name;
    } cases[] = {
        {"/home/ann", std::nullopt, true, "/home/ann/.tarnivoresource"},
        {"", std::nullopt, true, "/.tarnivoresource"},
        {" ", std::nullopt, true, " /.tarnivoresource"},
        {"/home/ann", "/srv/lists", true, "/srv/lists/.tarnivoresource"},
        {"/home/ann", "", true, "/.tarnivoresource"},
        {longest, std::nullopt, true, longest + "/" + fileName},
        {longest + "h", std::nullopt, false, ""},
        {repeat('h', 300), std::nullopt, false, ""},
        {"/home/ann", longest, true, longest + "/" + fileName},
        {"/home/ann", longest + "d", false, ""},
        // the resource directory replaces the home directory, however long that is
        {repeat('h', 300), "/srv", true, "/srv/.tarnivoresource"},
    };
    // Checks the sum behind the longest directory first. If it were off, the rows on both sides of
    // the limit would test the wrong lengths.
    ASSERT_EQ((longest + "/" + fileName).size(), 255u);
    for (const auto &c : cases) {
        // A marker that shows whether the output was written: a refused name must leave the
        // caller's string as it was.
        std::string name = "untouched";
        EXPECT_EQ(resourceFileName(c.home, c.dir ? c.dir->c_str() : nullptr, name), c.ok)
            << c.home.size() << " " << c.dir.value_or("-").size();
        EXPECT_EQ(name, c.ok ? c.name : "untouched");
        if (c.ok) {
            EXPECT_LE(name.size(), 255u);
        }
    }
}

// ---- opening it for reading ----

TEST(ResourceOpening, OnlyARegularFileIsOpened)
{
    TempDir t;
    writeFile(t / "regular", "/a\n");
    ASSERT_EQ(mkdir((t / "dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0644), 0);
    // Relative link targets are resolved from the directory that holds the link, so these point to
    // entries beside them whatever the working directory is.
    ASSERT_EQ(symlink("regular", (t / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (t / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("dir", (t / "dirlink").c_str()), 0);

    // Links are judged by what they lead to, so a dangling one counts as missing. A path below a
    // regular file fails with ENOTDIR rather than ENOENT, and is expected to be unreadable, not
    // missing.
    struct {
        std::string name;
        OpenOutcome outcome;
    } cases[] = {
        {t / "regular", OpenOutcome::opened},     {t / "link", OpenOutcome::opened},
        {t / "missing", OpenOutcome::missing},    {t / "dangling", OpenOutcome::missing},
        {t / "dir", OpenOutcome::notRegular},     {t / "dirlink", OpenOutcome::notRegular},
        {t / "fifo", OpenOutcome::notRegular},    {"/dev/null", OpenOutcome::notRegular},
        {t / "regular/x", OpenOutcome::unreadable},
    };
    // Taken before the first case and compared after the last one, so a descriptor leaked by any
    // outcome shows up as a difference.
    int fdsBefore = unit::openDescriptorCount();
    for (const auto &c : cases) {
        // Opening a FIFO that has no writer blocks unless done without blocking: give it a
        // bound, and release it by opening the other end when it hangs.
        int fd = -1;
        std::string why;
        // The task writes to fd and why by reference. They may be read only after done has become
        // ready, and they must outlive the task.
        auto done = std::async(std::launch::async, [&] { return openResourceFile(c.name, fd, why); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": opening hangs";
            int w = open(c.name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // The writing end is closed only after the stuck open has returned. Waiting here also
            // keeps the references held by the task valid.
            done.wait();
            if (w >= 0) close(w);
        }
        OpenOutcome got = done.get();
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.outcome)) << c.name;
        // Both cases that open lead to the same regular file, so one expected word list serves for
        // the two.
        if (got == OpenOutcome::opened) {
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a child would inherit the file";
            // Opening without blocking is a means of not hanging on a FIFO. The flag must not
            // remain on the descriptor that the caller receives.
            EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
            std::vector<std::string> words;
            readResourceWords(fd, [&](std::string_view w) { words.emplace_back(w); });
            EXPECT_EQ(words, std::vector<std::string>{"/a"});
            close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.name;
            // A missing file needs no explanation, but the other refusals must give a reason.
            if (got != OpenOutcome::missing) {
                EXPECT_FALSE(why.empty()) << c.name;
            }
        }
    }
    EXPECT_EQ(unit::openDescriptorCount(), fdsBefore) << "a refusal left its descriptor open";
}

TEST(ResourceOpening, UnreadableFile)
{
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads any file; the end-to-end tests cover it as another user";
    TempDir t;
    writeFile(t / "secret", "/a\n");
    // Mode 0 denies reading even to the file's owner, so the test needs no second user.
    ASSERT_EQ(chmod((t / "secret").c_str(), 0), 0);
    int fd = -1;
    std::string why;
    EXPECT_EQ(static_cast<int>(openResourceFile(t / "secret", fd, why)), static_cast<int>(OpenOutcome::unreadable));
    EXPECT_EQ(fd, -1);
    // The first letter is left out so that the match does not depend on whether the message starts
    // with a capital.
    EXPECT_NE(why.find("ermission"), std::string::npos) << why;
}

// ---- writing it ----

struct Saved {
    // Kept together with the reason, so that a failed expectation on ok can print why the save was
    // refused.
    bool ok;
    std::string why;
};

Saved save(const std::string &name, const std::vector<std::string> &paths)
{
    Saved s;
    s.ok = writeResourceFile(name, paths, s.why);
    return s;
}

// Uses lstat, so for a symbolic link it reports the link's own mode and not its target's. The mask
// keeps the set-ID and sticky bits besides the permissions. A path that cannot be examined gives
// 0, the same as a file without permissions.
mode_t modeOf(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process's umask for a scope. umask returns the previous mask as it sets the new one,
// and the destructor puts that back even when an ASSERT leaves the test early. The mask is shared
// by all threads, so no other thread should depend on it meanwhile.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

TEST(ResourceWriting, RoundTrip)
{
    TempDir t;
    std::string name = t / fileName;
    // The lists are saved under one name in turn, each shorter than the one before, so bytes left
    // over from an earlier list would be noticed. The empty list must give an empty file, not
    // remove it. w179 is the longest word that reads back in one piece.
    const std::vector<std::string> lists[] = {
        {"/cdrom", "/hosts/far/cdrom", "/mnt/\xe9t\xe9", w179},
        {"/only"},
        {},
    };
    for (const auto &paths : lists) {
        Saved s = save(name, paths);
        ASSERT_TRUE(s.ok) << s.why;
        std::string expected;
        for (const std::string &p : paths) expected += p + "\n";
        EXPECT_EQ(readFile(name), expected);
        Words back = readWords(readFile(name));
        EXPECT_EQ(back.words, paths);
        // The names in the directory are compared as a whole, so a leftover is found whatever it
        // is called.
        EXPECT_EQ(t.names(), std::set<std::string>{fileName}) << "a temporary file was left";
    }
}

TEST(ResourceWriting, ModeOfANewFileFollowsTheUmask)
{
    // The expected mode is 0666 without the masked bits: 022 gives 0644, 077 gives 0600, 0 gives
    // 0666 and 027 gives 0640.
    for (mode_t mask : {022, 077, 0, 027}) {
        TempDir t;
        ScopedUmask um(mask);
        ASSERT_TRUE(save(t / fileName, {"/a"}).ok);
        EXPECT_EQ(modeOf(t / fileName), 0666 & ~mask) << "umask " << std::oct << mask;
    }
}

#if defined(__x86_64__)
// The filter compares this with the architecture of each call, because system-call numbers differ
// between architectures. On other machines the value is 0, which makes the test skip itself.
constexpr unsigned nativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned nativeArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned nativeArch = 0;
#endif

// The process's umask is shared by all its threads: a save that reads it by setting it
// (umask(0), then back) changes it for a moment under all the others. In a child that the
// kernel ends at its first umask call, a new list is still made with the mode the umask
// gives.
TEST(ResourceWriting, SavingANewListLeavesTheUmaskAlone)
{
    if (nativeArch == 0) GTEST_SKIP() << "no system-call filter written for this machine";
    TempDir t;
    // Set before the fork, so that the child inherits the mask without a umask call of its own,
    // which the filter would punish.
    ScopedUmask um(027);
    std::string name = t / fileName;
    // A seccomp filter cannot be removed once it is installed, so it is put on a child and the
    // test process stays unrestricted.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The two numbers that end a BPF_JUMP are how many instructions to skip when the
        // comparison holds and when it does not. A matching architecture skips the first ALLOW and
        // goes on to load the call number; another one is allowed at once. Then umask skips 0 and
        // reaches KILL_PROCESS, while any other call skips 1 and is allowed.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nativeArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_umask, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        // Without CAP_SYS_ADMIN, the kernel accepts a filter only from a process that has set
        // no_new_privs, so this flag has to come first.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(98);
        std::string why;
        // _exit ends the child without running the exit handlers or flushing the output buffers it
        // copied from the test process.
        _exit(writeResourceFile(name, {"/a"}, why) ? 0 : 1);
    }
    int status = 0;
    // A signal may interrupt the wait before the child has ended; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Status 98 comes only from a filter that could not be installed. It is told apart from a
    // failed save, which exits with 1.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 98) << "no system-call filter could be set here";
    // SECCOMP_RET_KILL_PROCESS shows up in the wait status as death by SIGSYS.
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "the save set the umask";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(readFile(name), "/a\n");
    // 0666 without the bits of 027 is 0640, so the right mode was reached without a umask call.
    EXPECT_EQ(modeOf(name), 0640u);
}

TEST(ResourceWriting, ExistingFileKeepsItsMode)
{
    // With umask 022 a new file would get 0644, which is none of these modes, so a mode that was
    // not carried over is noticed. 0400 shows that a list without write permission is still
    // replaced.
    for (mode_t mode : {0600, 0640, 0604, 0666, 0400}) {
        TempDir t;
        ScopedUmask um(022);
        writeFile(t / fileName, "/old\n");
        ASSERT_EQ(chmod((t / fileName).c_str(), mode), 0);
        Saved s = save(t / fileName, {"/new"});
        ASSERT_TRUE(s.ok) << s.why;
        EXPECT_EQ(readFile(t / fileName), "/new\n");
        EXPECT_EQ(modeOf(t / fileName), mode) << std::oct << mode;
    }
}

// A list with other names (hard links) stays one file: every name sees the new list,
// and a save that fails leaves every name with the old one.
TEST(ResourceWriting, HardLinkedListIsWrittenForEveryName)
{
    struct {
        const char *what;
        std::vector<std::string> paths;
        rlim_t sizeLimit;  // RLIM_INFINITY, or so small that the write fails half-way
    } cases[] = {
        {"saved", {"/new1", "/new2"}, RLIM_INFINITY},
        {"failed write", std::vector<std::string>(100, "/a-rather-longer-path-than-before"), 100},
    };
    for (const auto &c : cases) {
        TempDir t;
        ASSERT_EQ(mkdir((t / "elsewhere").c_str(), 0755), 0);
        const std::string old = "/old1\n/old2\n/old3\n";
        writeFile(t / fileName, old);
        ASSERT_EQ(chmod((t / fileName).c_str(), 0640), 0);
        ASSERT_EQ(link((t / fileName).c_str(), (t / "elsewhere/list").c_str()), 0);
        struct stat before;
        ASSERT_EQ(stat((t / fileName).c_str(), &before), 0);

        struct sigaction ignore {}, oldAction {};
        // Writing past the file-size limit raises SIGXFSZ, which by default ends the process. When
        // it is ignored, the write fails with EFBIG and the save can report the error.
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &oldAction), 0);
        rlimit oldLimit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit limit = oldLimit;
        // Only the soft limit is changed. The hard limit stays as it was, so the old value can be
        // restored without privileges.
        limit.rlim_cur = c.sizeLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        Saved s = save(t / fileName, c.paths);
        // Restored directly after the save and before any check, because the limit applies to the
        // whole process and would also stop other files from growing.
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        sigaction(SIGXFSZ, &oldAction, nullptr);

        std::string expected = old;
        if (c.sizeLimit == RLIM_INFINITY) {
            EXPECT_TRUE(s.ok) << c.what << ": " << s.why;
            expected.clear();
            for (const std::string &p : c.paths) expected += p + "\n";
        } else {
            EXPECT_FALSE(s.ok) << c.what;
            EXPECT_NE(s.why.find("write"), std::string::npos) << c.what << ": " << s.why;
        }
        EXPECT_EQ(readFile(t / fileName), expected) << c.what;
        EXPECT_EQ(readFile(t / "elsewhere/list"), expected) << c.what << ": the other name";
        struct stat after;
        ASSERT_EQ(stat((t / fileName).c_str(), &after), 0);
        // A new file renamed over the list would have another inode, and the second name would
        // keep the old content. The same inode and a link count of 2 show that both names still
        // share one file.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": the list became another file";
        EXPECT_EQ(after.st_nlink, 2u) << c.what;
        EXPECT_EQ(modeOf(t / fileName), 0640u) << c.what;
        EXPECT_EQ(t.names(), (std::set<std::string>{fileName, "elsewhere"})) << c.what << ": a temporary file was left";
    }
}

// Root saving the list in another user's home (an administrator's session, a host
// application running as root) leaves the file that user's, with its group and mode.
TEST(ResourceWriting, ListSavedByRootKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    for (mode_t mode : {0600, 0640, 02640}) {
        TempDir t;
        writeFile(t / fileName, "/old\n");
        // User and group get different numbers, so swapping the two would be noticed.
        ASSERT_EQ(chown((t / fileName).c_str(), 65534, 65533), 0);
        // The mode is set after the owner, since changing the owner can clear set-ID bits such as
        // the one in 02640.
        ASSERT_EQ(chmod((t / fileName).c_str(), mode), 0);
        Saved s = save(t / fileName, {"/new"});
        ASSERT_TRUE(s.ok) << s.why;
        EXPECT_EQ(readFile(t / fileName), "/new\n");
        struct stat st;
        ASSERT_EQ(stat((t / fileName).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << std::oct << mode;
        EXPECT_EQ(st.st_gid, 65533u) << std::oct << mode;
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(t.names(), std::set<std::string>{fileName});
    }
}

TEST(ResourceWriting, SymbolicLinkKeepsTheLinkAndReplacesItsTarget)
{
    // In the last row the list is a link to "second", which is itself a link to lists/real. The
    // save has to follow the whole chain, not just its first step.
    struct {
        const char *what;
        std::string linkTarget;  // relative to the directory, or absolute when it starts with /
        std::string realFile;    // where the list must end up, relative to the directory
    } cases[] = {
        {"relative link", "lists/real", "lists/real"},
        {"absolute link", "/lists/real", "lists/real"},
        {"link to a link", "second", "lists/real"},
    };
    for (const auto &c : cases) {
        TempDir t;
        ASSERT_EQ(mkdir((t / "lists").c_str(), 0755), 0);
        writeFile(t / "lists/real", "/old\n");
        ASSERT_EQ(chmod((t / "lists/real").c_str(), 0640), 0);
        // An absolute target cannot be written in the table, because the temporary directory is
        // known only at run time; its path is put in front here.
        std::string target = c.linkTarget.starts_with('/') ? t.path() + c.linkTarget : c.linkTarget;
        ASSERT_EQ(symlink(target.c_str(), (t / fileName).c_str()), 0);
        ASSERT_EQ(symlink("lists/real", (t / "second").c_str()), 0);

        Saved s = save(t / fileName, {"/new1", "/new2"});
        ASSERT_TRUE(s.ok) << c.what << ": " << s.why;
        struct stat st;
        ASSERT_EQ(lstat((t / fileName).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what << ": the link was replaced by a file";
        // readlink adds no terminating NUL. The zeroed buffer and the one byte held back in the
        // call provide it.
        char buf[PATH_MAX] = {};
        ASSERT_GT(readlink((t / fileName).c_str(), buf, sizeof buf - 1), 0);
        EXPECT_EQ(std::string(buf), target) << c.what;
        EXPECT_EQ(readFile(t / c.realFile), "/new1\n/new2\n") << c.what;
        EXPECT_EQ(modeOf(t / c.realFile), 0640u) << c.what;
        std::set<std::string> inLists;
        // Looks beside the link's target as well as beside the link, since a temporary file could
        // be left in either directory.
        for (const auto &e : std::filesystem::directory_iterator(t / "lists")) inLists.insert(e.path().filename());
        EXPECT_EQ(inLists, std::set<std::string>{"real"}) << c.what << ": a temporary file was left";
        EXPECT_EQ(t.names(), (std::set<std::string>{fileName, "lists", "second"})) << c.what;
    }
}

TEST(ResourceWriting, DanglingSymbolicLinkGetsItsTargetCreated)
{
    TempDir t;
    ScopedUmask um(022);
    ASSERT_EQ(mkdir((t / "lists").c_str(), 0755), 0);
    ASSERT_EQ(symlink("lists/real", (t / fileName).c_str()), 0);
    Saved s = save(t / fileName, {"/a"});
    ASSERT_TRUE(s.ok) << s.why;
    struct stat st;
    ASSERT_EQ(lstat((t / fileName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(t / "lists/real"), "/a\n");
    // The target is a new file, so it gets 0666 without the bits of 022, which is 0644.
    EXPECT_EQ(modeOf(t / "lists/real"), 0644u);

    // A link into a directory that does not exist cannot be followed: refused, nothing made.
    TempDir u;
    ASSERT_EQ(symlink("no-dir/real", (u / fileName).c_str()), 0);
    Saved refused = save(u / fileName, {"/a"});
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.why.empty());
    EXPECT_EQ(u.names(), std::set<std::string>{fileName});
}

// Something other than a regular file in the file's place is never replaced.
TEST(ResourceWriting, NotARegularFileInItsPlaceIsRefusedAndKept)
{
    struct {
        const char *what;
        // Returns nothing because an ASSERT inside it leaves by a plain return. Such a failure
        // ends only this function, not the test that called it.
        std::function<void(const std::string &)> make;
        std::function<bool(const struct stat &)> still;
    } cases[] = {
        {"a directory",
         [](const std::string &p) {
             ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
             writeFile(p + "/inside", "keep me");
         },
         [](const struct stat &st) { return S_ISDIR(st.st_mode); }},
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         [](const struct stat &st) { return S_ISFIFO(st.st_mode); }},
    };
    for (const auto &c : cases) {
        TempDir t;
        std::string name = t / fileName;
        c.make(name);
        // Opening a FIFO for writing blocks while nobody has it open for reading. The save
        // therefore runs in another thread, with a limit on how long the test waits.
        auto done = std::async(std::launch::async, [&] { return save(name, {"/a", "/b"}); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": saving hangs";
            // Opening the reading end lets a save that is stuck in open go on, so the wait below
            // can finish.
            int r = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            done.wait();
            if (r >= 0) close(r);
        }
        Saved s = done.get();
        EXPECT_FALSE(s.ok) << c.what;
        EXPECT_FALSE(s.why.empty()) << c.what;
        struct stat st;
        // lstat looks at the entry itself, so even a link put in its place would be noticed.
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(c.still(st)) << c.what << " was replaced";
        EXPECT_EQ(t.names(), std::set<std::string>{fileName}) << c.what << ": a temporary file was left";
    }
    // The loop checks only the kind of entry that remains. This part checks that the directory's
    // content has survived a refused save too.
    TempDir t;
    ASSERT_EQ(mkdir((t / fileName).c_str(), 0755), 0);
    writeFile(t / fileName + "/inside", "keep me");
    save(t / fileName, {"/a"});
    EXPECT_EQ(readFile(t / fileName + "/inside"), "keep me");
}

TEST(ResourceWriting, MissingDirectoryIsReported)
{
    TempDir t;
    Saved s = save(t / ("no-such-dir/" + fileName), {"/a"});
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.why.find("No such file"), std::string::npos) << s.why;
    // The refusal must not create the missing directory either.
    EXPECT_TRUE(t.names().empty());
}

// A write that fails half-way (here the file-size limit; on a real disk ENOSPC or EIO)
// leaves the old list as it was and no temporary file.
TEST(ResourceWriting, FailedWriteKeepsTheOldList)
{
    TempDir t;
    std::string name = t / fileName;
    const std::string old = "/old1\n/old2\n/old3\n";
    writeFile(name, old);
    // 100 lines of 34 bytes make 3400 bytes, far beyond the limit of 100 set below, while the old
    // list has only 18.
    std::vector<std::string> longer(100, "/a-rather-longer-path-than-before");

    struct sigaction ignore {}, oldAction {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &oldAction), 0);
    rlimit oldLimit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Saved s = save(name, longer);
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &oldAction, nullptr);

    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.why.find("write"), std::string::npos) << s.why;
    EXPECT_EQ(readFile(name), old);
    EXPECT_EQ(t.names(), std::set<std::string>{fileName}) << "a temporary file was left";
}

// Runs job as the unprivileged user nobody in a child process (as root, which ignores
// permissions), or directly when not root. The child's exit status is job's result.
int asUnprivileged(const std::function<int()> &job)
{
    // Without root the job runs in this process, so what it changes through captured references is
    // kept. In the forked case only the exit status comes back, so a job should report through its
    // result alone.
    if (geteuid() != 0) return job();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group goes first, because the right to change it is lost with user 0. Setting the
        // real, effective and saved IDs leaves no way back to root. Status 99 marks a failed
        // switch, so a job should not return it.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(99);
        // An exit status carries only the low 8 bits, so results have to lie between 0 and 255.
        _exit(job());
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1, as a failed fork does, and no exit status can equal
    // that.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Does nothing without root, since the files then already belong to the user who runs the job.
void handToNobody(const std::string &path)
{
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
}

// In a directory the user cannot write, no temporary file can be made: an existing file the
// user may write is then written in place, the way the list has always been saved.
TEST(ResourceWriting, ReadOnlyDirectoryWithAWritableFileIsWrittenInPlace)
{
    TempDir t;
    // The job may run as nobody, who has to be able to pass through this directory to reach the
    // one inside it.
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    std::string dir = t / "home";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string name = dir + "/" + fileName;
    writeFile(name, "/old\n");
    ASSERT_EQ(chmod(name.c_str(), 0640), 0);
    handToNobody(dir);
    handToNobody(name);
    // Write permission is taken away last, because without root the test itself needs it to create
    // the list. Mode 0555 denies new entries even to the directory's owner.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);

    int result = asUnprivileged([&] {
        std::string why;
        bool ok = writeResourceFile(name, {"/new1", "/new2"}, why);
        // Printed by the job itself, because why may exist only in the child. stderr is
        // unbuffered, so the text is not lost when the child leaves through _exit.
        if (!ok) std::fprintf(stderr, "refused: %s\n", why.c_str());
        return ok ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(name), "/new1\n/new2\n");
    EXPECT_EQ(modeOf(name), 0640u);
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
    EXPECT_EQ(names, std::set<std::string>{fileName});
}

TEST(ResourceWriting, ReadOnlyDirectoryWithoutAFileIsReported)
{
    TempDir t;
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    std::string dir = t / "home";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    handToNobody(dir);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    std::string name = dir + "/" + fileName;
    int result = asUnprivileged([&] {
        std::string why;
        bool ok = writeResourceFile(name, {"/new"}, why);
        // Three results fit the refusal and its reason into an exit status: 0 for a save that went
        // through, 1 for a refusal that mentions permission and 2 for a refusal with another
        // message.
        return ok ? 0 : why.find("ermission") != std::string::npos ? 1 : 2;
    });
    EXPECT_EQ(result, 1) << "expected a refusal that names the reason";
    EXPECT_FALSE(std::filesystem::exists(name));
}

// ---- litter of killed saves ----

// Sets both times of path (not of what a link points to) to the given seconds ago.
void makeOlder(const std::string &path, int seconds)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Both times start from one clock reading, so access and modification time end up equally old.
    timespec times[2] = {now, now};
    times[0].tv_sec -= seconds;
    times[1].tv_sec -= seconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A save names its temporary file after the list, a dot and six letters or digits; only
// such regular files of this user, last changed more than a minute ago, are litter.
TEST(ResourceLitter, OnlyOldTemporaryFilesOfTheSaveAreRemoved)
{
    enum class Kind { file, link, directory, fifo };
    struct LitterCase {
        const char *what;
        std::string name;
        Kind kind;
        int age;  // seconds since it was last changed
        bool removed;
        // Has a default so that only the row for another user's file needs to give it.
        bool othersFile = false;
    };
    // The ages of 45 and 75 seconds lie 15 seconds on either side of the one-minute limit, so a
    // slow run does not tip them over. The other rows that must stay, apart from the one just
    // made, are 120 seconds old: it is their name, kind or owner that spares them, not their age.
    std::vector<LitterCase> cases = {
        {"a temporary file two minutes old", ".tarnivoresource.Ab3xYz", Kind::file, 120, true},
        {"a temporary file 75 s old", ".tarnivoresource.q0Z9aa", Kind::file, 75, true},
        {"a temporary file of digits, a day old", ".tarnivoresource.201907", Kind::file, 86400, true},
        {"a temporary file just made", ".tarnivoresource.Kp2mWq", Kind::file, 0, false},
        {"a temporary file 45 s old", ".tarnivoresource.xY7Gh1", Kind::file, 45, false},
        {"a five-character suffix", ".tarnivoresource.Ab3xY", Kind::file, 120, false},
        {"a seven-character suffix", ".tarnivoresource.Ab3xYzz", Kind::file, 120, false},
        {"a character no save uses", ".tarnivoresource.Ab-xYz", Kind::file, 120, false},
        {"no dot before the suffix", ".tarnivoresourceXAb3xYz", Kind::file, 120, false},
        {"the name without its leading dot", "tarnivoresource.Ab3xYz", Kind::file, 120, false},
        {"a prefix before the name", "x.tarnivoresource.Ab3xYz", Kind::file, 120, false},
        {"another file's base name", ".Xdefaults.Ab3xYz", Kind::file, 120, false},
        {"a symbolic link of the name", ".tarnivoresource.Lnk001", Kind::link, 120, false},
        {"a directory of the name", ".tarnivoresource.Dir001", Kind::directory, 120, false},
        {"a FIFO of the name", ".tarnivoresource.Fifo01", Kind::fifo, 120, false},
    };
    // Only root can make a file that is another user's.
    if (geteuid() == 0)
        cases.push_back({"another user's temporary file", ".tarnivoresource.Nobody", Kind::file, 120, false, true});

    TempDir t;
    writeFile(t / fileName, "/list\n");
    writeFile(t / "precious", "/kept\n");
    // The list and the link's target are made old as well, so that they are not spared merely for
    // being new.
    makeOlder(t / fileName, 120);
    makeOlder(t / "precious", 120);
    std::set<std::string> expected = {fileName, "precious"};
    for (const LitterCase &c : cases) {
        std::string path = t / c.name;
        switch (c.kind) {
        case Kind::file: writeFile(path, "/list\n/other\n"); break;
        case Kind::link: ASSERT_EQ(symlink("precious", path.c_str()), 0); break;
        case Kind::directory:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            // The file inside has to be made before the directory's times are set back, since
            // adding an entry renews its modification time.
            writeFile(path + "/inside", "x");
            break;
        case Kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        }
        if (c.othersFile) {
            ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
        }
        // Comes after everything that creates or writes the entry, because those steps would set
        // its times to now again.
        makeOlder(path, c.age);
        if (!c.removed) expected.insert(c.name);
    }

    removeStaleTemporaries(t / fileName);

    for (const LitterCase &c : cases) {
        struct stat st;
        // lstat fails once the entry is gone. It does not follow the link, so the link itself is
        // checked and not the file it points to.
        EXPECT_EQ(lstat((t / c.name).c_str(), &st) != 0, c.removed) << c.what;
    }
    // Comparing the complete set also reveals an unexpected removal or a new file that belongs to
    // none of the cases.
    EXPECT_EQ(t.names(), expected);
    EXPECT_EQ(readFile(t / fileName), "/list\n") << "the list itself";
    EXPECT_EQ(readFile(t / "precious"), "/kept\n") << "the link's target";
    char buf[PATH_MAX] = {};
    EXPECT_GT(readlink((t / ".tarnivoresource.Lnk001").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "precious");
    EXPECT_EQ(readFile(t / ".tarnivoresource.Dir001/inside"), "x") << "what the directory held";
}

// A list behind a symbolic link is saved beside its target, so its litter is found there.
TEST(ResourceLitter, ListBehindASymbolicLinkIsCleanedBesideItsTarget)
{
    TempDir t;
    ASSERT_EQ(mkdir((t / "lists").c_str(), 0755), 0);
    writeFile(t / "lists/real", "/list\n");
    ASSERT_EQ(symlink("lists/real", (t / fileName).c_str()), 0);
    // The temporary name is built from the target's name, "real", and not from the name of the
    // link.
    writeFile(t / "lists/real.Ab3xYz", "/old\n");
    makeOlder(t / "lists/real.Ab3xYz", 120);
    // Left at its current time, so it stands for a save that may still be running and must be
    // kept.
    writeFile(t / "lists/real.Kp2mWq", "/young\n");

    removeStaleTemporaries(t / fileName);

    std::set<std::string> inLists;
    for (const auto &e : std::filesystem::directory_iterator(t / "lists")) inLists.insert(e.path().filename());
    EXPECT_EQ(inLists, (std::set<std::string>{"real", "real.Kp2mWq"}));
    EXPECT_EQ(readFile(t / "lists/real"), "/list\n");
}

}  // namespace
