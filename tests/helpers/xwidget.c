/* Finds a widget of a running Xt program by its path of instance names and reports its
   window and where that window is on the screen, from the widget tree that Motif shells
   hand out over the editres protocol.

   Usage: xwidget WINDOW tree                  -> "PATH CLASS WINDOW" for every widget
          xwidget WINDOW window PATTERN [N]    -> the widget's window id
          xwidget WINDOW geometry PATTERN [N]  -> "X Y WIDTH HEIGHT VIEWABLE"
          xwidget WINDOW geometry PATTERN all  -> a line for every match with a window

   WINDOW is the program's shell window (the one with the title). A widget's path joins
   the instance names from the shell with dots ("tarnivo.ui.buttonArea.Eject"); PATTERN
   is matched against it as a shell glob in which "*" also crosses dots. N picks the N-th
   match in tree order (default 1): the 20 entry rows all share one name. X and Y are the
   root coordinates of the window's top-left corner, from the server; VIEWABLE is 1 when
   the window and all its ancestors are mapped.

   Only the widget tree is asked for. This library's editres code sends widget ids cut to
   32 bits and on a 64-bit machine no longer recognises them when they come back, so the
   requests that name a widget (its geometry, its values) fail with "This widget no
   longer exists in the client". Gadgets (menu items, cascade buttons, dialog buttons)
   have no window: the tests find those by the text drawn for them.

   Exit status 0 on success, 1 when no widget matches, the widget has no window, or the
   program does not answer within XWIDGET_TIMEOUT seconds (default 10), 2 on bad usage. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fnmatch.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { cmdSendWidgetTree = 0 };
enum { replyUnformatted = 1, replyMismatch = 2 };

/* 0 unrealised, 2 no window of its own (a gadget) */
enum { windowUnrealized = 0, windowObject = 2 };

typedef struct {
    unsigned char *data;
    size_t size, alloc, pos;
} Stream;

typedef struct {
    unsigned count;
    unsigned long *ids; /* from the shell down to the widget */
    char *path;
    char *className;
    unsigned long window;
} Node;

static Display *dpy;
static Window self;
static Window target;
static Atom atomEditres, atomCommand, atomProtocol, atomClientValue, atomSelection, atomReply;
static int protocolVersion = 5;
static unsigned char serial = 0;
static double timeoutSeconds = 10.0;

