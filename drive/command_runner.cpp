// Running platform programs: posix_spawn with a clean child; killed children reaped later.
#include "drive/command_runner.h"
#include "probe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

// Starts programs with posix_spawn, gives the caller the near ends of whichever pipes it asked
// for, and collects children by process id. A caller either blocks in waitForChild or gives the
// child up with abandonChild, which kills it and notes its pid and path in a shared table. That
// table is swept without blocking at each new start and each abandonment, and lookPending answers
// from it.
extern char **environ;

namespace {

// A pid stays here until waitpid has collected it, so the system cannot give the number to another
// process meanwhile. Several pids may carry the same path.
std::multimap<pid_t, std::string> abandoned;  // killed, not yet reaped; pid -> entry path

// A descriptor at or above 3, so that dup2 onto 0, 1 or 2 in the child really clears
// close-on-exec.
int aboveStdio(int fd)
{
    // With descriptor 0 closed in the program, pipe2 may return 0 as a pipe end; it is then
    // duplicated to 3 or higher and the original closed. A failed duplication gives -1, which
    // makes Pipe::open fail.
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

struct Pipe {
    int read = -1, write = -1;
    bool open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = aboveStdio(fds[0]);
        write = aboveStdio(fds[1]);
        // One end may be open even on failure, so the caller must still call close.
        return read >= 0 && write >= 0;
    }
    void close()
    {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

void closeFd(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

Deadline deadlineAfter(int timeoutSeconds)
{
    if (timeoutSeconds <= 0) return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
}

StartResult startCommand(const std::string &program, const std::vector<std::string> &args, bool posixLocale,
                         ChildPipes pipes, Child &child)
{
    // Collecting the dead first gives their process entries back before another is needed.
    reapAbandonedChildren();
    child = Child{};

    Pipe in, out, err;
    if ((pipes.input && !in.open()) || (pipes.output && !out.open()) || (pipes.errors && !err.open())) {
        in.close();
        out.close();
        err.close();
        return StartResult::noPipes;
    }

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<char *> envp;
    static char cLocale[] = "LC_ALL=C";
    if (posixLocale) {
        // The inherited LC_ALL is left out so that the child finds just one. The strings are
        // borrowed from environ, not copied.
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
    // Despite its name, the mask then holds one signal, SIGUSR1.
    if (pipes.holdStopSignal) sigaddset(&none, SIGUSR1);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (pipes.input) posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    if (pipes.output) posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    if (pipes.errors) posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // File actions run in the order added, so this must follow the dup2 calls, whose sources are
    // all above 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    pid_t pid = -1;
    char **env = posixLocale ? envp.data() : environ;
    int rc;
    do {
        rc = program.find('/') != std::string::npos
                 ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                 : posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env);
    } while (rc == EINTR);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While the program held a write end of its own, reading the output would never reach end of
    // file. closeFd also sets each to -1, so the close calls below touch only the remaining ends.
    closeFd(in.read);
    closeFd(out.write);
    closeFd(err.write);

    if (rc != 0) {
        in.close();
        out.close();
        err.close();
        return StartResult::notStarted;
    }
    // The program's ends never block it: a child that stops reading or writing must not
    // stop the wait for all the others.
    for (int fd : {in.write, out.read, err.read})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    child.pid = pid;
    child.input = in.write;
    child.output = out.read;
    child.errors = err.read;
    return StartResult::started;
}

void closePipes(Child &child)
{
    closeFd(child.input);
    closeFd(child.output);
    closeFd(child.errors);
}

int waitForChild(pid_t pid)
{
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
    }
}

void abandonChild(pid_t pid, const std::string &owner)
{
    // kill with 0 or -1 would signal a whole group of processes instead of one child.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    abandoned.emplace(pid, owner);
    reapAbandonedChildren();
}

std::size_t reapAbandonedChildren()
{
    for (auto it = abandoned.begin(); it != abandoned.end();) {
        int status;
        pid_t r = waitpid(it->first, &status, WNOHANG);
        // A result of 0 means not dead yet, and the entry stays. ECHILD means there is nothing
        // left to collect.
        if (r == it->first || (r < 0 && errno == ECHILD))
            it = abandoned.erase(it);
        else
            ++it;
    }
    return abandoned.size();
}

bool lookPending(const std::string &owner)
{
    // An empty owner stands for no path, so such children never hold up a look.
    if (owner.empty()) return false;
    for (const auto &[pid, path] : abandoned)
        if (path == owner) return true;
    return false;
}

int doSystem(const std::string &program, const std::vector<std::string> &args)
{
    // Without pipes the child shares the program's own descriptors 0, 1 and 2, and there is
    // nothing to close afterwards.
    Child child;
    if (startCommand(program, args, false, ChildPipes{}, child) != StartResult::started) return -1;
    return waitForChild(child.pid);
}
