// The installed app-defaults file against the program's fallback lines, and the two
// bounds read as application resources at start-up.
#include "gui_fixture.h"
#include "settings.h"

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

// Its resource lines; the lines that begin with "!" are comments for the reader.
TEST(AppDefaultsFile, HoldsExactlyTheTenFallbackLinesInOrder)
{
    std::ifstream in(TEST_SOURCE_DIR "/../data/Tarnivo", std::ios::binary);
    ASSERT_TRUE(in) << "data/Tarnivo is missing";
    std::string contents, line;
    // An empty line is kept, so a blank line in the file makes the comparison fail. Every line
    // gets its newline back here, so a missing newline at the very end of the file goes unnoticed.
    while (std::getline(in, line))
        if (line.empty() || line[0] != '!') contents += line + "\n";
    std::string expected;
    int count = 0;
    // The fallback list ends with a null pointer, as the toolkit requires. The count is checked on
    // its own because a line lost from both the list and the file would still compare equal.
    for (String *line = fallbackResources; *line != nullptr; ++line, ++count) expected += std::string(*line) + "\n";
    ASSERT_EQ(count, 10);
    EXPECT_EQ(contents, expected);
}

// The arguments given to start() and the two settings expected from them.
struct BoundCase {
    const char *name;
    std::vector<std::string> args;
    int probe, eject;
};
// GoogleTest finds this by the parameter's type and prints the case's name in its messages instead
// of the bytes of the struct.
void PrintTo(const BoundCase &c, std::ostream *os) { *os << c.name; }

class TimeoutResources : public GuiTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(TimeoutResources, AreReadAtStartUp)
{
    start(GetParam().args);
    EXPECT_EQ(settings().probeTimeout, GetParam().probe);
    EXPECT_EQ(settings().ejectTimeout, GetParam().eject);
}

// A resource can be set by its instance name (probeTimeout) or by its class (ProbeTimeout), and
// both spellings must arrive. Negative values are stored as 0: -2 and -9 both read back as 0, the
// value for no bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutResources,
    ::testing::Values(
        BoundCase{"Defaults", {}, 10, 60},
        BoundCase{"ByName", {"-xrm", "*probeTimeout: 3", "-xrm", "*ejectTimeout: 7"}, 3, 7},
        BoundCase{"ByClass", {"-xrm", "Tarnivo*ProbeTimeout: 4", "-xrm", "Tarnivo*EjectTimeout: 5"}, 4, 5},
        BoundCase{"ZeroMeansNoBound", {"-xrm", "*probeTimeout: 0", "-xrm", "*ejectTimeout: 0"}, 0, 0},
        BoundCase{"NegativeIsNoBound", {"-xrm", "*probeTimeout: -2", "-xrm", "*ejectTimeout: -9"}, 0, 0}),
    [](const ::testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.name); });

struct RemoteCase {
    const char *name;
    std::vector<std::string> args;
    const char *prefix, *templ;
};
void PrintTo(const RemoteCase &c, std::ostream *os) { *os << c.name; }

class RemoteEjectResources : public GuiTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteEjectResources, AreReadAtStartUp)
{
    start(GetParam().args);
    // A resource that nobody set is an empty string and not null, as the default of remoteEject
    // shows.
    ASSERT_NE(commandLine.hostsPrefix, nullptr);
    ASSERT_NE(commandLine.remoteEject, nullptr);
    EXPECT_STREQ(commandLine.hostsPrefix, GetParam().prefix);
    EXPECT_STREQ(commandLine.remoteEject, GetParam().templ);
}

// Start-up keeps both strings as they were given: %h, %q and %d are not yet replaced, and the
// prefix "/n" gets no slash added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteEjectResources,
    ::testing::Values(
        RemoteCase{"Defaults", {}, "/hosts/", ""},
        RemoteCase{"ByName", {"-xrm", "*hostsPrefix: /net/", "-xrm", "*remoteEject: ssh %h eject -- %q"},
                   "/net/", "ssh %h eject -- %q"},
        RemoteCase{"ByClass", {"-xrm", "Tarnivo*HostsPrefix: /n", "-xrm", "Tarnivo*RemoteEject: rsh %h eject %d"},
                   "/n", "rsh %h eject %d"}),
    [](const ::testing::TestParamInfo<RemoteCase> &info) { return std::string(info.param.name); });

struct LiveCase {
    const char *name;
    std::vector<std::string> args;
    int poll;
    bool watch;
};
void PrintTo(const LiveCase &c, std::ostream *os) { *os << c.name; }

class LiveResources : public GuiTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveResources, AreReadAtStartUp)
{
    start(GetParam().args);
    EXPECT_EQ(settings().pollInterval, GetParam().poll);
    EXPECT_EQ(settings().watchMounts, GetParam().watch);
}

// The toolkit's converter takes "off" as well as "False" for a Boolean. An interval of -4 is
// stored as 0, and turning polling off leaves the mount watch on, so the two settings are
// independent.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveResources,
    ::testing::Values(
        LiveCase{"Defaults", {}, 10, true},
        LiveCase{"ByName", {"-xrm", "*pollInterval: 30", "-xrm", "*watchMounts: False"}, 30, false},
        LiveCase{"ByClass", {"-xrm", "Tarnivo*PollInterval: 2", "-xrm", "Tarnivo*WatchMounts: off"}, 2, false},
        LiveCase{"ZeroIsNoPolling", {"-xrm", "*pollInterval: 0"}, 0, true},
        LiveCase{"NegativeIsNoPolling", {"-xrm", "*pollInterval: -4"}, 0, true}),
    [](const ::testing::TestParamInfo<LiveCase> &info) { return std::string(info.param.name); });
