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
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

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

// The list's scrolled window; the wheel scrolls it by rows.
Widget listWindow = nullptr;

Widget verticalBarOf(Widget scrolledWindow)
{
    Widget bar = nullptr;
    XtVaGetValues(scrolledWindow, XmNverticalScrollBar, &bar, nullptr);
    return bar != nullptr && XtIsManaged(bar) ? bar : nullptr;
}

int rowSpacing()
{
    Dimension spacing = 0;
    XtVaGetValues(XtParent(devArray[0].row), XmNspacing, &spacing, nullptr);
    return spacing;
}

// From the top of one row to the top of the next.
int rowPitch()
{
    Dimension height = 0;
    XtVaGetValues(devArray[0].row, XtNheight, &height, nullptr);
    return std::max(1, height + rowSpacing());
}

// The scroll bar's value is the first pixel of the list in view, its slider the height
// of the view.
struct View {
    Widget bar = nullptr;
    int value = 0, slider = 0, increment = 0, page = 0, minimum = 0, maximum = 0;

    explicit View(Widget scrolledWindow) : bar(verticalBarOf(scrolledWindow))
    {
        if (bar == nullptr) return;
        XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
        XtVaGetValues(bar, XmNminimum, &minimum, XmNmaximum, &maximum, nullptr);
    }
    void scrollTo(int wanted)
    {
        wanted = std::clamp(wanted, minimum, std::max(minimum, maximum - slider));
        if (bar != nullptr && wanted != value) XmScrollBarSetValues(bar, wanted, slider, increment, page, True);
        value = wanted;
    }
};

// Rows wholly in a view of the list, one at least.
int rowsInView()
{
    View view(listWindow);
    return std::max(1, (view.slider + rowSpacing()) / rowPitch());
}

// Scrolls the list as little as it takes to show the whole row.
void showRow(int index)
{
    View view(listWindow);
    if (view.bar == nullptr || index < 0 || index >= nDev) return;
    Position top = 0;
    Dimension height = 0;
    XtVaGetValues(devArray[index].row, XtNy, &top, XtNheight, &height, nullptr);
    if (top < view.value) view.scrollTo(top);
    else if (top + height > view.value + view.slider) view.scrollTo(top + height - view.slider);
}

// A notch scrolls three lines (rows in the list), never more than half the view, so that
// the user keeps their place; with Shift a page, as a click in the scroll bar's trough.
void wheelHandler(Widget, XtPointer clientData, XEvent *event, Boolean *)
{
    if (event->type != ButtonPress || (event->xbutton.button != Button4 && event->xbutton.button != Button5))
        return;
    Widget scrolledWindow = static_cast<Widget>(clientData);
    View view(scrolledWindow);
    if (view.bar == nullptr) return;
    int line = scrolledWindow == listWindow ? rowPitch() : view.increment;
    int step = std::max(1, std::min(3 * line, view.slider / 2));
    if (event->xbutton.state & ShiftMask) step = view.page;
    view.scrollTo(view.value + (event->xbutton.button == Button4 ? -step : step));
}

void wheelTakenAction(Widget, XEvent *, String *, Cardinal *) {}

// The scroll bars scroll three or six of their own increments a notch as well (a page or
// more of the list): the handler above is the only one that takes the wheel.
XtTranslations scrollBarWheel()
{
    static XtTranslations table = nullptr;
    if (table == nullptr) {
        static XtActionsRec action = {const_cast<char *>("WheelTaken"), wheelTakenAction};
        XtAppAddActions(appContext, &action, 1);
        table = XtParseTranslationTable("<Btn4Down>,<Btn4Up>: WheelTaken()\n<Btn5Down>,<Btn5Up>: WheelTaken()");
    }
    return table;
}

