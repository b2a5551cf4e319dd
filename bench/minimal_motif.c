/* The least Motif program in C, against which the first map of the main window is printed
 * (the benchmark gives it no directory). It runs the bare listing of every directory named on its command line, one
 * after another (posix_spawn of /usr/bin/ls -l --, its output read to the end through a
 * pipe, then wait), maps one window with one label saying how many there were, and waits
 * in the main loop until the window manager's close. No C++ runtime is linked. */
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static void quitCB(Widget w, XtPointer client, XtPointer call)
{
    (void)w;
    (void)client;
    (void)call;
    exit(0);
}

static void bareListing(char *dir)
{
    int fds[2];
    if (pipe(fds) != 0) exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    char *argv[] = {"/usr/bin/ls", "-l", "--", dir, NULL};
    pid_t pid;
    int err = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) exit(2);
    char buf[4096];
    for (;;) {
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
    }
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int main(int argc, char **argv)
{
    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    Display *display = XtOpenDisplay(app, NULL, NULL, "Minimal", NULL, 0, &argc, argv);
    if (display == NULL) return 1;
    Widget shell = XtVaAppCreateShell(NULL, "Minimal", applicationShellWidgetClass, display, XtNtitle, "Minimal",
                                      XmNdeleteResponse, XmDO_NOTHING, NULL);
    Atom wmDelete = XmInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom wmProtocols = XmInternAtom(display, "WM_PROTOCOLS", False);
    XmAddProtocolCallback(shell, wmProtocols, wmDelete, quitCB, NULL);
    for (int i = 1; i < argc; ++i) bareListing(argv[i]);
    char text[64];
    snprintf(text, sizeof text, "%d listed", argc - 1);
    XmString label = XmStringCreateLocalized(text);
    XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, XmNlabelString, label, NULL);
    XmStringFree(label);
    XtRealizeWidget(shell);
    XtAppMainLoop(app);
    return 0;
}
