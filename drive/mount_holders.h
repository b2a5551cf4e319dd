// The processes that keep the mount of a path busy, named in the message of a failed
// eject. The scan reads only /proc, never the mount itself; holdersOfPath, which the
// holders program runs, opens the path to learn its mount. No X here.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the scan and its report share.
constexpr std::size_t maxCommandLength = 15;  // a command name as the kernel keeps it
constexpr unsigned long long maxPid = std::numeric_limits<pid_t>::max();
constexpr unsigned long long maxUid = std::numeric_limits<uid_t>::max();
// True when the whole of text is digits of base (10 or 16) of a value no greater than max:
// no sign, no white space, no NUL, nothing after the digits.
bool parseWholeNumber(std::string_view text, int base, unsigned long long max, unsigned long long &value);
// text with its control characters shown as "?".
std::string printable(const std::string &text);

// One line of /proc/self/mountinfo.
struct Mount {
    int id = -1;             // the mount id, as /proc/PID/fdinfo/N names it in mnt_id
    unsigned major = 0;      // device numbers of its file system, as /proc/PID/maps shows them
    unsigned minor = 0;
    std::string mountPoint;  // with the octal escapes (\040 for a blank ...) undone
};

// The mounts that mountinfo text lists, in its order; malformed lines are left out.
std::vector<Mount> parseMountInfo(const std::string &text);

// path made absolute against cwd, with ".", ".." and repeated "/" resolved as text: the
// file system is not looked at, so a symbolic link in path is not followed.
std::string lexicalPath(const std::string &path, const std::string &cwd);

// The mount that holds the absolute path: of the mount points that path lies in (whole
// components), the longest; of equal ones, the last mounted, which hides the others.
std::optional<Mount> mountHolding(const std::vector<Mount> &mounts, const std::string &path);

struct Holder {
    pid_t pid;
    uid_t uid;            // its effective user
    std::string command;  // its command name, control characters shown as "?"
};

struct HolderScan {
    std::vector<Holder> holders;  // in pid order
    int uninspectable = 0;        // processes whose links and files the user may not read
};

// Looks at every process under procDir ("/proc") but leftOut for one that holds mount:
// its current directory or root (by the link's text, for a process in this mount
// namespace), an open file (by fdinfo's mnt_id) or a mapped file (by the device numbers in
// maps). Only reads files and link texts of procDir, never follows a link onto another
// mount.
HolderScan scanHolders(const std::string &procDir, const Mount &mount, const std::vector<Mount> &mounts,
                       pid_t leftOut = 0);

// scanHolders for the mount that path lies on as this process sees it, symbolic links
// followed (/media/cdrom -> cdrom0 is the mount on cdrom0): path is opened without being
// read, and the mount id that procDir/self/fdinfo gives for it is looked up in
// procDir/self/mountinfo. No holders for a path on the root file system, or one that
// cannot be opened. The scanner passes itself as leftOut.
HolderScan holdersOfPath(const std::string &path, const std::string &procDir, pid_t leftOut);

// The scan as the holders program reports it, every line ending in a newline: "U N" (the
// processes that could not be inspected), "H PID UID COMMAND" for each holder in
// increasing pid order, then "E". For a scan as scanHolders gives it (no newline or other
// control character in a command).
std::string holdersReport(const HolderScan &scan);

// scan from a whole holdersReport; false, scan untouched, for anything else: a line of
// another shape, a number out of range or with a sign or a leading zero, holders out of
// pid order, a control character in a command, no "E" at the end or anything after it.
bool readHoldersReport(std::string_view text, HolderScan &scan);

// The lines that follow the first line of the failure message: "" when there is no
// holder, else a newline, "In use by:" and a line "command (pid N, user U)" for each of
// the first 10 holders, then "and N more" and "N other processes could not be inspected"
// where they apply. At most 13 lines of at most 80 characters.
std::string holderLines(const HolderScan &scan);

// holderLines for the mount that holds path, as the scan program (tarnivo-holders) finds
// it within the probe timeout; "" for a path on the root file system, and when the scan
// does not end in time. Call it only after an eject failed.
std::string mountHolderLines(const std::string &path);
