// Bytes shown in the user's locale: what is no character of it is shown as \xHH.
#include <gtest/gtest.h>

#include "text/display_text.h"

#include <clocale>
#include <string>

namespace {

struct Case {
    const char *what;
    std::string bytes;
    std::string shown;
};

void expectShown(const Case &c)
{
    SCOPED_TRACE(c.what);
    EXPECT_EQ(displayText(c.bytes), c.shown);
}

TEST(DisplayText, InUtf8ValidCharactersStayAndOtherBytesAreEscaped)
{
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale here";
    const Case cases[] = {
        {"ASCII", "/cdrom/vol_1", "/cdrom/vol_1"},
        {"letters beyond ASCII", "/home/u/Donn\xc3\xa9" "es-\xc3\xa9t\xc3\xa9", "/home/u/Donn\xc3\xa9" "es-\xc3\xa9t\xc3\xa9"},
        {"a character of three bytes", "/mnt/\xe2\x82\xac", "/mnt/\xe2\x82\xac"},
        {"a Latin-1 letter", "/mnt/caf\xe9", "/mnt/caf\\xE9"},
        {"a Latin-1 letter before ASCII", "/mnt/\xe9t\xe9", "/mnt/\\xE9t\\xE9"},
        {"a character cut short at the end", "/mnt/\xe2\x82", "/mnt/\\xE2\\x82"},
        {"a stray continuation byte", "/mnt/\x80x", "/mnt/\\x80x"},
        {"an over-long encoding of '/'", "/mnt/\xc0\xaf", "/mnt/\\xC0\\xAF"},
        {"a backslash stays as it is", "/mnt/a\\xE9", "/mnt/a\\xE9"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) expectShown(c);
}

TEST(DisplayText, InTheCLocaleEveryByteAbove127IsEscaped)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const Case cases[] = {
        {"ASCII", "/cdrom/vol_1", "/cdrom/vol_1"},
        {"UTF-8", "/u/Donn\xc3\xa9" "es", "/u/Donn\\xC3\\xA9es"},
        {"Latin-1", "/mnt/caf\xe9", "/mnt/caf\\xE9"},
    };
    for (const Case &c : cases) expectShown(c);
}

}  // namespace