void addWheelHandlers(Widget w, Widget scrolledWindow)
{
    if (XtIsWidget(w)) XtAddEventHandler(w, ButtonPressMask, False, wheelHandler, scrolledWindow);
    if (XmIsScrollBar(w)) XtOverrideTranslations(w, scrollBarWheel());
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

// The row gives its two buttons the height of the taller one. A label given a new text
// lays the text out for the height it asks for and keeps that layout when the row refuses
// the request, so a path button shorter than its icon drew every text after its first one
// higher up. The shorter button asks for the row's height from the start, through its top
// and bottom margins: the text stays where the row centred it.
void evenOutHeights(Widget a, Widget b)
{
    XtWidgetGeometry wantA{}, wantB{};
    XtQueryGeometry(a, nullptr, &wantA);
    XtQueryGeometry(b, nullptr, &wantB);
    Widget shorter = wantA.height < wantB.height ? a : b;
    int missing = std::abs(static_cast<int>(wantA.height) - static_cast<int>(wantB.height));
    if (missing == 0) return;
    Dimension top = 0, bottom = 0;
    XtVaGetValues(shorter, XmNmarginTop, &top, XmNmarginBottom, &bottom, nullptr);
    XtVaSetValues(shorter, XmNmarginTop, top + missing / 2, XmNmarginBottom, bottom + missing - missing / 2, nullptr);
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

// The row is shown first, and then takes the focus: the toolkit hands the focus only to a
// row in view.
void focusRow(int index)
{
    showRow(index);
    XmProcessTraversal(devArray[index].pathButton, XmTRAVERSE_CURRENT);
}

// A click on the icon toggles the row as a click on its path does, and the row then holds
// the focus as well: the icon itself is no tab stop.
void rowUsedCB(Widget, XtPointer clientData, XtPointer)
{
    int index = static_cast<int>(reinterpret_cast<intptr_t>(clientData));
    lastRow = index;
    if (index < nDev) focusRow(index);
}

// The keys that move the focus along the list, and the row each moves it to from the row
// `from`. Up and Down stop at the first and the last row.
struct ListKey {
    const char *key;  // the toolkit's name of the key
    int (*target)(int from);
};
const ListKey listKeys[] = {
    {"osfUp",        [](int from) { return from - 1; }},
    {"osfDown",      [](int from) { return from + 1; }},
    {"osfPageUp",    [](int from) { return from - rowsInView(); }},
    {"osfPageDown",  [](int from) { return from + rowsInView(); }},
    {"osfBeginLine", [](int) { return 0; }},
    {"osfEndLine",   [](int) { return nDev - 1; }},
};

int rowOf(Widget pathButton)
{
    for (int i = 0; i < nDev; ++i)
        if (devArray[i].pathButton == pathButton) return i;
    return -1;
}

// A move of more than one row takes the view along by as many rows, so that after a page
// the focus keeps its place on the screen where the list allows.
void moveFocus(int from, const ListKey &key)
{
    int to = std::clamp(key.target(from), 0, nDev - 1);
    if (std::abs(to - from) > 1) {
        View view(listWindow);
        view.scrollTo(view.value + (to - from) * rowPitch());
    }
    focusRow(to);
}

// The action of the keys above on a row's path button; its parameter is the index of the
// key in listKeys.
void moveFocusAction(Widget w, XEvent *, String *params, Cardinal *count)
{
    int from = rowOf(w);
    if (from < 0 || *count != 1) return;
    std::size_t k = std::strtoul(params[0], nullptr, 10);
    if (k < std::size(listKeys)) moveFocus(from, listKeys[k]);
}

// The scrolled window grabs Page Up, Page Down and End on its view, to scroll the view
// without moving the focus: while the pointer is over the list, those keys go to the view,
// not to the row with the focus. This handler comes before the view's own and takes them
// to the row.
void viewKeyHandler(Widget w, XtPointer, XEvent *event, Boolean *continueToDispatch)
{
    int from = focusedRow();
    if (event->type != KeyPress || from < 0 || (event->xkey.state & (ControlMask | Mod1Mask)) != 0) return;
    Modifiers unused = 0;
    KeySym sym = NoSymbol;
    XtTranslateKeycode(XtDisplay(w), static_cast<KeyCode>(event->xkey.keycode), event->xkey.state, &unused, &sym);
    for (const ListKey &key : listKeys)
        if (sym != NoSymbol && sym == XStringToKeysym(key.key)) {
            moveFocus(from, key);
            *continueToDispatch = False;
            return;
        }
}

XtTranslations listKeyTranslations()
{
    static XtActionsRec action = {const_cast<char *>("ListMoveFocus"), moveFocusAction};
    XtAppAddActions(appContext, &action, 1);
    std::string table;
    for (std::size_t k = 0; k < std::size(listKeys); ++k)
        table += "<Key>" + std::string(listKeys[k].key) + ": ListMoveFocus(" + std::to_string(k) + ")\n";
    return XtParseTranslationTable(table.c_str());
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
    listWindow = scrolledWindow;
    XtInsertEventHandler(clip, KeyPressMask, False, viewKeyHandler, nullptr, XtListHead);
    XtTranslations keys = listKeyTranslations();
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
        evenOutHeights(slot.icon, slot.pathButton);
        XtAddCallback(slot.icon, XmNactivateCallback, rowUsedCB, index);
        XtAddCallback(slot.pathButton, XmNactivateCallback, rowUsedCB, index);
        XtAddEventHandler(slot.row, ButtonReleaseMask, False, lineClickHandler, nullptr);
        XtAddEventHandler(slot.pathButton, FocusChangeMask, False, rowFocusHandler, index);
        XtOverrideTranslations(slot.pathButton, keys);
    }
    XtAddEventHandler(list, ButtonReleaseMask, False, lineClickHandler, nullptr);
    XtAddEventHandler(clip, ButtonReleaseMask, False, lineClickHandler, nullptr);
    for (Widget button : {addButton, ejectButton, buttonItems[2].widget, doneButton})
        XtAddEventHandler(button, FocusChangeMask, False, buttonFocusHandler, nullptr);
    scrollWithWheel(scrolledWindow);
}

int focusedRow() { return lastFocus == nullptr ? -1 : rowOf(lastFocus); }

void focusListRow(int index)
{
    lastRow = index;
    keepFocusInList();
}

void keepFocusInList()
{
    // With no row left, Add... is the one place where Return does no harm.
    if (nDev == 0) {
        XmProcessTraversal(addButton, XmTRAVERSE_CURRENT);
        return;
    }
    focusRow(std::clamp(lastRow, 0, nDev - 1));
}
