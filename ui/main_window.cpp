// The main window: dialogs, menu bar, status line, the 20 entry rows and the action area.
#include "tarnivo.h"
#include "ui/action_area.h"
#include "ui/cd_bitmaps.h"
#include "ui/list_input.h"

#include <Xm/Label.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <cstdint>

// Builds the whole window top to bottom inside one paned window: menu bar, status line, scrolled
// entry list and action area. The widgets and pixmaps made here are kept in globals and in
// devArray, through which the rest of the program reaches them. Order matters: the list's
// background colour is read before the pixmaps are drawn on it, the pixmaps come before the rows
// that show one, and setUpListInput runs last because it needs the finished rows and buttons.
Widget statusW;
Widget addButton, ejectButton, doneButton;
Pixmap cdfullpix, cdemptypix, cdbrokenpix;

// Bits set to 1 become black and the others take the given background, so the image blends in only
// on a widget of that same colour. The casts just satisfy Xlib's non-const parameter; the data is
// only read.
static Pixmap makeCdPixmap(const unsigned char *bits, Pixel background)
{
    return XCreatePixmapFromBitmapData(display, RootWindow(display, screen),
                                       reinterpret_cast<char *>(const_cast<unsigned char *>(bits)), cdBitmapWidth,
                                       cdBitmapHeight, kolor[kBlack].pixel, background,
                                       static_cast<unsigned>(DefaultDepth(display, screen)));
}

void createUI(Widget parent)
{
    errDialog = createMessageDialog(parent);
    addDialog = createAddDialog(parent);
    editDialog = createEditDialog(parent);

    Widget ui = XtVaCreateManagedWidget("ui", xmPanedWindowWidgetClass, parent, XmNsashWidth, 1, XmNsashHeight, 1,
                                        XmNmarginWidth, 0, XmNmarginHeight, 0, XmNspacing, 2, nullptr);
    createMenuBar(ui, "menub");
    statusW = XtVaCreateManagedWidget(" ", xmLabelWidgetClass, ui, XtNheight, 25, nullptr);
    Widget sw = XtVaCreateManagedWidget("sw", xmScrolledWindowWidgetClass, ui, XtNwidth, 400, XtNheight, 200,
                                        XmNscrollingPolicy, XmAUTOMATIC, nullptr);

    // With automatic scrolling the scrolled window makes its own clip window. Its colour is reused
    // for the list, rows, buttons and pixmaps, so they all share one background.
    Widget clip = nullptr;
    XtVaGetValues(sw, XmNclipWindow, &clip, nullptr);
    Pixel listBackground = 0;
    XtVaGetValues(clip, XtNbackground, &listBackground, nullptr);

    Widget mainrc = XtVaCreateManagedWidget("mainrc", xmRowColumnWidgetClass, sw, XtNbackground, listBackground,
                                            nullptr);
    cdfullpix = makeCdPixmap(cdfull_bits, listBackground);
    cdemptypix = makeCdPixmap(cdempty_bits, listBackground);
    cdbrokenpix = makeCdPixmap(cdbroken_bits, listBackground);

    // All maxEntries rows are made up front but left unmanaged, so none shows until it is managed,
    // even though the buttons inside are managed already.
    for (int i = 0; i < maxEntries; ++i) {
        DevEntry &slot = devArray[i];
        slot.selected = 0;
        slot.row = XtVaCreateWidget("ctr", xmRowColumnWidgetClass, mainrc, XmNorientation, XmHORIZONTAL,
                                    XtNbackground, listBackground, nullptr);
        slot.icon = XtVaCreateManagedWidget("pb", xmPushButtonWidgetClass, slot.row, XmNshadowThickness, 0,
                                            XtNbackground, listBackground, XmNhighlightThickness, 0, XmNlabelType,
                                            XmPIXMAP, XmNlabelPixmap, cdemptypix, nullptr);
        slot.pathButton = XtVaCreateManagedWidget("path", xmPushButtonWidgetClass, slot.row, XmNshadowThickness, 0,
                                                  XtNbackground, listBackground, XmNhighlightThickness, 0, nullptr);
        // The index itself travels in the pointer; the address of i would be stale by the time a
        // callback ran.
        XtPointer index = reinterpret_cast<XtPointer>(static_cast<intptr_t>(i));
        // Added before setUpListInput adds rowUsedCB to the same buttons. Xt runs callbacks in the
        // order they were added, so activateCB runs before the focus moves.
        XtAddCallback(slot.icon, XmNactivateCallback, activateCB, index);
        XtAddCallback(slot.pathButton, XmNactivateCallback, activateCB, index);
    }

    Widget buttonArea = createButtonArea(ui, buttonItems, 4);
    // These copies must be made before setUpListInput, which hangs focus handlers on them.
    addButton = buttonItems[0].widget;
    ejectButton = buttonItems[1].widget;
    doneButton = buttonItems[3].widget;
    setUpListInput(ui, sw);
    // The shell is not realised yet, so the traversal below does not take: the initial
    // focus resources make "Add..." the first widget to get the focus all the same.
    XtVaSetValues(ui, XmNinitialFocus, buttonArea, nullptr);
    XtVaSetValues(buttonArea, XmNinitialFocus, addButton, nullptr);
    XmProcessTraversal(addButton, XmTRAVERSE_CURRENT);
}
