// Font sets for UTF-8 locales: the toolkit's plain fonts are single ISO 8859-1 fonts, which
// show each byte of a UTF-8 character as a character of its own.
#include "app/locale_fonts.h"

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <langinfo.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The name of the toolkit's default font ("fixed") with any character set: its family.
std::string defaultFontFamily(Display *d)
{
    std::string family = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-*-*";
    XFontStruct *font = XLoadQueryFont(d, "fixed");
    if (font == nullptr) return family;
    unsigned long atom = 0;
    if (XGetFontProperty(font, XA_FONT, &atom)) {
        char *name = XGetAtomName(d, static_cast<Atom>(atom));
        std::string full = name ? name : "";
        if (name) XFree(name);
        // An XLFD has 14 fields; the last two name the character set.
        std::size_t cut = full.size();
        for (int fields = 0; fields < 2 && cut != std::string::npos && cut > 0; ++fields) cut = full.rfind('-', cut - 1);
        if (cut != std::string::npos && std::count(full.begin(), full.end(), '-') == 14) family = full.substr(0, cut) + "-*-*";
    }
    XFreeFont(d, font);
    return family;
}

// The rest of a font set's list of names (";" between names, ":" at the end): a UTF-8 locale asks for fonts of character sets that the
// family may lack (the Chinese, Japanese and Korean ones); any font of the set's size will
// do for those, where the toolkit would otherwise warn that they are missing.
constexpr char anyOtherFont[] = ";-*-*-medium-r-normal--*-*-*-*-*-*-*-*:";

}  // namespace

void useLocaleFonts(Display *d)
{
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) return;
    XrmDatabase db = XtScreenDatabase(DefaultScreenOfDisplay(d));
    // What names no font takes its font from the shell or bulletin board above it. The help
    // dialog keeps the plain default font: its text is fixed, and each dialog made with
    // font sets keeps some 6 KB in the toolkit, where one made with plain fonts keeps none.
    XrmDatabase defaults = nullptr;
    std::string family = defaultFontFamily(d);
    std::string fontSet = family + anyOtherFont;
    for (const char *resource : {"labelFontList", "buttonFontList", "textFontList"}) {
        XrmPutStringResource(&defaults, (std::string("*") + resource).c_str(), fontSet.c_str());
        XrmPutStringResource(&defaults, (std::string("*helpDialog_popup*") + resource).c_str(), "fixed");
    }
    XrmCombineDatabase(defaults, &db, False);  // a resource the user set stays theirs
}
