// The home directory: from HOME, else from the real user's password entry.
#include "unit_support.h"

#include "app/home_dir.h"

#include <pwd.h>
#include <sys/wait.h>

#include <cerrno>

using unit::ScopedEnv;

namespace {

// Compares getHomeDir with values worked out here: HOME byte for byte whenever it is set, even
// empty, otherwise pw_dir for the real uid, or a single blank without an entry. The first test
// changes the environment of this process row by row. The other two need root and go through
// homeDirAs, which forks a child that changes its user, clears HOME and writes its answer to a
// pipe for the parent to compare.
std::string ownHome()
{
    const passwd *pw = getpwuid(getuid());
    return pw ? pw->pw_dir : " ";
}

TEST(HomeDir, FromTheEnvironmentOrThePasswordEntry)
{
    // One slash and 299 letters make 300 characters, enough to show up a result cut to 255.
    const std::string longHome = "/" + std::string(299, 'h');
    struct {
        const char *what;
        std::optional<std::string> home, user;
        std::string expected;
    } cases[] = {
        {"HOME set", "/home/ann", "ann", "/home/ann"},
        {"HOME empty", "", "ann", ""},
        {"HOME with blanks and a trailing slash", " /home/a b/ ", std::nullopt, " /home/a b/ "},
        {"HOME of 300 characters is kept whole", longHome, "ann", longHome},
        // USER names someone, but the list is the real user's
        {"HOME unset, USER another user", std::nullopt, "root-or-not-" + std::to_string(getpid()), ownHome()},
        {"HOME unset, USER empty", std::nullopt, "", ownHome()},
        {"HOME and USER unset", std::nullopt, std::nullopt, ownHome()},
    };
    for (const auto &c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv user("USER", c.user);
        EXPECT_EQ(getHomeDir(), c.expected) << c.what;
    }
}

// getHomeDir run as another real user in a child process; its answer comes back on a pipe.
std::string homeDirAs(uid_t uid, const char *user)
{
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group goes first: once the uid is no longer root, the process may not change its
        // gid.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(uid, uid, uid) != 0) _exit(99);
        unsetenv("HOME");
        if (user)
            setenv("USER", user, 1);
        else
            unsetenv("USER");
        std::string home = getHomeDir();
        if (write(fds[1], home.data(), home.size()) != static_cast<ssize_t>(home.size())) _exit(98);
        _exit(0);
    }
    // The parent's own write end must be closed before the loop, or read would never report end of
    // file.
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child for uid " << uid;
    return got;
}

TEST(HomeDir, RealUserDecidesWhateverUserSays)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
    const passwd *nobody = getpwuid(65534);
    if (nobody == nullptr) GTEST_SKIP() << "no password entry for uid 65534";
    // Copied, because getpwuid may reuse its static storage on a later call.
    std::string nobodyHome = nobody->pw_dir;
    EXPECT_EQ(homeDirAs(65534, "root"), nobodyHome);
    EXPECT_EQ(homeDirAs(65534, nullptr), nobodyHome);
}

TEST(HomeDir, NoPasswordEntryGivesABlank)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a password entry";
    // Only a starting point: the loop moves up to the first uid without an entry.
    uid_t stranger = 3999999;
    while (getpwuid(stranger) != nullptr) ++stranger;
    EXPECT_EQ(homeDirAs(stranger, nullptr), " ");
    EXPECT_EQ(homeDirAs(stranger, "root"), " ");
}

}  // namespace
