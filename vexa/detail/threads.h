// The library's worker threads: large work (a resize, a palette conversion, the display's pixel
// conversion) is split into independent parts that run on several threads at once.
//
// - Every part writes its own outputs and reads only shared inputs, and each output is computed
//   by the same operations whichever part holds it, so the result does not depend on the number
//   of threads or on how the work was split.
// - The calling thread takes a share of the parts itself and returns only when every part is
//   done. An exception thrown by a part (an allocation failure) is caught where it was thrown;
//   once every part has finished, the first one is thrown again on the calling thread, as it would
//   have been with one thread.
// - Work below a threshold (see threads_for and detail/costs.h) runs on the calling thread alone, as does every call
//   made while the workers are busy with another call (from another program thread) or from inside
//   a part: no call ever waits for another one.
// - Workers are created on first need, up to the count vexa::max_threads() asks for minus one (the
//   caller is the last), kept for later calls, and stopped and joined when the program exits. A
//   child made by fork() has none of its parent's threads: the first call in the child finds the
//   pool its parent made, leaves it alone (its locks may have been held by a thread that does not
//   exist in the child) and makes its own.
// - Parts run only library kernels on memory the caller owns; no worker ever calls Xlib.
// The pool is written on POSIX threads (the library's threading dependency) rather than
// <thread>, <mutex> and <condition_variable>, which would cost every unit that includes the
// library a fifth of a second more to compile, for the same operations.
#ifndef VEXA_DETAIL_THREADS_H
#define VEXA_DETAIL_THREADS_H

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "../image/cpu.h"
#include "costs.h"

namespace vexa_library {
namespace detail {

// The number of processors this process may run on, at least 1.
inline unsigned int available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return (unsigned int)n;
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (unsigned int)n : 1U;
}

// The number of threads a call may use now: vexa::max_threads(), or the processors for 0.
inline unsigned int thread_count() {
    const unsigned int n = vexa::max_threads();
    return n ? n : available_processors();
}

// Whether this thread is running a part of some call (a part's own calls then stay on it).
inline bool& inside_part() {
    static thread_local bool inside = false;
    return inside;
}

// Holds a POSIX mutex for a scope.
class mutex_lock {
  public:
    explicit mutex_lock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~mutex_lock() { pthread_mutex_unlock(&m_); }
    mutex_lock(const mutex_lock&) = delete;
    mutex_lock& operator=(const mutex_lock&) = delete;

  private:
    pthread_mutex_t& m_;
};

class thread_pool {
  public:
    // A call's parts: run(context, part) for part = 0 .. parts - 1, claimed one at a time.
    using part_function = void (*)(void* context, std::size_t part);

    thread_pool() : pid_(getpid()) {}
    ~thread_pool() {
        stop();
        pthread_cond_destroy(&done_);
        pthread_cond_destroy(&wake_);
        pthread_mutex_destroy(&mutex_);
        pthread_mutex_destroy(&call_mutex_);
    }
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // The pool of this process (see the header's comment for fork).
    static thread_pool& instance() {
        static holder h;
        thread_pool* p = h.pool.load(std::memory_order_acquire);
        if (!p || p->pid_ != getpid()) {
            static pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
            mutex_lock lock(m);
            p = h.pool.load(std::memory_order_relaxed);
            if (!p || p->pid_ != getpid()) {
                // The parent's pool, if any, is abandoned without being touched.
                p = new thread_pool();
                h.pool.store(p, std::memory_order_release);
            }
        }
        return *p;
    }

