// The fonts for the user's locale.
#pragma once

#include <X11/Xlib.h>

// In a UTF-8 locale, turns every font list the resources name into the font set of the
// same name, and gives the widgets that name none the font set of the toolkit's default
// font's family, so that text in the locale shows as its characters; ASCII draws as with
// the plain fonts. In any other locale the fonts stay as they are. Called once, after
// the display is opened and before any widget is made.
void useLocaleFonts(Display *d);
