// The heap after many rounds of the user's commands: what a long session does over and
// over must not leave memory behind.
#include "gui_fixture.h"
#include "gui_probes.h"

#include "app/help_text.h"

#include <X11/IntrinsicP.h>
#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes in use on the heap, in every arena, mapped blocks included.
long heapInUse()
{
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

Widget helpDialog()
{
    for (Cardinal i = 0; i < toplevel->core.num_popups; ++i) {
        Widget box = XtNameToWidget(toplevel->core.popup_list[i], "helpDialog");
        if (box != nullptr && !box->core.being_destroyed) return box;
    }
    return nullptr;
}

void destroyShellCB(Widget w, XtPointer, XtPointer) { XtDestroyWidget(XtParent(w)); }

// A dialog with the help dialog's settings, made with the toolkit's calls alone: what the
// toolkit itself keeps of it after it is destroyed is no fault of the program's.
void popToolkitDialog()
{
    XmString message = XmStringGenerate(const_cast<char *>(helpText), nullptr, XmCHARSET_TEXT, nullptr);
    Arg args[4];
    XtSetArg(args[0], XmNmessageString, message);
    XtSetArg(args[1], XmNautoUnmanage, False);
    XtSetArg(args[2], XmNsymbolPixmap, static_cast<Pixmap>(None));
    XtSetArg(args[3], XtNtitle, "Tarnivo HELP");
    Widget box = XmCreateInformationDialog(toplevel, const_cast<char *>("helpDialog"), args, 4);
    XmStringFree(message);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, destroyShellCB, nullptr);
    XtManageChild(box);
    XtPopup(XtParent(box), XtGrabNone);
}

long median(std::vector<long> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Glibc's per-thread cache keeps freed blocks that mallinfo2 counts as in use, which makes
// the figures wander by tens of kilobytes; the test runs again in a process without it.
bool perThreadCacheOff()
{
    const char *t = std::getenv("GLIBC_TUNABLES");
    return t != nullptr && std::strstr(t, "glibc.malloc.tcache_count=0") != nullptr;
}

}  // namespace

