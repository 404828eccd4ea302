// The message handler is one for the process: threads show messages while
// another thread replaces the handler, and every message reaches exactly one
// of the handlers installed.

#include "vyMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A handler too large for std::function's inline storage, so that every
// copy and swap of it goes through the heap, and one that checks its own
// state when called: a handler copied while another thread replaces it
// shows up as a freed or torn object.
struct CountingHandler {
    static constexpr unsigned kMark = 0x5EA1ED;
    std::shared_ptr<std::atomic<int>> count;
    std::array<unsigned, 8> marks{kMark, kMark, kMark, kMark, kMark, kMark, kMark, kMark};

    void operator()(const std::string&, const std::string&, vy::MessageIcon) const
    {
        for (const unsigned mark : marks)
            if (mark != kMark) std::abort();
        count->fetch_add(1, std::memory_order_relaxed);
    }
};

TEST(MessageSinkThreads, ShowingWhileAnotherThreadReplacesTheHandler)
{
    constexpr int kShowers = 6;
    constexpr int kMessages = 3000;
    // The showers go on until this many swaps have been made, and the
    // swapper until every shower has finished, so the two overlap.
    constexpr int kSwaps = 2000;

    const auto first = std::make_shared<std::atomic<int>>(0);
    const auto second = std::make_shared<std::atomic<int>>(0);
    const vy::MessageHandler countFirst = CountingHandler{first};
    const vy::MessageHandler countSecond = CountingHandler{second};
    const vy::MessageHandler previous = vy::SetMessageHandler(countFirst);

    std::atomic<int> swaps{0};
    std::atomic<int> shown{0};
    std::atomic<int> running{kShowers};
    std::latch start(kShowers + 1);
    std::vector<std::thread> showers;
    for (int t = 0; t < kShowers; ++t)
        showers.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kMessages || swaps.load() < kSwaps; ++i) {
                vy::ShowMessage("WARNING", "from a worker", vy::MessageIcon::Warning);
                shown.fetch_add(1, std::memory_order_relaxed);
            }
            running.fetch_sub(1);
        });
    start.arrive_and_wait();
    while (running.load() > 0) {
        vy::SetMessageHandler(swaps.load() % 2 == 0 ? countSecond : countFirst);
        swaps.fetch_add(1);
    }
    for (std::thread& t : showers)
        t.join();
    vy::SetMessageHandler(previous);

    EXPECT_GE(swaps.load(), kSwaps);
    EXPECT_GE(shown.load(), kShowers * kMessages);
    EXPECT_EQ(first->load() + second->load(), shown.load());
    // Both handlers were reached while the showers ran.
    EXPECT_GT(first->load(), 0);
    EXPECT_GT(second->load(), 0);
}

}  // namespace
