// The modal message dialog through which refusals and failures are reported.
#include "app/message_dialog.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/MessageB.h>
#include <Xm/Xm.h>

#include <optional>

Widget errDialog;

namespace {
int batchDepth = 0;
std::optional<std::string> batched;
}  // namespace

MessageBatch::MessageBatch() { ++batchDepth; }

MessageBatch::~MessageBatch()
{
    if (--batchDepth == 0 && batched) {
        std::string text = std::move(*batched);
        batched.reset();
        postError(text.c_str());
    }
}

Widget createMessageDialog(Widget parent)
{
    Widget box = XmCreateMessageDialog(parent, const_cast<char *>("message"), nullptr, 0);
    XmStr title("Tarnivo message");
    XtVaSetValues(box, XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL, XmNdeleteResponse, XmDO_NOTHING,
                  XtNtitle, "Tarnivo message", XmNdialogTitle, static_cast<XmString>(title), nullptr);
    // The message box has no delete response of its own: the dialog shell answers the
    // window manager's close, so the shell must be told to do nothing.
    XtVaSetValues(XtParent(box), XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XtAddCallback(box, XmNokCallback, unmanageCB, box);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    return box;
}

void postError(const char *text)
{
    if (batchDepth > 0) {
        batched = text;
        return;
    }
    XmStr message = XmStr::lines(text);
    XtVaSetValues(errDialog, XmNmessageString, static_cast<XmString>(message), nullptr);
    XtManageChild(errDialog);
}

void postErrorAndWait(const char *text)
{
    postError(text);
    while (XtIsManaged(errDialog)) XtAppProcessEvent(appContext, XtIMAll);
}
