/* The yardstick of the start-up, the refresh and the toggle: the same work as the program
 * does, done in C the fastest way it can be done, and nothing of the program's own design.
 * It builds the same widget tree (three dialogs, the menu bar with its File, Edit and Help
 * pulldowns, 20 rows of an icon button and a path button in a scrolled list, the status
 * line and the action area of four buttons) under the same fallback resources, and runs
 * the same looks: the read test of every line of $HOME/.tarnivoresource, the listing
 * /usr/bin/ls -l -- PATH of every path that reads, and the volume file PATH/IM of every
 * listing that shows a loaded CD. The listings are started together by posix_spawn and
 * read in one poll loop; the read tests and the volume files go to one minimal C helper
 * (bare_look.c), started once at the start and kept. The rows are relabelled after the
 * last answer.
 *   start-up: the list is read and its read tests asked before the display is opened; the
 *             listings run while the widget tree is built; the rows are labelled, then the
 *             window is mapped;
 *   Edit > Refresh (the mnemonics Alt+E, R): every row listed again and relabelled;
 *   a click on a row's path: the row toggles its colour, is listed again and relabelled,
 *             and Eject is sensitive while a row is selected.
 * Usage: tarnivo_bench_same_work [toolkit options] HELPER
 * No C++ runtime is linked. */
#define _GNU_SOURCE
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/SelectioB.h>
#include <Xm/Xm.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

enum { maxRows = 20, notADir = 0, emptyDir = 1, loadedDir = 2 };

static char *fallback[] = {
    "*useSchemes:                  all",
    "*desktopLook:                 true",
    "*background:                  grey",
    "*XmSeparator.traversalOn:     False",
    "*XmLabel.traversalOn:         False",
    "*fillOnSelect:                True",
    "*selectColor:                 yellow",
    "*menub*fontList:              -adobe-helvetica-*-o-normal-*-17-*-*-*-*-*-*-*",
    "*helpDialog*fontList:         -adobe-helvetica-*-o-normal-*-12-*-*-*-*-*-*-*",
    "*sw*background:               PaleTurquoise",
    NULL,
};

/* An 18 by 18 CD: a ring, full or empty or crossed out. */
static unsigned char fullBits[54], emptyBits[54], brokenBits[54];

static struct Row {
    char path[256];
    Widget row, icon, button;
    int selected, kind, volume;
} rows[maxRows];
static int nRows;
static Pixmap fullPix, emptyPix, brokenPix;
static Pixel black, crimson;
static Widget ejectButton, statusLine;

/* The helper: requests on helperIn, one answer line each on helperOut. */
static FILE *helperIn, *helperOut;

static void startHelper(const char *program)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char *argv[] = {(char *)program, NULL};
    pid_t pid;
    if (posix_spawn(&pid, program, &actions, NULL, argv, environ) != 0) exit(2);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    helperIn = fdopen(in[1], "w");
    helperOut = fdopen(out[0], "r");
}

static int helperAnswer(void)
{
    char line[64];
    if (!fgets(line, sizeof line, helperOut)) exit(2);
    return atoi(line);
}

/* The listings under way: the first bytes of each listing's output. */
static struct Listing {
    int row;
    pid_t pid;
    int out, err;
    char head[64];
    size_t have;
} listings[maxRows];
static int nListings;

static void startListing(int row)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    char *argv[] = {"/usr/bin/ls", "-l", "--", rows[row].path, NULL};
    struct Listing *l = &listings[nListings++];
    l->row = row;
    l->have = 0;
    if (posix_spawn(&l->pid, argv[0], &actions, NULL, argv, environ) != 0) exit(2);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    l->out = out[0];
    l->err = err[0];
}

static int kindOf(const struct Listing *l)
{
    if (l->have < 7 || strncmp(l->head, "total ", 6) != 0) return notADir;
    return l->head[6] == '0' && (l->have == 7 || l->head[7] == '\n') ? emptyDir : loadedDir;
}

/* Reads every listing to its end; the volume file of each loaded one is asked for as its
 * listing ends, and all answers are read once the last listing has ended. */
