// Fuzzes the reading of the resource file: readResourceWords over any bytes, from a file
// and from a pipe that hands them over in small writes, and firstWord on its own.
#include "entries/resource_file.h"
#include "fuzz_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The cast keeps bytes from 0x80 up out of the negative range, for which isspace is undefined
// where char is signed.
bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The list as the file has always been read: fgets into 180 bytes, the first word of each
// read with sscanf.
std::vector<std::string> referenceWords(const std::string &data)
{
    std::vector<std::string> words;
    // Empty data has no words, and fmemopen may refuse a buffer of size zero.
    if (data.empty()) return words;
    FILE *f = fmemopen(const_cast<char *>(data.data()), data.size(), "r");
    FUZZ_CHECK(f != nullptr, "fmemopen failed");
    char line[180], word[180];
    // fgets takes at most 179 bytes at a time, so a longer line is read in pieces that each give a
    // word: 200 letters without a blank become words of 179 and 21. sscanf stops at a NUL, which
    // hides the rest of that piece.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "%179s", word) == 1) words.emplace_back(word);
    std::fclose(f);
    return words;
}

std::vector<std::string> readWords(int fd)
{
    std::vector<std::string> words;
    long offered = readResourceWords(fd, [&](std::string_view w) { words.emplace_back(w); });
    FUZZ_CHECK(offered == static_cast<long>(words.size()), "%ld offered, %zu seen", offered, words.size());
    return words;
}

std::vector<std::string> readFromFile(const std::string &data)
{
    // One memory file serves every input, so it must be emptied first, or the tail of a longer
    // earlier input would be read too. pwrite does not move the offset, hence the lseek back from
    // where the last reading left it.
    static int fd = memfd_create("resource", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "memfd_create failed");
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "ftruncate failed");
    FUZZ_CHECK(pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()), "pwrite failed");
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0, "lseek failed");
    return readWords(fd);
}

// The reader sees the bytes in as many reads as the writer makes, so a piece is split
// across reads.
std::vector<std::string> readFromPipe(const std::string &data)
{
    int p[2];
    FUZZ_CHECK(pipe2(p, O_CLOEXEC) == 0, "pipe2 failed");
    // Writing needs its own thread: a pipe holds a limited amount, and a write that fills it
    // blocks until someone reads.
    std::thread writer([&data, out = p[1]] {
        std::size_t at = 0, step = 0;
        while (at < data.size()) {
            // Chunks are 1 to 61 bytes long, set by the data itself so that a failing input
            // repeats: an 'a' (97) gives 1 + 97 % 61 = 37.
            std::size_t chunk = 1 + static_cast<unsigned char>(data[step++ % data.size()]) % 61;
            if (chunk > data.size() - at) chunk = data.size() - at;
            ssize_t n = write(out, data.data() + at, chunk);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        // Closing the write end is what lets the reader see the end of the data.
        close(out);
    });
    std::vector<std::string> words = readWords(p[0]);
    // The read end stays open until the writer is done, since writing to a pipe without a reader
    // raises SIGPIPE.
    writer.join();
    close(p[0]);
    return words;
}

void checkFirstWord(std::string_view piece)
{
    std::string_view word = firstWord(piece);
    std::size_t end = piece.find('\0');
    std::string_view seen = piece.substr(0, end);
    if (word.empty()) {
        for (char c : seen) FUZZ_CHECK(isWhite(c), "no word, but 0x%02x before the first NUL", static_cast<unsigned char>(c));
        return;
    }
    // The word must be a view into piece itself, as its offset is computed from the pointers
    // below.
    FUZZ_CHECK(word.data() >= seen.data() && word.data() + word.size() <= seen.data() + seen.size(),
               "the word lies outside the text before the first NUL");
    std::size_t start = static_cast<std::size_t>(word.data() - seen.data());
    for (std::size_t i = 0; i < start; ++i) FUZZ_CHECK(isWhite(seen[i]), "a non-blank before the word at %zu", i);
    for (char c : word) FUZZ_CHECK(!isWhite(c) && c != '\0', "white space or NUL inside the word");
    std::size_t after = start + word.size();
    // With the checks above this leaves one possible answer: in " ab c" the word starts at 1 and
    // must run up to the blank at 3.
    FUZZ_CHECK(after == seen.size() || isWhite(seen[after]), "the word stops before its end at %zu", after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    std::string data(reinterpret_cast<const char *>(bytes), size);
    checkFirstWord(data);

    std::vector<std::string> words = readFromFile(data);
    for (const std::string &w : words) {
        FUZZ_CHECK(!w.empty() && w.size() <= resourcePieceLength, "a word of %zu characters", w.size());
        for (char c : w) FUZZ_CHECK(!isWhite(c) && c != '\0', "white space or NUL in a word");
    }
    std::vector<std::string> expected = referenceWords(data);
    FUZZ_CHECK(words == expected, "%zu words read, the line-by-line reading gives %zu", words.size(), expected.size());
    FUZZ_CHECK(readFromPipe(data) == words, "reading through a pipe gives other words than from a file");
    return 0;
}
