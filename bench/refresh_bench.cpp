// A full refresh and a selection toggle of the built program as a user makes them (Edit >
// Refresh by the menu's mnemonics, a click on a row, through XTEST), each timed until the
// screen shows the new rows, against the same work done in C: the C Motif program
// same_work_motif.c, which builds the same widget tree and runs the same looks the fastest
// way (listings together, a minimal C look helper started once), driven the same way in a
// window beside the program's. The bare work alone (the same listings and volume reads with
// no window) is printed beside them for the record. Every measured refresh or toggle
// changes what the rows show: the volume numbers in the IM files alternate between rounds,
// so there is always a drawing to wait for.
// Usage:
//   tarnivo_bench_refresh --tarnivo BIN --same-work BIN --bare-look HELPER [--rounds N] [--toggles N]
//   tarnivo_bench_refresh --dead --tarnivo BIN --same-work BIN --bare-look HELPER [--timeout S] [--rounds N]
// With --dead, 6 of the 20 entries lie on squashfuse mounts that are alive while the list
// loads and whose servers are then stopped, so every look under them hangs as on a dead
// NFS server; the C program then has the 14 good entries alone. Exits 0 when every goal is
// met, 1 when one is missed, 77 when the dead mounts cannot be made here.
#include "../tests/helpers/hung_mount.h"
#include "bench_util.h"
#include "screen_watch.h"

#include <X11/keysym.h>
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

std::vector<std::unique_ptr<HungMount>> deadMounts;  // resumed and unmounted on every way out
std::string scratch;                                  // removed on every way out
Program tarnivo, sameWork;

[[noreturn]] void finish(int status)
{
    for (Program *p : {&tarnivo, &sameWork})
        if (p->pid > 0) {
            kill(p->pid, SIGKILL);
            waitpid(p->pid, nullptr, 0);
        }
    deadMounts.clear();  // first: the mounts lie inside the scratch directory
    if (!scratch.empty()) removeTree(scratch);
    std::exit(status);
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    finish(2);
}

const Rect dot{0, 0, 1, 1};  // where settle looks when only the quiet matters

// One of the two programs driven: its window and its process.
struct Driver {
    ScreenWatch &screen;
    TopLevel window;
    double quietMs;
    pid_t pid;
    double selfMs = 0;  // of the last operation: the CPU time of the program without its children

    // Edit > Refresh by the keyboard, the way the menu's mnemonics work: Alt+E posts the
    // menu; the clock starts at the R that picks Refresh. learn: the screen is left to
    // settle (not before notBeforeMs after the key) and its picture returned in learned.
    double refresh(const Picture *target, Picture *learned, double notBeforeMs, double &cpuMs)
    {
        screen.forget();
        // The keys go to this window: the focus is put there before, off the clock.
        screen.focus(window.client);
        screen.settle(dot, 30, 0, nowMs() + 5000);
        screen.key(XK_Alt_L, true);
        screen.tap(XK_e);
        screen.key(XK_Alt_L, false);
        screen.flush();
        // A menu opens only once the program is back in its main loop: a program busy with
        // its looks may take a long while.
        if (!screen.waitForPopup(nowMs() + 120000)) fail("the Edit menu did not open");
        screen.settle(dot, 30, 0, nowMs() + 5000);
        return timed([&] { screen.tap(XK_r); }, target, learned, notBeforeMs, cpuMs);
    }

    // A click on a row: the pointer moved there and the button pressed beforehand (the
    // press arms the button and draws); the clock starts at the release, which toggles.
    double click(int x, int y, const Picture *target, Picture *learned, double &cpuMs)
    {
        screen.forget();
        screen.focus(window.client);
        screen.movePointer(x, y);
        screen.button(1, true);
        screen.flush();
        screen.settle(dot, 20, 0, nowMs() + 5000);
        return timed([&] { screen.button(1, false); }, target, learned, 0, cpuMs);
    }

