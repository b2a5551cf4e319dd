// The look helper: the read tests and volume-file reads of entry paths run here, in a
// process of its own, so that a look stuck on a dead network mount never holds the
// program itself. drive/look_protocol.h says what it reads and writes. With --entries N
// the helper stops after its N-th "1": the list has room for no more. SIGUSR1 stops it
// once the answer under way is written.
#include "drive/look_protocol.h"
#include "drive/volume_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

bool writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(1, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The answer to one request, with its line end.
std::string answer(char kind, const char *path)
{
    if (kind == readRequest) return access(path, R_OK) == 0 ? "1\n" : "0\n";
    if (kind == volumeRequest) {
        if (access(path, R_OK) != 0) return "-\n";
        char text[16];
        std::snprintf(text, sizeof text, "%d\n", readVolumeFile(path));
        return text;
    }
    return "?\n";
}

}  // namespace

int main(int argc, char **argv)
{
    long entriesLeft = -1;
    if (argc == 3 && std::strcmp(argv[1], "--entries") == 0) {
        char *end = nullptr;
        entriesLeft = std::strtol(argv[2], &end, 10);
        if (*argv[2] == '\0' || *end != '\0' || entriesLeft < 1) return 2;
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: tarnivo-look [--entries N]\n");
        return 2;
    }
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    stop.sa_flags = SA_RESTART;  // a look under way goes on to its end
    sigaction(SIGUSR1, &stop, nullptr);
    // The program starts the helper with SIGUSR1 blocked, so that a stop sent before this
    // point waits for the handler.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    // The program counts a look's bound from here: a helper slow to start costs it nothing.
    std::string ready(helperReadyLine);
    ready += '\n';
    if (!writeAll(ready.data(), ready.size())) return 0;

    std::string pending;
    char buf[65536];
    for (;;) {
        ssize_t got = read(0, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        pending.append(buf, static_cast<std::size_t>(got));
        std::size_t start = 0, end;
        while ((end = pending.find('\0', start)) != std::string::npos) {
            const char *request = pending.c_str() + start;
            std::string reply = end > start ? answer(request[0], request + 1) : "?\n";
            if (!writeAll(reply.data(), reply.size())) return 0;
            if (reply == "1\n" && entriesLeft > 0 && --entriesLeft == 0) return 0;
            // A stop takes effect after an answer, never before the first.
            if (stopRequested) return 0;
            start = end + 1;
        }
        pending.erase(0, start);
    }
}
