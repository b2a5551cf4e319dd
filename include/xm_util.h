// Small owners for the toolkit's allocated values, so nothing is freed by hand.
#pragma once

#include "text/display_text.h"

#include <Xm/Xm.h>

#include <string>

// A compound string made just before use and freed when it goes out of scope. Its text is
// shown in the user's locale in the form that can be typed back (displayLines): a path in
// another encoding reads as what it is, and a backslash shows as \\. A line end and a tab
// stay as they are (no path in the table holds one).
class XmStr {
public:
    explicit XmStr(const char *text) : s_(XmStringCreateSimple(const_cast<char *>(displayLines(text).c_str()))) {}
    // One line per newline. Not XmStringCreateLtoR: the strings it makes share one
    // separator whose count of users overflows every 255 lines, and each overflow loses
    // memory that XmStringFree never returns (every help dialog leaked about 60 bytes).
    // XmStringGenerate's default parse table makes the same lines and frees them all.
    static XmStr lines(const char *text)
    {
        return XmStr(XmStringGenerate(const_cast<char *>(displayLines(text).c_str()), nullptr, XmCHARSET_TEXT, nullptr));
    }
    XmStr(const XmStr &) = delete;
    XmStr &operator=(const XmStr &) = delete;
    XmStr(XmStr &&other) noexcept : s_(other.s_) { other.s_ = nullptr; }
    ~XmStr() { if (s_) XmStringFree(s_); }
    operator XmString() const { return s_; }

private:
    explicit XmStr(XmString s) : s_(s) {}
    XmString s_;
};

// Text the toolkit allocated (XmTextFieldGetString and the like), released with XtFree.
class XtText {
public:
    explicit XtText(char *text) : t_(text) {}
    XtText(const XtText &) = delete;
    XtText &operator=(const XtText &) = delete;
    ~XtText() { if (t_) XtFree(t_); }
    char *get() const { return t_; }
    explicit operator bool() const { return t_ != nullptr; }

private:
    char *t_;
};

// The plain text of a compound string.
std::string xmStringText(XmString s);

// The size a widget asks for when nothing constrains it.
inline XtWidgetGeometry preferredSize(Widget w)
{
    XtWidgetGeometry want{};
    XtQueryGeometry(w, nullptr, &want);
    return want;
}

// Hides the widget given as client data; the OK and Cancel buttons of the dialogs use it.
inline void unmanageCB(Widget, XtPointer clientData, XtPointer)
{
    XtUnmanageChild(static_cast<Widget>(clientData));
}
