// The entry list under the keyboard, the wheel and the mouse: one tab stop per row that
// shows it has the focus, arrow keys between rows, the wheel anywhere over the list, and a
// click anywhere on a row's line.
#include "ui/list_input.h"
#include "ui/action_area.h"
#include "tarnivo.h"

#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The row whose path button last had the focus or was toggled: where the focus goes
// back to when the program itself must move it.
int lastRow = -1;

WidgetList childrenOf(Widget w, Cardinal &count)
{
    WidgetList list = nullptr;
    count = 0;
    XtVaGetValues(w, XmNchildren, &list, XmNnumChildren, &count, nullptr);
    return list;
}

// Three increments a notch, as the toolkit's own scroll bar takes the wheel.
void wheelHandler(Widget, XtPointer clientData, XEvent *event, Boolean *)
{
    if (event->type != ButtonPress || (event->xbutton.button != Button4 && event->xbutton.button != Button5))
        return;
    Widget bar = nullptr;
    XtVaGetValues(static_cast<Widget>(clientData), XmNverticalScrollBar, &bar, nullptr);
    if (bar == nullptr || !XtIsManaged(bar)) return;
    int value = 0, slider = 0, increment = 0, page = 0, minimum = 0, maximum = 0;
    XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
    XtVaGetValues(bar, XmNminimum, &minimum, XmNmaximum, &maximum, nullptr);
    int step = 3 * increment;
    int wanted = value + (event->xbutton.button == Button4 ? -step : step);
    wanted = std::clamp(wanted, minimum, std::max(minimum, maximum - slider));
    if (wanted != value) XmScrollBarSetValues(bar, wanted, slider, increment, page, True);
}

void addWheelHandlers(Widget w, Widget scrolledWindow)
{
    if (XtIsWidget(w)) XtAddEventHandler(w, ButtonPressMask, False, wheelHandler, scrolledWindow);
    if (!XtIsComposite(w)) return;
    Cardinal count = 0;
    WidgetList list = childrenOf(w, count);
    for (Cardinal i = 0; i < count; ++i) addWheelHandlers(list[i], scrolledWindow);
}

// The row whose line holds the root position y: from the top of the row to the top of the
// next one, so the spacing between two rows belongs to the upper one.
int rowAt(int rootY)
{
    for (int i = nDev - 1; i >= 0; --i) {
        Position x = 0, top = 0;
        XtTranslateCoords(devArray[i].row, 0, 0, &x, &top);
        if (rootY >= top) {
            Dimension height = 0;
            XtVaGetValues(devArray[i].row, XtNheight, &height, nullptr);
            return i < nDev - 1 || rootY < top + static_cast<int>(height) ? i : -1;
        }
    }
    return -1;
}

void toggleRow(int index)
{
    XtCallCallbacks(devArray[index].pathButton, XmNactivateCallback, nullptr);
}

// A release of the first button on the list's background, beside or between the buttons:
// a press on a button is the button's own.
void lineClickHandler(Widget, XtPointer, XEvent *event, Boolean *)
{
    if (event->type != ButtonRelease || event->xbutton.button != Button1) return;
    int index = rowAt(event->xbutton.y_root);
    if (index >= 0) toggleRow(index);
}

// A click on the icon toggles the row as a click on its path does, and the row then holds
// the focus as well: the icon itself is no tab stop.
void rowUsedCB(Widget, XtPointer clientData, XtPointer)
{
    int index = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
    lastRow = index;
    // Where the focus is already, the move would only ask the server twice whether the
    // row is still visible.
    if (index < nDev && XmGetFocusWidget(devArray[index].pathButton) != devArray[index].pathButton)
        XmProcessTraversal(devArray[index].pathButton, XmTRAVERSE_CURRENT);
}

// The widget that last took the focus, among the rows and the action area's buttons.
Widget lastFocus = nullptr;

// The toolkit hands the focus to a widget as a FocusIn event of its own making.
void rowFocusHandler(Widget w, XtPointer clientData, XEvent *event, Boolean *)
{
    if (event->type != FocusIn) return;
    lastRow = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
    lastFocus = w;
}

void refocusCB(XtPointer, XtIntervalId *) { keepFocusInList(); }

