// The start-up sequence, its three tables, and the main loop.
#include "app/startup.h"
#include "app/home_dir.h"
#include "app/locale_fonts.h"
#include "app/window_properties.h"
#include "text/text_format.h"
#include "drive/child_engine.h"
#include "settings.h"
#include "tarnivo.h"
#include "ui/window_size.h"

#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

Widget toplevel;
Display *display;
int screen;
XtAppContext appContext;
std::string homeDir;
CommandLine commandLine;

// -s sets the resource status right below the program's name: the specifier has no
// binding character of its own.
XrmOptionDescRec options[1] = {
    {const_cast<char *>("-s"), const_cast<char *>("status"), XrmoptionSepArg, nullptr},
};

XtResource appResources[] = {
    {const_cast<char *>("status"), const_cast<char *>("Status"), const_cast<char *>(XtRString), sizeof(String),
     XtOffsetOf(CommandLine, status), const_cast<char *>(XtRString), const_cast<char *>("0")},
    {const_cast<char *>("probeTimeout"), const_cast<char *>("ProbeTimeout"), const_cast<char *>(XtRInt), sizeof(int),
     XtOffsetOf(CommandLine, probeTimeout), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(10)},
    {const_cast<char *>("ejectTimeout"), const_cast<char *>("EjectTimeout"), const_cast<char *>(XtRInt), sizeof(int),
     XtOffsetOf(CommandLine, ejectTimeout), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(60)},
    {const_cast<char *>("hostsPrefix"), const_cast<char *>("HostsPrefix"), const_cast<char *>(XtRString), sizeof(String),
     XtOffsetOf(CommandLine, hostsPrefix), const_cast<char *>(XtRString), const_cast<char *>("/hosts/")},
    {const_cast<char *>("remoteEject"), const_cast<char *>("RemoteEject"), const_cast<char *>(XtRString), sizeof(String),
     XtOffsetOf(CommandLine, remoteEject), const_cast<char *>(XtRString), const_cast<char *>("")},
    {const_cast<char *>("pollInterval"), const_cast<char *>("PollInterval"), const_cast<char *>(XtRInt), sizeof(int),
     XtOffsetOf(CommandLine, pollInterval), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(10)},
    {const_cast<char *>("watchMounts"), const_cast<char *>("WatchMounts"), const_cast<char *>(XtRBoolean),
     sizeof(Boolean), XtOffsetOf(CommandLine, watchMounts), const_cast<char *>(XtRImmediate),
     reinterpret_cast<XtPointer>(True)},
};

// Used only when no app-defaults file for the class Tarnivo is found; data/Tarnivo holds
// the same ten lines for an installed copy.
String fallbackResources[11] = {
    const_cast<char *>("*useSchemes:                  all"),
    const_cast<char *>("*desktopLook:                 true"),
    const_cast<char *>("*background:                  grey"),
    const_cast<char *>("*XmSeparator.traversalOn:     False"),
    const_cast<char *>("*XmLabel.traversalOn:         False"),
    const_cast<char *>("*fillOnSelect:                True"),
    const_cast<char *>("*selectColor:                 yellow"),
    const_cast<char *>("*menub*fontList:              -adobe-helvetica-*-o-normal-*-17-*-*-*-*-*-*-*"),
    const_cast<char *>("*helpDialog*fontList:         -adobe-helvetica-*-o-normal-*-12-*-*-*-*-*-*-*"),
    const_cast<char *>("*sw*background:               PaleTurquoise"),
    nullptr,
};
static_assert(std::size(fallbackResources) == 10 + 1);

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) == -1) break;
}

std::string companionProgram(const std::string &name)
{
    // The install's directory: absolute, or relative to the executable's own.
    const std::string installed = TARNIVO_WARNING_DIR;
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<std::size_t>(n));
        dir.erase(dir.rfind('/'));
        candidates.push_back(dir + "/" + name);
        if (!installed.starts_with('/')) candidates.push_back(dir + "/" + installed + "/" + name);
    }
    if (installed.starts_with('/')) candidates.push_back(installed + "/" + name);
    for (const std::string &candidate : candidates)
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return name;
}

std::string warningProgram() { return companionProgram("tarnivo-warning"); }

