// Bytes shown in the user's locale in a form that reads back to them: what is no
// printable character of it is shown as \xHH, a backslash as \\.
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
        {"a backslash doubled, so it reads back as itself", "/mnt/a\\xE9", "/mnt/a\\\\xE9"},
        {"control bytes", "/a\tb\nc\x01\x1b\x7f", "/a\\x09b\\x0Ac\\x01\\x1B\\x7F"},
        {"a C1 control, valid but not printable", "/a\xc2\x85", "/a\\xC2\\x85"},
        {"NUL", std::string("/a\0b", 4), "/a\\x00b"},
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
        {"a backslash", "/a\\b", "/a\\\\b"},
        {"a tab", "/a\tb", "/a\\x09b"},
    };
    for (const Case &c : cases) expectShown(c);
}

// What is shown reads back to the bytes it was shown from, in either locale, whatever the
// bytes: every byte value, each escape's own characters, and text that looks escaped.
TEST(DisplayText, WhatIsShownReadsBackToTheSameBytes)
{
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string cases[] = {
        everyByte,
        "/mnt/caf\xe9/Donn\xc3\xa9" "es",
        "\\",
        "\\x41",
        "\\\\x41",
        "/a\\",
        "\\x4",
        "\\xZZ",
        "/\xe2\x82",
        std::string("\0\\x00", 5),
    };
    for (const char *locale : {"C", "C.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        for (const std::string &bytes : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + displayText(bytes));
            EXPECT_EQ(readShownText(displayText(bytes)), bytes);
        }
    }
    std::setlocale(LC_ALL, "C");
}

// Typed text read as shown text: the escapes give their bytes, anything else stays.
TEST(DisplayText, TypedTextReadsEscapesAndKeepsEverythingElse)
{
    struct {
        std::string typed, bytes;
    } cases[] = {
        {"/mnt/caf\\xE9", "/mnt/caf\xe9"},
        {"/mnt/caf\\xe9", "/mnt/caf\xe9"},
        {"/a\\x20b", "/a b"},
        {"/a\\x00b", std::string("/a\0b", 4)},
        {"/a\\\\b", "/a\\b"},
        {"/a\\b", "/a\\b"},           // a lone backslash before anything else stays
        {"/a\\", "/a\\"},             // and at the end
        {"/a\\x4", "/a\\x4"},         // one digit is no escape
        {"/a\\xG1", "/a\\xG1"},
        {"/a\\\\xE9", "/a\\xE9"},    // an escaped backslash, then plain text
        {"/a\\\\\\xE9", "/a\\\xe9"},
        {"\\x2F\\x2f", "//"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(readShownText(c.typed), c.bytes) << c.typed;
}

// A limit on a message counts what the user sees: a shown start never ends inside a
// character or an escape.
TEST(DisplayText, ShownPrefixAndFitCountTheShownCharacters)
{
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    struct {
        std::string bytes;
        std::size_t room;
        std::string prefix, fitted;
    } cases[] = {
        {"/abcdef", 7, "/abcdef", "/abcdef"},
        {"/abcdef", 6, "/abcde", "/ab..."},
        {"/\xe9\xe9", 9, "/\xe9\xe9", "/\xe9\xe9"},
        {"/\xe9\xe9", 8, "/\xe9", "/\xe9..."},
        {"/\xe9\xe9", 4, "/", "/..."},
        {"/a\\b", 4, "/a\\", "/..."},
        {"/a\\b", 3, "/a", "..."},
        {"/abc", 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(displayText(c.bytes) + " in " + std::to_string(c.room));
        EXPECT_EQ(std::string(shownPrefix(c.bytes, c.room)), c.prefix);
        EXPECT_EQ(fitShown(c.bytes, c.room), c.fitted);
        EXPECT_LE(shownLength(fitShown(c.bytes, c.room)), c.room);
    }
}

}  // namespace
