// The texts that tell the user which paths did not answer.
#include "unit_support.h"

#include "entries/load_notice.h"
#include "probe.h"
#include "drive/look_failure.h"
#include "text/display_text.h"
#include "../helpers/test_settings.h"

#include <string>
#include <vector>

namespace {

// Fixes the wording and length of three messages. keptPathsNotice names paths in order while the
// text stays within 255 characters and ends with a count of those left out; couldNotLookText and
// notAnsweringText speak of one path and shorten it with dots instead. keptPathsNotice is handed
// its seconds, while notAnsweringText follows the bound set by useProbeTimeout, which outlasts a
// single test.
TEST(KeptPathsNotice, NamesWhatFitsIn255CharactersAndCountsTheRest)
{
    // Each long path is 7 + 150 + 6 = 163 characters. After the 68 of the head, "/hosts/a/cd" and
    // its separator take 13 and " and 1 more" takes 11, so the row that names long1 comes to
    // exactly 255.
    const std::string long1 = "/hosts/" + std::string(150, 'a') + "/cdrom";
    const std::string long2 = "/hosts/" + std::string(150, 'b') + "/cdrom";
    // In the last row the path of 183 characters would fit after the head, 68 + 183 = 251, but not
    // with the 11 of " and 1 more", so no path is named at all.
    struct Case {
        const char *what;
        std::vector<std::string> paths;
        std::string text;
    } cases[] = {
        {"none", {}, ""},
        {"one", {"/hosts/vega/cdrom"},
         "This path did not answer within 10 seconds and was kept in the list: /hosts/vega/cdrom"},
        {"one of the longest a line of the file can give", {"/" + std::string(178, 'x')},
         "This path did not answer within 10 seconds and was kept in the list: /" + std::string(178, 'x')},
        {"three", {"/hosts/a/cd", "/hosts/b/cd", "/hosts/c/cd"},
         "3 paths did not answer within 10 seconds and were kept in the list: /hosts/a/cd, /hosts/b/cd, /hosts/c/cd"},
        {"the second does not fit", {"/hosts/a/cd", long1, long2},
         "3 paths did not answer within 10 seconds and were kept in the list: /hosts/a/cd, " + long1 + " and 1 more"},
        {"not even the first fits beside the count", {long1 + long2.substr(0, 20), "/hosts/b/cd"},
         "2 paths did not answer within 10 seconds and were kept in the list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = keptPathsNotice(c.paths, 10);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(text.size(), 255u);
    }
    // Equal paths are not merged: thirty of them count as 30.
    std::vector<std::string> many(30, "/hosts/host/cdrom");
    std::string text = keptPathsNotice(many, 2);
    EXPECT_LE(text.size(), 255u);
    EXPECT_TRUE(text.starts_with("30 paths did not answer within 2 seconds and were kept in the list: /hosts/host/cdrom, "))
        << text;
    EXPECT_TRUE(text.ends_with(" more")) << text;
}

// The limit counts the message as the user sees it: a byte shown as \xHH takes four of the
// 255 characters, a backslash two.
TEST(KeptPathsNotice, TheLimitCountsTheTextAsShown)
{
    const std::string latin = "/mnt/" + std::string(60, '\xe9');     // 65 bytes, 245 shown
    const std::string slashes = "/mnt/" + std::string(100, '\\');    // 105 bytes, 205 shown
    // The cuts fall between whole escapes: the look failure shows 5 + 53 * 4 + 37 = 254
    // characters, and one more byte of the path would make 258.
    struct Case {
        const char *what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"a list naming one escaped path and the rest counted", keptPathsNotice({"/a", latin, "/b"}, 10),
         "3 paths did not answer within 10 seconds and were kept in the list: /a and 2 more"},
        {"a path of backslashes that does not fit beside the head", keptPathsNotice({slashes}, 10),
         "This path did not answer within 10 seconds and was kept in the list"},
        {"a look failure cuts the escaped path", couldNotLookText(latin, "no helper"),
         "/mnt/" + std::string(53, '\xe9') + "... could not be looked at: no helper"},
        {"so does a path that did not answer", notAnsweringText(latin.c_str()),
         "/mnt/" + std::string(47, '\xe9') + "... did not answer within 10 seconds, so nothing was changed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, c.expected);
        EXPECT_LE(shownLength(c.text), 255u);
    }
}

TEST(NotAnsweringText, SaysThePathTheBoundAndThatNothingChanged)
{
    useProbeTimeout(3);
    EXPECT_EQ(notAnsweringText("/hosts/vega/cdrom"), "/hosts/vega/cdrom did not answer within 3 seconds, so nothing was changed");
    // Puts back the 10 seconds that the table above expects of notAnsweringText.
    useProbeTimeout(10);
}

}  // namespace
