// What the holders' scan tells the program: its report, written by the scan program and
// read back strictly, and the lines of the failure message it gives. The scan itself is in
// mount_holders.cpp, which only the scan program links.
#include "drive/mount_holders.h"
#include "drive/child_engine.h"
#include "settings.h"
#include "text/text_format.h"

#include <pwd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

namespace {

constexpr std::size_t maxListed = 10;
constexpr std::size_t maxUserLength = 32;

std::string userName(uid_t uid)
{
    static std::map<uid_t, std::string> known;
    auto it = known.find(uid);
    if (it != known.end()) return it->second;
    std::string name = std::to_string(uid);
    std::vector<char> buf(16384);
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_name)
        name = printable(std::string(found->pw_name).substr(0, maxUserLength));
    return known[uid] = name;
}

// The lines of a holders report before its end.
std::string serialise(const HolderScan &scan)
{
    std::string out = formatText("U %d\n", scan.uninspectable);
    for (const Holder &h : scan.holders)
        out += formatText("H %ld %lu %s\n", static_cast<long>(h.pid), static_cast<unsigned long>(h.uid),
                          h.command.c_str());
    return out;
}

// A number as holdersReport writes it: decimal digits without a leading zero (but "0").
bool reportNumber(std::string_view text, unsigned long long max, unsigned long long &value)
{
    return (text.size() == 1 || text.substr(0, 1) != "0") && parseWholeNumber(text, 10, max, value);
}

// The next field of line ending at a blank, taken off the front of line; false when there
// is no blank.
bool takeField(std::string_view &line, std::string_view &field)
{
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    field = line.substr(0, blank);
    line.remove_prefix(blank + 1);
    return true;
}

}  // namespace

bool parseWholeNumber(std::string_view text, int base, unsigned long long max, unsigned long long &value)
{
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        if (value > (max - digit) / static_cast<unsigned>(base)) return false;
        value = value * static_cast<unsigned>(base) + digit;
    }
    return true;
}

std::string printable(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string holderLines(const HolderScan &scan)
{
    if (scan.holders.empty()) return "";
    std::string lines = "\nIn use by:";
    std::size_t listed = std::min(scan.holders.size(), maxListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const Holder &h = scan.holders[i];
        lines += formatText("\n%.*s (pid %ld, user %.*s)", static_cast<int>(maxCommandLength), h.command.c_str(),
                            static_cast<long>(h.pid), static_cast<int>(maxUserLength), userName(h.uid).c_str());
    }
    if (scan.holders.size() > listed) lines += formatText("\nand %zu more", scan.holders.size() - listed);
    if (scan.uninspectable == 1) lines += "\n1 other process could not be inspected";
    if (scan.uninspectable > 1)
        lines += formatText("\n%d other processes could not be inspected", scan.uninspectable);
    return lines;
}

std::string holdersReport(const HolderScan &scan) { return serialise(scan) + "E\n"; }

bool readHoldersReport(std::string_view text, HolderScan &scan)
{
    HolderScan result;
    std::string_view line, field;
    auto nextLine = [&] {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return false;
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
        return true;
    };

    unsigned long long count;
    if (!nextLine() || !takeField(line, field) || field != "U" ||
        !reportNumber(line, std::numeric_limits<int>::max(), count))
        return false;
    result.uninspectable = static_cast<int>(count);
    for (;;) {
        if (!nextLine()) return false;
        if (line == "E") break;
        unsigned long long pid, uid;
        if (!takeField(line, field) || field != "H" || !takeField(line, field) ||
            !reportNumber(field, maxPid, pid) || pid == 0 || !takeField(line, field) ||
            !reportNumber(field, maxUid, uid))
            return false;
        if (!result.holders.empty() && static_cast<pid_t>(pid) <= result.holders.back().pid) return false;
        for (char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        result.holders.push_back({static_cast<pid_t>(pid), static_cast<uid_t>(uid), std::string(line)});
    }
    if (!text.empty()) return false;
    scan = std::move(result);
    return true;
}

std::string mountHolderLines(const std::string &path)
{
    // The scan runs in a program of its own, bounded: resolving the path follows its links
    // onto the mount, which may be dead, and a process stuck in the kernel can stall a read
    // of its maps. Then the message goes without the lines.
    ChildSpec described;
    described.program = settings().holdersProgram;
    described.args = {"--", path};
    described.output = Stream::parsed;
    described.errors = Stream::relayed;
    described.owner = path;
    described.bound = boundOfSeconds(settings().probeTimeout);
    constexpr std::size_t longestReport = 1 << 20;
    std::string text;
    Operation op;
    Child &scan = op.start(described);
    scan.onOutput = [&](std::string_view bytes, bool) {
        if (text.size() + bytes.size() <= longestReport) text.append(bytes);
    };
    op.waitForAll();
    HolderScan holders;
    if (scan.state() != Child::State::exited || !readHoldersReport(text, holders)) return "";
    return holderLines(holders);
}
