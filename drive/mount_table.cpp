// Reading the mount table and telling the mounts of other machines from local ones.
#include "drive/mount_table.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Fields are separated by blanks; a blank, tab, newline or backslash in a name is written
// as a backslash and three octal digits.
std::string unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        bool octal = field[i] == '\\' && i + 3 < field.size();
        for (std::size_t k = 1; k <= 3 && octal; ++k) octal = field[i + k] >= '0' && field[i + k] <= '7';
        if (octal) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::vector<MountPoint> parseMountInfo(std::string_view text)
{
    std::vector<MountPoint> mounts;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // id parent major:minor root mount-point options [optional...] - type source super
        std::vector<std::string_view> w = words(line);
        std::size_t dash = 6;
        while (dash < w.size() && w[dash] != "-") ++dash;
        if (w.size() < 5 || dash + 1 >= w.size()) continue;
        mounts.push_back(MountPoint{unescape(w[4]), std::string(w[dash + 1])});
    }
    return mounts;
}

bool isRemoteType(std::string_view type)
{
    static constexpr std::string_view remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p",
                                                  "ceph", "glusterfs", "davfs", "sshfs", "fuse", "fuseblk", "lustre"};
    if (type.starts_with("fuse.")) return true;
    for (std::string_view t : remote)
        if (type == t) return true;
    return false;
}

bool onRemoteMount(const std::vector<MountPoint> &mounts, std::string_view path)
{
    if (!path.starts_with('/')) return false;
    const MountPoint *found = nullptr;
    std::size_t longest = 0;
    for (const MountPoint &m : mounts) {
        std::string_view dir = m.dir;
        while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
        bool under = dir == "/" || (path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/'));
        // The deepest mount wins; of two on the same place, the later one.
        if (under && dir.size() >= longest) {
            longest = dir.size();
            found = &m;
        }
    }
    return found != nullptr && isRemoteType(found->type);
}

bool readMountInfo(int fd, std::string &text)
{
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
    text.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buf, static_cast<std::size_t>(n));
    }
}
