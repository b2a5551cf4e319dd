// Fuzzes the typed-path trimming, the reading of typed text and the storable test: a
// trimmed path has no blank and nothing but blanks before it; what is shown of any bytes
// reads back to those bytes, in the C locale and in UTF-8; a typed path that is let
// through is full and storable; and every path that is let through comes back unchanged
// from a saved resource file.
#include "entries/path_text.h"
#include "entries/resource_file.h"
#include "fuzz_check.h"
#include "text/display_text.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void checkTrim(std::string_view text)
{
    std::string_view t = trimTypedPath(text);
    FUZZ_CHECK(t.data() >= text.data() && t.data() + t.size() <= text.data() + text.size(),
               "the trimmed path lies outside the typed text");
    FUZZ_CHECK(t.find(' ') == std::string_view::npos, "a blank in the trimmed path");
    std::size_t start = static_cast<std::size_t>(t.data() - text.data());
    if (t.empty()) {
        FUZZ_CHECK(text.find_first_not_of(' ') == std::string_view::npos, "nothing kept of a text that is not all blanks");
        return;
    }
    FUZZ_CHECK(text.substr(0, start).find_first_not_of(' ') == std::string_view::npos, "a non-blank skipped before the path");
    std::size_t after = start + t.size();
    FUZZ_CHECK(after == text.size() || text[after] == ' ', "the path cut before a blank");
    FUZZ_CHECK(trimTypedPath(t) == t, "trimming twice changes the path");
}

void checkStorable(std::string_view path)
{
    bool control = false, blank = false;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) control = true;
        if (u == ' ') blank = true;
    }
    PathProblem expected = path.size() > resourcePieceLength ? PathProblem::tooLong
                           : control                         ? PathProblem::badCharacter
                           : blank                           ? PathProblem::blank
                                                             : PathProblem::none;
    FUZZ_CHECK(storablePath(path) == expected, "storablePath gives %d, expected %d",
               static_cast<int>(storablePath(path)), static_cast<int>(expected));
}

// Whatever the bytes, their shown form reads back to them, and its start (as a message cuts
// it) to their start.
void checkRoundTrip(const std::string &bytes, std::size_t room)
{
    std::string shown = displayText(bytes);
    FUZZ_CHECK(readShownText(shown) == bytes, "%zu bytes shown as \"%s\" read back otherwise", bytes.size(),
               shown.c_str());
    FUZZ_CHECK(shownLength(bytes) == shown.size(), "the shown length is not that of the shown text");
    std::string_view start = shownPrefix(bytes, room);
    FUZZ_CHECK(bytes.compare(0, start.size(), start) == 0, "the shown start is no start of the bytes");
    FUZZ_CHECK(displayText(start).size() <= room, "the shown start is longer than its room");
    FUZZ_CHECK(shown.compare(0, displayText(start).size(), displayText(start)) == 0,
               "the start is shown otherwise than in the whole");
}

// A path read from typed text is either refused or full (or empty, the one "Not a valid
// DIRECTORY path") and storable, and typing what is shown of it gives it again.
void checkTypedPath(std::string_view typed, const std::string &home)
{
    TypedPath t = readTypedPath(typed, home);
    if (t.problem != PathProblem::none) return;
    FUZZ_CHECK(storablePath(t.path) == PathProblem::none, "an accepted path the file cannot keep");
    FUZZ_CHECK(t.path.empty() || t.path[0] == '/', "an accepted path that is not full");
    if (t.path.empty()) return;
    TypedPath again = readTypedPath(displayText(t.path), "/elsewhere");
    FUZZ_CHECK(again.problem == PathProblem::none && again.path == t.path,
               "the shown form of an accepted path, typed, is another path");
}

// A scratch resource file on a memory file system where there is one (its flush costs
// nothing there).
const std::string &scratchFile()
{
    static std::string name = [] {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string dir = std::string(base) + "/tarnivo-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(dir.data()) != nullptr, "no scratch directory in %s", base);
        static std::string made = dir;
        std::atexit([] { rmdir(made.c_str()); });
        return dir + "/.tarnivoresource";
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider fdp(bytes, size);
    static const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    std::setlocale(LC_ALL, utf8 && fdp.ConsumeBool() ? "C.UTF-8" : "C");
    const std::string home = fdp.ConsumeBool() ? "/home/u" : fdp.ConsumeRandomLengthString(40);
    std::vector<std::string> kept;
    while (fdp.remaining_bytes() > 0) {
        std::size_t room = fdp.ConsumeIntegralInRange<std::size_t>(0, 300);
        std::string typed = fdp.ConsumeRandomLengthString(400);
        checkTrim(typed);
        checkRoundTrip(typed, room);
        checkTypedPath(typed, home);
        std::string_view path = trimTypedPath(typed);
        checkStorable(path);
        if (!path.empty() && storablePath(path) == PathProblem::none) kept.emplace_back(path);
        TypedPath t = readTypedPath(typed, home);
        if (!t.path.empty() && t.problem == PathProblem::none) kept.push_back(t.path);
    }

    // What the checks let through survives saving and loading, in order and unchanged.
    std::string error;
    FUZZ_CHECK(writeResourceFile(scratchFile(), kept, error), "saving failed: %s", error.c_str());
    int fd = -1;
    FUZZ_CHECK(openResourceFile(scratchFile(), fd, error) == OpenOutcome::opened, "reopening failed: %s", error.c_str());
    std::vector<std::string> loaded;
    readResourceWords(fd, [&](std::string_view w) { loaded.emplace_back(w); });
    close(fd);
    unlink(scratchFile().c_str());
    FUZZ_CHECK(loaded == kept, "%zu paths saved, %zu loaded", kept.size(), loaded.size());
    return 0;
}
