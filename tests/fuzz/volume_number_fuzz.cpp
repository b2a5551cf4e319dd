// Fuzzes the reading of the volume number: parseVolumeNumber agrees with strtol's reading
// of the leading decimal integer, and a number written with white space before it and any
// text after it comes back unchanged.
#include "drive/volume_file.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int referenceVolume(const std::string &text)
{
    const char *begin = text.c_str();
    char *stop = nullptr;
    errno = 0;
    long long value = std::strtoll(begin, &stop, 10);
    if (stop == begin || errno == ERANGE || value > INT_MAX || value < INT_MIN) return 0;
    return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider fdp(bytes, size);
    int number = fdp.ConsumeIntegral<int>();
    std::string before = fdp.ConsumeRandomLengthString(32);
    std::string text = fdp.ConsumeRemainingBytesAsString();

    // Any text: the text up to a NUL, as the file is read, read as strtoll would.
    int got = parseVolumeNumber(text);
    FUZZ_CHECK(got == referenceVolume(text), "%d, strtoll reads %d", got, referenceVolume(text));

    // A written number, white space before it and a non-digit after it.
    std::string blanks;
    for (char c : before) blanks += " \t\n\v\f\r"[static_cast<unsigned char>(c) % 6];
    char written[16];
    std::snprintf(written, sizeof written, "%d", number);
    std::string file = blanks + written;
    if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text[0]))) file += text;
    FUZZ_CHECK(parseVolumeNumber(file) == number, "%d written, %d read", number, parseVolumeNumber(file));
    return 0;
}
