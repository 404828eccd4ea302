#pragma once
// A parallel_for_ backend for OpenCV on std::thread: a small pool that
// grows to the thread count asked for and runs each loop's tasks on the
// calling thread and up to count - 1 workers.
//
// The ThreadSanitizer tree hands it to OpenCV (cv::parallel::
// setParallelForBackend) in place of the TBB pool of the distribution's
// OpenCV, whose hand-over between threads the sanitizer cannot see: with
// this pool every hand-over goes through a std::mutex, so a report names a
// real race in the code the stripes run.

#include <opencv2/core/parallel/parallel_backend.hpp>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vytest {

class StdThreadBackend final : public cv::parallel::ParallelForAPI {
public:
    // Starts with `threads` threads (the hardware's count when 0 or less).
    explicit StdThreadBackend(int threads = 0);
    ~StdThreadBackend() override;
    StdThreadBackend(const StdThreadBackend&) = delete;
    StdThreadBackend& operator=(const StdThreadBackend&) = delete;

    // Runs body(i, i + 1, data) once for every i in [0, tasks), on at most
    // getNumThreads() threads, and returns when all have finished. One loop
    // runs at a time; a loop started from inside a task runs on the calling
    // thread alone. An exception thrown by a task is passed on to the caller
    // once every task has ended.
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override;
    // 1 .. on the pool's workers, 0 on every other thread.
    int getThreadNum() const override;
    // The count last set, at least 1 (0, which OpenCV passes for "run
    // serially", counts as 1).
    int getNumThreads() const override;
    // Returns the count set before. Workers start when a loop needs them.
    int setNumThreads(int threads) override;
    const char* getName() const override;

    // Loops started through parallel_for (from outside a task) so far.
    std::uint64_t LoopsStarted() const;

private:
    struct Loop {
        FN_parallel_for_body_cb_t body = nullptr;
        void* data = nullptr;
        int tasks = 0;
        int next = 0;       // next task to take
        int helpers = 0;    // workers 1 .. helpers take part
        int running = 0;    // helpers that have not yet left the loop
        std::exception_ptr failure;
    };

    // Worker `index` (1 ..), started while `seen` was the loop generation.
    void Work(int index, std::uint64_t seen);
    // Takes tasks of the current loop until none is left; `lock` is held on
    // entry and exit, released while a task runs.
    void TakeTasks(std::unique_lock<std::mutex>& lock);

    std::mutex loopMutex_;  // one loop at a time
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    int threads_;
    std::vector<std::thread> workers_;
    Loop loop_;
    std::uint64_t generation_ = 0;
    std::uint64_t loopsStarted_ = 0;
    bool stop_ = false;
};

// Hands `backend` to OpenCV for its loops, with OpenCV's thread count, or
// takes the last one back when it is null. Call it before any other OpenCV
// call and before any thread starts, or after every thread has ended.
void UseForOpenCv(std::shared_ptr<StdThreadBackend> backend);
// The backend OpenCV was last given, or null.
StdThreadBackend* UsedByOpenCv();

}  // namespace vytest
