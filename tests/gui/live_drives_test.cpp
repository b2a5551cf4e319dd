// The window follows the drives by itself: shown again after it was hidden, it looks at
// every entry in the background and shows what changed, without a command; an answer for
// a row that a command deleted or edited meanwhile touches no row.
#include "gui_fixture.h"
#include "../helpers/hung_mount.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

Pixmap iconOf(int slot)
{
    Pixmap p = 0;
    XtVaGetValues(devArray[slot].icon, XmNlabelPixmap, &p, nullptr);
    return p;
}

// Runs the event loop until done or the time is up.
bool loopUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5000ms)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        XSync(display, False);
        while (XtAppPending(appContext)) XtAppProcessEvent(appContext, XtIMAll);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// No child is left but the look helper kept for the commands (one, alive).
bool onlyTheKeptHelper()
{
    auto children = childrenOfThisProcess();
    if (children.size() > 1) return false;
    for (auto &c : children) {
        std::ifstream comm("/proc/" + std::to_string(c.first) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "tarnivo-look" || c.second == 'Z') return false;
    }
    return true;
}

// Hides the window and shows it again, handling events only until the looks of its
// showing have started: their answers are still to come.
void hideAndShow()
{
    XtUnmapWidget(toplevel);
    XSync(display, False);
    while (XtAppPending(appContext)) XtAppProcessEvent(appContext, XtIMAll);
    XtMapWidget(toplevel);
    auto end = std::chrono::steady_clock::now() + 5s;
    while (onlyTheKeptHelper() && std::chrono::steady_clock::now() < end) {
        XSync(display, False);
        if (XtAppPending(appContext)) XtAppProcessEvent(appContext, XtIMAll);
    }
    ASSERT_FALSE(onlyTheKeptHelper()) << "shown again, the window looked at nothing";
}

// Every look has ended and been handled.
void settleLooks()
{
    ASSERT_TRUE(loopUntil(onlyTheKeptHelper));
    loopUntil([] { return false; }, 600ms);
}

}  // namespace

class LiveDrivesTest : public GuiTest {};

TEST_F(LiveDrivesTest, ShownAgainItShowsChangesAndDropsAnswersForRowsChangedMeanwhile)
{
    std::string a = makeDrive("a", false), b = makeDrive("b", false), c = makeDrive("c", true, "3\n");
    std::string d = makeDrive("d", false);
    writeResourceFile(a + "\n" + b + "\n" + c + "\n");
    start();
    ASSERT_EQ(nDev, 3);
    ASSERT_EQ(iconOf(0), cdemptypix);

    // A CD goes into the first drive while the window is hidden: shown again, it shows.
    std::ofstream(a + "/data") << std::string(8192, 'x');
    std::ofstream(a + "/IM") << "6\n";
    hideAndShow();
    EXPECT_TRUE(loopUntil([&] { return labelOf(devArray[0].pathButton) == a + "  (Volume 6)"; }))
        << "row 1 shows '" << labelOf(devArray[0].pathButton) << "'";
    EXPECT_EQ(iconOf(0), cdfullpix);
    settleLooks();

    // The first row is deleted while the looks at all three are under way: the rows move
    // up, and what was found at a row's old place is not shown at its new one.
    hideAndShow();
    devArray[0].selected = 1;
    deleteCB(nullptr, nullptr, nullptr);
    ASSERT_EQ(entryPaths(), (std::vector<std::string>{b, c}));
    settleLooks();
    EXPECT_EQ(iconOf(0), cdemptypix);
    EXPECT_EQ(labelOf(devArray[0].pathButton), b);
    EXPECT_EQ(iconOf(1), cdfullpix);
    EXPECT_EQ(labelOf(devArray[1].pathButton), c + "  (Volume 3)");

    // The second row is edited to another path while the looks are under way.
    hideAndShow();
    changeEntry(d.c_str(), 1);
    ASSERT_EQ(entryPaths(), (std::vector<std::string>{b, d}));
    settleLooks();
    EXPECT_EQ(iconOf(1), cdemptypix);
    EXPECT_EQ(labelOf(devArray[1].pathButton), d);
    EXPECT_EQ(labelOf(devArray[0].pathButton), b);
    EXPECT_FALSE(messageShown()) << messageText();
}
