// Typed paths: trimming, and whether the resource file can give them back whole.
#include <gtest/gtest.h>

#include "entries/path_text.h"

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(TypedPath, LeadingBlanksSkippedAndCutAtTheFirstBlank)
{
    struct {
        std::string_view typed, path;
    } cases[] = {
        {"/CDROM", "/CDROM"},
        {"   /CDROM   more words", "/CDROM"},
        {"/CD ROM", "/CD"},
        {"", ""},
        {"   ", ""},
        {"\t/CDROM", "\t/CDROM"},  // only the blank is trimmed; a tab is text
        {"/a\tb c", "/a\tb"},
        {"/x\n", "/x\n"},
        {" -rf /", "-rf"},
        {"  \xe9t\xe9 ", "\xe9t\xe9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trimTypedPath(c.typed), c.path) << "[" << std::string(c.typed) << "]";
}

TEST(TypedPath, OnlyPathsTheFileGivesBackWholeCanBeStored)
{
    struct {
        std::string path;
        PathProblem problem;
    } cases[] = {
        {"/cdrom", PathProblem::none},
        {"/" + std::string(178, 'a'), PathProblem::none},
        {"/" + std::string(179, 'a'), PathProblem::tooLong},
        {std::string(255, 'a'), PathProblem::tooLong},
        {"/caf\xe9/\xff\xfe\x80", PathProblem::none},  // bytes that are not UTF-8 are still a path
        {"/it's;$(x)`y`*", PathProblem::none},
        {"-rf", PathProblem::none},
        {"/a\tb", PathProblem::badCharacter},
        {"/a\nb", PathProblem::badCharacter},
        {"/a\rb", PathProblem::badCharacter},
        {"/a\x01", PathProblem::badCharacter},
        {"/a\x1f", PathProblem::badCharacter},
        {"/a\x7f", PathProblem::badCharacter},
        {std::string("/a\0b", 4), PathProblem::badCharacter},
        {"/a\v", PathProblem::badCharacter},
        {"/a b", PathProblem::blank},
        {"/a\tb c", PathProblem::badCharacter},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(storablePath(c.path)), static_cast<int>(c.problem))
            << c.path.size() << " [" << c.path << "]";
}

// What a typed text stands for: cut at its first blank, read back from the shown form,
// "~" expanded, and refused when the file could not keep it or it is no full path.
TEST(TypedPath, ReadBackExpandedAndRefused)
{
    using P = PathProblem;
    const std::string home = "/home/u";
    struct {
        std::string typed, home;
        std::string path;
        PathProblem problem;
    } cases[] = {
        {"/cdrom", home, "/cdrom", P::none},
        {"  /cd\\xE9  /other", home, "/cd\xe9", P::none},
        {"/a\\\\b", home, "/a\\b", P::none},
        {"/a\\b", home, "/a\\b", P::none},
        {"/a\\x20b", home, "/a b", P::blank},
        {"/a\\x09b", home, "/a\tb", P::badCharacter},
        {"/a\\x00b", home, std::string("/a\0b", 4), P::badCharacter},
        {"/a\\x7F", home, "/a\x7f", P::badCharacter},
        // The limit counts the bytes read back: 178 escapes of four characters are 179 bytes
        // with the slash.
        {"/" + std::string(178, 'a'), home, "/" + std::string(178, 'a'), P::none},
        {"/" + std::string(179, 'a'), home, "/" + std::string(179, 'a'), P::tooLong},
        {"/" + [] { std::string e; for (int i = 0; i < 178; ++i) e += "\\xE9"; return e; }(), home,
         "/" + std::string(178, '\xe9'), P::none},
        {"", home, "", P::none},
        {"   ", home, "", P::none},
        {".", home, ".", P::relative},
        {"cdrom", home, "cdrom", P::relative},
        {"./cdrom", home, "./cdrom", P::relative},
        {"~", home, home, P::none},
        {"~/x", home, home + "/x", P::none},
        {"  ~/x  y", home, home + "/x", P::none},
        {"~/", "/home/u/", "/home/u/", P::none},
        {"~/x", "/", "/x", P::none},
        {"~user/x", home, "~user/x", P::relative},
        {"~x", home, "~x", P::relative},
        {"\\x7E/x", home, home + "/x", P::none},  // the same text, typed as an escape
        // A home that is not known, or no full path itself.
        {"~/x", " ", "~/x", P::relative},
        {"~", "", "~", P::relative},
        {"~/x", "home/u", "~/x", P::relative},
        // The expanded path is the one the file must keep.
        {"~/x", "/" + std::string(177, 'h'), "/" + std::string(177, 'h') + "/x", P::tooLong},
        {"~/x", "/my home", "/my home/x", P::blank},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("typed [" + c.typed + "] home [" + c.home + "]");
        TypedPath t = readTypedPath(c.typed, c.home);
        EXPECT_EQ(static_cast<int>(t.problem), static_cast<int>(c.problem));
        if (c.problem == P::none || c.problem == P::relative) {
            EXPECT_EQ(t.path, c.path);
        }
    }
}

// The path an Edit started from is taken as the list file gave it, relative or with a ~.
TEST(TypedPath, TheKeptPathOfAnEditStandsAsItIs)
{
    struct {
        std::string kept, typed, path;
        PathProblem problem;
    } cases[] = {
        {"cdrom", "cdrom", "cdrom", PathProblem::none},
        {"cdrom", "  cdrom  ", "cdrom", PathProblem::none},
        {"~/cd", "~/cd", "~/cd", PathProblem::none},
        {"caf\xe9", "caf\\xE9", "caf\xe9", PathProblem::none},
        {"cdrom", "cdrom/sub", "cdrom/sub", PathProblem::relative},
        {"~/cd", "~/cd/sub", "/home/u/cd/sub", PathProblem::none},
        {"/a\x01", "/a\\x01", "/a\x01", PathProblem::badCharacter},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("kept [" + c.kept + "] typed [" + c.typed + "]");
        TypedPath t = readTypedPath(c.typed, "/home/u", &c.kept);
        EXPECT_EQ(static_cast<int>(t.problem), static_cast<int>(c.problem));
        EXPECT_EQ(t.path, c.path);
    }
}

}  // namespace
