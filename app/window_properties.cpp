// What the main window tells the desktop beyond what the toolkit writes: its names in
// UTF-8, its process, and the loaded-CD picture as its icon.
#include "app/window_properties.h"
#include "tarnivo.h"
#include "ui/cd_bitmaps.h"

#include <X11/Xatom.h>
#include <Xm/Xm.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

Atom atom(const char *name) { return XInternAtom(display, name, False); }

void setUtf8(Window window, const char *property, const char *text)
{
    XChangeProperty(display, window, atom(property), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text), static_cast<int>(std::strlen(text)));
}

// A property of 32-bit items is handed to Xlib as longs, whatever their size here.
void setCardinals(Window window, const char *property, const std::vector<long> &values)
{
    XChangeProperty(display, window, atom(property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values.data()), static_cast<int>(values.size()));
}

}  // namespace

void realizeMainWindow(Widget shell)
{
    // A window manager reads the properties when the window is mapped: the shell is mapped
    // only once they are all there.
    Pixmap icon = XCreateBitmapFromData(display, RootWindow(display, screen),
                                        reinterpret_cast<const char *>(cdfull_bits), cdBitmapWidth, cdBitmapHeight);
    // The disc is its own mask: the hole and the corners show what lies behind.
    XtVaSetValues(shell, XmNiconPixmap, icon, XmNiconMask, icon, XtNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(shell);

    Window window = XtWindow(shell);
    String title = nullptr, iconName = nullptr;
    XtVaGetValues(shell, XtNtitle, &title, XtNiconName, &iconName, nullptr);
    setUtf8(window, "_NET_WM_NAME", title);
    setUtf8(window, "_NET_WM_ICON_NAME", iconName);
    // Beside the WM_CLIENT_MACHINE the toolkit writes, which says where the number counts.
    setCardinals(window, "_NET_WM_PID", {static_cast<long>(getpid())});
    std::vector<std::uint32_t> argb = cdIconArgb(cdfull_bits);
    setCardinals(window, "_NET_WM_ICON", std::vector<long>(argb.begin(), argb.end()));

    XtSetMappedWhenManaged(shell, True);
    XtMapWidget(shell);
}
