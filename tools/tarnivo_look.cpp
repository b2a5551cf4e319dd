// The look helper: the read tests and volume-file reads of entry paths run here, in a
// process of its own, so that a look stuck on a dead network mount never holds the
// program itself. drive/look_protocol.h says what it reads and writes. With --entries N
// the helper stops after its N-th "1": the list has room for no more. SIGUSR1 stops it
// once the answer under way is written.
//
// It is started for every operation, so it is written to start as a small C program
// does: C library calls only, no C++ runtime linked (CMakeLists.txt links it with the C
// driver), no static constructors.
//
// A long run of requests is answered through a writer thread: each answer is handed to it
// as soon as its look has ended, and it writes whatever has gathered in one write, so that
// a million quick looks are not a million writes, each waking the program. The looks
// themselves stay in the main thread, and a look that hangs holds no answer before it: the
// writer writes those meanwhile. A lone request is answered directly.
#include "drive/look_protocol.h"
#include "drive/volume_read.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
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

// The answers handed to the writer and not yet written: size bytes of text.
struct Outbox {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    char *text = nullptr;
    std::size_t size = 0, room = 0;
    bool flushNow = false;       // the main thread waits for requests: write what there is
    bool closing = false;        // no more answers come: write the rest and end
    bool failed = false;         // the program has stopped reading
    bool writerWaits = false;
    bool started = false;
    pthread_t writer;
};
Outbox outbox;

// While the main thread answers a run of requests, its answers gather for at most this
// long, or up to this many bytes, before they are written: no answer waits longer, however
// long the look after it takes.
constexpr long gatherNs = 1000000;
constexpr std::size_t gatherBytes = 16384;

void *writeAnswers(void *)
{
    char *spare = nullptr;
    std::size_t spareRoom = 0;
    pthread_mutex_lock(&outbox.lock);
    for (;;) {
        while (outbox.size == 0 && !outbox.closing) {
            outbox.writerWaits = true;
            pthread_cond_wait(&outbox.wake, &outbox.lock);
            outbox.writerWaits = false;
        }
        if (outbox.size == 0) break;
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += gatherNs;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        while (!outbox.flushNow && !outbox.closing && outbox.size < gatherBytes) {
            outbox.writerWaits = true;
            int timedOut = pthread_cond_timedwait(&outbox.wake, &outbox.lock, &until);
            outbox.writerWaits = false;
            if (timedOut == ETIMEDOUT) break;
        }
        outbox.flushNow = false;
        // Everything gathered goes out in one write; the main thread fills the other buffer.
        char *full = outbox.text;
        std::size_t size = outbox.size, room = outbox.room;
        outbox.text = spare;
        outbox.room = spareRoom;
        outbox.size = 0;
        pthread_mutex_unlock(&outbox.lock);
        bool written = writeAll(full, size);
        pthread_mutex_lock(&outbox.lock);
        spare = full;
        spareRoom = room;
        if (!written) {
            outbox.failed = true;
            break;
        }
    }
    pthread_mutex_unlock(&outbox.lock);
    std::free(spare);
    return nullptr;
}

// The main thread is about to wait for more requests: what has gathered is written now.
void flushAnswers()
{
    if (!outbox.started) return;
    pthread_mutex_lock(&outbox.lock);
    if (outbox.size > 0) {
        outbox.flushNow = true;
        if (outbox.writerWaits) pthread_cond_signal(&outbox.wake);
    }
    pthread_mutex_unlock(&outbox.lock);
}

// Hands an answer to the writer, which is started with the first; false once the program
// no longer reads.
bool handOn(const char *reply, std::size_t size)
{
    if (!outbox.started) {
        // The writer takes no signal: the stop is the main thread's.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        int err = pthread_create(&outbox.writer, nullptr, writeAnswers, nullptr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (err != 0) return writeAll(reply, size);  // no thread: answered one by one
        outbox.started = true;
    }
    pthread_mutex_lock(&outbox.lock);
    bool ok = !outbox.failed;
    if (ok && outbox.size + size > outbox.room) {
        std::size_t room = outbox.room ? outbox.room * 2 : 4096;
        while (room < outbox.size + size) room *= 2;
        char *grown = static_cast<char *>(std::realloc(outbox.text, room));
        if (grown) {
            outbox.text = grown;
            outbox.room = room;
        } else {
            ok = false;
        }
    }
    if (ok) {
        bool first = outbox.size == 0;
        std::memcpy(outbox.text + outbox.size, reply, size);
        outbox.size += size;
        if (outbox.writerWaits && (first || outbox.size >= gatherBytes)) pthread_cond_signal(&outbox.wake);
    }
    pthread_mutex_unlock(&outbox.lock);
    return ok;
}

// Writes what the writer still holds and frees what is left; the status to end with.
int finish(int status, char *pending)
{
    std::free(pending);
    if (!outbox.started) return status;
    pthread_mutex_lock(&outbox.lock);
    outbox.closing = true;
    pthread_cond_signal(&outbox.wake);
    pthread_mutex_unlock(&outbox.lock);
    pthread_join(outbox.writer, nullptr);
    std::free(outbox.text);
    return status;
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
    bool writerUsed = false;
    for (;;) {
        if (have == room) {
            char *grown = static_cast<char *>(std::realloc(pending, room * 2));
            if (!grown) return finish(1, pending);
            pending = grown;
            room *= 2;
        }
        flushAnswers();
        ssize_t got = read(0, pending + have, room - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return finish(0, pending);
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
            start = static_cast<std::size_t>(end - pending) + 1;
            // With no request behind it, and none handed on before, the answer is written
            // here; else it goes after the others.
            bool more = std::memchr(pending + start, '\0', have - start) != nullptr;
            writerUsed = writerUsed || more;
            if (!(writerUsed ? handOn(reply, std::strlen(reply)) : writeAll(reply, std::strlen(reply))))
                return finish(0, pending);
            if (std::strcmp(reply, "1\n") == 0 && entriesLeft > 0 && --entriesLeft == 0) return finish(0, pending);
            // A stop takes effect after an answer, never before the first.
            if (stopRequested) return finish(0, pending);
        }
        std::memmove(pending, pending + start, have - start);
        have -= start;
    }
}
