// The shared state of the program: the entry table, the colour table, the widget
// handles, and the operations that one subsystem calls in another.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "probe.h"

#include <string>
#include <vector>

constexpr int maxEntries = 20;      // slots in the entry table
constexpr int maxPathLength = 255;  // characters of a path, without the NUL
constexpr int numColors = 8;

// One row of the list. The widgets exist for the whole run; path is owned by the slot.
struct DevEntry {
    Widget row;         // the row's horizontal row-column, managed while the slot holds an entry
    Widget icon;        // push button with one of the three CD pixmaps
    Widget pathButton;  // push button with the path text
    char *path;         // heap copy of the entry's path
    int selected;       // non-zero while the entry is selected
};

// Entry table (entries/entry_table.cpp).
extern DevEntry devArray[maxEntries];
extern int nDev;

// Colour table (app/colors.cpp); index names used across the program.
enum ColorIndex { kBlack = 0, kRed = 1, kDarkGreen = 2, kCrimson = 5 };
extern XColor kolor[numColors];

// Application shell (app/startup.cpp).
extern Widget toplevel;
extern Display *display;
extern int screen;
extern XtAppContext appContext;
extern std::string homeDir;  // the whole value, however long; the file name checks the limit

// Widget handles.
extern Widget statusW;                               // ui/main_window.cpp
extern Widget errDialog;                             // app/message_dialog.cpp
extern Widget addDialog, editDialog;                 // entries/path_dialogs.cpp
extern Widget addButton, ejectButton, doneButton;    // ui/main_window.cpp
extern Window busyWindow;                            // drive/eject.cpp
extern Pixmap cdfullpix, cdemptypix, cdbrokenpix;    // ui/main_window.cpp

// Application shell.
int tarnivoMain(int argc, char **argv);
void initColors();
void initColors(const char *const names[numColors]);
void updateStatus(const char *text, int colourIndex);
void doExit(Widget w, XtPointer clientData, XtPointer callData);
// A way out has begun with this status (Done, which may still wait on a message): any
// doExit from now on, the window manager's close among them, ends with it.
void beginExit(int status);
Widget createMessageDialog(Widget parent);
void postError(const char *text);
void popHelp(Widget w, XtPointer clientData, XtPointer callData);

// Entry table and resource file.
int validateEntry(const char *path, int indexToLeaveOut);
void addEntry(const char *path);
void changeEntry(const char *path, int index);
void activateCB(Widget w, XtPointer clientData, XtPointer callData);
void deleteCB(Widget w, XtPointer clientData, XtPointer callData);
// Opens the list and starts the read tests of its first lines, before the window is built,
// so that they run meanwhile; parseCDResources takes their answers (and says what it
// found) once the window is there. Without it, parseCDResources does it all itself.
void beginLoadingList();
void parseCDResources();
void writeCDResources();
void doneCB(Widget w, XtPointer clientData, XtPointer callData);
Widget createAddDialog(Widget parent);
Widget createEditDialog(Widget parent);
void addCB(Widget w, XtPointer clientData, XtPointer callData);
void editCB(Widget w, XtPointer clientData, XtPointer callData);
// kept: the path an Edit started from, accepted unchanged as the list file gave it.
int parsePathInput(char *text, char destination[maxPathLength + 1], const char *kept = nullptr);
void addTextCB(Widget w, XtPointer clientData, XtPointer callData);
void editTextCB(Widget w, XtPointer clientData, XtPointer callData);

// Drive status and eject.
void updateCDColors(int index);
// updateCDColors, with paths that have just not answered shown as invalid without another
// look (the refresh that ends loading the list).
void refreshEntries(int index, const std::vector<std::string> &unanswered);
void updateCDCB(Widget w, XtPointer clientData, XtPointer callData);
// Shows a drive's state in row index, setting only what differs from what the row shows
// (nothing is drawn when nothing changed); true when it set anything.
bool showDriveState(int index, const DriveState &state);
// From now on the window follows the drives by itself: the mount table is watched, the
// remote drives are looked at on a heartbeat, while the window is shown (drive/live_drives.cpp).
void startLiveDrives();
// The event loop has handled one of the engine's descriptors.
void serviceLiveDrives();
// Lets waits on children repaint the window and show the watch, and the event loop watch
// the children between waits.
void installWaitDisplay();
void ejectCB(Widget w, XtPointer clientData, XtPointer callData);
void enableBusyCursor();
void disableBusyCursor();

// Main window.
void createUI(Widget parent);
Widget createMenuBar(Widget parent, const char *name);
// Gives the keyboard focus to the row last used in the list (to Add... when the list is
// empty), so that the program never leaves it to fall on Cancel or Done, where Return
// would end the program.
void keepFocusInList();
// The row of the list that holds the keyboard focus, or -1 when the focus is elsewhere.
int focusedRow();
// Gives the focus to the row at index (the last row when there is none so far down, Add...
// when the list is empty), scrolled into view: after a command of the user's.
void focusListRow(int index);
