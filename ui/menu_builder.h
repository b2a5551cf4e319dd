// The table-driven menu builder: pulldown, popup and option menus, cascading submenus.
#pragma once

#include <X11/Intrinsic.h>

struct MenuItem {
    Widget widget;                // filled in by buildMenu
    const char *label;            // widget name and shown text; null ends the table
    WidgetClass *widgetClass;     // for example &xmPushButtonGadgetClass; may be null with subItems
    char mnemonic;                // 0 none; '*' skips the item; '@' greys it out (and is its mnemonic)
    const char *accelerator;      // translation syntax, or null
    const char *acceleratorText;  // given whenever accelerator is
    XtCallbackProc callback;      // or null
    XtPointer clientData;
    MenuItem *subItems;           // a cascading submenu, or null
};

// For XmMENU_PULLDOWN the managed cascade button, for XmMENU_OPTION the unmanaged option
// menu, for XmMENU_POPUP the popup menu; null, with a warning, for any other type.
Widget buildMenu(Widget parent, int menuType, const char *title, char mnemonic, MenuItem *items);
