// Reading and writing the list of paths.
#include "entries/resource_file.h"
#include "text/text_format.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool writeAll(int fd, const std::string &data)
{
    const char *p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string &text)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

std::string directoryOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links to the file that is really written, which need not exist yet.
std::string finalTarget(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) break;
        target.resize(static_cast<std::size_t>(n));
        path = target.starts_with('/') ? target : directoryOf(path) + "/" + target;
    }
    return path;
}

// Writes the list over the existing file itself, for a directory where no new file can be
// made. What the file held is read first and put back when the write or the flush fails,
// so that a failed save keeps the old list as the message says; a crash half-way can
// still cut it, which is why this is only the last resort.
bool writeInPlace(const std::string &target, const std::string &data, std::string &errorText)
{
    int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    auto rewrite = [fd](const std::string &text) {
        return lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, text) &&
               ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    };
    struct stat st;
    std::string old;
    const char *step = "read";
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, old);
    if (ok) { step = "write"; ok = rewrite(data); }
    if (ok) { step = "flush"; ok = fsync(fd) == 0; }
    int err = errno;
    if (!ok && std::strcmp(step, "read") != 0 && rewrite(old)) fsync(fd);
    // Once fsync has put the list on disk, a failing close takes nothing back.
    close(fd);
    if (!ok) errorText = formatText("cannot %s it: %s", step, std::strerror(err));
    return ok;
}

// A temporary file is named "target.XXXXXX", each X one of these letters.
constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t suffixLength = 6;

// Older than this, a temporary file is no save's under way.
constexpr long long staleAfterNs = 60 * 1000000000LL;

bool isTemporaryName(std::string_view entry, std::string_view base)
{
    if (entry.size() != base.size() + 1 + suffixLength || !entry.starts_with(base) || entry[base.size()] != '.')
        return false;
    std::string_view alphabet(letters, sizeof letters - 1);
    for (char c : entry.substr(base.size() + 1))
        if (alphabet.find(c) == std::string_view::npos) return false;
    return true;
}

// Makes a file of a new name beside target, "target.XXXXXX", with mode less the umask.
// The kernel applies the umask itself, so it need not be read, which would mean setting it
// for a moment under every other thread of the process.
int createTemporary(const std::string &target, mode_t mode, std::string &temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            bits = (static_cast<unsigned long long>(getpid()) << 32) ^ static_cast<unsigned long long>(now.tv_nsec) ^
                   static_cast<unsigned long long>(attempt) * 0x9e3779b97f4a7c15ull;
        }
        temp = target + ".";
        for (std::size_t k = 0; k < suffixLength; ++k, bits /= sizeof letters - 1)
            temp += letters[bits % (sizeof letters - 1)];
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool resourceFileName(const std::string &homeDir, const char *cdResourceDir, std::string &name)
{
    const char *dir = cdResourceDir ? cdResourceDir : homeDir.c_str();
    return formatBounded(name, 255, "%s/.tarnivoresource", dir);
}

OpenOutcome openResourceFile(const std::string &name, int &fd, std::string &errorText)
{
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return OpenOutcome::missing;
        errorText = std::strerror(errno);
        return OpenOutcome::unreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        errorText = std::strerror(errno);
        close(fd);
        fd = -1;
        return OpenOutcome::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        errorText = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
        close(fd);
        fd = -1;
        return OpenOutcome::notRegular;
    }
    // A regular file never blocks, but reads go on plainly from here.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenOutcome::opened;
}

std::string_view firstWord(std::string_view piece)
{
    std::size_t nul = piece.find('\0');
    if (nul != std::string_view::npos) piece = piece.substr(0, nul);
    std::size_t i = 0;
    while (i < piece.size() && isBlank(piece[i])) ++i;
    std::size_t start = i;
    while (i < piece.size() && !isBlank(piece[i])) ++i;
    return piece.substr(start, i - start);
}

