// The look helper: the read tests and volume-file reads of entry paths run here, in a
// process of its own, so that a look stuck on a dead network mount never holds the
// program itself. drive/look_protocol.h says what it reads and writes. With --entries N
// the helper stops after its N-th "1": the list has room for no more. SIGUSR1 stops it
// once the answer under way is written.
//
// It is started for every operation, so it is written to start as a small C program
// does: C library calls only, no C++ runtime linked (CMakeLists.txt links it with the C
// driver and checks that), no static constructors.
#include "drive/look_protocol.h"
#include "drive/volume_read.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The answer to one request, with its line end, in text (room for "-2147483648\n").
void answer(char kind, const char *path, char (&text)[16])
{
    if (kind == readRequest) {
        std::strcpy(text, access(path, R_OK) == 0 ? "1\n" : "0\n");
    } else if (kind == volumeRequest) {
        if (access(path, R_OK) != 0)
            std::strcpy(text, "-\n");
        else
            std::snprintf(text, sizeof text, "%d\n", readVolumeFileAt(path));
    } else {
        std::strcpy(text, "?\n");
    }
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
    char ready[sizeof "ready\n"];
    static_assert(helperReadyLine.size() + 2 == sizeof ready);
    std::memcpy(ready, helperReadyLine.data(), helperReadyLine.size());
    ready[helperReadyLine.size()] = '\n';
    if (!writeAll(ready, helperReadyLine.size() + 1)) return 0;

    // The requests not yet answered: bytes [start, have) of pending, which grows to hold
    // the longest request.
    std::size_t room = 65536, have = 0;
    char *pending = static_cast<char *>(std::malloc(room));
    if (!pending) return 1;
    for (;;) {
        if (have == room) {
            char *grown = static_cast<char *>(std::realloc(pending, room * 2));
            if (!grown) return 1;
            pending = grown;
            room *= 2;
        }
        ssize_t got = read(0, pending + have, room - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        have += static_cast<std::size_t>(got);
        std::size_t start = 0;
        char *end;
        while ((end = static_cast<char *>(std::memchr(pending + start, '\0', have - start))) != nullptr) {
            const char *request = pending + start;
            char reply[16];
            if (end > request)
                answer(request[0], request + 1, reply);
            else
                std::strcpy(reply, "?\n");
            if (!writeAll(reply, std::strlen(reply))) return 0;
            if (std::strcmp(reply, "1\n") == 0 && entriesLeft > 0 && --entriesLeft == 0) return 0;
            // A stop takes effect after an answer, never before the first.
            if (stopRequested) return 0;
            start = static_cast<std::size_t>(end - pending) + 1;
        }
        std::memmove(pending, pending + start, have - start);
        have -= start;
    }
}
