// The status line below the menu bar.
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

void updateStatus(const char *text, int colourIndex)
{
    // A click sets the line it already shows: set again, it would be laid out and drawn anew.
    XmStr label(text);
    XmString shown = nullptr;
    Pixel colour = 0;
    XtVaGetValues(statusW, XmNlabelString, &shown, XtNforeground, &colour, nullptr);
    bool same = shown != nullptr && colour == kolor[colourIndex].pixel && XmStringCompare(shown, label);
    if (shown != nullptr) XmStringFree(shown);
    if (same) return;
    XtVaSetValues(statusW, XmNlabelString, static_cast<XmString>(label), XtNforeground,
                  kolor[colourIndex].pixel, nullptr);
}

std::string xmStringText(XmString s)
{
    if (s == nullptr) return std::string();
    char *text = static_cast<char *>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    if (text == nullptr) return std::string();
    std::string result(text);
    XtFree(text);
    return result;
}
