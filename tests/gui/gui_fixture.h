// Runs the real start-up in-process against the X server in DISPLAY, with a scratch
// directory as HOME and CDRESOURCEDIR. Each test case is a process of its own
// (gtest_discover_tests), so each gets a fresh toolkit.
#pragma once

// GoogleTest first: X defines None and other plain names as macros.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <string>
#include <vector>

class GuiTest : public ::testing::Test {
public:
    // Toolkit warnings and X errors seen so far; TearDown fails on any left here, so a
    // test that expects one clears it.
    static std::vector<std::string> warnings;

protected:
    void SetUp() override;
    void TearDown() override;

    // The scratch directory (HOME and CDRESOURCEDIR point here).
    std::string dir;
    // Writes dir/.tarnivoresource before start().
    void writeResourceFile(const std::string &contents);
    // Makes dir/name a directory, with an IM file holding im when im is given, and a
    // file of a few kilobytes when loaded is true (so the listing's total is not 0).
    std::string makeDrive(const std::string &name, bool loaded, const char *im = nullptr);
    // Runs start-up (everything but the main loop) with these command-line arguments.
    void start(const std::vector<std::string> &args = {});
    // Lets the server and the toolkit catch up.
    void settle();
    // Sends standard output to the file at path (inside a death test, to read what the
    // program printed on its way out).
    static void sendStdoutTo(const std::string &path);

    static std::string labelOf(Widget w);          // XmNlabelString as text
    static Pixel foregroundOf(Widget w);
    static Pixel backgroundOf(Widget w);
    static Widget find(const char *path);          // XtNameToWidget from toplevel
    static std::string messageText();              // errDialog's XmNmessageString
    static bool messageShown();                    // errDialog managed

    static std::vector<std::string> entryPaths();  // the paths of slots 0 to nDev - 1
    static std::string readFile(const std::string &path);  // the file's bytes, "" when unreadable
    static void press(Widget button);              // runs its XmNactivateCallback list
    static void sendWmDelete(Widget shell);        // the window manager's close, as a client message
    static std::string messageLines();             // messageText with a newline between lines
    static Widget messageView();                   // the dialog's scrolled view, once made, else NULL

private:
    static XmString shownMessage();                // the dialog's text, wherever it is shown
    std::vector<std::string> argStore_;
    std::vector<char *> argv_;
};