bool startTarnivo(int &argc, char **argv)
{
    homeDir = getHomeDir();

    // The command line as given becomes WM_COMMAND, by which session managers and
    // xlsclients know the program: the toolkit takes its own options out of argv.
    static std::vector<char *> givenArgv;
    givenArgv.assign(argv, argv + argc);
    givenArgv.push_back(nullptr);
    int givenArgc = argc;

    XtToolkitInitialize();
    appContext = XtCreateApplicationContext();
    XtAppSetFallbackResources(appContext, fallbackResources);
    XtSetLanguageProc(appContext, nullptr, nullptr);  // the user's locale, before the display is opened
    display = XtOpenDisplay(appContext, nullptr, nullptr, "Tarnivo", options, XtNumber(options), &argc, argv);
    if (display == nullptr) return false;
    useLocaleFonts(display);
    toplevel = XtVaAppCreateShell(nullptr, "Tarnivo", applicationShellWidgetClass, display, XtNargc, givenArgc,
                                  XtNargv, givenArgv.data(), nullptr);
    screen = DefaultScreen(display);

    XtGetApplicationResources(toplevel, &commandLine, appResources, XtNumber(appResources), nullptr, 0);
    Settings given = settings();
    given.probeTimeout = commandLine.probeTimeout;
    given.ejectTimeout = commandLine.ejectTimeout;
    given.hostsPrefix = commandLine.hostsPrefix ? commandLine.hostsPrefix : "";
    given.remoteEject = commandLine.remoteEject ? commandLine.remoteEject : "";
    given.pollInterval = commandLine.pollInterval;
    given.watchMounts = commandLine.watchMounts != False;
    useSettings(given);

    XtVaSetValues(toplevel, XtNtitle, "Tarnivo", XtNiconName, "tarnivo", XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom wmDeleteWindow = XmInternAtom(display, const_cast<char *>("WM_DELETE_WINDOW"), True);
    Atom wmProtocols = XmInternAtom(display, const_cast<char *>("WM_PROTOCOLS"), False);
    XmAddProtocolCallback(toplevel, wmProtocols, wmDeleteWindow, doExit, nullptr);

    // The list's first looks run while the widgets are made; what they found is told once
    // the window is up.
    beginLoadingList();
    initColors();
    createUI(toplevel);
    limitWindowSize(toplevel);
    realizeMainWindow(toplevel);
    // The window is up while the list is loaded: a long wait on a dead host shows the watch.
    installWaitDisplay();

    std::string message;
    if (startupMessage(commandLine.status, message)) updateStatus(message.c_str(), kBlack);

    parseCDResources();
    startLiveDrives();
    return true;
}

int tarnivoMain(int argc, char **argv)
{
    openStandardDescriptors();
    if (std::getenv("TARNIVO") == nullptr) {
        // The warning window is a program of its own: this one opens no display here.
        doSystem(warningProgram(), {});
        std::exit(0);
    }
    // A reader of the output of a child the program relays may go away; the program must
    // not die of it (its children start with the default action again).
    std::signal(SIGPIPE, SIG_IGN);
    // No child outlives the program: Done, Cancel, the close and a lost X connection (whose
    // handler exits) all end in exit, a signal that ends it in the signal's own end.
    killChildrenWithTheProgram();
    Settings given;
    given.lookHelper = companionProgram("tarnivo-look");
    given.holdersProgram = companionProgram("tarnivo-holders");
    useSettings(given);
    if (!startTarnivo(argc, argv)) {
        // Only the toolkit knows which display its options named (-display, an -xrm line
        // or DISPLAY): its own start-up tries once more, says "Error: Can't open display:"
        // with that name and ends the program with status 1.
        XtAppContext context;
        Widget shell = XtOpenApplication(&context, "Tarnivo", options, XtNumber(options), &argc, argv, nullptr,
                                         applicationShellWidgetClass, nullptr, 0);
        // The display answered the second time: this start-up failed all the same.
        std::fprintf(stderr, "Error: Can't open display: %s\n", DisplayString(XtDisplay(shell)));
        std::exit(1);
    }
    XtAppMainLoop(appContext);
    return 0;
}
