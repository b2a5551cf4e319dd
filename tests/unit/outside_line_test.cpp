// A line a command wrote, cut for the failure message: at most so many characters as the
// message shows them (through displayText), never a control byte raw.
#include <gtest/gtest.h>

#include "text/display_text.h"
#include "text/outside_line.h"

#include <clocale>
#include <cwchar>
#include <string>

namespace {

// Sends raw lines through outsideLine and then displayText, and checks the result against an exact
// text, the character limit and the absence of raw control bytes. The rows of each table are
// judged by expectShown. The locale decides what counts as one character, so one test runs in
// C.UTF-8, where a valid multibyte letter counts once, and the other in C, where each of its bytes
// counts as a four-character escape.
struct Case {
    const char *what;
    std::string bytes;
    std::size_t most;
    std::string shown;  // as the message shows the line
};

std::size_t charactersOf(const std::string &text)
{
    // With a null target mbstowcs only counts, by the current locale. It returns (size_t)-1 for an
    // invalid sequence, and then the byte count is used.
    std::size_t n = std::mbstowcs(nullptr, text.c_str(), 0);
    return n == static_cast<std::size_t>(-1) ? text.size() : n;
}

void expectShown(const Case &c)
{
    SCOPED_TRACE(c.what);
    std::string shown = displayText(outsideLine(c.bytes, c.most));
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(charactersOf(shown), c.most);
    // Without the cast, a signed char such as 0xc3 would be negative, compare below 0x20 and be
    // reported as a control byte.
    for (char b : shown) EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7f) << "a control byte raw";
}

std::string times(const std::string &unit, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += unit;
    return text;
}

// Leaves two characters free at a limit of 80: a three-byte character and a y fit, a
// four-character escape does not.
const std::string xs78(78, 'x');

TEST(OutsideLine, InUtf8ItIsCutByCharactersAndNeverInsideOne)
{
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale here";
    const Case cases[] = {
        {"short ASCII stays", "eject: not found mountpoint or device", 80, "eject: not found mountpoint or device"},
        {"long ASCII is cut at 80", std::string(100, 'a'), 80, std::string(80, 'a')},
        {"letters of two bytes count one each", times("\xc3\xa9", 100), 80, times("\xc3\xa9", 80)},
        {"characters of three bytes count one each", times("\xe2\x82\xac", 90), 80, times("\xe2\x82\xac", 80)},
        {"a character exactly at the end", xs78 + "\xe2\x82\xac" "y", 80, xs78 + "\xe2\x82\xac" "y"},
        {"a Latin-1 byte counts as its escape", "caf\xe9 " + std::string(100, 'x'), 80,
         "caf\\xE9 " + std::string(72, 'x')},
        {"an escape that does not fit is left out whole", xs78 + "\xe9", 80, xs78},
        {"a character cut short by the end of the line", "drive \xe2\x82", 80, "drive \\xE2\\x82"},
        {"an escape sequence for colours", "\x1b[31mDevice or resource busy\x1b[0m", 80,
         "\\x1B[31mDevice or resource busy\\x1B[0m"},
        {"a tab and a carriage return", "a\tb\r", 80, "a\\x09b\\x0D"},
        {"a NUL byte", std::string("a\0b", 3), 80, "a\\x00b"},
        {"DEL", "a\x7f", 80, "a\\x7F"},
        {"a control byte whose escape does not fit", std::string(77, 'x') + "\x07", 80, std::string(77, 'x')},
        {"empty", "", 80, ""},
        {"nothing fits", "abc", 0, ""},
    };
    for (const Case &c : cases) expectShown(c);
    // The locale belongs to the whole process, so it is put back for tests that run later.
    std::setlocale(LC_ALL, "C");
}

TEST(OutsideLine, InTheCLocaleEveryByteAbove127CountsAsItsEscape)
{
    std::setlocale(LC_ALL, "C");
    // Twenty two-byte letters would show as 160 characters, so ten remain. After 79 letters a
    // doubled backslash would make 81, so both its characters go.
    const Case cases[] = {
        {"ASCII", "Device or resource busy", 80, "Device or resource busy"},
        {"UTF-8 letters are two escapes each", times("\xc3\xa9", 20), 80, times("\\xC3\\xA9", 10)},
        {"an escape that does not fit is left out whole", std::string(79, 'x') + "\xe9", 80, std::string(79, 'x')},
        {"a control byte", "\x1b[1mbold", 80, "\\x1B[1mbold"},
        {"a backslash shows doubled, and an escape-like text is not escaped twice", "a\\x41\\", 80,
         "a\\\\x41\\\\"},
        {"a doubled backslash that does not fit is left out whole", std::string(79, 'x') + "\\", 80,
         std::string(79, 'x')},
    };
    for (const Case &c : cases) expectShown(c);
}

}  // namespace