static void finishListings(void)
{
    int running = nListings, asked[maxRows], nAsked = 0;
    while (running > 0) {
        struct pollfd fds[2 * maxRows];
        int owner[2 * maxRows], n = 0;
        for (int i = 0; i < nListings; ++i) {
            if (listings[i].out >= 0) owner[n] = i, fds[n++] = (struct pollfd){listings[i].out, POLLIN, 0};
            if (listings[i].err >= 0) owner[n] = i, fds[n++] = (struct pollfd){listings[i].err, POLLIN, 0};
        }
        if (poll(fds, (nfds_t)n, -1) < 0 && errno != EINTR) exit(2);
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            struct Listing *l = &listings[owner[k]];
            char buf[4096];
            ssize_t got = read(fds[k].fd, buf, sizeof buf);
            if (got > 0) {
                if (fds[k].fd == l->out && l->have < sizeof l->head) {
                    size_t take = (size_t)got < sizeof l->head - l->have ? (size_t)got : sizeof l->head - l->have;
                    memcpy(l->head + l->have, buf, take);
                    l->have += take;
                }
                continue;
            }
            close(fds[k].fd);
            if (fds[k].fd == l->out) l->out = -1; else l->err = -1;
            if (l->out >= 0 || l->err >= 0) continue;
            int status;
            while (waitpid(l->pid, &status, 0) < 0 && errno == EINTR) {
            }
            --running;
            struct Row *r = &rows[l->row];
            r->kind = kindOf(l);
            if (r->kind == loadedDir) {
                fprintf(helperIn, "v %s/IM\n", r->path);
                fflush(helperIn);
                asked[nAsked++] = l->row;
            }
        }
    }
    for (int i = 0; i < nAsked; ++i) rows[asked[i]].volume = helperAnswer();
    nListings = 0;
}

static void setLabel(Widget w, const char *text)
{
    XmString s = XmStringCreateLocalized((char *)text);
    XtVaSetValues(w, XmNlabelString, s, NULL);
    XmStringFree(s);
}

static void relabel(int row)
{
    struct Row *r = &rows[row];
    char label[300];
    XtVaSetValues(r->icon, XmNlabelPixmap, r->kind == loadedDir ? fullPix : r->kind == emptyDir ? emptyPix : brokenPix,
                  NULL);
    if (r->kind == loadedDir) {
        snprintf(label, sizeof label, "%s  (Volume %1d)", r->path, r->volume);
        setLabel(r->button, label);
    } else {
        setLabel(r->button, r->path);
    }
}

static void relabelAll(void)
{
    for (int i = 0; i < nRows; ++i) relabel(i);
}

static void refreshCB(Widget w, XtPointer client, XtPointer call)
{
    (void)w, (void)client, (void)call;
    for (int i = 0; i < nRows; ++i) startListing(i);
    finishListings();
    relabelAll();
}

static void toggleCB(Widget w, XtPointer client, XtPointer call)
{
    (void)w, (void)call;
    int i = (int)(long)client;
    if (i >= nRows) return;
    rows[i].selected = !rows[i].selected;
    XtVaSetValues(rows[i].button, XmNforeground, rows[i].selected ? crimson : black, NULL);
    startListing(i);
    finishListings();
    relabel(i);
    int any = 0;
    for (int k = 0; k < nRows; ++k) any |= rows[k].selected;
    XtSetSensitive(ejectButton, any ? True : False);
}

static void quitCB(Widget w, XtPointer client, XtPointer call)
{
    (void)w, (void)client, (void)call;
    exit(0);
}

