// Start-up and peak memory of the real program with 20 entries against the minimal Motif
// program that maps one window and runs the same 20 listings, started alternately from
// here; and the program's own CPU time for a resource file of a million bad lines.
// Usage: tarnivo_bench_startup --tarnivo BIN --minimal BIN [--rounds N] [--million-runs N]
//
// A run is timed from the spawn until the program has handled the window manager's close
// sent as soon as its main window is mapped: a client message waits in the queue until
// the program is in its main loop, so this covers the whole start-up with the list loaded
// and the window up, plus an exit that costs both sides the same.
#include "bench_util.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Run {
    double mapMs;    // spawn to the MapNotify of its first top-level window
    double readyMs;  // spawn to its exit after the close
    double cpuMs;    // user + system time of the program (and of the listings it ran)
    double maxRssKb;
};

Display *dpy;
Atom wmProtocols, wmDeleteWindow;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

void drainEvents()
{
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
}

// The environment of this process with HOME replaced and TARNIVO set.
std::vector<std::string> childEnvironment(const std::string &home)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "TARNIVO=", 8) && std::strncmp(*e, "CDRESOURCEDIR=", 14))
            env.emplace_back(*e);
    env.push_back("HOME=" + home);
    env.push_back("TARNIVO=1");
    return env;
}

Run runOnce(const std::vector<std::string> &argvText, const std::vector<std::string> &envText)
{
    drainEvents();
    std::vector<char *> argv, envp;
    for (const std::string &a : argvText) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : envText) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, ConnectionNumber(dpy));
    Run run{};
    double t0 = nowMs();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) fail("cannot start " + argvText[0]);
    posix_spawn_file_actions_destroy(&actions);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) fail("pidfd_open");

    const double deadline = t0 + 120000;
    Window window = 0;
    while (window == 0) {
        while (window == 0 && XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && !ev.xmap.override_redirect) window = ev.xmap.window;
        }
        if (window) break;
        double left = deadline - nowMs();
        if (left <= 0) {
            kill(pid, SIGKILL);
            fail(argvText[0] + " mapped no window in time");
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {pidfd, POLLIN, 0}};
        poll(fds, 2, static_cast<int>(left));
        if (fds[1].revents) fail(argvText[0] + " ended before it mapped a window");
    }
    run.mapMs = nowMs() - t0;

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = wmProtocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(wmDeleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &close);
    XFlush(dpy);

    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 120000) <= 0) {
        kill(pid, SIGKILL);
        fail(argvText[0] + " did not end after the close");
    }
    int status;
    rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) fail("wait4");
    run.readyMs = nowMs() - t0;
    ::close(pidfd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argvText[0] + " did not exit with status 0");
    run.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    run.maxRssKb = static_cast<double>(ru.ru_maxrss);
    return run;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string tarnivo, minimal;
    int rounds = 21, millionRuns = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--tarnivo")) tarnivo = argv[i + 1];
        else if (!std::strcmp(argv[i], "--minimal")) minimal = argv[i + 1];
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--million-runs")) millionRuns = std::atoi(argv[i + 1]);
        else fail("unknown option");
    }
    if (tarnivo.empty() || minimal.empty()) fail("usage: --tarnivo BIN --minimal BIN");

    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) fail("cannot open the display");
    wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    wmDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);

    std::string scratch = makeScratchDir("startup");
    std::string home = scratch + "/home", emptyHome = scratch + "/empty", millionHome = scratch + "/million";
    for (const std::string &d : {home, emptyHome, millionHome}) mkdir(d.c_str(), 0755);
    std::vector<std::string> drives = makeLoadedDrives(home, 20);
    writeFile(home + "/.tarnivoresource", resourceText(drives));
    writeFile(emptyHome + "/.tarnivoresource", "");

    std::vector<std::string> tarnivoArgv = {tarnivo};
    std::vector<std::string> minimalArgv = {minimal};
    minimalArgv.insert(minimalArgv.end(), drives.begin(), drives.end());
    std::vector<std::string> env = childEnvironment(home);

    for (int warm = 0; warm < 2; ++warm) {
        runOnce(tarnivoArgv, env);
        runOnce(minimalArgv, env);
    }
    std::vector<double> ourReady, theirReady, ourMap, theirMap, ourRss, theirRss, ourCpu, theirCpu;
    for (int r = 0; r < rounds; ++r) {
        Run ours{}, theirs{};
        // Alternate the order, so that a drift of the machine hits both sides alike.
        if (r % 2) theirs = runOnce(minimalArgv, env);
        ours = runOnce(tarnivoArgv, env);
        if (!(r % 2)) theirs = runOnce(minimalArgv, env);
        ourReady.push_back(ours.readyMs);
        theirReady.push_back(theirs.readyMs);
        ourMap.push_back(ours.mapMs);
        theirMap.push_back(theirs.mapMs);
        ourRss.push_back(ours.maxRssKb);
        theirRss.push_back(theirs.maxRssKb);
        ourCpu.push_back(ours.cpuMs);
        theirCpu.push_back(theirs.cpuMs);
    }
    bool ok = true;
    ok &= report("Start-up to the main window up with 20 entries", "tarnivo", ourReady,
                 "minimal Motif program, 20 listings", theirReady, "ms", 1.25);
    std::printf("  first top-level window mapped:  tarnivo %.3f ms, minimal Motif program %.3f ms\n"
                "  CPU time (user+sys, the listings included): tarnivo %.3f ms, minimal %.3f ms, ratio %.3f\n\n",
                median(ourMap), median(theirMap), median(ourCpu), median(theirCpu), median(ourCpu) / median(theirCpu));
    ok &= report("Peak resident memory with 20 entries (maxrss)", "tarnivo", ourRss,
                 "minimal Motif program, 20 listings", theirRss, "MiB", 1.20, 1.0 / 1024);
    std::printf("\n");

    if (millionRuns > 0) {
        std::string lines;
        lines.reserve(40u << 20);
        char line[64];
        for (int i = 0; i < 1000000; ++i) {
            std::snprintf(line, sizeof line, "/nonexistent/bench/path-%07d\n", i);
            lines += line;
        }
        writeFile(millionHome + "/.tarnivoresource", lines);
        std::vector<std::string> millionEnv = childEnvironment(millionHome), emptyEnv = childEnvironment(emptyHome);
        std::vector<double> million, empty, millionWall;
        for (int r = 0; r < millionRuns; ++r) {
            Run m = runOnce(tarnivoArgv, millionEnv);
            million.push_back(m.cpuMs);
            millionWall.push_back(m.readyMs);
            empty.push_back(runOnce(tarnivoArgv, emptyEnv).cpuMs);
        }
        std::printf("Resource file of a million bad lines (nonexistent paths), median of %d runs\n"
                    "  CPU time (user+sys) of the whole run:    %10.1f ms  (wall %.1f ms)\n"
                    "  CPU time of a run with an empty list:    %10.1f ms\n"
                    "  loading the million lines:               %10.1f ms  (goal: well under a second)\n\n",
                    millionRuns, median(million), median(millionWall), median(empty), median(million) - median(empty));
    }
    removeTree(scratch);
    return ok ? 0 : 1;
}