    // Runs the parts on up to `threads` threads, the caller included; returns when all are done.
    // Returns false without running anything when the workers are busy with another call.
    bool run(std::size_t parts, unsigned int threads, part_function fn, void* context) {
        if (parts >= kPartMask || pthread_mutex_trylock(&call_mutex_) != 0) return false;
        struct call_lock {
            pthread_mutex_t& m;
            ~call_lock() { pthread_mutex_unlock(&m); }
        } call{call_mutex_};
        std::size_t helpers = std::min<std::size_t>(threads - 1, parts - 1);
        {
            mutex_lock lock(mutex_);
            // A thread that cannot be created, or recorded for its join, leaves its parts to the
            // others. The room is made first, so that every started thread is recorded.
            try {
                workers_.reserve(helpers);
            } catch (...) {
            }
            const std::size_t room = std::min(helpers, workers_.capacity());
            while (workers_.size() < room) {
                pthread_t t;
                if (pthread_create(&t, nullptr, &thread_pool::worker_main, this) != 0) break;
                workers_.push_back(t);
            }
            helpers = std::min(helpers, workers_.size());
            fn_ = fn;
            context_ = context;
            error_ = nullptr;
            remaining_.store(parts, std::memory_order_relaxed);
            // Publishes the call: its number and part count in the claim word, part 0 next.
            generation_ = (generation_ + 1) & kGenerationMask;
            claim_.store(generation_ << (2 * kPartBits) | (unsigned long long)parts << kPartBits,
                         std::memory_order_release);
            wanted_ = helpers;
            unwoken_ = helpers - std::min<std::size_t>(helpers, cost::wakes_per_thread);
        }
        // The caller wakes the first helpers and each helper that joins wakes the next ones (see
        // cost::wakes_per_thread), so that the wake-ups run side by side instead of one after
        // another on the caller.
        for (std::size_t k = 0; k < std::min<std::size_t>(helpers, cost::wakes_per_thread); ++k)
            pthread_cond_signal(&wake_);
        take_parts(generation_);
        if (threads <= available_processors()) await_parts();
        std::exception_ptr error;
        {
            mutex_lock lock(mutex_);
            while (remaining_.load(std::memory_order_acquire) != 0) pthread_cond_wait(&done_, &mutex_);
            // Workers that have not woken yet stay asleep: the call is over.
            wanted_ = 0;
            unwoken_ = 0;
            error = error_;
            error_ = nullptr;
        }
        if (error) std::rethrow_exception(error);
        return true;
    }

  private:
    // The claim word holds the call's number (24 bits), its part count and its next part (20
    // bits each): everything a worker needs to claim a part, changed by one atomic operation.
    static constexpr unsigned int kPartBits = 20;
    static constexpr std::size_t kPartMask = (std::size_t(1) << kPartBits) - 1;
    static constexpr unsigned long long kGenerationMask = (1ULL << 24) - 1;

    struct holder {
        std::atomic<thread_pool*> pool{nullptr};
        // At exit, the pool of this process stops its workers (a fork child's parent pool is not
        // its own and stays untouched).
        ~holder() {
            thread_pool* p = pool.load();
            if (p && p->pid_ == getpid()) delete p;
        }
    };

