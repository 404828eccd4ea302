/*
 * Runs a loop's numbered tasks on the calling thread and a set of lasting worker threads.
 * parallel_for publishes the loop in loop_ under mutex_ and raises generation_, which wakes the
 * workers sleeping in Work. Caller and helpers then draw task numbers from the same counter in
 * TakeTasks, and the caller leaves once every helper has checked out.
 */
#include "std_thread_backend.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vytest {

namespace {

// The pool index of this thread, and whether it is running a loop's tasks.
thread_local int t_index = 0;
thread_local bool t_inLoop = false;

// Marks this thread as running tasks while it lives.
class InLoop {
public:
    InLoop() { t_inLoop = true; }
    // Plain clearing is enough, since a nested parallel_for returns before it would make a second
    // InLoop.
    ~InLoop() { t_inLoop = false; }
    InLoop(const InLoop&) = delete;
    InLoop& operator=(const InLoop&) = delete;
};

int HardwareThreads()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

StdThreadBackend::StdThreadBackend(int threads) : threads_(threads > 0 ? threads : HardwareThreads()) {}

StdThreadBackend::~StdThreadBackend()
{
    {
        // Set under the mutex so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void StdThreadBackend::parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data)
{
    if (tasks <= 0)
        return;
    // Must come before loopMutex_, which the outer caller holds until this very task ends.
    if (t_inLoop) {  // from inside a task: the pool is busy with the outer loop
        for (int i = 0; i < tasks; ++i)
            body(i, i + 1, data);
        return;
    }
    std::lock_guard<std::mutex> serial(loopMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    ++loopsStarted_;
    // The caller is one of the threads: 4 threads and 40 tasks give 3 helpers, 8 threads and 2
    // tasks give 1, and a count of 0 gives -1, the serial path.
    const int helpers = std::min(threads_, tasks) - 1;
    if (helpers <= 0) {
        lock.unlock();
        const InLoop inLoop;
        for (int i = 0; i < tasks; ++i)
            body(i, i + 1, data);
        return;
    }
    // A worker started now joins this loop: it waits for the generation
    // after the current one.
    for (int i = static_cast<int>(workers_.size()); i < helpers; ++i)
        workers_.emplace_back(&StdThreadBackend::Work, this, i + 1, generation_);
    loop_ = Loop{body, data, tasks, 0, helpers, helpers, nullptr};
    ++generation_;
    wake_.notify_all();

    {
        const InLoop inLoop;
        TakeTasks(lock);
    }
    done_.wait(lock, [this] { return loop_.running == 0; });
    const std::exception_ptr failure = loop_.failure;
    // A worker that wakes late finds helpers at 0 here and goes back to sleep.
    loop_ = Loop{};
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

void StdThreadBackend::TakeTasks(std::unique_lock<std::mutex>& lock)
{
    while (loop_.next < loop_.tasks) {
        const int task = loop_.next++;
        const FN_parallel_for_body_cb_t body = loop_.body;
        void* const data = loop_.data;
        lock.unlock();
        std::exception_ptr failure;
        try {
            body(task, task + 1, data);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Only the first failure is kept, and the remaining tasks still run.
        if (failure && !loop_.failure)
            loop_.failure = failure;
    }
}

void StdThreadBackend::Work(int index, std::uint64_t seen)
{
    t_index = index;
    t_inLoop = true;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_)
            return;
        seen = generation_;
        // Such a worker was never counted in running, so it must not count down either.
        if (index > loop_.helpers)
            continue;
        TakeTasks(lock);
        if (--loop_.running == 0)
            done_.notify_all();
    }
}

int StdThreadBackend::getThreadNum() const
{
    return t_index;
}

int StdThreadBackend::getNumThreads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::max(1, threads_);
}

int StdThreadBackend::setNumThreads(int threads)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int before = threads_;
    // Zero is stored as it is, so the next call returns 0 although getNumThreads reports 1.
    threads_ = threads < 0 ? HardwareThreads() : threads;
    return before;
}

const char* StdThreadBackend::getName() const
{
    return "std::thread";
}

std::uint64_t StdThreadBackend::LoopsStarted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loopsStarted_;
}

namespace {
std::shared_ptr<StdThreadBackend> g_used;
}  // namespace

void UseForOpenCv(std::shared_ptr<StdThreadBackend> backend)
{
    g_used = std::move(backend);
    cv::parallel::setParallelForBackend(g_used, g_used != nullptr);
}

StdThreadBackend* UsedByOpenCv()
{
    return g_used.get();
}

}  // namespace vytest
