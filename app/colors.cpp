// The colour table: eight named colours allocated once in the default colormap.
#include "tarnivo.h"

XColor kolor[numColors];

static const char *const colorNames[numColors] = {
    "black", "red", "darkgreen", "yellow", "blue", "crimson", "wheat", "white",
};

void initColors(const char *const names[numColors])
{
    Colormap cmap = DefaultColormap(display, screen);
    for (int i = 0; i < numColors; ++i) {
        XColor shown, exact;
        if (XAllocNamedColor(display, cmap, names[i], &shown, &exact)) {
            kolor[i] = exact;
            kolor[i].pixel = shown.pixel;
        } else {
            // Slot 0 goes first, so every colour that cannot be had draws black.
            kolor[i] = i == 0 ? XColor{} : kolor[0];
        }
    }
}

void initColors() { initColors(colorNames); }
