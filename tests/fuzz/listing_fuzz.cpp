// Fuzzes the reading of a long listing: scanListing on a whole listing always decides and
// agrees with a plain reading of the first two words; fed in pieces, as the probe reads
// the pipe, it decides no earlier than it can know and then as on the whole text.
#include "drive/directory_probe.h"
#include "fuzz_check.h"
#include "probe.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char *whiteSpace = " \t\n\v\f\r";

// The first word must be "total", the next one start with a decimal integer: 0 is an empty
// directory, any other value a loaded one, however large (strtoll saturates, and a value
// out of its range is no zero).
int referenceListing(const std::string &text)
{
    std::size_t start = text.find_first_not_of(whiteSpace);
    if (start == std::string::npos) return probeNotADir;
    std::size_t end = text.find_first_of(whiteSpace, start);
    if (text.compare(start, end == std::string::npos ? std::string::npos : end - start, "total") != 0)
        return probeNotADir;
    if (end == std::string::npos) return probeNotADir;
    std::size_t number = text.find_first_not_of(whiteSpace, end);
    if (number == std::string::npos) return probeNotADir;
    const char *begin = text.c_str() + number;
    char *stop = nullptr;
    errno = 0;
    long long value = std::strtoll(begin, &stop, 10);
    if (stop == begin) return probeNotADir;
    if (errno == ERANGE) return probeNonEmptyDir;
    return value == 0 ? probeEmptyDir : probeNonEmptyDir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider fdp(bytes, size);
    std::size_t pieceBound = fdp.ConsumeIntegralInRange<std::size_t>(1, 64);
    std::string text = fdp.ConsumeRemainingBytesAsString();

    std::optional<int> whole = scanListing(text, true);
    FUZZ_CHECK(whole.has_value(), "no decision on a whole listing");
    FUZZ_CHECK(*whole == probeEmptyDir || *whole == probeNonEmptyDir || *whole == probeNotADir, "result %d", *whole);
    int expected = referenceListing(text);
    FUZZ_CHECK(*whole == expected, "%d for the whole listing, the plain reading gives %d", *whole, expected);

    // Pieces of 1 to pieceBound bytes, their lengths taken from the text itself. Once a
    // part decides, every longer part must give the same, and that is the whole answer.
    std::optional<int> decided;
    std::size_t at = 0, step = 0;
    while (at < text.size()) {
        std::size_t piece = 1 + static_cast<unsigned char>(text[step++ % text.size()]) % pieceBound;
        at = std::min(text.size(), at + piece);
        std::optional<int> part = scanListing(std::string_view(text).substr(0, at), false);
        if (decided) FUZZ_CHECK(part == decided, "a longer part changed the decision");
        if (part) {
            FUZZ_CHECK(*part == *whole, "part of %zu bytes gives %d, the whole listing %d", at, *part, *whole);
            decided = part;
        }
    }
    return 0;
}