// Eject turns insensitive under the focus whenever the selection goes (an eject, a delete
// from the menu), and the toolkit then passes the focus on to the next button, Cancel,
// where one more Return ends the program without saving. The user's own Tab leaves Eject
// sensitive. The focus goes back to the list once the toolkit is done moving it: a timer of
// no delay runs before the next key is handled.
void buttonFocusHandler(Widget w, XtPointer, XEvent *event, Boolean *)
{
    if (event->type != FocusIn) return;
    Widget before = lastFocus;
    lastFocus = w;
    if (w != ejectButton && before == ejectButton && !XtIsSensitive(ejectButton))
        XtAppAddTimeOut(appContext, 0, refocusCB, nullptr);
}

}  // namespace

void scrollWithWheel(Widget scrolledWindow) { addWheelHandlers(scrolledWindow, scrolledWindow); }

void setUpListInput(Widget paned, Widget scrolledWindow)
{
    // The sashes are one pixel high: as tab stops they take the focus out of sight.
    Cardinal count = 0;
    WidgetList panes = childrenOf(paned, count);
    for (Cardinal i = 0; i < count; ++i)
        if (XtIsWidget(panes[i]) && std::strcmp(XtName(panes[i]), "Sash") == 0)
            XtVaSetValues(panes[i], XmNtraversalOn, False, nullptr);

    Widget clip = nullptr;
    XtVaGetValues(scrolledWindow, XmNclipWindow, &clip, nullptr);
    Widget list = XtParent(devArray[0].row);
    XtVaSetValues(list, XmNnavigationType, XmTAB_GROUP, nullptr);
    for (Cardinal i = 0; i < static_cast<Cardinal>(maxEntries); ++i) {
        DevEntry &slot = devArray[i];
        XtPointer index = reinterpret_cast<XtPointer>(static_cast<intptr_t>(i));
        // One stop per row, inside the list's tab group, so Up and Down move between rows.
        // The path button draws the focus as a black one-pixel border taken from its
        // margins: the row keeps its size and its text its place. (The toolkit's own
        // highlight colour on this background is white.)
        // The row must not even out its buttons' margins, or the path's would grow back.
        XtVaSetValues(slot.row, XmNnavigationType, XmNONE, XmNadjustMargin, False, nullptr);
        XtVaSetValues(slot.icon, XmNtraversalOn, False, nullptr);
        Dimension marginWidth = 0, marginHeight = 0;
        XtVaGetValues(slot.pathButton, XmNmarginWidth, &marginWidth, XmNmarginHeight, &marginHeight, nullptr);
        XtVaSetValues(slot.pathButton, XmNhighlightThickness, 1, XmNhighlightColor, kolor[kBlack].pixel, nullptr);
        XtVaSetValues(slot.pathButton, XmNmarginWidth, marginWidth - 1, XmNmarginHeight, marginHeight - 1, nullptr);
        XtAddCallback(slot.icon, XmNactivateCallback, rowUsedCB, index);
        XtAddCallback(slot.pathButton, XmNactivateCallback, rowUsedCB, index);
        XtAddEventHandler(slot.row, ButtonReleaseMask, False, lineClickHandler, nullptr);
        XtAddEventHandler(slot.pathButton, FocusChangeMask, False, rowFocusHandler, index);
    }
    XtAddEventHandler(list, ButtonReleaseMask, False, lineClickHandler, nullptr);
    XtAddEventHandler(clip, ButtonReleaseMask, False, lineClickHandler, nullptr);
    for (Widget button : {addButton, ejectButton, buttonItems[2].widget, doneButton})
        XtAddEventHandler(button, FocusChangeMask, False, buttonFocusHandler, nullptr);
    scrollWithWheel(scrolledWindow);
}

void keepFocusInList()
{
    // With no row left, Add... is the one place where Return does no harm.
    if (nDev == 0) {
        XmProcessTraversal(addButton, XmTRAVERSE_CURRENT);
        return;
    }
    int index = std::clamp(lastRow, 0, nDev - 1);
    XmProcessTraversal(devArray[index].pathButton, XmTRAVERSE_CURRENT);
}