static void die(int status, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("xwidget: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(status);
}

static void put8(Stream *s, unsigned v)
{
    if (s->size == s->alloc) {
        s->alloc = s->alloc ? 2 * s->alloc : 256;
        s->data = realloc(s->data, s->alloc);
        if (!s->data) die(1, "out of memory");
    }
    s->data[s->size++] = (unsigned char)v;
}
static void put16(Stream *s, unsigned v) { put8(s, v >> 8); put8(s, v); }
static void put32(Stream *s, unsigned long v) { put16(s, (unsigned)(v >> 16) & 0xffff); put16(s, (unsigned)v & 0xffff); }
static int get8(Stream *s, unsigned *v)
{
    if (s->pos + 1 > s->size) return 0;
    *v = s->data[s->pos++];
    return 1;
}
static int get16(Stream *s, unsigned *v)
{
    unsigned hi, lo;
    if (!get8(s, &hi) || !get8(s, &lo)) return 0;
    *v = hi << 8 | lo;
    return 1;
}
static int get32(Stream *s, unsigned long *v)
{
    unsigned hi, lo;
    if (!get16(s, &hi) || !get16(s, &lo)) return 0;
    *v = (unsigned long)hi << 16 | lo;
    return 1;
}
static int getString(Stream *s, char **text)
{
    unsigned n;
    if (!get16(s, &n) || s->pos + n > s->size) return 0;
    *text = malloc(n + 1);
    if (!*text) die(1, "out of memory");
    memcpy(*text, s->data + s->pos, n);
    (*text)[n] = 0;
    s->pos += n;
    return 1;
}
static int getWidgetInfo(Stream *s, unsigned *count, unsigned long **ids)
{
    if (!get16(s, count)) return 0;
    *ids = calloc(*count ? *count : 1, sizeof **ids);
    if (!*ids) die(1, "out of memory");
    for (unsigned i = 0; i < *count; ++i)
        if (!get32(s, &(*ids)[i])) return 0;
    return 1;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* Waits for the next event of one of the given types on our window, up to the deadline. */
static int nextEvent(double deadline, XEvent *ev, int typeA, int typeB)
{
    for (;;) {
        while (XPending(dpy)) {
            XNextEvent(dpy, ev);
            if (ev->type == typeA || ev->type == typeB) return 1;
        }
        double left = deadline - now();
        if (left <= 0) return 0;
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, (int)(left * 1000) + 1);
    }
}

/* A server timestamp: the selection must be owned at a real time for the program's
   later ownership of the same selection to take effect. */
static Time serverTime(double deadline)
{
    XEvent ev;
    XChangeProperty(dpy, self, XA_WM_NAME, XA_STRING, 8, PropModeAppend, (unsigned char *)"", 0);
    for (;;) {
        if (!nextEvent(deadline, &ev, PropertyNotify, PropertyNotify)) die(1, "no answer from the X server");
        if (ev.xproperty.window == self) return ev.xproperty.time;
    }
}

/* One request and its reply: the program fetches the request from our selection, then
   owns the same selection itself and hands the reply over on our asking. Returns the
   reply's data with its header removed; 0 when the program does not answer in time. */
static int transact(const Stream *request, Stream *reply)
{
    double deadline = now() + timeoutSeconds;
    for (int attempt = 0; attempt < 2; ++attempt) {
        unsigned char ident = ++serial;
        Stream message = {0};
        put8(&message, ident);
        put8(&message, request->data[0]);
        put32(&message, request->size - 1);
        for (size_t i = 1; i < request->size; ++i) put8(&message, request->data[i]);

        Time t = serverTime(deadline);
        XSetSelectionOwner(dpy, atomSelection, self, t);
        XEvent ev = {0};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = atomEditres;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)t;
        ev.xclient.data.l[1] = (long)atomSelection;
        ev.xclient.data.l[2] = ident;
        ev.xclient.data.l[3] = protocolVersion;
        XSendEvent(dpy, target, False, NoEventMask, &ev);
        XFlush(dpy);

        int cleared = 0;
        while (!cleared) {
            if (!nextEvent(deadline, &ev, SelectionRequest, SelectionClear)) return 0;
            if (ev.type == SelectionClear) {
                if (ev.xselectionclear.selection == atomSelection) cleared = 1;
                continue;
            }
            XSelectionRequestEvent *r = &ev.xselectionrequest;
            XEvent answer = {0};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = r->requestor;
            answer.xselection.selection = r->selection;
            answer.xselection.target = r->target;
            answer.xselection.time = r->time;
            answer.xselection.property = None;
            if (r->selection == atomSelection && r->target == atomCommand) {
                Atom property = r->property != None ? r->property : r->target;
                XChangeProperty(dpy, r->requestor, property, atomProtocol, 8, PropModeReplace, message.data,
                                (int)message.size);
                answer.xselection.property = property;
            }
            XSendEvent(dpy, r->requestor, False, NoEventMask, &answer);
            XFlush(dpy);
        }
        free(message.data);

        XConvertSelection(dpy, atomSelection, atomClientValue, atomReply, self, CurrentTime);
        XFlush(dpy);
        for (;;) {
            if (!nextEvent(deadline, &ev, SelectionNotify, SelectionNotify)) return 0;
            if (ev.xselection.selection == atomSelection) break;
        }
        if (ev.xselection.property == None) die(1, "the program refused to hand over its reply");
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = NULL;
        if (XGetWindowProperty(dpy, self, atomReply, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &items,
                               &after, &data) != Success || type != atomProtocol || format != 8)
            die(1, "the reply is not in the editres format");

        Stream whole = {data, items, items, 0};
        unsigned replyIdent, kind;
        unsigned long length;
        if (!get8(&whole, &replyIdent) || !get8(&whole, &kind) || !get32(&whole, &length))
            die(1, "short reply");
        if (kind == replyMismatch) {
            unsigned version;
            if (!get8(&whole, &version)) die(1, "short reply");
            XFree(data);
            protocolVersion = (int)version;
            continue;
        }
        if (kind == replyUnformatted) {
            char *text = NULL;
            if (getString(&whole, &text)) die(1, "the program says: %s", text);
            die(1, "the program failed the request");
        }
        reply->size = items - whole.pos;
        reply->data = malloc(reply->size ? reply->size : 1);
        memcpy(reply->data, data + whole.pos, reply->size);
        reply->pos = 0;
        XFree(data);
        return 1;
    }
    die(1, "no common protocol version");
    return 0;
}

static Node *nodes;
static unsigned nodeCount;

