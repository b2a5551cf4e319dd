// Trimming typed paths and checking that they survive the resource file.
#include "entries/path_text.h"
#include "entries/resource_file.h"

std::string_view trimTypedPath(std::string_view text)
{
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return text.substr(text.size());
    text.remove_prefix(start);
    return text.substr(0, text.find(' '));
}

PathProblem storablePath(std::string_view path)
{
    if (path.size() > resourcePieceLength) return PathProblem::tooLong;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return PathProblem::badCharacter;
    }
    return PathProblem::none;
}