class HeapCycleTest : public GuiTest {
protected:
    // Runs this test again in a child process with the per-thread cache off; true when
    // this process is that child, or the figures can be trusted here.
    bool inProcessWithoutCache()
    {
        if (perThreadCacheOff()) return true;
        std::string filter =
            std::string("--gtest_filter=") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
            "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
            char *argv[] = {const_cast<char *>("gui_tests"), filter.data(), nullptr};
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        EXPECT_GT(child, 0);
        if (child > 0) {
            EXPECT_EQ(waitpid(child, &status, 0), child);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run without the cache failed, above";
        return false;
    }

    // On a server of its own: another Motif client on the same server changes the tables
    // that all of them share there, and this one then keeps a larger copy.
    void startWithEntries()
    {
        ASSERT_EQ(usePrivateXServer(), "");
        const std::string loaded = makeDrive("loaded", true, "7"), empty = makeDrive("empty", false);
        added = makeDrive("added", true, "2");
        edited = makeDrive("edited", false);
        writeResourceFile(loaded + "\n" + empty + "\n");
        // Without the mount watch: what other programs mount on the machine meanwhile
        // would change the heap that the rounds are measured by (its copy of the table).
        start({"-xrm", "*watchMounts: False", "-xrm", "*pollInterval: 0"});
        ASSERT_EQ(nDev, 2);
    }

    // One round of what a user does, each command through the callback its button or
    // menu item calls. Eject is left out: its pause of a second per drive would make a
    // thousand rounds last a quarter of an hour.
    void commandRound()
    {
        pressButton(devArray[0].icon);
        pressButton(devArray[0].pathButton);
        pressButton(devArray[1].icon);
        pressButton(devArray[1].icon);
        updateCDCB(nullptr, nullptr, nullptr);

        addCB(addButton, nullptr, nullptr);
        XmTextFieldSetString(XmSelectionBoxGetChild(addDialog, XmDIALOG_TEXT), added.data());
        pressButton(XmSelectionBoxGetChild(addDialog, XmDIALOG_OK_BUTTON));
        ASSERT_EQ(nDev, 3);

        pressButton(devArray[2].icon);
        editCB(nullptr, nullptr, nullptr);
        XmTextFieldSetString(XmSelectionBoxGetChild(editDialog, XmDIALOG_TEXT), edited.data());
        pressButton(XmSelectionBoxGetChild(editDialog, XmDIALOG_OK_BUTTON));
        ASSERT_STREQ(devArray[2].path, edited.c_str());
        deleteCB(nullptr, nullptr, nullptr);
        ASSERT_EQ(nDev, 2);

        postError("A message of this round");
        settle();
        pressButton(XmMessageBoxGetChild(errDialog, XmDIALOG_OK_BUTTON));
        settle();
        ASSERT_FALSE(messageShown());
    }

    // Help > About and its OK, or the same dialog made by the toolkit alone.
    void helpRound(bool toolkitOnly)
    {
        if (toolkitOnly) popToolkitDialog();
        else popHelp(nullptr, nullptr, nullptr);
        settle();
        Widget help = helpDialog();
        ASSERT_NE(help, nullptr);
        clickButton(XmMessageBoxGetChild(help, XmDIALOG_OK_BUTTON));
        settle();
        ASSERT_EQ(helpDialog(), nullptr);
    }

    std::string added, edited;
};

// Toggles, refreshes, add, edit, delete and a message with its OK: after a hundred rounds
// the caches are warm, and nine hundred more leave the heap no larger. Between rounds the
// toolkit may hold a block or two for a moment (a pending timer, a queued event), so each
// figure is the lowest of ten rounds in a row: the level the heap comes back to.
TEST_F(HeapCycleTest, AThousandRoundsOfCommandsUseNoMoreHeapThanAHundred)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer replaces the allocator whose figures mallinfo2 gives; its leak check covers "
                    "this build";
#endif
    if (!inProcessWithoutCache()) return;
    startWithEntries();
    long afterHundred = -1, afterThousand = -1;
    for (int round = 1; round <= 1000; ++round) {
        commandRound();
        if (HasFatalFailure()) return;
        if (round % 100 == 0 && getenv("SHOW")) std::printf("round %d: %ld\n", round, heapInUse());
        if ((round > 90 && round <= 100) || round > 990) {
            long &level = round <= 100 ? afterHundred : afterThousand;
            level = level < 0 ? heapInUse() : std::min(level, heapInUse());
        }
    }
    std::printf("heap in use after 100 rounds: %ld bytes, after 1000: %ld\n", afterHundred, afterThousand);
    EXPECT_LE(afterThousand, afterHundred) << "900 rounds left " << afterThousand - afterHundred << " bytes behind";
}

// Every help dialog is made anew and destroyed by its OK. The toolkit keeps about a
// hundred bytes of every window it drew gadgets into (its drawing context for the window)
// and grows its tables of them in steps, so no program can bring the heap back after a
// dialog; the slack allowed is exactly what the same dialog made by the toolkit alone
// leaves, measured in blocks of a hundred that alternate with the program's, where a
// table's step falls into one block or the other: the typical (median) block compares.
TEST_F(HeapCycleTest, HelpDialogsLeaveNoMoreThanTheToolkitKeepsOfADialog)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer replaces the allocator whose figures mallinfo2 gives; its leak check covers "
                    "this build";
#endif
    if (!inProcessWithoutCache()) return;
    startWithEntries();
    auto block = [&](bool toolkitOnly) {
        long before = heapInUse();
        for (int i = 0; i < 100 && !HasFatalFailure(); ++i) {
            if (!toolkitOnly) commandRound();
            helpRound(toolkitOnly);
        }
        return heapInUse() - before;
    };
    block(false);
    block(true);
    std::vector<long> program, toolkit;
    for (int k = 0; k < 9; ++k) {
        program.push_back(block(false));
        toolkit.push_back(block(true));
        if (HasFatalFailure()) return;
    }
    for (int k = 0; k < 9; ++k)
        std::printf("rounds %d to %d: %ld bytes; the toolkit's dialogs alone: %ld\n", 101 + 100 * k, 200 + 100 * k,
                    program[k], toolkit[k]);
    EXPECT_LE(median(toolkit), 100L * 200) << "a bare dialog costs more than the toolkit is known to keep";
    EXPECT_LE(median(program), median(toolkit) + 512)
        << "a hundred rounds leave " << median(program) - median(toolkit)
        << " bytes more than a hundred of the toolkit's own dialogs";
}
