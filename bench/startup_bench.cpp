// Start-ups of the built program, each timed from its spawn until the screen shows its
// main window loaded and drawn (the picture it shows once it has settled, learned in a
// first run), started in turn with what it is measured against:
//   - 20 entries, against the same start-up done in C (same_work_motif.c: the same widget
//     tree, the same looks run the fastest way, with a minimal C look helper started once);
//     with the peak and private memory of both sides, and the first map of the main window
//     against the least Motif program in C (minimal_motif.c with no listing);
//   - 19 good entries and one on a mount whose server is stopped, against the 19 in C;
//   - 20 good lines followed by 30 lines on that mount, against the 20 alone;
//   - a million lines of distinct missing names spread over a thousand existing
//     directories: CPU time against a bare loop of access over the same lines, and the
//     peak memory against that of an empty list.
// Usage: tarnivo_bench_startup --tarnivo BIN --same-work BIN --bare-look HELPER --minimal BIN
//        --access BIN [--rounds N] [--million-runs N] [--timeout S] [--hwm-goal R] [--anon-goal R]
// Exits 0 when every goal is met, 1 when one is missed.
#include "../tests/helpers/hung_mount.h"
#include "bench_util.h"
#include "screen_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<HungMount> deadMount;
std::string scratch;

[[noreturn]] void finish(int status)
{
    deadMount.reset();
    if (!scratch.empty()) removeTree(scratch);
    std::exit(status);
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    finish(2);
}

// One program started with one list; its picture once settled is learned in its first run.
struct Side {
    std::vector<std::string> argv, env;
    const char *wmClass;
    double notBeforeMs = 0;  // the picture is not taken before this long after the spawn
    Picture target;
    bool learned = false;

    Side(std::vector<std::string> a, std::vector<std::string> e, const char *cls, double notBefore = 0)
        : argv(std::move(a)), env(std::move(e)), wmClass(cls), notBeforeMs(notBefore)
    {
    }
};

struct Run {
    bool ok = false;    // drawn within the deadline
    double mapMs = 0;   // spawn to the map of its main window
    double drawnMs = 0;  // spawn to the picture of its loaded window on the screen
    double cpuMs = 0;   // user + system time of it and its children, to its exit
    double hwmKb = 0, anonKb = 0;
};

ScreenWatch *screen;
int movedRuns = 0;  // runs whose window came up elsewhere than in the first

Run runOnce(Side &s, double deadlineMs)
{
    Run run;
    screen->forget();
    // Once its picture is known, the place where the window comes up is watched from before
    // the spawn: no read-back of the whole window runs on the clock.
    Expectation expected;
    if (s.learned) expected = screen->expect(s.target);
    Program p = startProgram(s.argv, s.env);
    TopLevel t = screen->waitForTopLevel(s.wmClass, p.startMs + deadlineMs, p.pidfd);
    double drawn = 0;
    if (t.client) {
        run.mapMs = t.mappedMs - p.startMs;
        if (!s.learned) {
            // With a dead entry the screen may rest for up to a bound more after the load
            // (the refresh that follows waits for the path again): the picture is taken once
            // nothing has been drawn for that long.
            double quiet = s.notBeforeMs > 0 ? s.notBeforeMs + 500 : 500;
            s.target = screen->settle(t.area, quiet, p.startMs + s.notBeforeMs, p.startMs + deadlineMs);
            s.learned = run.ok = true;
        } else {
            if (t.area == s.target.area) {
                drawn = screen->waitFor(expected, p.startMs + deadlineMs);
            } else {
                // A window manager may place it elsewhere than in the first run: the same
                // picture is awaited there, the whole window read back once on the clock.
                ++movedRuns;
                Picture moved = s.target;
                moved.area.x = t.area.x;
                moved.area.y = t.area.y;
                expected = screen->expect(moved);
                drawn = screen->waitFor(expected, p.startMs + deadlineMs);
            }
            run.ok = drawn >= 0;
            run.drawnMs = drawn - p.startMs;
        }
        run.hwmKb = procStatusKb(p.pid, "VmHWM");
        run.anonKb = procStatusKb(p.pid, "RssAnon");
        screen->close(t.client);
    }
    int status;
    if (!endProgram(p, 30000, run.cpuMs, status) && run.ok) fail(s.argv[0] + " did not end after the close");
    return run;
}

