// Fuzzes the expansion of the remoteEject template: its words are the template's fields
// between blanks, each with its placeholders replaced and never split by them, whatever the
// host and the directory hold; a "%" of any other kind fails with no words.
#include "drive/remote_eject.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *blanks = " \t";

std::vector<std::string> fields(const std::string &text)
{
    std::vector<std::string> result;
    for (std::size_t start = text.find_first_not_of(blanks); start != std::string::npos;) {
        std::size_t end = text.find_first_of(blanks, start);
        result.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
    }
    return result;
}

// The word a field becomes, read from left to right: "%h" the host, "%d" the directory,
// "%q" the directory quoted for a shell, "%%" one "%"; nothing for a field with any other
// "%" in it, or one at its end.
std::optional<std::string> expandField(std::string_view field, const RemoteDrive &drive)
{
    std::string word;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            word += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
        case 'h': word += drive.host; break;
        case 'd': word += drive.directory; break;
        case 'q': word += shellQuote(drive.directory); break;
        case '%': word += '%'; break;
        default: return std::nullopt;
        }
    }
    return word;
}

// What a POSIX shell makes of word as one argument, when word is made only of quoted
// stretches '...' and backslash-escaped characters: nothing when it holds anything else.
std::optional<std::string> shellWord(std::string_view word)
{
    std::string text;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\'') {
            std::size_t close = word.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            text += word.substr(i + 1, close - i - 1);
            i = close;
        } else if (word[i] == '\\' && i + 1 < word.size()) {
            text += word[++i];
        } else {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider fdp(bytes, size);
    RemoteDrive drive;
    drive.host = fdp.ConsumeRandomLengthString(24);
    drive.directory = fdp.ConsumeRandomLengthString(48);
    std::string templ = fdp.ConsumeRemainingBytesAsString();

    std::vector<std::string> words{"left over"};
    bool expanded = expandRemoteEject(templ, drive, words);
    std::vector<std::string> f = fields(templ);
    std::vector<std::string> expected;
    bool fails = false;
    for (const std::string &field : f) {
        std::optional<std::string> word = expandField(field, drive);
        if (!word) fails = true;
        expected.push_back(word.value_or(""));
    }
    if (fails) {
        FUZZ_CHECK(!expanded && words.empty(), "a template with a stray %% gave %zu words", words.size());
        return 0;
    }
    FUZZ_CHECK(expanded, "a template without a stray %% failed");
    FUZZ_CHECK(words.size() == f.size(), "%zu words from %zu fields", words.size(), f.size());
    FUZZ_CHECK(words == expected, "the words are not the fields with their placeholders replaced");
    if (templ.find('%') == std::string::npos) FUZZ_CHECK(words == f, "a template without %% is not its fields");
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == "%h") FUZZ_CHECK(words[i] == drive.host, "%%h is not the host");
        if (f[i] == "%d") FUZZ_CHECK(words[i] == drive.directory, "%%d is not the directory");
        if (f[i] == "%q") FUZZ_CHECK(shellWord(words[i]) == drive.directory, "%%q is not the directory to a shell");
    }
    return 0;
}
