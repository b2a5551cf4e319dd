// Ejecting the CDs of the selected entries under a watch cursor.
#include "app/message_dialog.h"
#include "drive/child_engine.h"
#include "drive/look_failure.h"
#include "drive/mount_holders.h"
#include "drive/remote_eject.h"
#include "settings.h"
#include "tarnivo.h"
#include "text/outside_line.h"
#include "text/text_format.h"

#include <X11/cursorfont.h>

#include <chrono>

Window busyWindow = 0;

namespace {
// The busy window is shown by an eject and by any long wait on looks, which may nest.
int busyDepth = 0;
}  // namespace

void enableBusyCursor()
{
    if (busyDepth++ > 0) return;
    if (busyWindow == 0) {
        XSetWindowAttributes attrs{};
        attrs.do_not_propagate_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                      PointerMotionMask;
        attrs.cursor = XCreateFontCursor(display, XC_watch);
        Screen *s = XtScreen(toplevel);
        busyWindow = XCreateWindow(display, XtWindow(toplevel), 0, 0, WidthOfScreen(s), HeightOfScreen(s), 0,
                                   CopyFromParent, InputOnly, CopyFromParent, CWDontPropagate | CWCursor, &attrs);
    }
    XMapRaised(display, busyWindow);
    XFlush(display);
}

void disableBusyCursor()
{
    if (busyDepth == 0 || --busyDepth > 0) return;
    XUnmapWindow(display, busyWindow);
    XFlush(display);
}

namespace {

std::string failureLine(const char *path) { return formatText("Unable to eject  %s, Try hardware eject.", path); }

// Of what the command wrote to its standard error, the failure message shows the last lines,
// each cut to a length that reads at a glance.
constexpr std::size_t shownErrorLines = 3;
constexpr std::size_t shownLineCharacters = 80;

// What became of one eject command.
struct EjectRun {
    std::string notStarted;               // why it could not be run, or ""
    bool killed = false;                  // it had not ended within ejectTimeout
    std::vector<std::string> errorLines;  // the last lines of its standard error
};

// Runs the eject command within its bound, its output relayed to the program's own, then
// pauses for the drive to settle.
EjectRun runEject(const EjectCommand &command, const char *path)
{
    ChildSpec described;
    described.program = command.program;
    described.args = command.args;
    described.owner = path;
    described.bound = boundOfSeconds(settings().ejectTimeout);
    described.keptErrorLines = shownErrorLines;
    EjectRun run;
    {
        Operation op;
        Child &child = op.start(described);
        op.waitForAll();
        if (child.state() == Child::State::notStarted) run.notStarted = child.failure();
        run.killed = child.state() == Child::State::killed;
        run.errorLines = child.errorLines();
    }
    Operation().pause(std::chrono::seconds(1));
    return run;
}

// The lines of the failure message that tell what the command said and what became of it.
std::string commandLines(const EjectCommand &command, const EjectRun &run)
{
    std::string lines;
    if (!run.notStarted.empty()) lines += "\n" + run.notStarted;
    for (const std::string &said : run.errorLines) lines += "\n" + outsideLine(said, shownLineCharacters);
    if (run.killed) {
        std::size_t slash = command.program.rfind('/');
        std::string name = slash == std::string::npos ? command.program : command.program.substr(slash + 1);
        int seconds = settings().ejectTimeout;
        lines += formatText("\n%s did not end within %d second%s (ejectTimeout) and was killed",
                            outsideLine(name, shownLineCharacters).c_str(), seconds, seconds == 1 ? "" : "s");
    }
    return lines;
}

}  // namespace

void ejectCB(Widget, XtPointer, XtPointer)
{
    // Every entry's message stays in the dialog, in the order the entries were handled.
    MessageGathering gathering;
    int handled = 0;
    for (int i = 0; i < nDev; ++i) {
        DevEntry &e = devArray[i];
        if (!e.selected) continue;
        ++handled;
        e.selected = 0;
        DriveState before = lookAtDrive(e.path);
        if (!before.failure.empty()) {
            // Nothing is known of the drive: no command runs.
            XBell(display, 25);
            postError((failureLine(e.path) + "\n" + couldNotLookText(e.path, before.failure)).c_str());
            continue;
        }
        if (!before.answered) {
            // A drive that did not answer its probe would only block the eject as well.
            XBell(display, 25);
            postError(failureLine(e.path).c_str());
            continue;
        }
        if (before.kind == probeEmptyDir) {
            postError(formatText("%s seems to be empty, Cannot eject", e.path).c_str());
            continue;
        }
        EjectCommand command = ejectCommand(e.path, settings().hostsPrefix.c_str(), settings().remoteEject.c_str());
        if (!command.refusal.empty()) {
            XBell(display, 25);
            postError(command.refusal.c_str());
            continue;
        }
        enableBusyCursor();
        EjectRun run = runEject(command, e.path);
        disableBusyCursor();
        DriveState after = lookAtDrive(e.path);
        if (after.failure.empty() && after.answered && after.kind == probeEmptyDir) {
            updateStatus(formatText("%s  has been ejected", e.path).c_str(), kDarkGreen);
        } else {
            XBell(display, 25);
            std::string message = failureLine(e.path) + commandLines(command, run);
            if (!after.failure.empty()) message += "\n" + couldNotLookText(e.path, after.failure);
            postError((message + mountHolderLines(e.path)).c_str());
        }
    }
    if (handled > 0) {
        updateCDColors(-1);
        keepFocusInList();  // Eject has just turned insensitive under the focus
    } else {
        XBell(display, 25);
        updateStatus(" ", kRed);
        postError("Select devices to be ejected");
    }
}
