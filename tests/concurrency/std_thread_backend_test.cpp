// The std::thread pool that runs OpenCV's loops in the ThreadSanitizer
// tree: every task once, on as many threads as set and no more, failures
// passed on, loops inside loops.

#include "std_thread_backend.h"

#include "blob_test_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Task = std::function<void(int)>;

void RunTask(int start, int end, void* data)
{
    for (int i = start; i < end; ++i)
        (*static_cast<Task*>(data))(i);
}

void Loop(cv::parallel::ParallelForAPI& pool, int tasks, Task task)
{
    pool.parallel_for(tasks, RunTask, &task);
}

// What a loop's tasks saw.
struct Record {
    std::mutex mutex;
    std::vector<int> runs;         // per task
    std::set<std::thread::id> threads;
    std::set<int> numbers;         // getThreadNum() in the tasks
    int active = 0;
    int mostActive = 0;
    int arrived = 0;  // of the first tasks, which wait for each other

    void Enter(int task, int number)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++runs[task];
        threads.insert(std::this_thread::get_id());
        numbers.insert(number);
        mostActive = std::max(mostActive, ++active);
    }
    void Leave()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --active;
    }
};

// With n threads set, the first n tasks all run at once (each waits until
// all n have started; a pool of fewer threads times out), and no more than
// n tasks ever run at once.
TEST(StdThreadBackend, RunsEveryTaskOnceOnTheThreadsSet)
{
    vytest::StdThreadBackend pool(3);
    EXPECT_EQ(pool.getNumThreads(), 3);
    int before = 3;
    for (const int n : {1, 2, 4, 7, 3}) {
        SCOPED_TRACE(testing::Message() << n << " threads");
        EXPECT_EQ(pool.setNumThreads(n), before);
        before = n;
        ASSERT_EQ(pool.getNumThreads(), n);
        constexpr int kTasks = 200;
        Record record;
        record.runs.assign(kTasks, 0);
        std::condition_variable allArrived;
        bool met = true;
        Loop(pool, kTasks, [&](int i) {
            record.Enter(i, pool.getThreadNum());
            if (i < n) {
                std::unique_lock<std::mutex> lock(record.mutex);
                ++record.arrived;
                allArrived.notify_all();
                if (!allArrived.wait_for(lock, std::chrono::seconds(20), [&] { return record.arrived >= n; }))
                    met = false;
            }
            record.Leave();
        });
        EXPECT_TRUE(met) << "the first tasks never ran at once";
        EXPECT_EQ(record.runs, std::vector<int>(kTasks, 1));
        EXPECT_EQ(record.threads.size(), static_cast<std::size_t>(n));
        EXPECT_LE(record.mostActive, n);
        EXPECT_EQ(*record.numbers.begin(), 0);
        EXPECT_EQ(*record.numbers.rbegin(), n - 1);
        EXPECT_EQ(pool.getThreadNum(), 0);
    }
}

// OpenCV passes 0 for "serial": the loop runs on the calling thread, and the
// count reads as 1.
TEST(StdThreadBackend, ZeroThreadsRunTheLoopOnTheCaller)
{
    vytest::StdThreadBackend pool(4);
    EXPECT_EQ(pool.setNumThreads(0), 4);
    EXPECT_EQ(pool.getNumThreads(), 1);
    std::vector<std::thread::id> ran(50);
    Loop(pool, 50, [&](int i) { ran[i] = std::this_thread::get_id(); });
    EXPECT_EQ(ran, std::vector<std::thread::id>(50, std::this_thread::get_id()));
    Loop(pool, 0, [](int) { ADD_FAILURE() << "a task of an empty loop ran"; });
}

TEST(StdThreadBackend, FailureReachesTheCallerAfterEveryTask)
{
    vytest::StdThreadBackend pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(Loop(pool, 40,
                      [&](int i) {
                          ++ran;
                          if (i % 7 == 3)
                              throw std::runtime_error("task failed");
                      }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 40);
    // The pool still works.
    ran = 0;
    Loop(pool, 40, [&](int) { ++ran; });
    EXPECT_EQ(ran.load(), 40);
}

TEST(StdThreadBackend, LoopInsideATaskRunsOnThatTasksThread)
{
    vytest::StdThreadBackend pool(4);
    std::atomic<int> inner{0};
    std::atomic<int> elsewhere{0};
    Loop(pool, 8, [&](int) {
        const std::thread::id outer = std::this_thread::get_id();
        Loop(pool, 5, [&](int) {
            ++inner;
            if (std::this_thread::get_id() != outer)
                ++elsewhere;
        });
    });
    EXPECT_EQ(inner.load(), 40);
    EXPECT_EQ(elsewhere.load(), 0);
}

#ifdef VY_TSAN_TREE
// The test programs of the ThreadSanitizer tree run OpenCV's loops on the
// pool, and OpenCV's thread count reaches it: the first stripes wait until
// as many threads as set have entered (a pool that runs fewer times out).
TEST(StdThreadBackend, OpenCvLoopsRunOnThePool)
{
    constexpr int kThreads = 5;
    vytest::StdThreadBackend* pool = vytest::UsedByOpenCv();
    ASSERT_NE(pool, nullptr);
    blobtest::DefaultThreadsOnExit restore;
    cv::setNumThreads(kThreads);
    EXPECT_EQ(pool->getNumThreads(), kThreads);
    EXPECT_EQ(cv::getNumThreads(), kThreads);
    const std::uint64_t loops = pool->LoopsStarted();
    std::mutex mutex;
    std::condition_variable entered;
    std::set<std::thread::id> threads;
    bool timedOut = false;
    cv::parallel_for_(cv::Range(0, 400), [&](const cv::Range&) {
        std::unique_lock<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        entered.notify_all();
        if (!timedOut &&
            !entered.wait_for(lock, std::chrono::seconds(30), [&] { return threads.size() >= kThreads; }))
            timedOut = true;
    });
    EXPECT_EQ(pool->LoopsStarted(), loops + 1);
    EXPECT_FALSE(timedOut) << "fewer than " << kThreads << " threads ran the loop";
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kThreads));
}
#endif

}  // namespace
