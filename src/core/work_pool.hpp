// The worker threads of one run (-T N): N threads in all, the caller among
// them.
//
// A pool starts no thread until a coder first hands it work, and then only
// as many as that work can use, so a short run stays on one thread and
// pays nothing. Its workers wait for the next job between calls and are
// joined when the pool goes: a coder's caller owns the pool for the run, so
// no thread outlives it.
//
// pool_run(pool, n, f) calls f(i) once for every i in [0, n), on the caller
// and the workers, each index claimed in increasing order by whichever
// thread is free, and returns once every call has returned. A call that
// throws stops the indices not yet claimed; pool_run rethrows, after every
// running call has ended, the exception of the lowest index that threw (the
// one a serial loop would have met first). Without a pool, or with one
// thread, the calls run in order on the caller.
//
// Thread counts: 0 asks for every processor the process may run on
// (pool_threads_of).
#pragma once

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace bitlex {

// The threads a run of -T n uses: n, or for 0 the processors of the
// process's affinity mask (at least 1).
inline int pool_threads_of(int n) {
    if (n > 0) return n;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}

class work_pool {
public:
    explicit work_pool(int threads) : threads_(threads < 1 ? 1 : threads) {}
    work_pool(const work_pool&) = delete;
    work_pool& operator=(const work_pool&) = delete;
    ~work_pool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    int threads() const { return threads_; }

    // See pool_run.
    template <class F>
    void run(std::uint64_t n, F& f) {
        if (n == 0) return;
        if (threads_ == 1 || n == 1) {
            for (std::uint64_t i = 0; i < n; ++i) f(i);
            return;
        }
        const std::uint64_t want = n - 1 < static_cast<std::uint64_t>(threads_ - 1)
                                       ? n - 1
                                       : static_cast<std::uint64_t>(threads_ - 1);
        start_workers(static_cast<std::size_t>(want));
        job j;
        j.call = [](void* context, std::uint64_t i) { (*static_cast<F*>(context))(i); };
        j.context = &f;
        j.n = n;
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &j;
            busy_ = workers_.size();
            generation_ += 1;
        }
        wake_.notify_all();
        work(j);
        std::unique_lock<std::mutex> lock(m_);
        idle_.wait(lock, [&] { return busy_ == 0; });
        job_ = nullptr;
        if (j.error) std::rethrow_exception(j.error);
    }

private:
    struct job {
        void (*call)(void*, std::uint64_t) = nullptr;
        void* context = nullptr;
        std::uint64_t n = 0;
        std::atomic<std::uint64_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex error_m;
        std::exception_ptr error;
        std::uint64_t error_index = UINT64_MAX;
    };

    static void work(job& j) {
        while (!j.failed.load(std::memory_order_relaxed)) {
            const std::uint64_t i = j.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= j.n) break;
            try {
                j.call(j.context, i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(j.error_m);
                if (i < j.error_index) {
                    j.error_index = i;
                    j.error = std::current_exception();
                }
                j.failed.store(true, std::memory_order_relaxed);
            }
        }
    }

    // Brings the workers up to `want`; a thread the system refuses leaves
    // the work to those there are.
    void start_workers(std::size_t want) {
        while (workers_.size() < want) {
            try {
                workers_.emplace_back([this, seen = generation_] { loop(seen); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    void loop(std::uint64_t seen) {
        for (;;) {
            job* j;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
                j = job_;
            }
            work(*j);
            {
                std::lock_guard<std::mutex> lock(m_);
                busy_ -= 1;
            }
            idle_.notify_one();
        }
    }

    int threads_;
    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::uint64_t generation_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    job* job_ = nullptr;
};

// Calls f(i) for every i in [0, n) on the pool's threads (see above).
template <class F>
void pool_run(work_pool* pool, std::uint64_t n, F&& f) {
    if (!pool) {
        for (std::uint64_t i = 0; i < n; ++i) f(i);
        return;
    }
    pool->run(n, f);
}

inline int pool_threads(const work_pool* pool) {
    return pool ? pool->threads() : 1;
}

}  // namespace bitlex
