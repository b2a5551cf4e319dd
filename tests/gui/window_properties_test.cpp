// What the main window tells the desktop, read back from the server: its names in UTF-8,
// its process beside its machine, and the loaded-CD picture as its icon.
#include "gui_fixture.h"

#include "ui/cd_bitmaps.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Type None and format 0 with both vectors empty stand for a property that is not there or could
// not be read. At most one vector is filled, the one the format selects; format 16 would leave
// both empty.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 8
    std::vector<long> items;           // format 32, as Xlib hands them out
};

// Asks for any type, so a property of the wrong type still comes back and the caller's check on
// the type can report it. The length 100000 counts units of 32 bits, far more than the 326 items
// of the icon.
Property readProperty(Window w, const char *name)
{
    Property p;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 100000, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
        return p;
    p.type = type;
    p.format = format;
    if (format == 8) p.bytes.assign(data, data + count);
    // The count is in items, not bytes, and Xlib stores each 32-bit item in a long, even where a
    // long has 64 bits, so the pointer must step by long.
    if (format == 32) p.items.assign(reinterpret_cast<long *>(data), reinterpret_cast<long *>(data) + count);
    if (data) XFree(data);
    return p;
}

// The bit of the picture at x, y, from the X bitmap layout (rows of whole bytes, the least
// significant bit leftmost).
bool pictureBit(const unsigned char *bits, int x, int y)
{
    // With a width of 18 a row takes (18 + 7) / 8 = 3 bytes, so x 10, y 2 is byte 2 * 3 + 1 = 7,
    // bit 2.
    return (bits[y * ((cdBitmapWidth + 7) / 8) + x / 8] >> (x % 8)) & 1;
}

}  // namespace

class WindowPropertiesTest : public GuiTest {};

TEST_F(WindowPropertiesTest, TitleAndIconNameAreThereInUtf8)
{
    start();
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    struct {
        const char *property;
        const char *text;
    } names[] = {{"_NET_WM_NAME", "Tarnivo"}, {"_NET_WM_ICON_NAME", "tarnivo"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.property);
        Property p = readProperty(XtWindow(toplevel), n.property);
        EXPECT_EQ(p.type, utf8);
        EXPECT_EQ(p.format, 8);
        EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), n.text);
    }
    // The old names stay as they were.
    XTextProperty old;
    // An assertion, because old is not initialised and is read and freed below.
    ASSERT_TRUE(XGetWMIconName(display, XtWindow(toplevel), &old));
    EXPECT_STREQ(reinterpret_cast<char *>(old.value), "tarnivo");
    XFree(old.value);
}

TEST_F(WindowPropertiesTest, ProcessNumberIsThereBesideTheMachine)
{
    start();
    Property pid = readProperty(XtWindow(toplevel), "_NET_WM_PID");
    EXPECT_EQ(pid.type, XA_CARDINAL);
    EXPECT_EQ(pid.format, 32);
    // Comparing whole vectors also demands that there is exactly one item.
    EXPECT_EQ(pid.items, (std::vector<long>{static_cast<long>(getpid())}));

    // The number means this process only on the machine the toolkit names.
    char host[HOST_NAME_MAX + 1] = {};
    // One byte is held back from gethostname, so the zeroed array stays terminated even if the
    // name is cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    Property machine = readProperty(XtWindow(toplevel), "WM_CLIENT_MACHINE");
    EXPECT_EQ(machine.format, 8);
    EXPECT_EQ(std::string(machine.bytes.begin(), machine.bytes.end()), host);
}

TEST_F(WindowPropertiesTest, IconIsTheLoadedCdAsPixmapWithMaskAndAsArgb)
{
    start();
    XWMHints *hints = XGetWMHints(display, XtWindow(toplevel));
    ASSERT_NE(hints, nullptr) << "no WM_HINTS";
    // The fields are copied out first, so the hints are freed before an assertion can leave the
    // test.
    long flags = hints->flags;
    Pixmap icon = hints->icon_pixmap, mask = hints->icon_mask;
    XFree(hints);
    ASSERT_TRUE(flags & IconPixmapHint) << "no icon pixmap";
    ASSERT_TRUE(flags & IconMaskHint) << "no icon mask";
    // Pixmap and mask are both held against the same picture: the mask lets through just the bits
    // the pixmap sets.
    for (Pixmap p : {icon, mask}) {
        SCOPED_TRACE(p == icon ? "icon pixmap" : "icon mask");
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        ASSERT_TRUE(XGetGeometry(display, p, &root, &x, &y, &w, &h, &border, &depth));
        EXPECT_EQ(w, 18u);
        EXPECT_EQ(h, 18u);
        EXPECT_EQ(depth, 1u) << "the window manager takes a bitmap";
        XImage *image = XGetImage(display, p, 0, 0, w, h, 1, XYPixmap);
        ASSERT_NE(image, nullptr);
        // Counts every differing bit, but only the first five are reported one by one.
        int wrong = 0;
        for (int row = 0; row < 18; ++row)
            for (int col = 0; col < 18; ++col)
                if ((XGetPixel(image, col, row) != 0) != pictureBit(cdfull_bits, col, row) && wrong++ < 5)
                    ADD_FAILURE() << "bit " << col << "," << row << " differs from the picture";
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0);
    }

    Property argb = readProperty(XtWindow(toplevel), "_NET_WM_ICON");
    EXPECT_EQ(argb.type, XA_CARDINAL);
    EXPECT_EQ(argb.format, 32);
    // Width and height come before the 324 pixels. The loop below indexes by this size, so a wrong
    // one must end the test here.
    ASSERT_EQ(argb.items.size(), 2u + 18 * 18);
    EXPECT_EQ(argb.items[0], 18);
    EXPECT_EQ(argb.items[1], 18);
    int wrong = 0;
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 18; ++col) {
            // Opaque black on the disc, nothing (alpha 0) elsewhere.
            long want = pictureBit(cdfull_bits, col, row) ? 0xff000000L : 0L;
            // Xlib may sign-extend an item into a 64-bit long, making opaque black negative; the
            // mask keeps the low 32 bits for the comparison. Row 2, column 3 is item 2 + 36 + 3 =
            // 41.
            long got = argb.items[2 + row * 18 + col] & 0xffffffffL;
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "pixel " << col << "," << row << " is " << std::hex << got << ", want " << want;
        }
    EXPECT_EQ(wrong, 0);
}
