// The yardstick for start-up and memory: the least a Motif program can do for the same
// job. It maps one window with one label, runs the bare listing of every directory named
// on its command line, and waits in the main loop until the window manager's close.
#include "bench_util.h"

#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstdlib>

static void quitCB(Widget, XtPointer, XtPointer) { std::exit(0); }

int main(int argc, char **argv)
{
    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    Display *display = XtOpenDisplay(app, nullptr, nullptr, "Minimal", nullptr, 0, &argc, argv);
    if (display == nullptr) return 1;
    Widget shell = XtVaAppCreateShell(nullptr, "Minimal", applicationShellWidgetClass, display, XtNtitle, "Minimal",
                                      XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom wmDelete = XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), False);
    Atom wmProtocols = XmInternAtom(display, const_cast<char *>("WM_PROTOCOLS"), False);
    XmAddProtocolCallback(shell, wmProtocols, wmDelete, quitCB, nullptr);
    XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, nullptr);
    XtRealizeWidget(shell);
    for (int i = 1; i < argc; ++i) bareListing(argv[i]);
    XtAppMainLoop(app);
}
