// Small helpers of the unit tests: a private directory, files, the environment, and
// capturing what a started program writes on an inherited descriptor.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace unit {

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
public:
    TempDir()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnivo-unit.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a directory in " << pattern;
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // Make everything removable again, whatever a test did to the modes.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
        chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    // The names in the directory, without "." and "..".
    std::set<std::string> names() const
    {
        std::set<std::string> result;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d))
                if (std::string n = e->d_name; n != "." && n != "..") result.insert(n);
            closedir(d);
        }
        return result;
    }

private:
    std::string path_;
};

inline void writeFile(const std::string &path, const std::string &content)
{
    FILE *f = std::fopen(path.c_str(), "wbe");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    ASSERT_EQ(std::fclose(f), 0);
}

inline std::string readFile(const std::string &path)
{
    std::string content;
    FILE *f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) return content;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
    std::fclose(f);
    return content;
}

// Sets (or with nullopt unsets) an environment variable for the scope, then puts the old
// value back.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name)
    {
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Sends descriptor fd (1 or 2) into a file for the scope: what a started program that
// inherits it writes there can be read back with text().
class CaptureFd {
public:
    CaptureFd(int fd, const std::string &file) : fd_(fd), file_(file)
    {
        std::fflush(nullptr);
        saved_ = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
        int out = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved_ < 0 || out < 0 || dup2(out, fd_) < 0) ADD_FAILURE() << "cannot capture descriptor " << fd_;
        if (out >= 0) close(out);
    }
    ~CaptureFd() { restore(); }
    CaptureFd(const CaptureFd &) = delete;
    CaptureFd &operator=(const CaptureFd &) = delete;

    std::string text()
    {
        restore();
        return readFile(file_);
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    std::string file_;
    int saved_ = -1;
};

// The number of descriptors this process holds open.
inline int openDescriptorCount()
{
    int count = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++count;
        closedir(d);
        --count;  // the one of the listing itself
    }
    return count;
}

}  // namespace unit
