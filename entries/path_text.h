// Typed paths: trimming, reading the shown form back, the home directory, and whether
// the resource file can give them back. No X here.
#pragma once

#include <string>
#include <string_view>

// Leading blanks (only the blank, code 32) skipped, cut at the next blank.
std::string_view trimTypedPath(std::string_view text);

enum class PathProblem { none, tooLong, badCharacter, blank, relative };

// A path is saved as one line and read back 179 characters at a time, split at white
// space: a longer path, or one holding a blank, a control character or NUL, would come
// back cut or split, and so is refused before it is stored.
PathProblem storablePath(std::string_view path);

struct TypedPath {
    std::string path;  // the bytes the text stands for, ~ expanded
    PathProblem problem = PathProblem::none;
};

// What the user means by the text typed into Add Path or Edit Path: trimmed and cut, then
// read back from the shown form (readShownText); "~" and "~/..." stand for home, which is
// known only when it begins with "/". A path must be storable and, unless empty, begin with
// "/". When it is kept (the path the Edit Path field was filled with), it is taken as it
// stands, ~ and all, as the list file gave it.
TypedPath readTypedPath(std::string_view text, const std::string &home, const std::string *kept = nullptr);
