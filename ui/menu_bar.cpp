// The menu bar "menub" with its File, Edit and Help menus.
#include "tarnivo.h"
#include "ui/menu_builder.h"

#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

// widget   label               class                     mnemonic accelerator   text      callback    data     sub
static MenuItem fileMenuItems[] = {
    {nullptr, "Exit",             &xmPushButtonGadgetClass, 'E', "Ctrl<Key>C", "Ctrl+C", doneCB,     nullptr, nullptr},
    {nullptr, nullptr,            nullptr,                  0,   nullptr,      nullptr,  nullptr,    nullptr, nullptr},
};

// The row of nulls ends the table, since buildMenu is given no count; new entries go above it.
// Mnemonics need to differ only within one menu, so the E here does not clash with the E of Exit.
static MenuItem editMenuItems[] = {
    {nullptr, "Delete Selected",  &xmPushButtonGadgetClass, 'D', nullptr,      nullptr,  deleteCB,   nullptr, nullptr},
    {nullptr, "Edit Selected...", &xmPushButtonGadgetClass, 'E', nullptr,      nullptr,  editCB,     nullptr, nullptr},
    {nullptr, "Refresh",          &xmPushButtonGadgetClass, 'R', nullptr,      nullptr,  updateCDCB, nullptr, nullptr},
    {nullptr, nullptr,            nullptr,                  0,   nullptr,      nullptr,  nullptr,    nullptr, nullptr},
};

static MenuItem helpMenuItems[] = {
    {nullptr, "About",            &xmPushButtonGadgetClass, 'A', nullptr,      nullptr,  popHelp,    nullptr, nullptr},
    {nullptr, nullptr,            nullptr,                  0,   nullptr,      nullptr,  nullptr,    nullptr, nullptr},
};

// The menus appear in the order of the buildMenu calls, and Help must stay the last of them,
// because the last child is what becomes the bar's help widget.
Widget createMenuBar(Widget parent, const char *name)
{
    Arg args[1];
    XtSetArg(args[0], XmNshadowThickness, 1);
    Widget bar = XmCreateMenuBar(parent, const_cast<char *>(name), args, 1);
    // Motif's create functions return the widget unmanaged, so without this call the bar would not
    // appear.
    XtManageChild(bar);
    buildMenu(bar, XmMENU_PULLDOWN, "File", 'F', fileMenuItems);
    buildMenu(bar, XmMENU_PULLDOWN, "Edit", 'E', editMenuItems);
    buildMenu(bar, XmMENU_PULLDOWN, "Help", 'H', helpMenuItems);
    // The array belongs to the menu bar and must not be freed or changed here.
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(bar, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    // Motif sets the help widget apart at the far end of the bar. With three children this picks
    // index 2. The test matters because count is unsigned: at 0, count - 1 would wrap to a huge
    // index.
    if (count > 0) XtVaSetValues(bar, XmNmenuHelpWidget, children[count - 1], nullptr);
    return bar;
}
