// Start-up in-process: the -s message, the option, resource and fallback tables, and
// what is set on the shell.
#include "gui_fixture.h"

#include <X11/Xresource.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

class StartupTest : public GuiTest {};

namespace {

// The relative luminance of an X colour and the contrast ratio of two colours, as the
// Web Content Accessibility Guidelines define them.
double luminance(const XColor &c)
{
    auto channel = [](unsigned short v) {
        double x = v / 65535.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

double contrast(const XColor &a, const XColor &b)
{
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST_F(StartupTest, UnderscoresOfTheStatusOptionBecomeBlanks)
{
    start({"-s", "_Hello_world_"});
    EXPECT_EQ(labelOf(statusW), " Hello world ");
    EXPECT_EQ(foregroundOf(statusW), kolor[kBlack].pixel);
}

struct StatusCase {
    const char *name;
    std::vector<std::string> args;
    const char *shown;   // the status line's text after start-up
    bool drawnByStatus;  // true when the start-up message was shown (in black)
};

void PrintTo(const StatusCase &c, std::ostream *os) { *os << c.name; }

class StartupStatusTest : public GuiTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StartupStatusTest, StatusLineAfterStartUp)
{
    const StatusCase &c = GetParam();
    start(c.args);
    EXPECT_EQ(labelOf(statusW), c.shown);
    if (c.drawnByStatus) {
        EXPECT_EQ(foregroundOf(statusW), kolor[kBlack].pixel);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupStatusTest,
    ::testing::Values(
        StatusCase{"NoOption", {}, " ", false},
        StatusCase{"Zero", {"-s", "0"}, " ", false},
        StatusCase{"OptionWithoutArgument", {"-s"}, " ", false},
        StatusCase{"ZeroWithMore", {"-s", "00"}, "00", true},
        StatusCase{"Empty", {"-s", ""}, "", true},
        StatusCase{"Words", {"-s", "Loading_volume_3"}, "Loading volume 3", true},
        StatusCase{"OnlyUnderscores", {"-s", "___"}, "   ", true},
        StatusCase{"NoUnderscore", {"-s", "plain"}, "plain", true},
        // Only -s is the program's; other arguments are left to the toolkit and ignored.
        StatusCase{"UnknownArgumentsIgnored", {"-x", "stray", "-s", "a_b"}, "a b", true},
        // The option sets the resource status below the program's name, so a resource of
        // that name from the database does the same.
        StatusCase{"FromResourceDatabase", {"-xrm", "tarnivo.status: From_xrm"}, "From xrm", true},
        StatusCase{"ClassResource", {"-xrm", "Tarnivo.Status: By_class"}, "By class", true},
        StatusCase{"OptionOverridesClass", {"-xrm", "Tarnivo.Status: class", "-s", "option"}, "option", true}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(StartupTest, OptionTableHasTheOneSeparateArgumentOption)
{
    ASSERT_EQ(std::size(options), 1u);
    EXPECT_STREQ(options[0].option, "-s");
    EXPECT_STREQ(options[0].specifier, "status");  // no binding character: tight below the name
    EXPECT_EQ(options[0].argKind, XrmoptionSepArg);
    EXPECT_EQ(options[0].value, nullptr);

    start({"-s", "x_y"});
    // The option lands in the database as tarnivo.status.
    char *type = nullptr;
    XrmValue value{};
    ASSERT_TRUE(XrmGetResource(XtDatabase(display), "tarnivo.status", "Tarnivo.Status", &type, &value));
    EXPECT_STREQ(static_cast<const char *>(static_cast<void *>(value.addr)), "x_y");
}

TEST_F(StartupTest, StatusResourceDefaultsToZero)
{
    const XtResource &r = appResources[0];
    EXPECT_STREQ(r.resource_name, "status");
    EXPECT_STREQ(r.resource_class, "Status");
    EXPECT_STREQ(r.resource_type, XtRString);
    EXPECT_EQ(r.resource_size, sizeof(String));
    EXPECT_EQ(r.resource_offset, offsetof(CommandLine, status));
    EXPECT_STREQ(r.default_type, XtRString);
    EXPECT_STREQ(static_cast<const char *>(r.default_addr), "0");

    start();
    ASSERT_NE(commandLine.status, nullptr);
    EXPECT_STREQ(commandLine.status, "0");
}

TEST_F(StartupTest, FallbackResourcesAreTheTenLinesWithValuesAtColumn30)
{
    const char *const expected[] = {
        "*useSchemes:                  all",
        nullptr,  // the toolkit's enhanced look: checked for its form below
        "*background:                  grey",
        "*XmSeparator.traversalOn:     False",
        "*XmLabel.traversalOn:         False",
        "*fillOnSelect:                True",
        "*selectColor:                 yellow",
        "*menub*fontList:              -adobe-helvetica-*-o-normal-*-17-*-*-*-*-*-*-*",
        "*helpDialog*fontList:         -adobe-helvetica-*-o-normal-*-12-*-*-*-*-*-*-*",
        nullptr,  // the list's light teal: checked below
    };
    ASSERT_EQ(std::size(fallbackResources), 11u);
    EXPECT_EQ(fallbackResources[10], nullptr);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        ASSERT_NE(fallbackResources[i], nullptr);
        std::string line = fallbackResources[i];
        if (expected[i] != nullptr) {
            EXPECT_EQ(line, expected[i]);
        }
        // The resource line: name with its colon, blanks up to 30 characters, then the value.
        ASSERT_GT(line.size(), 30u);
        std::size_t colon = line.find(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_LT(colon, 30u);
        EXPECT_EQ(line.find_first_not_of(' ', colon + 1), 30u);
        EXPECT_NE(line[30], ' ');
        EXPECT_EQ(line.find(' ', 30), std::string::npos) << "one value, no trailing blank";
    }

    std::string two = fallbackResources[1];
    EXPECT_EQ(two[0], '*');
    EXPECT_EQ(two.substr(30), "true");
    EXPECT_EQ(two.substr(1, two.find(':') - 1).find_first_of("*.?"), std::string::npos)
        << "a plain resource name";

    std::string ten = fallbackResources[9];
    EXPECT_EQ(ten.substr(0, 30), "*sw*background:               ");
    std::string colour = ten.substr(30);

    start();
    XColor exact, shown;
    Colormap cmap = DefaultColormap(display, screen);
    ASSERT_TRUE(XLookupColor(display, cmap, colour.c_str(), &exact, &shown))
        << "the X server does not know " << colour;
    // A teal: the hue of cyan, green and blue equal and above red.
    EXPECT_EQ(exact.green, exact.blue) << colour;
    EXPECT_LT(exact.red, exact.green) << colour;
    // Legible: a selected path (crimson) and an unselected one (black) stand out from it
    // by their lightness, not by their hue only (contrast as the web's guidelines count it).
    XColor crimson, black;
    ASSERT_TRUE(XLookupColor(display, cmap, "crimson", &crimson, &shown));
    ASSERT_TRUE(XLookupColor(display, cmap, "black", &black, &shown));
    EXPECT_GE(contrast(crimson, exact), 3.5) << colour;
    EXPECT_GE(contrast(black, exact), 7.0) << colour;
    EXPECT_GE(contrast(black, crimson), 4.0) << "crimson and black differ in lightness too";
}

TEST_F(StartupTest, FallbackLinesReachTheWidgets)
{
    start();
    XColor grey, teal;
    Colormap cmap = DefaultColormap(display, screen);
    ASSERT_TRUE(XAllocNamedColor(display, cmap, "grey", &grey, &teal));
    EXPECT_EQ(backgroundOf(statusW), grey.pixel);
    std::string ten = fallbackResources[9];
    ASSERT_TRUE(XAllocNamedColor(display, cmap, ten.substr(30).c_str(), &teal, &grey));
    EXPECT_EQ(backgroundOf(find("*sw*mainrc")), teal.pixel);
    Boolean traversal = True;
    XtVaGetValues(statusW, XmNtraversalOn, &traversal, nullptr);
    EXPECT_FALSE(traversal) << "the status label stays out of keyboard traversal";
}

TEST_F(StartupTest, ShellHasTitleIconNameAndIgnoresTheCloseItself)
{
    start();
    char *title = nullptr, *iconName = nullptr;
    unsigned char deleteResponse = 0;
    XtVaGetValues(toplevel, XtNtitle, &title, XtNiconName, &iconName, XmNdeleteResponse, &deleteResponse, nullptr);
    EXPECT_STREQ(title, "Tarnivo");
    EXPECT_STREQ(iconName, "tarnivo");
    EXPECT_EQ(deleteResponse, XmDO_NOTHING);

    // What the window manager sees, and the close protocol it may use.
    XTextProperty name;
    ASSERT_TRUE(XGetWMName(display, XtWindow(toplevel), &name));
    EXPECT_STREQ(reinterpret_cast<char *>(name.value), "Tarnivo");
    XFree(name.value);
    XClassHint hint;
    ASSERT_TRUE(XGetClassHint(display, XtWindow(toplevel), &hint));
    EXPECT_STREQ(hint.res_class, "Tarnivo");
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom *protocols = nullptr;
    int count = 0;
    ASSERT_TRUE(XGetWMProtocols(display, XtWindow(toplevel), &protocols, &count));
    Atom wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == wmDelete;
    XFree(protocols);
    EXPECT_TRUE(found) << "WM_DELETE_WINDOW is not among the shell's protocols";
}

// WM_COMMAND, by which session managers and xlsclients know the program, holds the command
// line as it was given: the toolkit's options too, which it takes out of argv.
TEST_F(StartupTest, MainWindowCarriesTheCommandLineAsGiven)
{
    start({"-s", "x_y", "-xrm", "tarnivo.unused: 1", "-stray"});
    char **argv = nullptr;
    int argc = 0;
    ASSERT_TRUE(XGetCommand(display, XtWindow(toplevel), &argv, &argc)) << "no WM_COMMAND";
    std::vector<std::string> command(argv, argv + argc);
    XFreeStringList(argv);
    EXPECT_EQ(command, (std::vector<std::string>{"tarnivo", "-s", "x_y", "-xrm", "tarnivo.unused: 1", "-stray"}));
}
