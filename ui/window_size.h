// The main window's least size, told to the window manager.
#pragma once

#include <X11/Intrinsic.h>

// Fixes the heights of the menu bar, the status line and the action area, gives the list
// the least height at which it shows a row whole, and sets the shell's least size
// (WM_NORMAL_HINTS) to what keeps every pane whole. Called once the main window is built,
// before the shell is realised, so that its first layout and its first hints have them.
void limitWindowSize(Widget shell);
