// The action area: "Add...", "Eject", "Cancel" and "Done", built from buttonItems.
#include "ui/action_area.h"
#include "tarnivo.h"

#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <cstring>
#include <iterator>

//  label       callback  clientData (Cancel: the exit status)   widget
ActionAreaItem buttonItems[4] = {
    {"Add...",  addCB,    nullptr,                                nullptr},
    {"Eject",   ejectCB,  nullptr,                                nullptr},
    {"Cancel",  doExit,   reinterpret_cast<XtPointer>(0),         nullptr},
    {"Done",    doneCB,   nullptr,                                nullptr},
};
// createUI passes a count of 4 and picks out entries 0, 1 and 3 by index, and setUpListInput takes
// entry 2, so the order of the rows matters as much as their number.
static_assert(std::size(buttonItems) == 4);

// Button i runs from position 10 * i to 10 * i + 9, which leaves one unit of gap before the next.
// With count 4 the fraction base is 39 and the buttons span 0-9, 10-19, 20-29 and 30-39, so the
// last ends exactly at the form's edge. The count must be at least 1, or the base turns negative.
Widget createButtonArea(Widget parent, ActionAreaItem *items, int count)
{
    Widget form = XtVaCreateWidget("buttonArea", xmFormWidgetClass, parent, XmNfractionBase, 10 * count - 1,
                                   XmNskipAdjust, True, nullptr);
    bool defaultChosen = false;
    for (int i = 0; i < count; ++i) {
        ActionAreaItem &item = items[i];
        Widget button = XtVaCreateManagedWidget(
            item.label, xmPushButtonWidgetClass, form,
            XmNleftAttachment, i == 0 ? XmATTACH_FORM : XmATTACH_POSITION,
            XmNleftPosition, 10 * i,
            XmNtopAttachment, XmATTACH_FORM,
            XmNbottomAttachment, XmATTACH_FORM,
            XmNrightAttachment, i == count - 1 ? XmATTACH_FORM : XmATTACH_POSITION,
            XmNrightPosition, 10 * i + 9,
            XmNshowAsDefault, i == 0 ? 1 : 0,
            XmNdefaultButtonShadowThickness, 1,
            XmNnavigationType, XmTAB_GROUP,
            nullptr);
        // Written back into the caller's table, which is how createUI and setUpListInput find the
        // buttons afterwards.
        item.widget = button;
        if (item.callback != nullptr) XtAddCallback(button, XmNactivateCallback, item.callback, item.clientData);
        // A spacer keeps its column but loses its shadows and its tab stop, and it is passed over
        // as default button.
        if (std::strcmp(item.label, " ") == 0) {
            XtVaSetValues(button, XmNshadowThickness, 0, XmNdefaultButtonShadowThickness, 0, XmNtraversalOn, False,
                          nullptr);
        } else if (!defaultChosen) {
            // The first real button fixes the pane's height. Minimum and maximum are set to the
            // same value, so the paned window cannot stretch or squeeze the area: a height of 30
            // with margins of 5 gives 40 for both.
            Dimension marginHeight = 0, height = 0;
            XtVaGetValues(form, XmNmarginHeight, &marginHeight, nullptr);
            XtVaGetValues(button, XtNheight, &height, nullptr);
            Dimension pane = static_cast<Dimension>(height + 2 * marginHeight);
            XtVaSetValues(form, XmNdefaultButton, button, XmNpaneMaximum, pane, XmNpaneMinimum, pane, nullptr);
            defaultChosen = true;
        }
    }
    // Managed only after its children exist, so the form works out their layout once.
    XtManageChild(form);
    return form;
}
