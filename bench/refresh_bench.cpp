// A full refresh and a selection toggle of the built program as a user makes them (Edit >
// Refresh by the menu's mnemonics, a click on a row, through XTEST), each timed until the
// screen shows the new rows, against the bare listings and volume-file reads they stand
// on. Every measured refresh or toggle changes what the rows show: the volume numbers in
// the IM files alternate between rounds, so there is always a drawing to wait for.
// Usage:
//   tarnivo_bench_refresh --tarnivo BIN [--look HELPER] [--rounds N] [--toggles N]
//   tarnivo_bench_refresh --dead --tarnivo BIN [--look HELPER] [--timeout S] [--rounds N]
// With --dead, 6 of the 20 entries lie on squashfuse mounts that are alive while the list
// loads and whose servers are then stopped, so every look under them hangs as on a dead
// NFS server. Exits 0 when every goal is met, 1 when one is missed, 77 when the dead
// mounts cannot be made here.
#include "../tests/helpers/hung_mount.h"
#include "bench_util.h"
#include "screen_watch.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::unique_ptr<HungMount>> deadMounts;  // resumed and unmounted on every way out
std::string scratch;                                  // removed on every way out
Program tarnivo;

[[noreturn]] void finish(int status)
{
    if (tarnivo.pid > 0) {
        kill(tarnivo.pid, SIGKILL);
        waitpid(tarnivo.pid, nullptr, 0);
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

struct Driver {
    ScreenWatch &screen;
    TopLevel window;
    double quietMs;
    double selfMs = 0;  // of the last operation: the CPU time of the program without its children

    // Edit > Refresh by the keyboard, the way the menu's mnemonics work: Alt+E posts the
    // menu; the clock starts at the R that picks Refresh. learn: the screen is left to
    // settle (not before notBeforeMs after the key) and its picture returned in learned.
    double refresh(const Picture *target, Picture *learned, double notBeforeMs, double &cpuMs)
    {
        screen.forget();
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
        double cpu0 = cpuOfProcessMs(tarnivo.pid), self0 = cpuOfProcessMs(tarnivo.pid, false);
        double t0 = nowMs();
        act();
        screen.flush();
        if (learned) {
            *learned = screen.settle(window.area, quietMs, t0 + notBeforeMs, t0 + 60000);
            cpuMs = cpuOfProcessMs(tarnivo.pid) - cpu0;
            selfMs = cpuOfProcessMs(tarnivo.pid, false) - self0;
            return 0;
        }
        double t1 = screen.waitFor(expected, t0 + 60000);
        cpuMs = cpuOfProcessMs(tarnivo.pid) - cpu0;
        selfMs = cpuOfProcessMs(tarnivo.pid, false) - self0;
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
    std::string bin, look;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--dead")) dead = true;
        else if (!std::strcmp(argv[i], "--tarnivo") && hasValue) bin = argv[++i];
        else if (!std::strcmp(argv[i], "--look") && hasValue) look = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && hasValue) rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--toggles") && hasValue) toggles = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--timeout") && hasValue) timeout = std::atoi(argv[++i]);
        else fail("usage: tarnivo_bench_refresh --tarnivo BIN [--look HELPER] [--rounds N] [--toggles N] [--dead [--timeout S]]");
    }
    if (bin.empty()) fail("--tarnivo BIN is needed");
    if (rounds < 0) rounds = dead ? 7 : 21;
    if (!look.empty() && access(look.c_str(), X_OK) != 0) look.clear();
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

    ScreenWatch screen;
    const bool wm = screen.windowManager();
    // The program's own looks would add to what is timed: timed without them.
    std::vector<std::string> args = {bin, "-xrm", "*pollInterval: 0", "-xrm", "*watchMounts: False"};
    if (dead) args.insert(args.end(), {"-xrm", "*probeTimeout: " + std::to_string(timeout)});
    screen.movePointer(DisplayWidth(screen.display(), 0) - 1, DisplayHeight(screen.display(), 0) - 1);
    screen.forget();
    tarnivo = startProgram(args, environmentWithHome(scratch));
    Driver drive{screen, screen.waitForTopLevel("Tarnivo", nowMs() + 60000, tarnivo.pidfd), dead ? 400.0 : 250.0};
    if (!drive.window.client) fail("the program mapped no main window");
    screen.focus(drive.window.client);
    screen.settle(drive.window.area, 500, 0, nowMs() + 60000);
    for (auto &m : deadMounts) m->stop();

    const char *wmText = wm ? "under mwm" : "without a window manager";
    BareLooks bare(look);
    bool ok = true;
    double cpu = 0;
    const double bound = timeout * 1000.0;

    // The pictures of the window once a refresh has shown volume 2, and volume 1.
    // With dead entries each is learned from a second refresh: its menu opens only once the
    // first has ended, however long a program that looks at one path after another takes.
    Picture shows[3];
    for (int volume : {2, 1}) {
        setVolumes(good, volume);
        for (int again = 0; again < (dead ? 2 : 1); ++again)
            drive.refresh(nullptr, &shows[volume], dead ? bound : 0, cpu);
    }
    std::vector<Rect> rows = differingRows(shows[1], shows[2]);
    if (rows.empty()) fail("a refresh that changes the volume numbers changes nothing on the screen");

    std::vector<double> ours, together, oneByOne, ourCpu, togetherCpu, oneByOneCpu;
    double ourSelf = 0;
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
                ours.push_back(drive.refresh(&shows[volume], nullptr, 0, cpu));
                ourCpu.push_back(cpu);
                ourSelf += drive.selfMs;
                if (ours.back() < 0) {
                    std::printf("MISSED: a refresh did not show within 60 s the rows learned before; "
                                "the refresh figures are left out\n");
                    finish(1);
                }
                if (dead) ours.back() -= bound;
                break;
            case 1:
                together.push_back(timedBare([&] { bare.together(good, true); }, cpu));
                bare.endHelper();
                togetherCpu.push_back(cpu);
                break;
            default:
                oneByOne.push_back(timedBare([&] { bare.oneAfterAnother(good, true); }, cpu));
                bare.endHelper();
                oneByOneCpu.push_back(cpu);
                break;
            }
        }
    }
    std::string bareText = std::to_string(good.size()) + " bare listings + volume reads";
    if (look.empty()) bareText += " (read here: no look helper)";
    char title[160];
    if (!dead) {
        std::snprintf(title, sizeof title, "Full refresh of 20 loaded entries, Edit > Refresh by keys, %s", wmText);
        ok &= report(title, "refresh, to the rows drawn", ours, (bareText + ", together").c_str(), together, "ms", 1.10);
        report("  the same against them one after another (for the record)", "refresh", ours,
               (bareText + ", one after another").c_str(), oneByOne, "ms", 0);
    } else {
        std::snprintf(title, sizeof title,
                      "Full refresh with 6 dead entries among 20 (probeTimeout %d s), %s: the time past the bound",
                      timeout, wmText);
        ok &= report(title, "refresh - bound, to the rows drawn", ours, (bareText + " of the 14, together").c_str(),
                     together, "ms", 1.10);
        report("  the same against them one after another (for the record)", "refresh - bound", ours,
               (bareText + ", one after another").c_str(), oneByOne, "ms", 0);
    }
    double ourSum = 0;
    for (double c : ourCpu) ourSum += c;
    double n = ourCpu.empty() ? 1 : static_cast<double>(ourCpu.size());
    std::printf("  CPU (user+sys, children included) per refresh: program %.2f ms (mean of %zu; %.2f ms of it the "
                "program itself), together %s ms, one after another %s ms\n\n",
                ourSum / n, ourCpu.size(), ourSelf / n, spread(togetherCpu, 2).c_str(), spread(oneByOneCpu, 2).c_str());
    std::fflush(stdout);

    if (!dead && toggles > 0) {
        // The rows that are on the screen, top to bottom: a click on the middle of the part
        // that changes (the volume number) lands on the row's path button.
        std::size_t clickable = std::min<std::size_t>(rows.size(), 4);
        std::vector<Picture> selected(clickable), unselected(clickable);
        // Twice, so that the pictures learned are those of the cycle measured below (the
        // focus comes from the row clicked before).
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 0; k < clickable; ++k) {
                int x = rows[k].x + rows[k].w / 2, y = rows[k].y + rows[k].h / 2;
                setVolume(good[k], 2);
                drive.click(x, y, nullptr, &selected[k], cpu);
                setVolume(good[k], 1);
                drive.click(x, y, nullptr, &unselected[k], cpu);
                if (selected[k] == unselected[k]) fail("a click on a row changes nothing on the screen");
            }
        std::vector<double> clicks, bareOne, clickCpu, bareCpu;
        double clickSelf = 0;
        int n = 0;
        for (int c = 0; c < toggles; ++c)
            for (std::size_t k = 0; k < clickable; ++k)
                for (int phase = 0; phase < 2; ++phase, ++n) {
                    int x = rows[k].x + rows[k].w / 2, y = rows[k].y + rows[k].h / 2;
                    setVolume(good[k], phase == 0 ? 2 : 1);
                    const Picture &target = phase == 0 ? selected[k] : unselected[k];
                    for (int turn = 0; turn < 2; ++turn) {
                        if ((turn + n) % 2 == 0) {
                            clicks.push_back(drive.click(x, y, &target, nullptr, cpu));
                            clickCpu.push_back(cpu);
                            clickSelf += drive.selfMs;
                            if (clicks.back() < 0) {
                                std::printf("MISSED: a click did not show within 60 s the row learned before\n");
                                finish(1);
                            }
                        } else {
                            bareOne.push_back(timedBare([&] { bare.together({good[k]}, true); }, cpu));
                            bare.endHelper();
                            bareCpu.push_back(cpu);
                        }
                    }
                }
        std::snprintf(title, sizeof title, "Selection toggle, a click on a row, %s", wmText);
        std::string one = look.empty() ? "1 bare listing + volume read (read here)" : "1 bare listing + volume read";
        ok &= report(title, "click, to the row drawn", clicks, one.c_str(), bareOne, "ms", 1.10);
        double sum = 0;
        for (double c : clickCpu) sum += c;
        double m = clickCpu.empty() ? 1 : static_cast<double>(clickCpu.size());
        std::printf("  CPU (user+sys, children included) per toggle: program %.2f ms (mean of %zu; %.2f ms of it the "
                    "program itself), bare %s ms\n\n",
                    sum / m, clickCpu.size(), clickSelf / m, spread(bareCpu, 2).c_str());
    }

    screen.close(drive.window.client);
    double endCpu;
    int status;
    endProgram(tarnivo, 10000, endCpu, status);
    tarnivo.pid = -1;
    finish(ok ? 0 : 1);
}