static void readTree(void)
{
    Stream request = {0}, reply = {0};
    put8(&request, cmdSendWidgetTree);
    if (!transact(&request, &reply)) die(1, "no answer from the program within %.0f s", timeoutSeconds);
    unsigned count;
    if (!get16(&reply, &count)) die(1, "short widget tree");
    nodes = calloc(count ? count : 1, sizeof *nodes);
    for (unsigned i = 0; i < count; ++i) {
        Node *n = &nodes[i];
        char *name;
        if (!getWidgetInfo(&reply, &n->count, &n->ids) || !getString(&reply, &name) ||
            !getString(&reply, &n->className) || !get32(&reply, &n->window))
            die(1, "short widget tree");
        /* the parent comes before its children in the tree */
        const char *parentPath = NULL;
        if (n->count > 1)
            for (unsigned k = 0; k < i; ++k)
                if (nodes[k].count == n->count - 1 && nodes[k].ids[nodes[k].count - 1] == n->ids[n->count - 2]) {
                    parentPath = nodes[k].path;
                    break;
                }
        size_t len = (parentPath ? strlen(parentPath) + 1 : 0) + strlen(name) + 1;
        n->path = malloc(len);
        snprintf(n->path, len, "%s%s%s", parentPath ? parentPath : "", parentPath ? "." : "", name);
        free(name);
        ++nodeCount;
    }
    free(request.data);
    free(reply.data);
}

static Node *findNode(const char *pattern, int nth)
{
    for (unsigned i = 0; i < nodeCount; ++i)
        if (fnmatch(pattern, nodes[i].path, 0) == 0 && --nth == 0) return &nodes[i];
    return NULL;
}

static const Node *windowed(const char *pattern, const char *nth)
{
    const Node *n = findNode(pattern, nth ? atoi(nth) : 1);
    if (!n) die(1, "no widget matches %s", pattern);
    if (n->window == windowObject) die(1, "%s is a gadget and has no window", n->path);
    if (n->window == windowUnrealized) die(1, "%s has no window yet", n->path);
    return n;
}

static int viewable(Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

static void geometry(const Node *n)
{
    Window root, child;
    int x, y, rx, ry;
    unsigned w, h, border, depth;
    if (!XGetGeometry(dpy, (Window)n->window, &root, &x, &y, &w, &h, &border, &depth))
        die(1, "%s: its window is gone", n->path);
    XTranslateCoordinates(dpy, (Window)n->window, root, 0, 0, &rx, &ry, &child);
    printf("%d %d %u %u %d\n", rx, ry, w, h, viewable((Window)n->window));
}

int main(int argc, char **argv)
{
    if (argc < 3) die(2, "usage: xwidget WINDOW tree | window PATTERN [N] | geometry PATTERN [N|all]");
    const char *limit = getenv("XWIDGET_TIMEOUT");
    if (limit && atof(limit) > 0) timeoutSeconds = atof(limit);
    dpy = XOpenDisplay(NULL);
    if (!dpy) die(1, "cannot open display");
    target = (Window)strtoul(argv[1], NULL, 0);
    self = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, self, PropertyChangeMask);
    atomEditres = XInternAtom(dpy, "Editres", False);
    atomCommand = XInternAtom(dpy, "EditresCommand", False);
    atomProtocol = XInternAtom(dpy, "EditresProtocol", False);
    atomClientValue = XInternAtom(dpy, "EditresClientVal", False);
    atomReply = XInternAtom(dpy, "XWIDGET_REPLY", False);
    char selection[64];
    snprintf(selection, sizeof selection, "EditresComm_%lx", (unsigned long)self);
    atomSelection = XInternAtom(dpy, selection, False);

    readTree();
    const char *verb = argv[2];
    if (strcmp(verb, "tree") == 0 && argc == 3) {
        for (unsigned i = 0; i < nodeCount; ++i)
            printf("%s %s 0x%lx\n", nodes[i].path, nodes[i].className, nodes[i].window);
        return 0;
    }
    if (strcmp(verb, "window") == 0 && (argc == 4 || argc == 5)) {
        printf("0x%lx\n", windowed(argv[3], argc == 5 ? argv[4] : NULL)->window);
        return 0;
    }
    if (strcmp(verb, "geometry") == 0 && argc == 5 && strcmp(argv[4], "all") == 0) {
        for (unsigned i = 0; i < nodeCount; ++i)
            if (fnmatch(argv[3], nodes[i].path, 0) == 0 && nodes[i].window != windowObject &&
                nodes[i].window != windowUnrealized)
                geometry(&nodes[i]);
        return 0;
    }
    if (strcmp(verb, "geometry") == 0 && (argc == 4 || argc == 5)) {
        geometry(windowed(argv[3], argc == 5 ? argv[4] : NULL));
        return 0;
    }
    die(2, "usage: xwidget WINDOW tree | window PATTERN [N] | geometry PATTERN [N|all]");
    return 2;
}
