// Who keeps a mount busy: a scan of /proc that matches by mount id, device numbers and
// link texts, never by following a link (that would look at the mount, a dead one too).
#include "drive/mount_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Finds the processes that keep a mount in use by comparing what /proc says about each of them
// with one entry of the mount table. holdersOfPath turns a path into a mount id, picks that entry
// from the parsed table and hands both to scanHolders, which gets a Verdict for each numbered
// process directory from lookAt and fills in the holders through describe. Processes can end at
// any moment of the scan, so failed reads are sorted into gone, which is passed over, and denied,
// which is counted as uninspectable. The parsed table also serves to place the link texts of
// working and root directories on a mount.
enum class Read { ok, gone, denied };

// A process or descriptor that vanished gives ENOENT or ESRCH. Other errors count as denied, so a
// failed look is not mistaken for a process that holds nothing.
Read failure(int err) { return err == ENOENT || err == ESRCH ? Read::gone : Read::denied; }

// out may hold part of the file after a failed read, so use it only on ok. O_NOFOLLOW refuses a
// link only as the last part of the path; the "self" link in the middle is still followed.
Read readWhole(const std::string &path, std::string &out, int flags = O_NOFOLLOW)
{
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return failure(errno);
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return failure(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return Read::ok;
}

Read readLinkText(const std::string &path, std::string &out)
{
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return failure(errno);
    out.assign(buf, static_cast<std::size_t>(n));
    return Read::ok;
}

// mountinfo writes blanks and backslashes in mount points as three octal digits. "\040" becomes
// 0*64 + 4*8 + 0 = 32, a space. A first digit of at most 3 keeps the value within a byte; a
// backslash without three such digits after it is copied as it stands.
std::string unescapeMountPoint(const std::string &field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char *d = field.c_str() + i + 1;
            if (d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7') {
                out += static_cast<char>((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) result.push_back(line.substr(start, i - start));
    }
    return result;
}

// "MAJOR:MINOR", decimal in mountinfo, hexadecimal in maps.
bool parseDevice(const std::string &text, int base, unsigned &major, unsigned &minor)
{
    // major and minor are written only when both halves parse. In base 16 "fd:01" gives 253 and 1;
    // in base 10 "8:1" gives 8 and 1.
    constexpr unsigned long long maxPart = std::numeric_limits<unsigned>::max();
    std::size_t colon = text.find(':');
    unsigned long long a, b;
    if (colon == std::string::npos || !parseWholeNumber(std::string_view(text).substr(0, colon), base, maxPart, a) ||
        !parseWholeNumber(std::string_view(text).substr(colon + 1), base, maxPart, b))
        return false;
    major = static_cast<unsigned>(a);
    minor = static_cast<unsigned>(b);
    return true;
}

// The mount id that an fdinfo file names; -1 when it names none.
int fdinfoMountId(const std::string &text)
{
    // The newline in the search ties the name to the start of a line, and 8 is the length of
    // "\nmnt_id:"; atoi skips the tab that follows. The -1 matches no parsed mount, as their ids
    // are not negative.
    std::size_t at = text.find("\nmnt_id:");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 8);
}

// free is given only when descriptors and mappings could be read and none matched; denied means
// that something could not be read before a match was found.
enum class Verdict { holds, free, gone, denied };

// A kernel thread opens no file and has no directory of its own on a mount: its entry is
// not looked at (nor counted among the processes that could not be, for a user).
bool isKernelThread(const std::string &dir)
{
    constexpr unsigned long kernelThreadFlag = 0x00200000;  // PF_KTHREAD
    std::string stat;
    if (readWhole(dir + "/stat", stat) != Read::ok) return false;
    // The command stands in parentheses and may itself contain blanks and ")", so fields are
    // counted from the last one: f[0] is the state and f[6] the flags.
    std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return false;
    // After the command: state, ppid, pgrp, session, tty, tpgid, flags.
    std::vector<std::string> f = words(stat.substr(end + 1));
    unsigned long long flags;
    return f.size() > 6 && parseWholeNumber(f[6], 10, std::numeric_limits<unsigned long long>::max(), flags) &&
           (flags & kernelThreadFlag) != 0;
}

bool pathOnMount(const std::string &linkText, const Mount &mount, const std::vector<Mount> &mounts)
{
    if (linkText.empty() || linkText[0] != '/') return false;  // "socket:[...]", "anon_inode:..."
    // The innermost mount decides: a directory below another mount nested in this one does not
    // count as held here. Ids are compared rather than mount points, since two mounts can lie on
    // the same point.
    std::optional<Mount> m = mountHolding(mounts, lexicalPath(linkText, "/"));
    return m && m->id == mount.id;
}

Verdict lookAt(const std::string &dir, const Mount &mount, const std::vector<Mount> &mounts,
               const std::string &ownNamespace)
{
    std::string text;
    // A process in another mount namespace skips only the directory links; its descriptors and
    // mappings are still compared, as these go by number.
    Read r = readLinkText(dir + "/ns/mnt", text);
    if (r != Read::ok) return r == Read::gone ? Verdict::gone : Verdict::denied;
    // The text of a link names a path in the reader's tree only for a process that sees
    // the same mounts.
    if (text == ownNamespace) {
        for (const char *link : {"/cwd", "/root"}) {
            r = readLinkText(dir + link, text);
            if (r != Read::ok) return r == Read::gone ? Verdict::gone : Verdict::denied;
            if (pathOnMount(text, mount, mounts)) return Verdict::holds;
        }
    }

    DIR *fds = opendir((dir + "/fdinfo").c_str());
    if (fds == nullptr) return failure(errno) == Read::gone ? Verdict::gone : Verdict::denied;
    bool holds = false, denied = false;
    while (dirent *e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        Read fd = readWhole(dir + "/fdinfo/" + e->d_name, text);
        // Only remembered, because a later descriptor may still prove that the process holds the
        // mount, and a match outranks a refusal.
        if (fd == Read::denied) denied = true;
        if (fd != Read::ok) continue;  // closed meanwhile, or not ours to read
        if (fdinfoMountId(text) == mount.id) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    if (holds) return Verdict::holds;
    if (denied) return Verdict::denied;

    // A mapped file keeps the mount busy even after its descriptor is closed. maps gives no mount
    // id, so the device is compared instead.
    r = readWhole(dir + "/maps", text);
    if (r != Read::ok) return r == Read::gone ? Verdict::gone : Verdict::denied;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> f = words(text.substr(start, end - start));
        start = end + 1;
        unsigned major, minor;
        // The fields are address, permissions, offset, device, inode and perhaps a path. Inode 0
        // marks a mapping without a file, such as the heap.
        if (f.size() >= 5 && f[4] != "0" && parseDevice(f[3], 16, major, minor) && major == mount.major &&
            minor == mount.minor)
            return Verdict::holds;
    }
    return Verdict::free;
}

// The details of a holder; false when the process has gone meanwhile.
bool describe(const std::string &dir, pid_t pid, Holder &holder)
{
    std::string comm, status;
    if (readWhole(dir + "/comm", comm) != Read::ok || readWhole(dir + "/status", status) != Read::ok) return false;
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    holder.pid = pid;
    holder.command = printable(comm.substr(0, maxCommandLength));
    holder.uid = 0;
    std::size_t at = status.find("\nUid:");
    if (at == std::string::npos) return false;
    // The line lists the real, effective, saved and file system user ids, and the second is taken:
    // "1000 0 0 0" gives uid 0, the user with whose rights the process acts.
    std::vector<std::string> ids = words(status.substr(at + 5, status.find('\n', at + 5) - at - 5));
    unsigned long long uid;
    if (ids.size() < 2 || !parseWholeNumber(ids[1], 10, maxUid, uid)) return false;
    holder.uid = static_cast<uid_t>(uid);
    return true;
}

// The id of the mount that path lies on, symbolic links followed, as procDir/self/fdinfo
// names it for the path opened; -1 when it cannot be opened.
int mountIdOf(const std::string &path, const std::string &procDir)
{
    // O_PATH: nothing under path is read, and a mount point that the automounter has not
    // mounted yet is not mounted for this.
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string fdinfo;
    // The descriptor must stay open until its fdinfo entry has been read, as the entry vanishes
    // with it.
    Read r = readWhole(procDir + "/self/fdinfo/" + std::to_string(fd), fdinfo);
    close(fd);
    return r == Read::ok ? fdinfoMountId(fdinfo) : -1;
}

}  // namespace

