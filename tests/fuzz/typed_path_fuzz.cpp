// Fuzzes the typed-path trimming and the storable test: a trimmed path has no blank and
// nothing but blanks before it, and every path that is let through comes back unchanged
// from a saved resource file.
#include "entries/path_text.h"
#include "entries/resource_file.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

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
    bool control = false;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) control = true;
    }
    PathProblem expected = path.size() > resourcePieceLength ? PathProblem::tooLong
                           : control                         ? PathProblem::badCharacter
                                                             : PathProblem::none;
    FUZZ_CHECK(storablePath(path) == expected, "storablePath gives %d, expected %d",
               static_cast<int>(storablePath(path)), static_cast<int>(expected));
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
    std::vector<std::string> kept;
    while (fdp.remaining_bytes() > 0) {
        std::string typed = fdp.ConsumeRandomLengthString(400);
        checkTrim(typed);
        std::string_view path = trimTypedPath(typed);
        checkStorable(path);
        if (!path.empty() && storablePath(path) == PathProblem::none) kept.emplace_back(path);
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
