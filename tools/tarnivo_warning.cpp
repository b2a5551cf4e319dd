// The warning window shown when Tarnivo is started outside the Tarnivo mode: a warning
// symbol, the text and one button, "Continue". Ends when the user presses it.
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <cstdlib>

static void continueCB(Widget, XtPointer, XtPointer) { std::exit(0); }

int main(int argc, char **argv)
{
    XtAppContext app;
    Widget shell = XtVaAppInitialize(&app, "TarnivoWarning", nullptr, 0, &argc, argv, nullptr, nullptr);
    XtVaSetValues(shell, XtNmappedWhenManaged, False, nullptr);

    XmString text = XmStringCreateLocalized(const_cast<char *>("You are not executing in the Tarnivo mode"));
    XmString button = XmStringCreateLocalized(const_cast<char *>("Continue"));
    Arg args[3];
    XtSetArg(args[0], XmNmessageString, text);
    XtSetArg(args[1], XmNokLabelString, button);
    XtSetArg(args[2], XtNtitle, "Tarnivo warning");
    Widget dialog = XmCreateWarningDialog(shell, const_cast<char *>("warning"), args, 3);
    XmStringFree(text);
    XmStringFree(button);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XtAddCallback(dialog, XmNokCallback, continueCB, nullptr);

    // Closing the window is as good as Continue.
    XtVaSetValues(XtParent(dialog), XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom wmDelete = XmInternAtom(XtDisplay(shell), const_cast<char *>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(XtParent(dialog), wmDelete, continueCB, nullptr);

    XtRealizeWidget(shell);
    XtManageChild(dialog);
    XtAppMainLoop(app);
    return 0;
}
