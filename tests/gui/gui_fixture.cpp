// The in-process fixture: a scratch home, the real start-up, warnings turned into failures.
#include "gui_fixture.h"

#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::vector<std::string> GuiTest::warnings;

std::vector<std::string> GuiTest::entryPaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < nDev; ++i) paths.emplace_back(devArray[i].path ? devArray[i].path : "(null)");
    return paths;
}

std::string GuiTest::readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void GuiTest::press(Widget button)
{
    XmPushButtonCallbackStruct cb{};
    cb.reason = XmCR_ACTIVATE;
    XtCallCallbacks(button, XmNactivateCallback, &cb);
}

void GuiTest::sendWmDelete(Widget shell)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = XtWindow(shell);
    ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, XtWindow(shell), False, NoEventMask, &ev);
    XFlush(display);
}

// The text the dialog shows: its message line, or the scrolled view that takes the place of
// the line for a text too tall for the screen.
XmString GuiTest::shownMessage()
{
    XmString s = nullptr;
    Widget scroll = XtNameToWidget(errDialog, "messageScroll"), view = messageView();
    if (scroll && view && XtIsManaged(scroll)) {
        XtVaGetValues(view, XmNlabelString, &s, nullptr);
        return s;
    }
    XtVaGetValues(errDialog, XmNmessageString, &s, nullptr);
    return s;
}

Widget GuiTest::messageView() { return XtNameToWidget(errDialog, "*messageLines"); }

std::string GuiTest::messageLines()
{
    XmString s = shownMessage();
    if (s == nullptr) return std::string();
    // Unparsing drops line breaks unless a mapping turns each separator back into "\n".
    XmString separator = XmStringSeparatorCreate();
    Arg args[4];
    XtSetArg(args[0], XmNincludeStatus, XmINSERT);
    XtSetArg(args[1], XmNsubstitute, separator);
    XtSetArg(args[2], XmNpattern, const_cast<char *>("\n"));
    XtSetArg(args[3], XmNpatternType, XmCHARSET_TEXT);
    XmParseMapping mapping = XmParseMappingCreate(args, 4);
    char *text = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, &mapping, 1, XmOUTPUT_ALL));
    std::string result = text ? text : "";
    XtFree(text);
    XmParseMappingFree(mapping);
    XmStringFree(separator);
    XmStringFree(s);
    return result;
}

void GuiTest_recordWarning(const char *message);

static void recordWarning(String message) { GuiTest_recordWarning(message); }

namespace {

// The scratch directory of this process. A death test's child ends inside the program's
// exit, without TearDown: the directory it made goes when it exits. A child forked
// without making one of its own leaves its parent's alone.
std::string scratchDir;
pid_t scratchOwner = 0;

void removeScratchDir()
{
    if (scratchOwner != getpid() || scratchDir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(scratchDir, ec);
}

}  // namespace

void GuiTest::SetUp()
{
    char tmpl[] = "/tmp/tarnivo-gui-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    static bool registered = std::atexit(removeScratchDir) == 0;
    (void)registered;
    scratchDir = dir;
    scratchOwner = getpid();
    setenv("HOME", dir.c_str(), 1);
    setenv("CDRESOURCEDIR", dir.c_str(), 1);
    setenv("TARNIVO", "1", 1);
    // The program runs in the user's locale: the tests choose theirs, the C locale unless
    // a test sets another before start().
    setenv("LC_ALL", "C", 1);
    warnings.clear();
}

void GuiTest::TearDown()
{
    EXPECT_TRUE(warnings.empty()) << "unexpected toolkit warning or X error: " << warnings.front();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void GuiTest::writeResourceFile(const std::string &contents)
{
    std::ofstream out(dir + "/.tarnivoresource", std::ios::binary);
    out << contents;
}

std::string GuiTest::makeDrive(const std::string &name, bool loaded, const char *im)
{
    std::string path = dir + "/" + name;
    std::filesystem::create_directories(path);
    if (im != nullptr) std::ofstream(path + "/IM") << im;
    if (loaded) std::ofstream(path + "/data") << std::string(8192, 'x');
    return path;
}

static int xError(Display *d, XErrorEvent *e)
{
    char text[256];
    XGetErrorText(d, e->error_code, text, sizeof text);
    GuiTest_recordWarning(text);
    return 0;
}

void GuiTest::start(const std::vector<std::string> &args)
{
    argStore_.clear();
    argStore_.push_back("tarnivo");
    argStore_.insert(argStore_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string &a : argStore_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    int argc = static_cast<int>(argStore_.size());
    XtSetWarningHandler(recordWarning);
    XSetErrorHandler(xError);
    // A failed assertion here would end only this helper, and the test would go on with
    // no toolkit and crash: the exception ends the test with the message.
    if (!startTarnivo(argc, argv_.data()))
        throw std::runtime_error("cannot open the X display \"" + std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") +
                                 "\": the GUI tests need an X server (scripts/run-tests starts one)");
    XtAppSetWarningHandler(appContext, recordWarning);
    settle();
}

void GuiTest::sendStdoutTo(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
}

void GuiTest::settle()
{
    for (int round = 0; round < 5; ++round) {
        XSync(display, False);
        while (XtAppPending(appContext)) XtAppProcessEvent(appContext, XtIMAll);
    }
}

std::string GuiTest::labelOf(Widget w)
{
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    std::string text = xmStringText(s);
    if (s) XmStringFree(s);
    return text;
}

Pixel GuiTest::foregroundOf(Widget w)
{
    Pixel p = 0;
    XtVaGetValues(w, XtNforeground, &p, nullptr);
    return p;
}

Pixel GuiTest::backgroundOf(Widget w)
{
    Pixel p = 0;
    XtVaGetValues(w, XtNbackground, &p, nullptr);
    return p;
}

Widget GuiTest::find(const char *path) { return XtNameToWidget(toplevel, path); }

std::string GuiTest::messageText()
{
    XmString s = shownMessage();
    std::string text = xmStringText(s);
    if (s) XmStringFree(s);
    return text;
}

bool GuiTest::messageShown() { return XtIsManaged(errDialog); }

void GuiTest_recordWarning(const char *message) { GuiTest::warnings.emplace_back(message ? message : ""); }
