// The resource file on disk: its name, reading it the way the list has always been read,
// and replacing it safely. No X here.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t resourcePieceLength = 179;  // characters of one read, as fgets with 180 bytes

// The file's name: "$CDRESOURCEDIR/.tarnivoresource" when cdResourceDir is given, else
// "homeDir/.tarnivoresource". False when the name would pass 255 characters.
bool resourceFileName(const std::string &homeDir, const char *cdResourceDir, std::string &name);

enum class OpenOutcome { opened, missing, notRegular, unreadable };

// Opens the file for reading, close-on-exec and without blocking, and keeps it only when
// it is a regular file. errorText describes a failure other than a missing file.
OpenOutcome openResourceFile(const std::string &name, int &fd, std::string &errorText);

// Reads fd in pieces of at most 179 characters (a line, or a part of a longer one) and
// calls onWord with the first word of every piece that has one. Text after a NUL byte in
// a piece is not seen, as by the string functions. Returns the number of words offered.
long readResourceWords(int fd, const std::function<void(std::string_view)> &onWord);

// The first word of one piece, as above.
std::string_view firstWord(std::string_view piece);

// Replaces the file with one line per path, so that it holds either the old list or the
// new one, whole: a temporary file beside it is written, flushed to disk and renamed over
// it, with the old file's owner, group and mode where they may be given. A symbolic link
// is followed and its target replaced. A file with more than one name (hard links), or in
// a directory where no new file can be made, is written in place, and what it held is put
// back if that fails. False with errorText on failure, the old list kept.
bool writeResourceFile(const std::string &name, const std::vector<std::string> &paths,
                       std::string &errorText);

// Removes the temporary files that saves killed before their rename left beside the file
// writeResourceFile replaces: regular files of this user, named as a save names them,
// last changed more than a minute ago (a younger one may be another copy's save under
// way). Nothing else is touched, symbolic links and directories of such a name included.
// Failures are ignored: litter is no reason to stop a load or a save.
void removeStaleTemporaries(const std::string &name);