static Widget pulldown(Widget bar, const char *title, char mnemonic, const char *const *items, const char *mnemonics)
{
    Widget menu = XmCreatePulldownMenu(bar, (char *)title, NULL, 0);
    for (int i = 0; items[i]; ++i) {
        XmString label = XmStringCreateLocalized((char *)items[i]);
        Widget b = XtVaCreateManagedWidget(items[i], xmPushButtonGadgetClass, menu, XmNlabelString, label,
                                           XmNmnemonic, (KeySym)mnemonics[i], NULL);
        XmStringFree(label);
        if (strcmp(items[i], "Refresh") == 0) XtAddCallback(b, XmNactivateCallback, refreshCB, NULL);
    }
    XmString label = XmStringCreateLocalized((char *)title);
    Widget cascade = XtVaCreateManagedWidget(title, xmCascadeButtonGadgetClass, bar, XmNsubMenuId, menu,
                                             XmNlabelString, label, XmNmnemonic, (KeySym)mnemonic, NULL);
    XmStringFree(label);
    return cascade;
}

static void makeBitmaps(void)
{
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x) {
            int dx = x - 9, dy = y - 9, d = dx * dx + dy * dy;
            int ring = d <= 64 && d >= 4, bit = 1 << (x % 8), at = y * 3 + x / 8;
            if (ring) fullBits[at] |= (unsigned char)bit;
            if (ring && d >= 49) emptyBits[at] |= (unsigned char)bit;
            if ((ring && d >= 49) || x == y) brokenBits[at] |= (unsigned char)bit;
        }
}