long readResourceWords(int fd, const std::function<void(std::string_view)> &onWord)
{
    long words = 0;
    std::string piece;  // a piece begun in one read and not ended in it
    piece.reserve(resourcePieceLength);
    auto endPiece = [&](std::string_view whole) {
        std::string_view word = firstWord(whole);
        if (!word.empty()) {
            ++words;
            onWord(word);
        }
    };
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::size_t i = 0, n = static_cast<std::size_t>(got);
        while (i < n) {
            // A piece ends after its line end, or at its greatest length.
            std::size_t take = std::min(n - i, resourcePieceLength - piece.size());
            const char *end = static_cast<const char *>(std::memchr(buf + i, '\n', take));
            bool ends = end != nullptr;
            if (ends) take = static_cast<std::size_t>(end - (buf + i)) + 1;
            else ends = piece.size() + take == resourcePieceLength;
            if (ends && piece.empty()) {
                endPiece(std::string_view(buf + i, take));  // whole in this read: no copy
            } else {
                piece.append(buf + i, take);
                if (ends) {
                    endPiece(piece);
                    piece.clear();
                }
            }
            i += take;
        }
    }
    if (!piece.empty()) endPiece(piece);
    return words;
}

bool writeResourceFile(const std::string &name, const std::vector<std::string> &paths,
                       std::string &errorText)
{
    std::string target = finalTarget(name);
    std::string data;
    for (const std::string &p : paths) {
        data += p;
        data += '\n';
    }

    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        errorText = S_ISDIR(old.st_mode) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    // A file of several names is one list: a new file under one name would leave the
    // others with the old list.
    if (exists && old.st_nlink > 1) {
        if (writeInPlace(target, data, errorText)) return true;
        if (errorText.empty()) errorText = formatText("cannot open it: %s", std::strerror(errno));
        return false;
    }
    std::string temp;
    int fd = createTemporary(target, exists ? 0600 : 0666, temp);
    if (fd < 0) {
        int err = errno;
        if (exists && writeInPlace(target, data, errorText)) return true;
        if (errorText.empty())
            errorText = formatText("cannot create a file in %s: %s", directoryOf(target).c_str(), std::strerror(err));
        return false;
    }
    // The new file takes the old one's owner, group and mode, as far as this user may give
    // them (root saving another user's list must not leave it root's). A new list keeps
    // the mode it was made with, which the umask shaped.
    if (exists) {
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // the owner of the new file is then the user who saves: still no reason not to save
        }
        if (fchmod(fd, old.st_mode & 07777) != 0) {
            // a mode that cannot be set is no reason not to save the list
        }
    }
    const char *step = "write";
    bool ok = writeAll(fd, data);
    if (ok) { step = "flush"; ok = fsync(fd) == 0; }
    int err = errno;
    if (close(fd) != 0 && ok) { ok = false; step = "close"; err = errno; }
    if (ok) {
        step = "replace";
        ok = rename(temp.c_str(), target.c_str()) == 0;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errorText = formatText("cannot %s it: %s", step, std::strerror(err));
        return false;
    }
    // The rename is on disk only once the directory is.
    int dirFd = open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

void removeStaleTemporaries(const std::string &name)
{
    std::string target = finalTarget(name);
    std::string base = target.substr(target.rfind('/') + 1);
    DIR *dir = opendir(directoryOf(target).c_str());
    if (dir == nullptr) return;
    // The names are gathered first, so that no removal can disturb the reading.
    std::vector<std::string> candidates;
    while (const dirent *e = readdir(dir))
        if (isTemporaryName(e->d_name, base)) candidates.emplace_back(e->d_name);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (const std::string &entry : candidates) {
        struct stat st;
        if (fstatat(dirfd(dir), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        long long ageNs = (static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000LL +
                          (now.tv_nsec - st.st_mtim.tv_nsec);
        // Should the name turn into a link or a directory after the look, unlinkat removes
        // the link itself, never its target, and refuses the directory.
        if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && ageNs > staleAfterNs)
            unlinkat(dirfd(dir), entry.c_str(), 0);
    }
    closedir(dir);
}
