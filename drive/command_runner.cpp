// Running platform programs: posix_spawn with a clean child, waits bounded by a deadline.
#include "drive/command_runner.h"
#include "probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<pid_t> abandoned;  // killed, not yet reaped

// Milliseconds left until the deadline for poll: -1 without a deadline, 0 once it passed.
int msLeft(Deadline deadline)
{
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Waits for pid to end until the deadline; true with its status when it ended.
bool waitUntil(pid_t pid, Deadline deadline, int &status)
{
    for (;;) {
        pid_t r = waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return true;  // not our child any more: nothing left to wait for
        break;
    }
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int ms = msLeft(deadline);
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, ms);
            if (n < 0 && errno == EINTR) continue;
        } else {
            // No pidfd (an old kernel): look again every few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 || ms > 5 ? 5 : ms));
        }
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (fd >= 0) close(fd);
            return true;
        }
        if (msLeft(deadline) == 0) {
            if (fd >= 0) close(fd);
            return false;
        }
    }
}

// A descriptor at or above 3, so that dup2 onto 1 in the child really clears close-on-exec.
int aboveStdio(int fd)
{
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

}  // namespace

Deadline deadlineAfter(int timeoutSeconds)
{
    if (timeoutSeconds <= 0) return std::nullopt;
    return Clock::now() + std::chrono::seconds(timeoutSeconds);
}

StartResult startCommand(const std::string &program, const std::vector<std::string> &args,
                         bool posixLocale, bool captureOutput, Child &child)
{
    reapAbandonedChildren();
    child = Child{};

    int pipeFds[2] = {-1, -1};
    if (captureOutput) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return StartResult::noCapture;
        pipeFds[0] = aboveStdio(pipeFds[0]);
        pipeFds[1] = aboveStdio(pipeFds[1]);
        if (pipeFds[0] < 0 || pipeFds[1] < 0) {
            if (pipeFds[0] >= 0) close(pipeFds[0]);
            if (pipeFds[1] >= 0) close(pipeFds[1]);
            return StartResult::noCapture;
        }
    }

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<char *> envp;
    static char cLocale[] = "LC_ALL=C";
    if (posixLocale) {
        for (char **e = environ; e && *e; ++e)
            if (std::strncmp(*e, "LC_ALL=", 7) != 0) envp.push_back(*e);
        envp.push_back(cLocale);
        envp.push_back(nullptr);
    }

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (captureOutput) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    char **env = posixLocale ? envp.data() : environ;
    int err;
    do {
        err = program.find('/') != std::string::npos
                  ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                  : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env);
    } while (err == EINTR);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (captureOutput) close(pipeFds[1]);

    if (err != 0) {
        if (captureOutput) close(pipeFds[0]);
        return StartResult::notStarted;
    }
    child.pid = pid;
    child.output = captureOutput ? pipeFds[0] : -1;
    return StartResult::started;
}

int finishCommand(Child &child, Deadline deadline)
{
    if (child.output >= 0) {
        close(child.output);
        child.output = -1;
    }
    if (child.pid <= 0) return -1;
    pid_t pid = child.pid;
    child.pid = -1;
    int status = 0;
    if (waitUntil(pid, deadline, status)) return status;
    kill(pid, SIGKILL);
    // A child stuck in the kernel may take its time to die; do not hang on it.
    if (!waitUntil(pid, Clock::now() + std::chrono::milliseconds(200), status)) abandoned.push_back(pid);
    return -1;
}

std::size_t reapAbandonedChildren()
{
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        int status;
        pid_t r = waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
            it = abandoned.erase(it);
        else
            ++it;
    }
    return abandoned.size();
}

int doSystem(const std::string &program, const std::vector<std::string> &args, int timeoutSeconds)
{
    Child child;
    if (startCommand(program, args, false, false, child) != StartResult::started) return -1;
    return finishCommand(child, deadlineAfter(timeoutSeconds));
}
