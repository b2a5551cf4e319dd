// The modal message dialog through which refusals and failures are reported.
#include "app/message_dialog.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <optional>

Widget errDialog;

namespace {

int batchDepth = 0;
std::optional<std::string> batched;
int gatherDepth = 0;
std::string gathered;

// A text taller than the screen is shown in a scrolled view below the (then empty) message
// line instead; made the first time one is needed.
Widget scrolled = nullptr;
Widget scrolledText = nullptr;

// What the window manager's frame around the dialog may take of the screen.
constexpr int frameRoom = 48;

int preferredHeight(Widget w) { return preferredSize(w).height; }

int preferredWidth(Widget w) { return preferredSize(w).width; }

Widget verticalBar()
{
    Widget bar = nullptr;
    XtVaGetValues(scrolled, XmNverticalScrollBar, &bar, nullptr);
    return bar;
}

// A notch of the wheel over the text scrolls it as over its scroll bar: three lines.
void wheelOverText(Widget, XtPointer, XEvent *event, Boolean *)
{
    if (event->type != ButtonPress) return;
    unsigned int button = event->xbutton.button;
    Widget bar = verticalBar();
    if ((button != Button4 && button != Button5) || bar == nullptr || !XtIsManaged(bar)) return;
    int value = 0, slider = 0, increment = 0, page = 0, minimum = 0, maximum = 0;
    XtVaGetValues(bar, XmNvalue, &value, XmNsliderSize, &slider, XmNincrement, &increment, XmNpageIncrement, &page,
                  XmNminimum, &minimum, XmNmaximum, &maximum, nullptr);
    value += (button == Button4 ? -3 : 3) * increment;
    XmScrollBarSetValues(bar, std::clamp(value, minimum, maximum - slider), slider, increment, page, True);
}

void makeScrolledView()
{
    scrolled = XtVaCreateWidget("messageScroll", xmScrolledWindowWidgetClass, errDialog, XmNscrollingPolicy, XmAUTOMATIC,
                                XmNscrollBarDisplayPolicy, XmAS_NEEDED, nullptr);
    scrolledText = XtVaCreateManagedWidget("messageLines", xmLabelWidgetClass, scrolled, XmNalignment,
                                           XmALIGNMENT_BEGINNING, nullptr);
    Widget clip = nullptr;
    XtVaGetValues(scrolled, XmNclipWindow, &clip, nullptr);
    for (Widget w : {scrolledText, clip})
        if (w) XtAddEventHandler(w, ButtonPressMask, False, wheelOverText, nullptr);
}

// The dialog shell centres the dialog on the main window, which leaves a tall one partly
// below the screen, and one that grows as messages are gathered grows downwards: it is
// moved up (and left) until it is all on the screen.
void keepOnScreen()
{
    Widget shell = XtParent(errDialog);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(shell, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
    Screen *screen = XtScreen(shell);
    const int right = WidthOfScreen(screen) - frameRoom, bottom = HeightOfScreen(screen) - frameRoom;
    Position placedX = static_cast<Position>(std::max(0, std::min<int>(x, right - width)));
    Position placedY = static_cast<Position>(std::max(0, std::min<int>(y, bottom - height)));
    if (placedX != x || placedY != y) XtVaSetValues(shell, XmNx, placedX, XmNy, placedY, nullptr);
}

// Shows text, in the message line where the dialog then fits on the screen, else scrolled.
void showText(const char *text)
{
    Widget line = XmMessageBoxGetChild(errDialog, XmDIALOG_MESSAGE_LABEL);
    XmStr message = XmStr::lines(text);
    if (scrolled) XtUnmanageChild(scrolled);
    XtManageChild(line);
    XtVaSetValues(errDialog, XmNmessageString, static_cast<XmString>(message), nullptr);
    Screen *screen = XtScreen(errDialog);
    const int roomHeight = HeightOfScreen(screen) - frameRoom, roomWidth = WidthOfScreen(screen) - frameRoom;
    if (preferredHeight(errDialog) <= roomHeight) {
        XtManageChild(errDialog);
        keepOnScreen();
        return;
    }

    XmStr none("");
    XtVaSetValues(errDialog, XmNmessageString, static_cast<XmString>(none), nullptr);
    XtUnmanageChild(line);
    if (!scrolled) makeScrolledView();
    XtVaSetValues(scrolledText, XmNlabelString, static_cast<XmString>(message), nullptr);
    const int around = preferredHeight(errDialog);  // the dialog without any text
    Widget bar = verticalBar();
    Dimension barWidth = 0, spacing = 0, shadow = 0;
    if (bar) XtVaGetValues(bar, XmNwidth, &barWidth, nullptr);
    XtVaGetValues(scrolled, XmNspacing, &spacing, XmNshadowThickness, &shadow, nullptr);
    int width = std::min(preferredWidth(scrolledText) + barWidth + spacing + 4 * shadow, roomWidth);
    int height = std::max(roomHeight - around, 1);
    XtVaSetValues(scrolled, XmNwidth, static_cast<Dimension>(width), XmNheight, static_cast<Dimension>(height), nullptr);
    XtManageChild(scrolled);
    // Whatever the box adds around its work area comes off the view.
    int over = preferredHeight(errDialog) - roomHeight;
    if (over > 0)
        XtVaSetValues(scrolled, XmNheight, static_cast<Dimension>(std::max(height - over, 1)), nullptr);
    XtManageChild(errDialog);
    keepOnScreen();
    // The scroll bar's arrows, its keys and the wheel move the text by lines.
    int lines = XmStringLineCount(message);
    Dimension textHeight = 0;
    XtVaGetValues(scrolledText, XmNheight, &textHeight, nullptr);
    if (bar && lines > 0) XtVaSetValues(bar, XmNincrement, std::max(textHeight / lines, 1), nullptr);
}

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

MessageGathering::MessageGathering()
{
    if (gatherDepth++ == 0) gathered.clear();
}

MessageGathering::~MessageGathering()
{
    if (--gatherDepth == 0) gathered.clear();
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
    std::string shown = text;
    if (gatherDepth > 0) {
        if (!gathered.empty()) gathered += "\n\n";
        gathered += text;
        shown = gathered;
    }
    if (batchDepth > 0) {
        batched = shown;
        return;
    }
    showText(shown.c_str());
}

void postErrorAndWait(const char *text)
{
    postError(text);
    while (XtIsManaged(errDialog)) XtAppProcessEvent(appContext, XtIMAll);
}
