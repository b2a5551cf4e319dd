// A full refresh, one selection toggle, and a full refresh with one dead entry, run
// in-process against the real widgets and timed side by side with the bare listings they
// stand on. Usage:
//   tarnivo_bench_refresh [--rounds N] [--toggles N]
//   tarnivo_bench_refresh --dead [--timeout S] [--rounds N]
// With --dead one of the 20 entries lies on a squashfuse mount that is alive while the
// list loads and whose server is then stopped, so every look under it hangs as on a dead
// NFS server. Exits 0 when every target is met, 1 when one is missed, 77 when the dead
// mount cannot be made here.
#include "../tests/helpers/hung_mount.h"
#include "app/startup.h"
#include "bench_util.h"
#include "tarnivo.h"

#include <Xm/Xm.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<HungMount> deadMount;  // resumed and unmounted on every way out
std::string home;                      // the scratch home, removed on every way out

[[noreturn]] void finish(int status)
{
    deadMount.reset();  // first: the mount lies inside the scratch home
    if (!home.empty()) removeTree(home);
    std::exit(status);
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    finish(2);
}

void settle()
{
    for (int i = 0; i < 2; ++i) {
        XSync(display, False);
        while (XtAppPending(appContext)) XtAppProcessEvent(appContext, XtIMAll);
    }
}

// Before each sample the drawing of the last one is done and, in the "after a pause"
// runs, the machine has been idle a few milliseconds, as before a user's click.
int pauseMicroseconds = 0;

void beforeSample()
{
    settle();
    if (pauseMicroseconds > 0) usleep(static_cast<useconds_t>(pauseMicroseconds));
}

// One full refresh in ms; withDrawingMs gets it with the drawing it causes.
double timedRefresh(double &withDrawingMs)
{
    beforeSample();
    double t0 = nowMs();
    updateCDColors(-1);
    double t1 = nowMs();
    settle();
    withDrawingMs = nowMs() - t0;
    return t1 - t0;
}

double timedToggle(int k, double &withDrawingMs)
{
    beforeSample();
    double t0 = nowMs();
    activateCB(devArray[k].icon, reinterpret_cast<XtPointer>(static_cast<intptr_t>(k)), nullptr);
    double t1 = nowMs();
    settle();
    withDrawingMs = nowMs() - t0;
    return t1 - t0;
}

// The program's own probe of each directory, without the widgets.
double timedProbes(const std::vector<std::string> &dirs)
{
    beforeSample();
    double t0 = nowMs();
    for (const std::string &d : dirs) isEmptyDir(d.c_str());
    return nowMs() - t0;
}

double timedListings(const std::vector<std::string> &dirs)
{
    beforeSample();
    double t0 = nowMs();
    for (const std::string &d : dirs) bareListing(d);
    return nowMs() - t0;
}

// The yardstick for a refresh with a dead entry: the good listings, with the bound waited
// out where the dead entry stands. A machine left idle that long starts the next programs
// slower, and the refresh must not be charged for that.
double timedListingsAroundWait(const std::vector<std::string> &good, std::size_t waitAt, int waitMs)
{
    beforeSample();
    double t0 = nowMs();
    for (std::size_t i = 0; i < good.size(); ++i) {
        if (i == waitAt) poll(nullptr, 0, waitMs);
        bareListing(good[i]);
    }
    return nowMs() - t0;
}

Pixmap iconOf(int i)
{
    Pixmap p = 0;
    XtVaGetValues(devArray[i].icon, XmNlabelPixmap, &p, nullptr);
    return p;
}

struct Samples {
    std::vector<double> ours, oursDrawn, bare, probes;
};

// rounds of refresh (or toggle) against bare listings, the order alternating so that a
// drift of the machine hits both sides alike.
Samples refreshRounds(int rounds, const std::vector<std::string> &listed, bool withProbes)
{
    Samples s;
    double drawn = 0;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) s.bare.push_back(timedListings(listed));
        s.ours.push_back(timedRefresh(drawn));
        s.oursDrawn.push_back(drawn);
        if (!(r % 2)) s.bare.push_back(timedListings(listed));
        if (withProbes) s.probes.push_back(timedProbes(listed));
    }
    return s;
}