    template <class Act>
    double timed(Act act, const Picture *target, Picture *learned, double notBeforeMs, double &cpuMs)
    {
        Expectation expected;
        if (target) expected = screen.expect(*target);
        double cpu0 = cpuOfProcessMs(pid), self0 = cpuOfProcessMs(pid, false);
        double t0 = nowMs();
        act();
        screen.flush();
        if (learned) {
            *learned = screen.settle(window.area, quietMs, t0 + notBeforeMs, t0 + 60000);
            cpuMs = cpuOfProcessMs(pid) - cpu0;
            selfMs = cpuOfProcessMs(pid, false) - self0;
            return 0;
        }
        double t1 = screen.waitFor(expected, t0 + 60000);
        cpuMs = cpuOfProcessMs(pid) - cpu0;
        selfMs = cpuOfProcessMs(pid, false) - self0;
        return t1 < 0 ? -1 : t1 - t0;
    }
};

template <class Work>
double timedBare(Work work, double &cpuMs)
{
    double cpu0 = cpuSelfAndChildrenMs();
    double t0 = nowMs();
    work();
    double t = nowMs() - t0;
    cpuMs = cpuSelfAndChildrenMs() - cpu0;
    return t;
}

void setVolumes(const std::vector<std::string> &drives, int volume)
{
    for (const std::string &d : drives) setVolume(d, volume);
}

}  // namespace


