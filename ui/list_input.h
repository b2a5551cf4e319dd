// How the entry list takes the keyboard, the wheel and clicks beside the buttons.
#pragma once

#include <X11/Intrinsic.h>

// Makes the list one tab group with one stop per row (the path button, which shows the
// focus), takes the sashes out of the tab order, lets the wheel scroll the list wherever
// the pointer is over it, and makes a click anywhere on a row's line toggle that row.
// Called once by createUI, after the rows are made.
void setUpListInput(Widget paned, Widget scrolledWindow);

// Lets the wheel scroll the scrolled window over every widget inside it.
void scrollWithWheel(Widget scrolledWindow);
