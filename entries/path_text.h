// Typed paths: trimming and whether the resource file can give them back. No X here.
#pragma once

#include <string_view>

// Leading blanks (only the blank, code 32) skipped, cut at the next blank.
std::string_view trimTypedPath(std::string_view text);

enum class PathProblem { none, tooLong, badCharacter };

// A path is saved as one line and read back 179 characters at a time, split at white
// space: a longer path, or one holding white space or a control character, would come
// back cut or split, and so is refused before it is stored.
PathProblem storablePath(std::string_view path);
