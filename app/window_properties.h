// The main window's properties for the desktop, written before the window is shown.
#pragma once

#include <X11/Intrinsic.h>

// Realises the shell and maps it once it carries, besides what the toolkit writes,
// _NET_WM_NAME and _NET_WM_ICON_NAME (its title and icon name in UTF-8), _NET_WM_PID, and
// the loaded-CD picture as its icon: the WM_HINTS icon pixmap and mask, and _NET_WM_ICON.
void realizeMainWindow(Widget shell);