// Keeps the order of the lines, on which mountHolding relies for mounts stacked on one point. A
// line that does not parse is left out without failing the rest.
std::vector<Mount> parseMountInfo(const std::string &text)
{
    std::vector<Mount> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> f = words(text.substr(start, end - start));
        start = end + 1;
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
        Mount m;
        unsigned long long id;
        if (f.size() < 5 || !parseWholeNumber(f[0], 10, std::numeric_limits<int>::max(), id) ||
            !parseDevice(f[2], 10, m.major, m.minor) || f[4].empty() || f[4][0] != '/')
            continue;
        m.id = static_cast<int>(id);
        // Unescaped only after the line was split, so a blank in the mount point does not break it
        // into two words.
        m.mountPoint = unescapeMountPoint(f[4]);
        mounts.push_back(m);
    }
    return mounts;
}

// Works on the text alone and touches no file system, so a dead mount cannot block it. ".."
// removes the name before it and does nothing at the root: "../b/./c" with cwd "/a/x" gives
// "/a/b/c".
std::string lexicalPath(const std::string &path, const std::string &cwd)
{
    std::string whole = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < whole.size()) {
        std::size_t slash = whole.find('/', i);
        if (slash == std::string::npos) slash = whole.size();
        std::string part = whole.substr(i, slash - i);
        i = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const std::string &p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// Expects an absolute path already cleaned as lexicalPath does, and returns nothing when no mount
// point contains it.
std::optional<Mount> mountHolding(const std::vector<Mount> &mounts, const std::string &path)
{
    std::optional<Mount> best;
    for (const Mount &m : mounts) {
        const std::string &p = m.mountPoint;
        // The character after the prefix must be a slash or the end: "/mnt/a" contains "/mnt/a/f"
        // but not "/mnt/ab". The root is tested apart, since its own slash would spoil that check.
        bool inside = p == "/" || (path.compare(0, p.size(), p) == 0 &&
                                   (path.size() == p.size() || path[p.size()] == '/'));
        // The longest mount point wins, and on equal length the later entry, because a mount made
        // on the same point covers the earlier one.
        if (inside && (!best || p.size() >= best->mountPoint.size())) best = m;
    }
    return best;
}

HolderScan scanHolders(const std::string &procDir, const Mount &mount, const std::vector<Mount> &mounts,
                       pid_t leftOut)
{
    HolderScan scan;
    std::string ownNamespace;
    // If this fails the text stays empty and equals no process's namespace, so working and root
    // directories are not compared at all.
    readLinkText(procDir + "/self/ns/mnt", ownNamespace);
    std::vector<pid_t> pids;
    if (DIR *d = opendir(procDir.c_str())) {
        while (dirent *e = readdir(d)) {
            unsigned long long pid;
            // Other names in the directory, such as "self" or "meminfo", do not parse as numbers
            // and are skipped.
            if (parseWholeNumber(e->d_name, 10, maxPid, pid) && pid > 0 && static_cast<pid_t>(pid) != leftOut)
                pids.push_back(static_cast<pid_t>(pid));
        }
        closedir(d);
    }
    // Holders are therefore reported in ascending order of pid, whatever order readdir gave.
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        std::string dir = procDir + "/" + std::to_string(pid);
        if (isKernelThread(dir)) continue;
        switch (lookAt(dir, mount, mounts, ownNamespace)) {
        case Verdict::holds: {
            Holder h;
            // A process that ended after the match, or whose details cannot be read, is neither
            // listed nor counted as uninspectable.
            if (describe(dir, pid, h)) scan.holders.push_back(h);
            break;
        }
        case Verdict::denied: ++scan.uninspectable; break;
        case Verdict::free:
        case Verdict::gone: break;
        }
    }
    return scan;
}

HolderScan holdersOfPath(const std::string &path, const std::string &procDir, pid_t leftOut)
{
    int id = mountIdOf(path, procDir);
    std::string text;
    if (id < 0 || readWhole(procDir + "/self/mountinfo", text, 0) != Read::ok) return {};
    std::vector<Mount> mounts = parseMountInfo(text);
    auto mount = std::find_if(mounts.begin(), mounts.end(), [id](const Mount &m) { return m.id == id; });
    // A mount point with nothing mounted on it lies on the mount of its parent directory. When
    // that is the root, the result is empty rather than a list of nearly all processes.
    if (mount == mounts.end() || mount->mountPoint == "/") return {};
    return scanHolders(procDir, *mount, mounts, leftOut);
}
