// A squashfs image mounted with squashfuse whose server can be stopped: every look under
// the mount then blocks, as on a dead NFS server, until the server is resumed. Tests only.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

class HungMount {
public:
    // Why no such mount can be made on this machine, or "" when it can.
    static std::string unavailable()
    {
        if (!onPath("squashfuse") || !onPath("mksquashfs"))
            return "squashfuse or mksquashfs is missing (scripts/install-deps installs them)";
        if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
        if (geteuid() != 0 && !onPath("fusermount") && !onPath("fusermount3"))
            return "neither root nor fusermount: FUSE cannot be mounted";
        return "";
    }

    // Mounts an image under work/host (the "host") holding the directory cdrom with an IM
    // file holding im and a file of 8 KiB, so that host/cdrom lists as a loaded CD.
    bool start(const std::string &work, const std::string &im = "5\n")
    {
        std::string src = work + "/image-src";
        std::string image = work + "/image.sqfs";
        host = work + "/host";
        cdrom = host + "/cdrom";
        if (std::system(("mkdir -p '" + src + "/cdrom' '" + host + "'").c_str()) != 0) return false;
        std::ofstream(src + "/cdrom/IM") << im;
        std::ofstream(src + "/cdrom/data") << std::string(8192, 'x');
        if (std::system(("mksquashfs '" + src + "' '" + image + "' -quiet -noappend >/dev/null").c_str()) != 0)
            return false;

        struct stat before;
        if (stat(host.c_str(), &before) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // Should the test die, the server goes with it rather than stay stopped.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // No caching in the kernel: each look under the mount asks the server.
            execlp("squashfuse", "squashfuse", "-f", "-o", "entry_timeout=0,attr_timeout=0,negative_timeout=0",
                   image.c_str(), host.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        if (pid < 0) return false;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            struct stat now;
            if (stat(host.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
                mounted = true;
                return true;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Stops the server and returns once each of its threads has stopped.
    void stop()
    {
        if (pid <= 0 || stopped) return;
        kill(pid, SIGSTOP);
        stopped = true;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!allThreadsStopped() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void resume()
    {
        if (pid > 0 && stopped) kill(pid, SIGCONT);
        stopped = false;
    }

    ~HungMount()
    {
        resume();
        if (mounted) {
            std::string quoted = "'" + host + "'";
            int rc = std::system(("fusermount -u " + quoted + " 2>/dev/null || fusermount3 -u " + quoted +
                                  " 2>/dev/null || umount -l " + quoted + " 2>/dev/null").c_str());
            (void)rc;  // nothing more to do about a mount that will not go
        }
        if (pid > 0) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (waitpid(pid, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= end) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    std::string host;   // the mount point
    std::string cdrom;  // a loaded "CD" under it
    pid_t pid = -1;     // the server

private:
    bool mounted = false;
    bool stopped = false;

    static bool onPath(const std::string &name)
    {
        return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
    }

    bool allThreadsStopped() const
    {
        std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
        DIR *d = opendir(taskDir.c_str());
        if (d == nullptr) return true;
        bool all = true;
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(taskDir + "/" + e->d_name + "/stat");
            std::string line;
            std::getline(in, line);
            std::size_t close = line.rfind(')');
            char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
            if (state != 'T' && state != 't') all = false;
        }
        closedir(d);
        return all;
    }
};

// The children of this process and their states ('Z' for a zombie), from /proc.
inline std::vector<std::pair<pid_t, char>> childrenOfThisProcess()
{
    std::vector<std::pair<pid_t, char>> children;
    DIR *d = opendir("/proc");
    if (d == nullptr) return children;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = '?';
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == getpid())
            children.emplace_back(static_cast<pid_t>(std::atol(e->d_name)), state);
    }
    closedir(d);
    return children;
}