    // The monotonic clock in nanoseconds.
    static long long now_ns() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    // Watches the call's count of unfinished parts for up to cost::caller_watch_ns (only when every
    // thread of the call may have a processor of its own: otherwise the caller would keep one
    // from them).
    void await_parts() const {
        const long long until = now_ns() + cost::caller_watch_ns;
        for (;;) {
            for (int k = 0; k < 64; ++k) {
                if (remaining_.load(std::memory_order_acquire) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            if (now_ns() >= until) return;
        }
    }

    // Claims and runs parts of call `call` until none is left. A claim names the call, so a
    // worker that arrives after its call has ended claims nothing and touches nothing of it;
    // a call ends only when every part it handed out is done.
    void take_parts(unsigned long long call) {
        const bool was_inside = inside_part();
        inside_part() = true;
        unsigned long long c = claim_.load(std::memory_order_acquire);
        for (;;) {
            if ((c >> (2 * kPartBits)) != call || (c & kPartMask) >= ((c >> kPartBits) & kPartMask)) break;
            if (!claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
            const std::size_t part = (std::size_t)(c & kPartMask);
            try {
                fn_(context_, part);
            } catch (...) {
                mutex_lock lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                mutex_lock lock(mutex_);
                pthread_cond_broadcast(&done_);
            }
            c = claim_.load(std::memory_order_acquire);
        }
        inside_part() = was_inside;
    }

    // A worker: waits for a call that wants it, takes parts, and waits again.
    static void* worker_main(void* pool) {
        static_cast<thread_pool*>(pool)->work();
        return nullptr;
    }
    void work() {
        pthread_mutex_lock(&mutex_);
        for (;;) {
            while (!stopping_ && wanted_ == 0) pthread_cond_wait(&wake_, &mutex_);
            if (stopping_) break;
            --wanted_;
            const std::size_t wakes = std::min<std::size_t>(unwoken_, cost::wakes_per_thread);
            unwoken_ -= wakes;
            const unsigned long long call = generation_;
            pthread_mutex_unlock(&mutex_);
            for (std::size_t k = 0; k < wakes; ++k) pthread_cond_signal(&wake_);
            take_parts(call);
            pthread_mutex_lock(&mutex_);
        }
        pthread_mutex_unlock(&mutex_);
    }

    void stop() {
        {
            mutex_lock lock(mutex_);
            stopping_ = true;
        }
        pthread_cond_broadcast(&wake_);
        for (pthread_t t : workers_) pthread_join(t, nullptr);
        workers_.clear();
    }

    const pid_t pid_;
    pthread_mutex_t call_mutex_ = PTHREAD_MUTEX_INITIALIZER;  // held by the call the workers serve
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;       // guards the fields below, except the atomics
    pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER, done_ = PTHREAD_COND_INITIALIZER;
    std::vector<pthread_t> workers_;
    part_function fn_ = nullptr;
    void* context_ = nullptr;
    std::atomic<unsigned long long> claim_{0};
    std::atomic<std::size_t> remaining_{0};
    std::exception_ptr error_;
    std::size_t wanted_ = 0;   // helpers the call still wants
    std::size_t unwoken_ = 0;  // of those, the ones nobody has signalled yet
    unsigned long long generation_ = 0;
    bool stopping_ = false;
};

// What one more thread costs a call, in units of about a nanosecond of one thread (see
// cost::helper_units); a call with less than cost::split_units / cost::helper_units times this
// stays on the calling thread. It is a setting so that the tests can split even small images among
// many threads: 0 splits every call of two items or more among all the threads allowed.
inline std::size_t& thread_cost() {
    static std::size_t units = cost::helper_units;
    return units;
}

// The number of threads parallel_for runs n items of `work` units on: 1 below the split threshold
// (or inside a part), else the count that makes the call quickest, sqrt(work / thread_cost())
// (see cost::helper_units), at most thread_count() and n.
inline std::size_t threads_for(std::size_t n, std::size_t work) {
    if (n < 2 || inside_part()) return 1;
    const std::size_t most = std::min<std::size_t>(thread_count(), n), helper = thread_cost();
    if (!helper) return most;
    if (work / helper < cost::split_units / cost::helper_units) return 1;
    const std::size_t ratio = work / helper;
    std::size_t t = 1;
    while (t < most && (t + 1) * (t + 1) <= ratio) ++t;  // the integer square root, at most `most`
    return t;
}

// Runs body(begin, end) over [0, n) in parts, on threads_for(n, work) threads (`work` is the
// estimated units of the whole range, see detail/costs.h), the caller included; with one thread,
// body(0, n) on the calling thread. The parts are ranges of whole items in order; the body must
// give the same result for an item whichever range holds it.
template <typename Body> void parallel_for(std::size_t n, std::size_t work, const Body& body) {
    if (!n) return;
    const std::size_t threads = threads_for(n, work);
    if (threads > 1) {
        const std::size_t parts = std::min<std::size_t>(n, threads * cost::parts_per_thread);
        struct context {
            const Body* body;
            std::size_t n, parts;
        } c{&body, n, parts};
        auto run_part = [](void* p, std::size_t part) {
            const context& k = *static_cast<const context*>(p);
            (*k.body)(part * k.n / k.parts, (part + 1) * k.n / k.parts);
        };
        if (thread_pool::instance().run(parts, (unsigned int)threads, run_part, &c)) return;
    }
    body(std::size_t(0), n);
}

}  // namespace detail
}  // namespace vexa_library

#endif
