// The start-up message of the status resource, and formatting into bounded text.
#include <gtest/gtest.h>

#include "text/text_format.h"

#include <string>

namespace {

TEST(StartupMessage, ZeroMeansNoneAndUnderscoresBecomeBlanks)
{
    struct {
        const char *status;
        bool shown;
        std::string message;
    } cases[] = {
        {"0", false, ""},
        {nullptr, false, ""},
        {"Loading_volume_3", true, "Loading volume 3"},
        {"_both_ends_", true, " both ends "},
        {"__", true, "  "},
        {"", true, ""},
        {"00", true, "00"},
        {"0_", true, "0 "},
        {" 0", true, " 0"},
        {"no underscores", true, "no underscores"},
        {"100%_done_%s", true, "100% done %s"},
    };
    for (const auto &c : cases) {
        // The sentinel tells a refusal from an empty message: "0" and null return false and leave
        // "untouched", while "" returns true and overwrites it with nothing.
        std::string message = "untouched";
        EXPECT_EQ(startupMessage(c.status, message), c.shown) << (c.status ? c.status : "(null)");
        EXPECT_EQ(message, c.shown ? c.message : "untouched") << (c.status ? c.status : "(null)");
    }
}

TEST(FormatBounded, RefusesTextOverTheLimitAndLeavesTheOldText)
{
    std::string out = "old";
    EXPECT_TRUE(formatBounded(out, 255, "%s", std::string(255, 'x').c_str()));
    EXPECT_EQ(out, std::string(255, 'x'));

    out = "old";
    // One character over the limit drops the whole result; nothing is cut to 255.
    EXPECT_FALSE(formatBounded(out, 255, "%s", std::string(256, 'x').c_str()));
    EXPECT_EQ(out, "old");

    // The limit counts what the format adds, not only the argument.
    std::string path(243, 'p');
    // The fixed text and one digit take 12 characters, so 243 + 12 is exactly 255; volume 10 adds
    // a digit and makes 256, which is refused below.
    EXPECT_TRUE(formatBounded(out, 255, "%s  (Volume %1d)", path.c_str(), 3));
    EXPECT_EQ(out.size(), 255u);
    EXPECT_FALSE(formatBounded(out, 255, "%s  (Volume %1d)", path.c_str(), 10));
    EXPECT_EQ(out.size(), 255u);

    // An empty result is not longer than a limit of 0, so it still counts as a success.
    EXPECT_TRUE(formatBounded(out, 0, "%s", ""));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(formatBounded(out, 0, "x"));

    // Longer than any stack buffer the formatter may use first.
    std::string big(5000, 'b');
    EXPECT_TRUE(formatBounded(out, 10000, "<%s>", big.c_str()));
    EXPECT_EQ(out, "<" + big + ">");
    // The two angle brackets make 5002 characters, one more than this limit, so out must keep the
    // text of the call before.
    EXPECT_FALSE(formatBounded(out, 5001, "<%s>", big.c_str()));
    EXPECT_EQ(out, "<" + big + ">");
}

TEST(FormatText, UserTextIsNeverAFormat)
{
    // These conversions must stay plain argument text. Used as the format itself, they would make
    // the formatter read arguments nobody passed, and %n would write through one.
    const char *typed = "/cd%s%n%d";
    EXPECT_EQ(formatText("%s is Not a valid DIRECTORY path", typed), "/cd%s%n%d is Not a valid DIRECTORY path");
    std::string out;
    EXPECT_TRUE(formatBounded(out, 255, "Path %s does not exist", typed));
    EXPECT_EQ(out, "Path /cd%s%n%d does not exist");
    std::string big(100000, 'z');
    EXPECT_EQ(formatText("%s!", big.c_str()), big + "!");
    EXPECT_EQ(formatText("%ld invalid path(s) found in resource file", 999999L),
              "999999 invalid path(s) found in resource file");
}

}  // namespace
