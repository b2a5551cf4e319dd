// The table-driven row of push buttons at the bottom of the main window.
#pragma once

#include <X11/Intrinsic.h>

struct ActionAreaItem {
    const char *label;        // widget name and shown text; " " makes a spacer
    XtCallbackProc callback;  // on XmNactivateCallback, or null
    XtPointer clientData;
    Widget widget;            // filled in by createButtonArea
};

extern ActionAreaItem buttonItems[4];

// A form of count equally wide buttons, managed, as a pane of parent.
Widget createButtonArea(Widget parent, ActionAreaItem *items, int count);
