// Help > About: a new, modeless help dialog each time, destroyed by its OK or Escape.
#include "app/help_text.h"
#include "tarnivo.h"
#include "ui/list_input.h"
#include "xm_util.h"

#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>

namespace {

// Room left on the screen for the window manager's frame around the dialog.
constexpr int frameAllowance = 64;

// The dialog shell goes with its only child.
void destroyCB(Widget w, XtPointer, XtPointer) { XtDestroyWidget(w); }

// How many pixels the dialog with its message is higher than the screen leaves room for.
int excessHeight(Widget box)
{
    return preferredSize(box).height + frameAllowance - HeightOfScreen(XtScreen(box));
}

// A message box cannot scroll: on a screen too low for the dialog, the text goes into a
// scrolled window in the place of the message, lower than the text by the excess.
Widget scrolledText(Widget box, XmString message, int excess)
{
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_MESSAGE_LABEL));
    Widget scroller = XtVaCreateManagedWidget("helpScroller", xmScrolledWindowWidgetClass, box, XmNscrollingPolicy,
                                              XmAUTOMATIC, XmNshadowThickness, 0, XmNspacing, 0, nullptr);
    Widget text = XtVaCreateManagedWidget("helpText", xmLabelWidgetClass, scroller, XmNlabelString, message,
                                          XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    Widget bar = nullptr;
    XtVaGetValues(scroller, XmNverticalScrollBar, &bar, nullptr);
    XtWidgetGeometry textSize = preferredSize(text);
    int height = std::max(static_cast<int>(textSize.height) - excess, 40);
    XtVaSetValues(scroller, XtNwidth, textSize.width + preferredSize(bar).width, XtNheight, height, nullptr);
    scrollWithWheel(scroller);
    return scroller;
}

// Once laid out, the scrolled window is widened by what its view still lacks of the
// text's width (its frame around the view is known only then), so that the lines are
// whole and only the vertical scroll bar shows.
void fitWidth(Widget scroller)
{
    Widget clip = nullptr;
    XtVaGetValues(scroller, XmNclipWindow, &clip, nullptr);
    Widget text = XtNameToWidget(scroller, "*helpText");
    Dimension clipWidth = 0, textWidth = 0, width = 0;
    XtVaGetValues(clip, XtNwidth, &clipWidth, nullptr);
    XtVaGetValues(text, XtNwidth, &textWidth, nullptr);
    XtVaGetValues(scroller, XtNwidth, &width, nullptr);
    if (clipWidth < textWidth) XtVaSetValues(scroller, XtNwidth, width + textWidth - clipWidth, nullptr);
}

}  // namespace

void popHelp(Widget, XtPointer, XtPointer)
{
    XmStr message = XmStr::lines(helpText);
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNmessageString, static_cast<XmString>(message)); n++;
    XtSetArg(args[n], XmNautoUnmanage, False); n++;
    XtSetArg(args[n], XmNsymbolPixmap, static_cast<Pixmap>(None)); n++;
    XtSetArg(args[n], XtNtitle, "Tarnivo HELP"); n++;
    Widget box = XmCreateInformationDialog(toplevel, const_cast<char *>("helpDialog"), args, n);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtAddCallback(box, XmNokCallback, destroyCB, nullptr);
    // Escape calls the box's cancel callbacks, though its Cancel button is hidden.
    XtAddCallback(box, XmNcancelCallback, destroyCB, nullptr);
    int excess = excessHeight(box);
    Widget scroller = excess > 0 ? scrolledText(box, message, excess) : nullptr;
    XtManageChild(box);
    if (scroller != nullptr) fitWidth(scroller);
    XtPopup(XtParent(box), XtGrabNone);
}