struct Pairs {
    std::vector<Run> ours, theirs;
    bool complete = true;
};

// rounds of the two sides in turn, the order alternating so that a drift of the machine
// hits both alike; both learn their pictures first. Stops at a run that was not drawn in
// time.
Pairs inTurn(Side &ours, Side &theirs, int rounds, double deadlineMs)
{
    Pairs p;
    if (!runOnce(ours, deadlineMs).ok || !runOnce(theirs, deadlineMs).ok) {
        p.complete = false;
        return p;
    }
    for (int r = 0; r < rounds; ++r) {
        Run a, b;
        if (r % 2) b = runOnce(theirs, deadlineMs);
        a = runOnce(ours, deadlineMs);
        if (!(r % 2)) b = runOnce(theirs, deadlineMs);
        if (!a.ok || !b.ok) {
            p.complete = false;
            break;
        }
        p.ours.push_back(a);
        p.theirs.push_back(b);
    }
    return p;
}

std::vector<double> field(const std::vector<Run> &runs, double Run::*f, double less = 0)
{
    std::vector<double> v;
    for (const Run &r : runs) v.push_back(r.*f - less);
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string tarnivo, minimal, bareAccess, sameWork, bareLook;
    int rounds = 15, millionRuns = 3, timeout = 2;
    double hwmGoal = 0, anonGoal = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--tarnivo")) tarnivo = argv[i + 1];
        else if (!std::strcmp(argv[i], "--minimal")) minimal = argv[i + 1];
        else if (!std::strcmp(argv[i], "--access")) bareAccess = argv[i + 1];
        else if (!std::strcmp(argv[i], "--same-work")) sameWork = argv[i + 1];
        else if (!std::strcmp(argv[i], "--bare-look")) bareLook = argv[i + 1];
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--million-runs")) millionRuns = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--timeout")) timeout = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--hwm-goal")) hwmGoal = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--anon-goal")) anonGoal = std::atof(argv[i + 1]);
        else fail("unknown option");
    }
    if (tarnivo.empty() || minimal.empty() || bareAccess.empty() || sameWork.empty() || bareLook.empty())
        fail("usage: --tarnivo BIN --same-work BIN --bare-look HELPER --minimal BIN --access BIN [--rounds N] "
             "[--million-runs N] [--timeout S]");
    setenv("LC_ALL", "C", 1);
    onBenchFail(finish);

    ScreenWatch watch;
    screen = &watch;
    const char *wmText = watch.windowManager() ? "under mwm" : "without a window manager";
    // Every window at one place (-geometry +0+0 below), which a window manager otherwise
    // chooses anew for each; the pointer out of the way: without a window manager the
    // focus follows it.
    watch.movePointer(DisplayWidth(watch.display(), 0) - 1, DisplayHeight(watch.display(), 0) - 1);
    watch.flush();

    scratch = makeScratchDir("tnb");
    auto home = [](const std::string &name, const std::vector<std::string> &lines) {
        std::string h = scratch + "/" + name;
        mkdir(h.c_str(), 0755);
        writeFile(h + "/.tarnivoresource", resourceText(lines));
        return h;
    };
    std::vector<std::string> drives = makeLoadedDrives(scratch, 20);
    std::vector<std::string> nineteen(drives.begin(), drives.begin() + 19);
    bool ok = true;
    char title[200];
    // The program's own looks (the mount table's watch, the heartbeat) would add to what
    // is timed: it is timed without them.
    auto quietTarnivo = [&](std::vector<std::string> more) {
        std::vector<std::string> argv = {tarnivo, "-xrm", "*pollInterval: 0", "-xrm", "*watchMounts: False"};
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    };

    // 20 entries against the same start-up in C.
    {
        std::string h20 = home("h20", drives);
        Side ours(quietTarnivo({"-geometry", "+0+0"}), environmentWithHome(h20), "Tarnivo");
        Side theirs({sameWork, "-geometry", "+0+0", bareLook}, environmentWithHome(h20), "SameWork");
        Pairs p = inTurn(ours, theirs, rounds, 60000);
        if (!p.complete) fail("a start-up did not show its window in time");
        std::snprintf(title, sizeof title, "Start-up to the loaded, drawn window with 20 entries, %s", wmText);
        ok &= report(title, "tarnivo", field(p.ours, &Run::drawnMs), "the same start-up in C",
                     field(p.theirs, &Run::drawnMs), "ms", 1.10);
        // The bare looks of the start-up, no window: 20 listings together and their volume
        // files (the read tests left out), for the record.
        std::vector<double> bareMs;
        {
            BareLooks bare(bareLook);
            for (int r = 0; r < rounds; ++r) {
                double t0 = nowMs();
                bare.together(drives, true);
                bareMs.push_back(nowMs() - t0);
            }
        }
        std::printf("  for the record: the bare work alone, no window (20 listings + volume reads, together) %s ms; "
                    "tarnivo %.2f x that\n",
                    spread(bareMs).c_str(), median(field(p.ours, &Run::drawnMs)) / std::max(1e-9, median(bareMs)));
        report("  CPU time to the exit (user+sys, children included)", "tarnivo", field(p.ours, &Run::cpuMs),
               "the same start-up in C", field(p.theirs, &Run::cpuMs), "ms", 0);
        std::snprintf(title, sizeof title, "Peak memory (VmHWM) with 20 entries, read when the window is drawn");
        ok &= report(title, "tarnivo", field(p.ours, &Run::hwmKb), "the same start-up in C", field(p.theirs, &Run::hwmKb),
                     "MiB", hwmGoal, 1.0 / 1024);
        std::snprintf(title, sizeof title, "Private memory (RssAnon) with 20 entries, read when the window is drawn");
        ok &= report(title, "tarnivo", field(p.ours, &Run::anonKb), "the same start-up in C",
                     field(p.theirs, &Run::anonKb), "MiB", anonGoal, 1.0 / 1024);
        std::printf("\n");
        std::fflush(stdout);

        // The first map of the main window, against the least Motif program in C (for the
        // record: the program maps its window before it loads the list).
        Side mapOurs(quietTarnivo({"-geometry", "+0+0"}), environmentWithHome(h20), "Tarnivo");
        Side least({minimal, "-geometry", "+0+0"}, environmentWithHome(scratch), "Minimal");
        Pairs m = inTurn(mapOurs, least, rounds, 60000);
        if (!m.complete) fail("a start-up did not show its window in time");
        std::snprintf(title, sizeof title, "First map of the main window with 20 entries, %s (for the record)", wmText);
        report(title, "tarnivo, spawn to the map", field(m.ours, &Run::mapMs), "least Motif program in C",
               field(m.theirs, &Run::mapMs), "ms", 0);
        std::printf("\n");
        std::fflush(stdout);
    }

    std::string why = HungMount::unavailable();
    if (!why.empty()) {
        std::printf("SKIPPED: the start-ups with a dead mount: %s\n\n", why.c_str());
    } else {
        deadMount = std::make_unique<HungMount>();
        if (!deadMount->start(scratch + "/dead")) fail("cannot mount a squashfs image with squashfuse");
        deadMount->stop();
        const double bound = timeout * 1000.0;
        const std::string timeoutLine = "*probeTimeout: " + std::to_string(timeout);
        std::vector<std::string> args = {tarnivo, "-geometry", "+0+0", "-xrm", timeoutLine, "-xrm", "*pollInterval: 0",
                                         "-xrm", "*watchMounts: False"};

        // One dead entry among 20 against the 19 good ones alone.
        std::vector<std::string> withDead = nineteen;
        withDead.insert(withDead.begin() + 9, deadMount->cdrom);
        Side ours(args, environmentWithHome(home("hdead", withDead)), "Tarnivo", bound);
        Side rest({sameWork, "-geometry", "+0+0", bareLook}, environmentWithHome(home("h19", nineteen)), "SameWork");
        Pairs p = inTurn(ours, rest, 5, 4 * bound + 20000);
        std::snprintf(title, sizeof title,
                      "Start-up with one dead entry among 20 (probeTimeout %d s), %s: the time past the bound", timeout,
                      wmText);
        if (!p.complete) {
            std::printf("%s\n  MISSED: a start-up did not show its window within 4 bounds + 20 s\n\n", title);
            ok = false;
        } else {
            ok &= report(title, "start-up - bound", field(p.ours, &Run::drawnMs, bound), "the 19 alone, in C",
                         field(p.theirs, &Run::drawnMs), "ms", 1.10);
            std::printf("\n");
        }
        std::fflush(stdout);

        // 20 good lines and 30 more on the dead mount, against the 20 alone.
        std::vector<std::string> fifty = drives;
        for (int i = 1; i <= 30; ++i) fifty.push_back(deadMount->cdrom + "/extra" + std::to_string(i));
        Side more(args, environmentWithHome(home("h50", fifty)), "Tarnivo", bound);
        Side twenty(args, environmentWithHome(home("h20b", drives)), "Tarnivo");
        p = inTurn(more, twenty, rounds, 4 * bound + 20000);
        std::snprintf(title, sizeof title, "Start-up with 20 good lines followed by 30 on a dead mount, %s", wmText);
        if (!p.complete) {
            std::printf("%s\n  MISSED: a start-up did not show its window within 4 bounds + 20 s\n\n", title);
            ok = false;
        } else {
            ok &= report(title, "20 + 30 dead lines", field(p.ours, &Run::drawnMs), "the 20 lines alone",
                         field(p.theirs, &Run::drawnMs), "ms", 1.10);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

    if (millionRuns > 0) {
        // Distinct missing names spread over a thousand directories that are there, so that
        // no look is spared by a parent that is missing.
        std::string parents = scratch + "/spread";
        mkdir(parents.c_str(), 0755);
        for (int d = 0; d < 1000; ++d) mkdir((parents + "/d" + std::to_string(d)).c_str(), 0755);
        std::string lines;
        lines.reserve(64u << 20);
        char line[160];
        for (int i = 0; i < 1000000; ++i) {
            std::snprintf(line, sizeof line, "%s/d%d/missing-%07d\n", parents.c_str(), i % 1000, i);
            lines += line;
        }
        std::string millionHome = scratch + "/million";
        mkdir(millionHome.c_str(), 0755);
        writeFile(millionHome + "/.tarnivoresource", lines);
        Side million(quietTarnivo({}), environmentWithHome(millionHome), "Tarnivo");
        Side empty(quietTarnivo({}), environmentWithHome(home("empty", {})), "Tarnivo");
        std::vector<double> ours, emptyCpu, bare, load, hwm, emptyHwm;
        std::vector<std::string> accessArgv = {bareAccess, millionHome + "/.tarnivoresource"};
        for (int r = 0; r < millionRuns; ++r) {
            auto bareRun = [&] {
                Program b = startProgram(accessArgv, environmentWithHome(scratch));
                double cpu;
                int status;
                if (!endProgram(b, 60000, cpu, status)) fail("the bare access loop did not end");
                bare.push_back(cpu);
            };
            // The bare loop right before or right after, in turn: the same state of the
            // dentry cache for both.
            if (r % 2) bareRun();
            Run m = runOnce(million, 120000);
            if (!m.ok) fail("the start-up with a million lines did not show its window");
            Run e = runOnce(empty, 60000);
            ours.push_back(m.cpuMs);
            emptyCpu.push_back(e.cpuMs);
            load.push_back(m.cpuMs - e.cpuMs);
            hwm.push_back(m.hwmKb);
            emptyHwm.push_back(e.hwmKb);
            if (!(r % 2)) bareRun();
        }
        ok &= report("Loading a million lines of distinct missing names in a thousand directories: CPU (user+sys, "
                     "children included)",
                     "tarnivo, less its run with an empty list", load, "bare loop of access over the lines", bare,
                     "ms", 2.0);
        std::printf("  tarnivo with the million lines %s ms, with an empty list %s ms\n", spread(ours, 1).c_str(),
                    spread(emptyCpu, 1).c_str());
        ok &= report("  Peak memory (VmHWM) with the million lines, read when the window is drawn", "tarnivo, a million lines",
                     hwm, "tarnivo, an empty list", emptyHwm, "MiB", 1.5, 1.0 / 1024);
        std::printf("\n");
    }
    if (movedRuns > 0)
        std::printf("(%d start-ups came up elsewhere than their first run: their whole window was read back once "
                    "on the clock)\n\n",
                    movedRuns);
    finish(ok ? 0 : 1);
}
