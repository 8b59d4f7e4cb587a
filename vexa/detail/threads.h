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
// - Work below a threshold (see parallel_for) runs on the calling thread alone, as does every call
//   made while the workers are busy with another call (from another program thread) or from inside
//   a part: no call ever waits for another one.
// - Workers are created on first need, up to the count vexa::max_threads() asks for minus one (the
//   caller is the last), kept for later calls, and stopped and joined when the program exits. A
//   child made by fork() has none of its parent's threads: the first call in the child finds the
//   pool its parent made, leaves it alone (its locks may have been held by a thread that does not
//   exist in the child) and makes its own.
// - Parts run only library kernels on memory the caller owns; no worker ever calls Xlib.
#ifndef VEXA_DETAIL_THREADS_H
#define VEXA_DETAIL_THREADS_H

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "../image/cpu.h"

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
    const unsigned int n = std::thread::hardware_concurrency();
    return n ? n : 1U;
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

class thread_pool {
  public:
    // A call's parts: run(context, part) for part = 0 .. parts - 1, claimed one at a time.
    using part_function = void (*)(void* context, std::size_t part);

    thread_pool() : pid_(getpid()) {}
    ~thread_pool() { stop(); }
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // The pool of this process (see the header's comment for fork).
    static thread_pool& instance() {
        static holder h;
        thread_pool* p = h.pool.load(std::memory_order_acquire);
        if (!p || p->pid_ != getpid()) {
            static std::mutex m;
            std::lock_guard<std::mutex> lock(m);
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
        std::unique_lock<std::mutex> call(call_mutex_, std::try_to_lock);
        if (!call.owns_lock() || parts >= kPartMask) return false;
        std::size_t helpers = std::min<std::size_t>(threads - 1, parts - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A thread that cannot be created leaves its parts to the others.
            try {
                while (workers_.size() < helpers) workers_.emplace_back([this] { work(); });
            } catch (...) {
                helpers = workers_.size();
            }
            fn_ = fn;
            context_ = context;
            error_ = nullptr;
            remaining_.store(parts, std::memory_order_relaxed);
            // Publishes the call: its number and part count in the claim word, part 0 next.
            generation_ = (generation_ + 1) & kGenerationMask;
            claim_.store(generation_ << (2 * kPartBits) | (unsigned long long)parts << kPartBits,
                         std::memory_order_release);
            wanted_ = helpers;
        }
        for (std::size_t k = 0; k < helpers; ++k) wake_.notify_one();
        take_parts(generation_);
        if (threads <= available_processors()) await_parts();
        std::exception_ptr error;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return remaining_.load(std::memory_order_acquire) == 0; });
            // Workers that have not woken yet stay asleep: the call is over.
            wanted_ = 0;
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

    // How long a caller that has run out of parts watches the others finish before it sleeps.
    // What is left is normally the end of the other threads' last parts. A caller that sleeps
    // gives its processor away and, on a busy machine, may wait a whole time slice of another
    // program to get it back, several times the rest of the call.
    static constexpr std::chrono::microseconds kAwait{500};

    // Watches the call's count of unfinished parts for up to kAwait (only when every thread of
    // the call may have a processor of its own: otherwise the caller would keep one from them).
    void await_parts() const {
        const auto until = std::chrono::steady_clock::now() + kAwait;
        for (;;) {
            for (int k = 0; k < 64; ++k) {
                if (remaining_.load(std::memory_order_acquire) == 0) return;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            if (std::chrono::steady_clock::now() >= until) return;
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
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_all();
            }
            c = claim_.load(std::memory_order_acquire);
        }
        inside_part() = was_inside;
    }

    // A worker: waits for a call that wants it, takes parts, and waits again.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || wanted_ > 0; });
            if (stopping_) return;
            --wanted_;
            const unsigned long long call = generation_;
            lock.unlock();
            take_parts(call);
            lock.lock();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    const pid_t pid_;
    std::mutex call_mutex_;  // held by the call the workers serve
    std::mutex mutex_;       // guards the fields below, except the atomics
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    part_function fn_ = nullptr;
    void* context_ = nullptr;
    std::atomic<unsigned long long> claim_{0};
    std::atomic<std::size_t> remaining_{0};
    std::exception_ptr error_;
    std::size_t wanted_ = 0;
    unsigned long long generation_ = 0;
    bool stopping_ = false;
};

// The work a thread must at least get for waking it to pay, in units of about a nanosecond of
// one thread's time (an output value of a linear resize is about a quarter of one). Waking a
// worker and waiting for its last part costs from a few to some 50 microseconds on the machines
// measured, more when they are busy: below two such shares (a 64x64 resize, the editor's 300x300
// frame) a call stays on the calling thread, and above them each thread gets at least one share.
// It is a setting so that the tests can split even small images among many threads.
inline std::size_t& work_per_thread() {
    static std::size_t units = 100000;
    return units;
}

// Runs body(begin, end) over [0, n) in parts, on as many threads as `work` (the estimated units of
// the whole range, see work_per_thread) pays for, up to thread_count(); with one thread,
// body(0, n) on the calling thread. The parts are ranges of whole items in order; the body must
// give the same result for an item whichever range holds it.
template <typename Body> void parallel_for(std::size_t n, std::size_t work, const Body& body) {
    if (!n) return;
    std::size_t threads = 1;
    const std::size_t share = std::max<std::size_t>(work_per_thread(), 1);
    if (work >= 2 * share && n > 1 && !inside_part())
        threads = std::min<std::size_t>(std::min<std::size_t>(thread_count(), work / share), n);
    if (threads > 1) {
        // A few parts per thread even out parts of uneven cost and threads that start late.
        const std::size_t parts = std::min<std::size_t>(n, threads * 4);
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
