// The fonts for the user's locale, against real widgets: in a UTF-8 locale the widgets that
// show paths draw with font sets (of the same families, so ASCII looks the same), in the
// C locale with today's plain fonts; the help dialog and the menus keep their plain fonts.
#include "gui_fixture.h"

#include <X11/Xatom.h>
#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct FontUse {
    bool fontSet = false;
    std::string name;  // the font's or the font set's base name
};

FontUse fontOf(Widget w, const char *resource = XmNfontList)
{
    FontUse use;
    XmFontList list = nullptr;
    XtVaGetValues(w, resource, &list, nullptr);
    XmFontContext context;
    if (list == nullptr || !XmFontListInitFontContext(&context, list)) return use;
    if (XmFontListEntry entry = XmFontListNextEntry(context)) {
        XmFontType type;
        XtPointer font = XmFontListEntryGetFont(entry, &type);
        use.fontSet = type == XmFONT_IS_FONTSET;
        if (use.fontSet) {
            use.name = XBaseFontNameListOfFontSet(static_cast<XFontSet>(font));
        } else {
            unsigned long atom = 0;
            if (XGetFontProperty(static_cast<XFontStruct *>(font), XA_FONT, &atom)) {
                char *name = XGetAtomName(display, static_cast<Atom>(atom));
                use.name = name;
                XFree(name);
            }
        }
    }
    XmFontListFreeFontContext(context);
    return use;
}

class LocaleFontsTest : public GuiTest {
protected:
    // The widgets that show a path: a row's path button, the status line, the message and
    // the Add Path field.
    std::vector<std::pair<std::string, Widget>> pathWidgets()
    {
        return {{"row", devArray[0].pathButton},
                {"status line", statusW},
                {"message", XmMessageBoxGetChild(errDialog, XmDIALOG_MESSAGE_LABEL)},
                {"Add Path field", XmSelectionBoxGetChild(addDialog, XmDIALOG_TEXT)}};
    }
};

TEST_F(LocaleFontsTest, InAUtf8LocaleWhatShowsPathsDrawsWithFontSetsOfTheDefaultFamily)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    start();
    for (auto &[what, w] : pathWidgets()) {
        SCOPED_TRACE(what);
        FontUse use = fontOf(w);
        EXPECT_TRUE(use.fontSet) << use.name;
        std::string name = use.name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(name.rfind("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-", 0), 0u) << use.name;
    }
    // Fixed ASCII texts keep their plain fonts.
    EXPECT_FALSE(fontOf(find("*menub.File")).fontSet);
}

TEST_F(LocaleFontsTest, InTheCLocaleTheFontsAreTheToolkitsPlainOnes)
{
    start();
    for (auto &[what, w] : pathWidgets()) {
        SCOPED_TRACE(what);
        FontUse use = fontOf(w);
        EXPECT_FALSE(use.fontSet);
        EXPECT_EQ(use.name, "-Misc-Fixed-Medium-R-SemiCondensed--13-120-75-75-C-60-ISO8859-1");
    }
}

}  // namespace
