// The text of the entry rows stands still: a toggle, a refresh and an eject redraw a row's
// path where it was drawn before, and where every other row draws its own, in the C
// locale and in a UTF-8 one (whose font sets measure text their own way).
#include "gui_fixture.h"
#include "gui_probes.h"

#include <Xm/LabelP.h>
#include <Xm/ScrolledW.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Empties the directory it is given, as an eject that worked leaves a drive.
const char standInEject[] = "#!/bin/sh\nfor last in \"$@\"; do :; done\nfind \"$last\" -mindepth 1 -delete\n";

// Where one row draws its path: the text's top inside the row as the label lays it out,
// and the ink of its first columns on the screen (every path here begins with the same
// directory, so every row draws the same ink there).
struct RowText {
    int top = 0;
    std::vector<std::string> ink;
    bool operator==(const RowText &) const = default;
};

std::ostream &operator<<(std::ostream &out, const RowText &t)
{
    out << "top " << t.top << "\n";
    for (const std::string &line : t.ink) out << line << "\n";
    return out;
}

class RowTextTest : public GuiTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Pixels are read from the screen: no other test's window may lie on top.
        ASSERT_EQ(usePrivateXServer(), "");
        std::string bin = dir + "/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/eject") << standInEject;
        chmod((bin + "/eject").c_str(), 0755);
        setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
        setenv("LC_ALL", GetParam(), 1);
    }

    // The ink inside the border that shows the focus, in the first columns of the path.
    static std::vector<std::string> inkOf(Widget w)
    {
        constexpr int columns = 60;
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XtNwidth, &width, XtNheight, &height, nullptr);
        std::vector<std::string> ink;
        XImage *image = XGetImage(display, XtWindow(w), 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr) return {"no image"};
        Pixel background = backgroundOf(w);
        for (int y = 1; y + 1 < height; ++y) {
            std::string line;
            for (int x = 1; x <= columns && x + 1 < width; ++x) line += XGetPixel(image, x, y) == background ? '.' : '#';
            ink.push_back(line);
        }
        XDestroyImage(image);
        return ink;
    }

    // Every row's text, each row scrolled into view to be read from the screen.
    std::vector<RowText> rowTexts()
    {
        Widget sw = find("*sw");
        std::vector<RowText> texts;
        for (int i = 0; i < nDev; ++i) {
            Widget path = devArray[i].pathButton;
            XmScrollVisible(sw, devArray[i].row, 0, 0);
            settle();
            Position y = 0;
            XtVaGetValues(path, XtNy, &y, nullptr);
            texts.push_back({y + reinterpret_cast<XmLabelWidget>(path)->label.TextRect.y, inkOf(path)});
        }
        XmScrollVisible(sw, devArray[0].row, 0, 0);
        settle();
        return texts;
    }

    void expectAllAlike(const std::vector<RowText> &texts, const char *when)
    {
        SCOPED_TRACE(when);
        ASSERT_EQ(texts.size(), 20u);
        for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i], texts[0]) << "row " << i + 1;
    }
};

TEST_P(RowTextTest, ARowsTextStaysWhereItWasThroughToggleRefreshAndEject)
{
    // cd00 to cd19: paths of one width, two of them loaded CDs labelled with their volume.
    std::string list;
    for (int i = 0; i < 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "cd%02d", i);
        bool loaded = i == 1 || i == 18;
        list += makeDrive(name, loaded, loaded ? "7" : nullptr) + "\n";
    }
    writeResourceFile(list);
    start();
    ASSERT_EQ(nDev, 20);
    ASSERT_NE(labelOf(devArray[1].pathButton).find("(Volume 7)"), std::string::npos);
    // A button that asks for less height than the row gives it draws a new text at the
    // height it asked for.
    for (int i = 0; i < nDev; ++i)
        for (Widget w : {devArray[i].icon, devArray[i].pathButton}) {
            XtWidgetGeometry wanted{};
            XtQueryGeometry(w, nullptr, &wanted);
            Dimension height = 0;
            XtVaGetValues(w, XtNheight, &height, nullptr);
            EXPECT_EQ(wanted.height, height) << XtName(w) << " of row " << i + 1;
        }
    std::vector<RowText> first = rowTexts();
    expectAllAlike(first, "as loaded");

    for (int i = 0; i < nDev; ++i) pressButton(devArray[i].icon);
    settle();
    EXPECT_EQ(rowTexts(), first) << "after selecting every row";

    updateCDCB(nullptr, nullptr, nullptr);
    settle();
    EXPECT_EQ(rowTexts(), first) << "after a refresh";

    // The two loaded CDs stay selected and are ejected: their labels lose the volume.
    for (int i = 0; i < nDev; ++i)
        if (i != 1 && i != 18) pressButton(devArray[i].icon);
    settle();
    EXPECT_EQ(rowTexts(), first) << "after deselecting";
    ejectCB(ejectButton, nullptr, nullptr);
    settle();
    ASSERT_EQ(labelOf(devArray[1].pathButton), devArray[1].path);
    ASSERT_EQ(labelOf(devArray[18].pathButton), devArray[18].path);
    EXPECT_EQ(rowTexts(), first) << "after an eject";
}

INSTANTIATE_TEST_SUITE_P(Locales, RowTextTest, ::testing::Values("C", "C.UTF-8"),
                         [](const auto &info) { return std::string(info.param) == "C" ? "C" : "Utf8"; });

}  // namespace