int main(int argc, char **argv)
{
    int rounds = -1, toggles = 12, timeout = 2;
    bool dead = false;
    std::string bin, sameWorkBin, bareLook;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--dead")) dead = true;
        else if (!std::strcmp(argv[i], "--tarnivo") && hasValue) bin = argv[++i];
        else if (!std::strcmp(argv[i], "--same-work") && hasValue) sameWorkBin = argv[++i];
        else if (!std::strcmp(argv[i], "--bare-look") && hasValue) bareLook = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && hasValue) rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--toggles") && hasValue) toggles = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--timeout") && hasValue) timeout = std::atoi(argv[++i]);
        else fail("usage: tarnivo_bench_refresh --tarnivo BIN --same-work BIN --bare-look HELPER [--rounds N] "
                  "[--toggles N] [--dead [--timeout S]]");
    }
    if (bin.empty() || sameWorkBin.empty() || bareLook.empty()) fail("--tarnivo, --same-work and --bare-look are needed");
    if (rounds < 0) rounds = dead ? 7 : 21;
    setenv("LC_ALL", "C", 1);
    onBenchFail(finish);

    scratch = makeScratchDir("tnb");
    const int entries = 20, deadCount = dead ? 6 : 0;
    const int deadSlots[6] = {2, 5, 8, 11, 14, 17};
    std::vector<std::string> good = makeLoadedDrives(scratch, entries - deadCount);
    std::vector<std::string> all = good;
    if (dead) {
        std::string why = HungMount::unavailable();
        if (!why.empty()) {
            std::printf("SKIPPED: the refresh with dead entries: %s\n", why.c_str());
            finish(77);
        }
        for (int k = 0; k < deadCount; ++k) {
            deadMounts.push_back(std::make_unique<HungMount>());
            if (!deadMounts.back()->start(scratch + "/d" + std::to_string(k + 1)))
                fail("cannot mount a squashfs image with squashfuse");
            all.insert(all.begin() + deadSlots[k], deadMounts.back()->cdrom);
        }
    }
    writeFile(scratch + "/.tarnivoresource", resourceText(all));
    // The C program's home: the good entries alone.
    std::string cHome = scratch + "/c";
    mkdir(cHome.c_str(), 0755);
    writeFile(cHome + "/.tarnivoresource", resourceText(good));

    ScreenWatch screen;
    const bool wm = screen.windowManager();
    // The program's own looks would add to what is timed: timed without them.
    std::vector<std::string> args = {bin, "-geometry", "+0+0", "-xrm", "*pollInterval: 0", "-xrm", "*watchMounts: False"};
    if (dead) args.insert(args.end(), {"-xrm", "*probeTimeout: " + std::to_string(timeout)});
    screen.movePointer(DisplayWidth(screen.display(), 0) - 1, DisplayHeight(screen.display(), 0) - 1);
    screen.forget();
    tarnivo = startProgram(args, environmentWithHome(scratch));
    Driver ours{screen, screen.waitForTopLevel("Tarnivo", nowMs() + 60000, tarnivo.pidfd), dead ? 400.0 : 250.0,
                tarnivo.pid};
    if (!ours.window.client) fail("the program mapped no main window");
    screen.settle(ours.window.area, 500, 0, nowMs() + 60000);
    for (auto &m : deadMounts) m->stop();
    // The C program beside it, clear of its window.
    screen.forget();
    std::string beside = "+" + std::to_string(ours.window.area.x + ours.window.area.w + 40) + "+0";
    sameWork = startProgram({sameWorkBin, "-geometry", beside, bareLook}, environmentWithHome(cHome));
    Driver inC{screen, screen.waitForTopLevel("SameWork", nowMs() + 60000, sameWork.pidfd), 250.0, sameWork.pid};
    if (!inC.window.client) fail("the C program mapped no main window");
    screen.settle(inC.window.area, 500, 0, nowMs() + 60000);

    const char *wmText = wm ? "under mwm" : "without a window manager";
    BareLooks bare(bareLook);
    bool ok = true;
    double cpu = 0;
    const double bound = timeout * 1000.0;

    // The pictures of each window once a refresh has shown volume 2, and volume 1.
    // With dead entries the program's are learned from a second refresh: its menu opens only
    // once the first has ended, however long a program that looks at one path after another
    // takes.
    Picture shows[3], showsC[3];
    for (int volume : {2, 1}) {
        setVolumes(good, volume);
        for (int again = 0; again < (dead ? 2 : 1); ++again)
            ours.refresh(nullptr, &shows[volume], dead ? bound : 0, cpu);
        inC.refresh(nullptr, &showsC[volume], 0, cpu);
    }
    std::vector<Rect> rows = differingRows(shows[1], shows[2]);
    std::vector<Rect> rowsC = differingRows(showsC[1], showsC[2]);
    if (rows.empty() || rowsC.empty()) fail("a refresh that changes the volume numbers changes nothing on the screen");

    std::vector<double> oursMs, cMs, bareMs, ourCpu, cCpu, bareCpu;
    double ourSelf = 0, cSelf = 0;
    for (int r = 0; r < rounds; ++r) {
        int volume = r % 2 ? 1 : 2;
        setVolumes(good, volume);
        // The three sides take turns, so that a drift of the machine hits them alike.
        for (int turn = 0; turn < 3; ++turn) {
            switch ((turn + r) % 3) {
            case 0:
                // A dead path's killed listing is collected about a second later; until then
                // it gets no new look, and the refresh would not wait for it.
                if (dead) usleep(1500000);
                oursMs.push_back(ours.refresh(&shows[volume], nullptr, 0, cpu));
                ourCpu.push_back(cpu);
                ourSelf += ours.selfMs;
                if (oursMs.back() < 0) {
                    std::printf("MISSED: a refresh did not show within 60 s the rows learned before; "
                                "the refresh figures are left out\n");
                    Picture now = screen.grab(ours.window.area);
                    for (const Rect &d : differingRows(shows[volume], now))
                        std::printf("  it differs in %dx%d at %d,%d\n", d.w, d.h, d.x, d.y);
                    finish(1);
                }
                if (dead) oursMs.back() -= bound;
                break;
            case 1:
                cMs.push_back(inC.refresh(&showsC[volume], nullptr, 0, cpu));
                cCpu.push_back(cpu);
                cSelf += inC.selfMs;
                if (cMs.back() < 0) fail("the C program's refresh did not show within 60 s");
                break;
            default:
                bareMs.push_back(timedBare([&] { bare.together(good, true); }, cpu));
                bareCpu.push_back(cpu);
                break;
            }
        }
    }
    std::string n = std::to_string(good.size());
    std::string sameText = "the same refresh in C, " + n + " entries";
    std::string bareText = n + " bare listings + volume reads, together";
    char title[200];
    if (!dead) {
        std::snprintf(title, sizeof title, "Full refresh of 20 loaded entries, Edit > Refresh by keys, %s", wmText);
        ok &= report(title, "refresh, to the rows drawn", oursMs, sameText.c_str(), cMs, "ms", 1.05);
    } else {
        std::snprintf(title, sizeof title,
                      "Full refresh with 6 dead entries among 20 (probeTimeout %d s), %s: the time past the bound",
                      timeout, wmText);
        ok &= report(title, "refresh - bound, to the rows drawn", oursMs, sameText.c_str(), cMs, "ms", 1.10);
    }
    report("  against the bare work alone, no window (for the record)", dead ? "refresh - bound" : "refresh", oursMs,
           bareText.c_str(), bareMs, "ms", 0);
    auto mean = [](const std::vector<double> &v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0 : sum / static_cast<double>(v.size());
    };
    std::printf("  CPU (user+sys, children included) per refresh, mean of %zu: program %.2f ms (%.2f ms of it the "
                "program itself), C program %.2f ms (%.2f ms itself), bare work %.2f ms\n\n",
                ourCpu.size(), mean(ourCpu), ourSelf / std::max<double>(1, ourCpu.size()), mean(cCpu),
                cSelf / std::max<double>(1, cCpu.size()), mean(bareCpu));
    std::fflush(stdout);

    if (!dead && toggles > 0) {
        // The rows that are on the screen, top to bottom: a click on the middle of the part
        // that changes (the volume number) lands on the row's path button.
        std::size_t clickable = std::min<std::size_t>({rows.size(), rowsC.size(), std::size_t{4}});
        Driver *sides[2] = {&ours, &inC};
        const std::vector<Rect> *rowsOf[2] = {&rows, &rowsC};
        std::vector<Picture> selected[2], unselected[2];
        for (int s = 0; s < 2; ++s) {
            selected[s].resize(clickable);
            unselected[s].resize(clickable);
        }
        auto at = [&](int s, std::size_t k, int &x, int &y) {
            const Rect &row = (*rowsOf[s])[k];
            x = row.x + row.w / 2;
            y = row.y + row.h / 2;
        };
        // Twice, so that the pictures learned are those of the cycle measured below (the
        // focus comes from the row clicked before).
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < clickable; ++k)
                for (int s = 0; s < 2; ++s) {
                    int x, y;
                    at(s, k, x, y);
                    setVolume(good[k], 2);
                    sides[s]->click(x, y, nullptr, &selected[s][k], cpu);
                    setVolume(good[k], 1);
                    sides[s]->click(x, y, nullptr, &unselected[s][k], cpu);
                    if (selected[s][k] == unselected[s][k]) fail("a click on a row changes nothing on the screen");
                }
        std::vector<double> clicks[2], clickCpu[2], bareOne, bareOneCpu;
        double clickSelf[2] = {0, 0};
        int turnBase = 0;
        for (int c = 0; c < toggles; ++c)
            for (std::size_t k = 0; k < clickable; ++k)
                for (int phase = 0; phase < 2; ++phase, ++turnBase) {
                    setVolume(good[k], phase == 0 ? 2 : 1);
                    for (int turn = 0; turn < 3; ++turn) {
                        int side = (turn + turnBase) % 3;
                        if (side == 2) {
                            bareOne.push_back(timedBare([&] { bare.together({good[k]}, true); }, cpu));
                            bareOneCpu.push_back(cpu);
                            continue;
                        }
                        int x, y;
                        at(side, k, x, y);
                        const Picture &target = phase == 0 ? selected[side][k] : unselected[side][k];
                        clicks[side].push_back(sides[side]->click(x, y, &target, nullptr, cpu));
                        clickCpu[side].push_back(cpu);
                        clickSelf[side] += sides[side]->selfMs;
                        if (clicks[side].back() < 0) {
                            std::printf("MISSED: a click did not show within 60 s the row learned before\n");
                            finish(1);
                        }
                    }
                }
        std::snprintf(title, sizeof title, "Selection toggle, a click on a row, %s", wmText);
        ok &= report(title, "click, to the row drawn", clicks[0], "the same toggle in C", clicks[1], "ms", 1.10);
        report("  against the bare work alone, no window (for the record)", "click", clicks[0],
               "1 bare listing + volume read", bareOne, "ms", 0);
        std::printf("  CPU (user+sys, children included) per toggle, mean of %zu: program %.2f ms (%.2f ms of it the "
                    "program itself), C program %.2f ms (%.2f ms itself), bare work %.2f ms\n\n",
                    clickCpu[0].size(), mean(clickCpu[0]), clickSelf[0] / std::max<double>(1, clickCpu[0].size()),
                    mean(clickCpu[1]), clickSelf[1] / std::max<double>(1, clickCpu[1].size()), mean(bareOneCpu));
    }

    for (Program *p : {&tarnivo, &sameWork}) {
        screen.close(p == &tarnivo ? ours.window.client : inC.window.client);
        double endCpu;
        int status;
        endProgram(*p, 10000, endCpu, status);
        p->pid = -1;
    }
    finish(ok ? 0 : 1);
}