Samples toggleRounds(int rounds, const std::vector<std::string> &drives)
{
    Samples s;
    double drawn = 0;
    for (int r = 0; r < rounds; ++r) {
        int k = r % maxEntries;
        if (r % 2) s.bare.push_back(timedListings({drives[k]}));
        s.ours.push_back(timedToggle(k, drawn));
        s.oursDrawn.push_back(drawn);
        if (!(r % 2)) s.bare.push_back(timedListings({drives[k]}));
    }
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = -1, toggles = 200, timeout = 2;
    bool dead = false;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--dead")) dead = true;
        else if (!std::strcmp(argv[i], "--rounds") && hasValue) rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--toggles") && hasValue) toggles = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--timeout") && hasValue) timeout = std::atoi(argv[++i]);
        else fail("usage: tarnivo_bench_refresh [--rounds N] [--toggles N] | --dead [--timeout S] [--rounds N]");
    }
    if (rounds < 0) rounds = dead ? 7 : 31;

    home = makeScratchDir("refresh");
    setenv("HOME", home.c_str(), 1);
    unsetenv("CDRESOURCEDIR");
    setenv("TARNIVO", "1", 1);

    const int deadSlot = 9;
    std::vector<std::string> drives = makeLoadedDrives(home, dead ? maxEntries - 1 : maxEntries);
    std::vector<std::string> good = drives;
    if (dead) {
        std::string why = HungMount::unavailable();
        if (!why.empty()) {
            std::printf("SKIPPED: the refresh with a dead entry: %s\n", why.c_str());
            finish(77);
        }
        deadMount = std::make_unique<HungMount>();
        if (!deadMount->start(home + "/deadhost")) fail("cannot mount the squashfs image with squashfuse");
        drives.insert(drives.begin() + deadSlot, deadMount->cdrom);
    }
    writeFile(home + "/.tarnivoresource", resourceText(drives));

    std::string timeoutLine = "*probeTimeout: " + std::to_string(timeout);
    std::vector<char *> args = {argv[0]};
    if (dead) {
        args.push_back(const_cast<char *>("-xrm"));
        args.push_back(timeoutLine.data());
    }
    args.push_back(nullptr);
    int tarnivoArgc = static_cast<int>(args.size()) - 1;
    if (!startTarnivo(tarnivoArgc, args.data())) fail("cannot open the display");
    settle();
    if (nDev != maxEntries) fail("the list did not load all 20 entries");

    bool ok = true;
    if (!dead) {
        for (int i = 0; i < maxEntries; ++i)
            if (iconOf(i) != cdfullpix) fail("an entry does not show a loaded CD");
        refreshRounds(3, drives, false);  // warm-up

        Samples back = refreshRounds(rounds, drives, true);
        ok &= report("Full refresh of 20 loaded entries", "updateCDColors(-1)", back.ours, "20 bare listings",
                     back.bare, "ms", 1.10);
        pauseMicroseconds = 3000;
        Samples paused = refreshRounds(rounds, drives, false);
        pauseMicroseconds = 0;
        std::printf("  its 20 probes alone, without widgets or volume files: %.3f ms\n"
                    "  with the drawing it causes:                    %.3f ms, ratio %.3f\n"
                    "  each sample after 3 ms idle:                   %.3f ms against %.3f ms, ratio %.3f\n\n",
                    median(back.probes), median(back.oursDrawn), median(back.oursDrawn) / median(back.bare),
                    median(paused.ours), median(paused.bare), median(paused.ours) / median(paused.bare));

        back = toggleRounds(toggles, drives);
        ok &= report("One selection toggle", "activateCB", back.ours, "one bare listing", back.bare, "ms", 1.10);
        pauseMicroseconds = 3000;
        Samples pausedToggles = toggleRounds(toggles, drives);
        pauseMicroseconds = 0;
        std::printf("  with the drawing it causes:                    %.3f ms, ratio %.3f\n"
                    "  each sample after 3 ms idle:                   %.3f ms against %.3f ms, ratio %.3f\n\n",
                    median(back.oursDrawn), median(back.oursDrawn) / median(back.bare), median(pausedToggles.ours),
                    median(pausedToggles.bare), median(pausedToggles.ours) / median(pausedToggles.bare));
    } else {
        deadMount->stop();
        double drawn = 0;
        double first = timedRefresh(drawn);
        if (iconOf(deadSlot) != cdbrokenpix) fail("the dead entry does not show an invalid path");
        for (int i = 0; i < maxEntries; ++i)
            if (i != deadSlot && iconOf(i) != cdfullpix) fail("a good entry does not show a loaded CD");
        if (first < timeout * 1000.0) fail("the refresh did not wait for the dead entry: is the mount really stopped?");
        timedListings(good);

        const int bound = timeout * 1000;
        std::vector<double> refresh, bare, waited;
        double drawnMs = 0;
        for (int r = 0; r < rounds; ++r) {
            // Alternate the order, so that a drift of the machine hits all sides alike.
            if (r % 2) waited.push_back(timedListingsAroundWait(good, deadSlot, bound) - bound);
            refresh.push_back(timedRefresh(drawnMs) - bound);
            if (!(r % 2)) waited.push_back(timedListingsAroundWait(good, deadSlot, bound) - bound);
            bare.push_back(timedListings(good));
        }
        std::vector<double> deadProbe;
        for (int r = 0; r < 3; ++r) deadProbe.push_back(timedProbes({deadMount->cdrom}) - bound);
        std::printf("Full refresh with one dead entry among 20 (probeTimeout %d s, median of %d rounds)\n"
                    "  refresh %.3f ms = bound %d ms + %.3f ms  (the dead entry's probe alone: bound + %.3f ms)\n",
                    timeout, rounds, bound + median(refresh), bound, median(refresh), median(deadProbe));
        ok &= report("  the time past the bound against the 19 good listings, the bound waited out in their midst",
                     "refresh - bound", refresh, "19 bare listings around the wait", waited, "ms", 1.10);
        std::printf("  against 19 bare listings back to back: %.3f ms, ratio %.3f\n\n", median(bare),
                    median(refresh) / median(bare));
    }
    finish(ok ? 0 : 1);
}
