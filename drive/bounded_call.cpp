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

template <class Pred>
bool spinFor(Pred done)
{
    if (!canSpin) return done();
    auto until = Clock::now() + spinTime;
    do {
        if (done()) return true;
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

bool runBounded(std::function<void()> job, int timeoutSeconds)
{
    if (timeoutSeconds <= 0) {
        job();
        return true;
    }
    if (!current) {
        auto w = std::make_shared<Worker>();
        try {
            std::thread(workerLoop, w).detach();
        } catch (const std::system_error &) {
            job();  // no thread to be had: the look runs here, unbounded, rather than not at all
            return true;
        }
        current = std::move(w);
    }
    std::shared_ptr<Worker> w = current;
    std::uint64_t ticket;
    {
        std::lock_guard lock(w->mutex);
        w->job = std::move(job);
        ticket = w->posted.load(std::memory_order_relaxed) + 1;
        w->posted.store(ticket, std::memory_order_release);
    }
    w->cv.notify_all();
    auto done = [&] { return w->finished.load(std::memory_order_acquire) == ticket; };
    if (spinFor(done)) return true;
    std::unique_lock lock(w->mutex);
    if (w->cv.wait_until(lock, Clock::now() + std::chrono::seconds(timeoutSeconds), done)) return true;
    // The worker is stuck in the kernel; leave it there and start a fresh one next time.
    current.reset();
    return false;
}
