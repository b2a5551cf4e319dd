// Help > About: a new, modeless help dialog each time, destroyed by its OK.
#include "app/help_text.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/MessageB.h>
#include <Xm/Xm.h>

// The dialog shell goes with its only child.
static void destroyCB(Widget w, XtPointer, XtPointer) { XtDestroyWidget(w); }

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
    XtManageChild(box);
    XtPopup(XtParent(box), XtGrabNone);
}
