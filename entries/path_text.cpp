// Trimming typed paths, reading what they stand for, and checking that they survive the
// resource file.
#include "entries/path_text.h"
#include "entries/resource_file.h"
#include "text/display_text.h"

std::string_view trimTypedPath(std::string_view text)
{
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return text.substr(text.size());
    text.remove_prefix(start);
    // Without a further blank, find gives npos and the rest is kept whole. A tab does not cut, so
    // storablePath gets to refuse it.
    return text.substr(0, text.find(' '));
}

PathProblem storablePath(std::string_view path)
{
    if (path.size() > resourcePieceLength) return PathProblem::tooLong;
    bool blank = false;
    for (char c : path) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return PathProblem::badCharacter;
        // Only remembered, so that a control character further on is reported first.
        blank = blank || u == ' ';
    }
    return blank ? PathProblem::blank : PathProblem::none;
}

TypedPath readTypedPath(std::string_view text, const std::string &home, const std::string *kept)
{
    TypedPath typed;
    typed.path = readShownText(trimTypedPath(text));
    typed.problem = storablePath(typed.path);
    // The kept path is compared before ~ is expanded, but it must still be storable.
    if (typed.problem != PathProblem::none || typed.path.empty() || (kept && typed.path == *kept)) return typed;
    const std::string &p = typed.path;
    // "~name" is not expanded and ends as relative.
    if (p == "~" || p.starts_with("~/")) {
        if (!home.starts_with('/')) {
            typed.problem = PathProblem::relative;
            return typed;
        }
        // "~/x" under a home of "/" or "/home/u/" is "/x" or "/home/u/x", not "//x".
        std::string rest = p.substr(1);
        if (home.ends_with('/') && !rest.empty()) rest.erase(0, 1);
        typed.path = home + rest;
        // Expansion can lengthen the path: 175 typed characters under a home of 10 become 184,
        // over the limit of 179.
        typed.problem = storablePath(typed.path);
        return typed;
    }
    if (p[0] != '/') typed.problem = PathProblem::relative;
    return typed;
}
