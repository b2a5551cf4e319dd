// A worker thread with a timed wait for the program's own calls on entry paths.
#include "drive/bounded_call.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Looks come in bursts (a refresh, a load of the list), so each side spins a short while
// before it sleeps: a hand-over then costs about a microsecond instead of two wake-ups.
constexpr auto spinTime = std::chrono::microseconds(100);

struct Worker {
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> job;
    std::atomic<std::uint64_t> posted{0};
    std::atomic<std::uint64_t> finished{0};
};

std::shared_ptr<Worker> current;  // null until first use, and again after one hangs
const bool canSpin = std::thread::hardware_concurrency() > 1;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <class Pred>
bool spinFor(Pred done)
{
    if (!canSpin) return done();
    auto until = Clock::now() + spinTime;
    do {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            cpuRelax();
        }
        // The thread just woken is often put on this very CPU: spinning without yielding
        // would keep it off until the spin ends, and each hand-over would cost the whole
        // spin time on both sides.
        sched_yield();
    } while (Clock::now() < until);
    return done();
}

void workerLoop(std::shared_ptr<Worker> w)
{
    std::uint64_t seen = 0;
    for (;;) {
        if (!spinFor([&] { return w->posted.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock lock(w->mutex);
            w->cv.wait(lock, [&] { return w->posted.load(std::memory_order_acquire) != seen; });
        }
        std::function<void()> job;
        {
            std::lock_guard lock(w->mutex);
            job = std::move(w->job);
            seen = w->posted.load(std::memory_order_relaxed);
        }
        if (job) job();
        {
            std::lock_guard lock(w->mutex);
            w->finished.store(seen, std::memory_order_release);
        }
        w->cv.notify_all();
    }
}

}  // namespace

namespace {

std::shared_ptr<Worker> worker()
{
    if (!current) {
        auto w = std::make_shared<Worker>();
        try {
            std::thread(workerLoop, w).detach();
        } catch (const std::system_error &) {
            return nullptr;
        }
        current = std::move(w);
    }
    return current;
}

std::uint64_t post(Worker &w, std::function<void()> job)
{
    std::lock_guard lock(w.mutex);
    w.job = std::move(job);
    std::uint64_t ticket = w.posted.load(std::memory_order_relaxed) + 1;
    w.posted.store(ticket, std::memory_order_release);
    w.cv.notify_all();
    return ticket;
}

}  // namespace

bool runBounded(std::function<void()> job, int timeoutSeconds)
{
    std::shared_ptr<Worker> w = timeoutSeconds > 0 ? worker() : nullptr;
    if (!w) {
        job();  // unbounded, or no thread to be had: the look runs here rather than not at all
        return true;
    }
    std::uint64_t ticket = post(*w, std::move(job));
    auto done = [&] { return w->finished.load(std::memory_order_acquire) == ticket; };
    if (spinFor(done)) return true;
    std::unique_lock lock(w->mutex);
    if (w->cv.wait_until(lock, Clock::now() + std::chrono::seconds(timeoutSeconds), done)) return true;
    // The worker is stuck in the kernel; leave it there and start a fresh one next time.
    current.reset();
    return false;
}

void runBoundedEach(std::size_t count, const std::function<void(std::size_t)> &job, int timeoutSeconds)
{
    std::size_t next = 0;
    while (next < count) {
        std::shared_ptr<Worker> w = timeoutSeconds > 0 ? worker() : nullptr;
        if (!w) {
            for (; next < count; ++next) job(next);
            return;
        }
        struct Progress {
            std::atomic<std::size_t> done;
            std::atomic<bool> cancelled{false};
        };
        auto progress = std::make_shared<Progress>();
        progress->done.store(next);
        std::uint64_t ticket = post(*w, [progress, job, next, count] {
            for (std::size_t i = next; i < count && !progress->cancelled.load(); ++i) {
                job(i);
                progress->done.store(i + 1, std::memory_order_release);
            }
        });
        auto finished = [&] { return w->finished.load(std::memory_order_acquire) == ticket; };
        // One wake-up for the whole batch, and a look at its progress now and then: an
        // item that has not ended within the bound is abandoned, and the rest go on.
        const auto bound = std::chrono::seconds(timeoutSeconds);
        // In 64 bits: a bound of many years must not wrap to a negative slice, which
        // would spin on the lock and starve the worker of it.
        const auto slice = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds) * 250);
        std::size_t seen = progress->done.load();
        auto lastProgress = Clock::now();
        std::unique_lock lock(w->mutex);
        for (;;) {
            if (w->cv.wait_until(lock, Clock::now() + slice, finished)) return;
            std::size_t now = progress->done.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress >= bound) {
                progress->cancelled.store(true);
                current.reset();
                next = now + 1;  // item "now" hangs; skip it
                break;
            }
        }
    }
}
