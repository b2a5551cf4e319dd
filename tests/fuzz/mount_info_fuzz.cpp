// Fuzzes the reading of the mount table: over any bytes parseMountInfo keeps exactly the
// lines of the kernel's shape, each mount read from its own line; and a table written as
// the kernel writes one, its mount points escaped, reads back to the mounts it was made of.
#include "drive/mount_holders.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *blanks = " \t";

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    for (std::size_t start = line.find_first_not_of(blanks); start != std::string_view::npos;) {
        std::size_t end = line.find_first_of(blanks, start);
        result.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(blanks, end);
    }
    return result;
}

// A field of decimal digits only, of a value no greater than max.
std::optional<unsigned long long> decimal(std::string_view field, unsigned long long max)
{
    if (field.empty()) return std::nullopt;
    unsigned long long value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

// The mount a line of the kernel's shape gives: "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...",
// fields apart by blanks, the id a decimal int, the device two decimal unsigned numbers, the
// mount point absolute. The mount point is left as the field writes it.
std::optional<Mount> mountOfLine(std::string_view line, std::string &field)
{
    std::vector<std::string_view> f = fields(line);
    if (f.size() < 5 || f[4][0] != '/') return std::nullopt;
    std::size_t colon = f[2].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto id = decimal(f[0], INT_MAX);
    auto major = decimal(f[2].substr(0, colon), UINT_MAX), minor = decimal(f[2].substr(colon + 1), UINT_MAX);
    if (!id || !major || !minor) return std::nullopt;
    field = f[4];
    Mount m;
    m.id = static_cast<int>(*id);
    m.major = static_cast<unsigned>(*major);
    m.minor = static_cast<unsigned>(*minor);
    return m;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The field, as the kernel writes a mount point, stands for text: each "\ooo" (a byte's
// value in three octal digits, 000 to 377) is that one byte, every other byte itself.
bool writes(std::string_view field, std::string_view text)
{
    std::size_t j = 0;
    for (std::size_t i = 0; i < field.size(); ++j) {
        if (j == text.size()) return false;
        std::string_view escape = field.substr(i, 4);
        if (escape.size() == 4 && escape[0] == '\\' && escape[1] >= '0' && escape[1] <= '3' && isOctal(escape[2]) &&
            isOctal(escape[3])) {
            int value = (escape[1] - '0') * 64 + (escape[2] - '0') * 8 + (escape[3] - '0');
            if (static_cast<unsigned char>(text[j]) != value) return false;
            i += 4;
        } else {
            if (field[i] != text[j]) return false;
            ++i;
        }
    }
    return j == text.size();
}

std::string octal(unsigned char c)
{
    char out[5] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                   static_cast<char>('0' + (c & 7)), '\0'};
    return out;
}

void checkAnyBytes(const std::string &text)
{
    std::vector<Mount> mounts = parseMountInfo(text);
    std::vector<std::string_view> all = lines(text);
    FUZZ_CHECK(mounts.size() <= all.size(), "%zu mounts from %zu lines", mounts.size(), all.size());
    std::size_t next = 0;
    for (std::string_view line : all) {
        std::string field;
        std::optional<Mount> expected = mountOfLine(line, field);
        if (!expected) continue;
        FUZZ_CHECK(next < mounts.size(), "the line of mount %d was left out", expected->id);
        const Mount &m = mounts[next++];
        FUZZ_CHECK(m.id == expected->id && m.major == expected->major && m.minor == expected->minor,
                   "read %d %u:%u, the line says %d %u:%u", m.id, m.major, m.minor, expected->id, expected->major,
                   expected->minor);
        FUZZ_CHECK(!m.mountPoint.empty() && m.mountPoint[0] == '/', "a mount point that is not absolute");
        FUZZ_CHECK(writes(field, m.mountPoint), "the mount point of %d is not what its field writes", m.id);
    }
    FUZZ_CHECK(next == mounts.size(), "%zu mounts from %zu lines of the kernel's shape", mounts.size(), next);
}

// A table as the kernel writes it, with lines of other shapes among its own: each mount
// point with blanks, newlines and backslashes in octal, and any other byte but its first
// "/" in octal or not, as the data chooses.
void checkWrittenTable(FuzzedDataProvider &fdp)
{
    std::vector<Mount> mounts;
    std::string text;
    auto separator = [&] {
        return std::string(fdp.ConsumeIntegralInRange<std::size_t>(1, 3), fdp.ConsumeBool() ? ' ' : '\t');
    };
    int count = fdp.ConsumeIntegralInRange<int>(0, 8);
    for (int n = 0; n < count; ++n) {
        switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            std::string junk = fdp.ConsumeRandomLengthString(40);
            text += "x" + junk.substr(0, junk.find('\n')) + "\n";  // no id
            continue;
        }
        case 1: text += "40 1 7:0 / relative rw - ext4 /dev/sda rw\n"; continue;
        default: break;
        }
        Mount m;
        m.id = fdp.ConsumeIntegralInRange<int>(0, INT_MAX);
        m.major = fdp.ConsumeIntegral<unsigned>();
        m.minor = fdp.ConsumeIntegral<unsigned>();
        m.mountPoint = "/" + fdp.ConsumeRandomLengthString(48);
        bool escapeMore = fdp.ConsumeBool();
        std::string field = "/";
        for (std::size_t i = 1; i < m.mountPoint.size(); ++i) {
            char c = m.mountPoint[i];
            bool mustEscape = c == ' ' || c == '\t' || c == '\n' || c == '\\';
            if (mustEscape || (escapeMore && fdp.ConsumeBool()))
                field += octal(static_cast<unsigned char>(c));
            else
                field += c;
        }
        std::string line = fdp.ConsumeBool() ? separator() : "";
        line += std::to_string(m.id) + separator() + "1" + separator() + std::to_string(m.major) + ":" +
                std::to_string(m.minor) + separator() + "/" + separator() + field + separator() +
                "rw,relatime - ext4 /dev/sda rw";
        text += line + "\n";
        mounts.push_back(m);
    }
    if (!text.empty() && fdp.ConsumeBool()) text.pop_back();  // a last line without its newline

    std::vector<Mount> parsed = parseMountInfo(text);
    FUZZ_CHECK(parsed.size() == mounts.size(), "%zu mounts read from a table of %zu", parsed.size(), mounts.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const Mount &a = parsed[i], &b = mounts[i];
        FUZZ_CHECK(a.id == b.id && a.major == b.major && a.minor == b.minor && a.mountPoint == b.mountPoint,
                   "mount %zu read as %d %u:%u, written as %d %u:%u", i, a.id, a.major, a.minor, b.id, b.major,
                   b.minor);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    checkAnyBytes(std::string(reinterpret_cast<const char *>(bytes), size));
    FuzzedDataProvider fdp(bytes, size);
    checkWrittenTable(fdp);
    return 0;
}
