// Builds a menu from a table of MenuItem records.
#include "ui/menu_builder.h"
#include "xm_util.h"

#include <Xm/CascadeBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

namespace {

// A mnemonic is a Latin-1 letter, whose keysym is its code: a plain char is signed here,
// and a letter above 127 must not turn into a negative number on the way.
KeySym mnemonicKeySym(char mnemonic) { return static_cast<unsigned char>(mnemonic); }

}  // namespace

// Makes the empty pane first, then the widget that opens it, and last the entries, one pass over
// the table. Each widget made is written back to its record, so the table must be writable, and
// building from it again overwrites the earlier widgets. A popup uses neither title nor mnemonic.
Widget buildMenu(Widget parent, int menuType, const char *title, char mnemonic, MenuItem *items)
{
    Widget pane;
    // An option menu's choices also live in a pulldown pane; the two types part only at the
    // cascade below.
    switch (menuType) {
    case XmMENU_PULLDOWN:
    case XmMENU_OPTION:
        pane = XmCreatePulldownMenu(parent, const_cast<char *>("pulldown"), nullptr, 0);
        break;
    case XmMENU_POPUP:
        pane = XmCreatePopupMenu(parent, const_cast<char *>("popup"), nullptr, 0);
        break;
    default:
        XtWarning("Invalid menu type passed to buildMenu()");
        return nullptr;
    }

    Widget cascade = nullptr;
    if (menuType == XmMENU_PULLDOWN) {
        XmStr str(title);
        cascade = XtVaCreateManagedWidget(title, xmCascadeButtonGadgetClass, parent, XmNsubMenuId, pane,
                                          XmNlabelString, static_cast<XmString>(str), XmNmnemonic,
                                          mnemonicKeySym(mnemonic), nullptr);
    } else if (menuType == XmMENU_OPTION) {
        XmStr str(title);
        Arg args[2];
        XtSetArg(args[0], XmNsubMenuId, pane);
        XtSetArg(args[1], XmNlabelString, static_cast<XmString>(str));
        cascade = XmCreateOptionMenu(parent, const_cast<char *>(title), args, 2);
    }

    // A null table gives a menu with no entries; otherwise a record with a null label must end it,
    // or the loop runs past the array.
    for (MenuItem *item = items; item != nullptr && item->label != nullptr; ++item) {
        // A skipped record keeps whatever its widget field held before.
        if (item->mnemonic == '*') continue;
        if (item->subItems != nullptr) {
            if (menuType == XmMENU_OPTION) {
                XtWarning("You can't have submenus for option menu items");
                continue;
            }
            // The submenu's pane is a child of this one, and the cascade button returned stands as
            // the entry, so the settings below apply to it too.
            item->widget = buildMenu(pane, XmMENU_PULLDOWN, item->label, item->mnemonic, item->subItems);
        } else {
            item->widget = XtVaCreateManagedWidget(item->label, *item->widgetClass, pane, nullptr);
        }
        Widget w = item->widget;
        if (item->mnemonic != 0) XtVaSetValues(w, XmNmnemonic, mnemonicKeySym(item->mnemonic), nullptr);
        // The callback is still added below, so making the entry sensitive later is enough to
        // bring it to life.
        if (item->mnemonic == '@') XtVaSetValues(w, XtNsensitive, False, nullptr);
        if (item->accelerator != nullptr) {
            XmStr text(item->acceleratorText);
            XtVaSetValues(w, XmNaccelerator, item->accelerator, XmNacceleratorText, static_cast<XmString>(text),
                          nullptr);
        }
        if (item->callback != nullptr) {
            // The class of the widget made, not the record's: a submenu's record needs none.
            WidgetClass cls = XtClass(w);
            // Toggle buttons have no activate callback; they report a change of state instead.
            bool toggle = cls == xmToggleButtonWidgetClass || cls == xmToggleButtonGadgetClass;
            XtAddCallback(w, toggle ? XmNvalueChangedCallback : XmNactivateCallback, item->callback,
                          item->clientData);
        }
    }

    if (menuType == XmMENU_POPUP) return pane;
    return cascade;
}