int main(int argc, char **argv)
{
    /* The list, and its read tests, before anything else. */
    char name[4096];
    const char *home = getenv("HOME");
    snprintf(name, sizeof name, "%s/.tarnivoresource", home ? home : ".");
    const char *helper = NULL;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-' && (i == 1 || argv[i - 1][0] != '-' || strcmp(argv[i - 1], "-geometry") != 0))
            helper = argv[i];
    if (!helper) {
        fprintf(stderr, "usage: tarnivo_bench_same_work [toolkit options] HELPER\n");
        return 2;
    }
    startHelper(helper);
    char lines[maxRows][256];
    int nLines = 0;
    FILE *file = fopen(name, "r");
    if (file) {
        char line[4096];
        while (nLines < 4 * maxRows && fgets(line, sizeof line, file)) {
            line[strcspn(line, "\n")] = '\0';
            if (!line[0] || strlen(line) > 255) continue;
            fprintf(helperIn, "r %s\n", line);
            if (nLines < maxRows) strcpy(lines[nLines], line);
            ++nLines;
        }
        fclose(file);
        fflush(helperIn);
    }
    if (nLines > maxRows) nLines = maxRows;
    for (int i = 0; i < nLines; ++i)
        if (helperAnswer() == 1) {
            strcpy(rows[nRows].path, lines[i]);
            startListing(nRows++);
        }

    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    XtAppSetFallbackResources(app, fallback);
    Display *display = XtOpenDisplay(app, NULL, NULL, "SameWork", NULL, 0, &argc, argv);
    if (display == NULL) return 1;
    Widget shell = XtVaAppCreateShell(NULL, "SameWork", applicationShellWidgetClass, display, XtNtitle, "SameWork",
                                      XmNdeleteResponse, XmDO_NOTHING, NULL);
    Atom wmDelete = XmInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom wmProtocols = XmInternAtom(display, "WM_PROTOCOLS", False);
    XmAddProtocolCallback(shell, wmProtocols, wmDelete, quitCB, NULL);
    XColor exact, shown;
    XAllocNamedColor(display, DefaultColormap(display, 0), "black", &shown, &exact);
    black = shown.pixel;
    XAllocNamedColor(display, DefaultColormap(display, 0), "crimson", &shown, &exact);
    crimson = shown.pixel;

    XmCreateMessageDialog(shell, "message", NULL, 0);
    XmCreatePromptDialog(shell, "prompt", NULL, 0);
    XmCreatePromptDialog(shell, "prompt", NULL, 0);

    Widget ui = XtVaCreateManagedWidget("ui", xmPanedWindowWidgetClass, shell, XmNsashWidth, 1, XmNsashHeight, 1,
                                        XmNmarginWidth, 0, XmNmarginHeight, 0, XmNspacing, 2, NULL);
    Widget bar = XmCreateMenuBar(ui, "menub", NULL, 0);
    XtManageChild(bar);
    static const char *const fileItems[] = {"Exit", NULL};
    static const char *const editItems[] = {"Delete Selected", "Edit Selected...", "Refresh", NULL};
    static const char *const helpItems[] = {"About", NULL};
    pulldown(bar, "File", 'F', fileItems, "E");
    pulldown(bar, "Edit", 'E', editItems, "DER");
    Widget help = pulldown(bar, "Help", 'H', helpItems, "A");
    XtVaSetValues(bar, XmNmenuHelpWidget, help, NULL);
    statusLine = XtVaCreateManagedWidget(" ", xmLabelWidgetClass, ui, XtNheight, 25, NULL);
    Widget sw = XtVaCreateManagedWidget("sw", xmScrolledWindowWidgetClass, ui, XtNwidth, 400, XtNheight, 200,
                                        XmNscrollingPolicy, XmAUTOMATIC, NULL);
    Widget clip = NULL;
    XtVaGetValues(sw, XmNclipWindow, &clip, NULL);
    Pixel background = 0;
    XtVaGetValues(clip, XtNbackground, &background, NULL);
    Widget list = XtVaCreateManagedWidget("mainrc", xmRowColumnWidgetClass, sw, XtNbackground, background, NULL);
    makeBitmaps();
    Window root = RootWindow(display, 0);
    unsigned depth = (unsigned)DefaultDepth(display, 0);
    fullPix = XCreatePixmapFromBitmapData(display, root, (char *)fullBits, 18, 18, black, background, depth);
    emptyPix = XCreatePixmapFromBitmapData(display, root, (char *)emptyBits, 18, 18, black, background, depth);
    brokenPix = XCreatePixmapFromBitmapData(display, root, (char *)brokenBits, 18, 18, black, background, depth);
    for (int i = 0; i < maxRows; ++i) {
        struct Row *r = &rows[i];
        r->row = XtVaCreateWidget("ctr", xmRowColumnWidgetClass, list, XmNorientation, XmHORIZONTAL, XtNbackground,
                                  background, NULL);
        r->icon = XtVaCreateManagedWidget("pb", xmPushButtonWidgetClass, r->row, XmNshadowThickness, 0, XtNbackground,
                                          background, XmNhighlightThickness, 0, XmNlabelType, XmPIXMAP,
                                          XmNlabelPixmap, emptyPix, NULL);
        r->button = XtVaCreateManagedWidget("path", xmPushButtonWidgetClass, r->row, XmNshadowThickness, 0,
                                            XtNbackground, background, XmNhighlightThickness, 0, NULL);
        XtAddCallback(r->icon, XmNactivateCallback, toggleCB, (XtPointer)(long)i);
        XtAddCallback(r->button, XmNactivateCallback, toggleCB, (XtPointer)(long)i);
    }
    Widget area = XtVaCreateWidget("buttonArea", xmFormWidgetClass, ui, XmNfractionBase, 39, XmNskipAdjust, True, NULL);
    static const char *const actions[] = {"Add...", "Eject", "Cancel", "Done"};
    for (int i = 0; i < 4; ++i) {
        Widget b = XtVaCreateManagedWidget(
            actions[i], xmPushButtonWidgetClass, area, XmNleftAttachment, i == 0 ? XmATTACH_FORM : XmATTACH_POSITION,
            XmNleftPosition, 10 * i, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
            XmNrightAttachment, i == 3 ? XmATTACH_FORM : XmATTACH_POSITION, XmNrightPosition, 10 * i + 9,
            XmNshowAsDefault, i == 0, XmNdefaultButtonShadowThickness, 1, XmNnavigationType, XmTAB_GROUP, NULL);
        if (i == 1) ejectButton = b;
        if (i == 0) XtVaSetValues(area, XmNdefaultButton, b, NULL);
    }
    XtManageChild(area);
    XtSetSensitive(ejectButton, False);

    finishListings();
    for (int i = 0; i < nRows; ++i) {
        relabel(i);
        XtManageChild(rows[i].row);
    }
    XtRealizeWidget(shell);
    XtAppMainLoop(app);
    return 0;
}
