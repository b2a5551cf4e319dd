// The mount table as /proc/self/mountinfo gives it, and which paths lie on a mount that
// reaches another machine. Read from the table alone: a path on a mount that may be dead
// is never touched. No X here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountPoint {
    std::string dir;   // where it is mounted, unescaped
    std::string type;  // the file system type ("ext4", "nfs4", "fuse.sshfs")
};

// The mounts of a mountinfo text, in its order (a later mount on the same place hides an
// earlier one). Lines it cannot read are left out.
std::vector<MountPoint> parseMountInfo(std::string_view text);

// True for a file system that reaches another machine or a program of its own (network
// file systems and FUSE), whose mount may stop answering.
bool isRemoteType(std::string_view type);

// True when path lies on such a mount: the last mount whose directory is path or one of
// its parents, read lexically (a relative path lies on none).
bool onRemoteMount(const std::vector<MountPoint> &mounts, std::string_view path);

// The whole text of /proc/self/mountinfo through the open descriptor fd, read again from
// its start; false when it cannot be read.
bool readMountInfo(int fd, std::string &text);
