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
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(storablePath(c.path)), static_cast<int>(c.problem))
            << c.path.size() << " [" << c.path << "]";
}

}  // namespace
