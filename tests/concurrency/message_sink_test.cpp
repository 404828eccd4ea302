// The message handler is one for the process: threads show messages while
// another thread replaces the handler, and every message reaches exactly one
// of the handlers installed.

#include "vyMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MessageSinkThreads, ShowingWhileAnotherThreadReplacesTheHandler)
{
    constexpr int kShowers = 6;
    constexpr int kMessages = 3000;
    std::atomic<int> first{0}, second{0};
    const vy::MessageHandler countFirst = [&](const std::string&, const std::string&, vy::MessageIcon) {
        first.fetch_add(1, std::memory_order_relaxed);
    };
    const vy::MessageHandler countSecond = [&](const std::string&, const std::string&, vy::MessageIcon) {
        second.fetch_add(1, std::memory_order_relaxed);
    };
    const vy::MessageHandler previous = vy::SetMessageHandler(countFirst);

    std::atomic<int> running{kShowers};
    std::vector<std::thread> showers;
    for (int t = 0; t < kShowers; ++t)
        showers.emplace_back([&] {
            for (int i = 0; i < kMessages; ++i)
                vy::ShowMessage("WARNING", "from a worker", vy::MessageIcon::Warning);
            running.fetch_sub(1);
        });
    int swaps = 0;
    while (running.load() > 0) {
        vy::SetMessageHandler(swaps % 2 == 0 ? countSecond : countFirst);
        ++swaps;
    }
    for (std::thread& t : showers)
        t.join();
    vy::SetMessageHandler(previous);

    EXPECT_EQ(first.load() + second.load(), kShowers * kMessages);
}

}  // namespace
