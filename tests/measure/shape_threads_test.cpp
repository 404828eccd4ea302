// Shapes made and destroyed on several threads at once, and what a destroyed
// shape leaves behind in the shapes that pointed at it; the world shape
// VyWorld and the class-wide interaction state and format texts used from
// several threads. Built into the tests of both toolkit builds.

#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointShape.h"
#include "qWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One graph: a line gauge attached to a world shape of its own and a circle
// gauge attached to the line. `Destroy` takes the shapes down in the order
// given (0 world, 1 line, 2 circle) and, after each, compares every link of
// the survivors with what it must be: a link to a destroyed shape is null
// (the line's world falls back to VyWorld). Gives the number of wrong links.
int DestroyAndCountWrongLinks(const std::array<int, 3>& order)
{
    auto world = std::make_unique<qWorldShape>();
    auto line = std::make_unique<qLineGauge>();
    auto circle = std::make_unique<qCircleGauge>();
    line->Attach(world.get());
    circle->Attach(line.get());

    int wrong = 0;
    const auto expect = [&wrong](const void* actual, const void* wanted) {
        if (actual != wanted) ++wrong;
    };
    const auto check = [&] {
        if (world) expect(world->GetDaughter(0), line.get());
        if (line) {
            expect(line->GetMother(), world.get());
            expect(line->GetWorldShape(), world ? world.get() : &VyWorld);
            expect(line->GetDaughter(0), circle.get());
        }
        if (circle) {
            expect(circle->GetMother(), line.get());
            expect(circle->GetWorldShape(), &VyWorld);
        }
    };
    check();
    for (const int which : order) {
        if (which == 0) world.reset();
        if (which == 1) line.reset();
        if (which == 2) circle.reset();
        check();
    }
    return wrong;
}

std::vector<std::array<int, 3>> AllOrders()
{
    std::array<int, 3> order = {0, 1, 2};
    std::vector<std::array<int, 3>> all;
    do {
        all.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return all;
}

TEST(ShapeLinks, DestroyedShapesAreForgottenInEveryOrder)
{
    for (const auto& order : AllOrders()) {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        EXPECT_EQ(DestroyAndCountWrongLinks(order), 0);
    }
}

// A shape can sit in a daughter array away from its own index, and twice in
// one array: copies take the entries of their original, and a shape that lost
// its mother may be attached again.
TEST(ShapeLinks, EntriesAwayFromTheDaughtersIndexAreCleared)
{
    qPointShape a, copy, next;
    auto mother = std::make_unique<qPointShape>();
    auto daughter = std::make_unique<qPointShape>();
    a.Attach(mother.get());
    daughter->Attach(mother.get());
    copy = *mother;  // lists a at 0 and the daughter at 1
    mother.reset();
    daughter->Attach(&next);  // index 0 from now on
    ASSERT_EQ(daughter->GetIndex(), 0u);
    daughter.reset();
    EXPECT_EQ(copy.GetDaughter(0), &a);
    EXPECT_EQ(copy.GetDaughter(1), nullptr);
    EXPECT_EQ(next.GetDaughter(0), nullptr);

    auto twice = std::make_unique<qPointShape>();
    {
        qPointShape first;
        twice->Attach(&first);
        copy = first;  // lists it at 0
    }
    twice->Attach(&copy);  // and at 1
    ASSERT_EQ(copy.GetDaughter(0), twice.get());
    ASSERT_EQ(copy.GetDaughter(1), twice.get());
    twice.reset();
    EXPECT_EQ(copy.GetDaughter(0), nullptr);
    EXPECT_EQ(copy.GetDaughter(1), nullptr);
}

// Assignment, emptying the daughter array and a world's end change what a
// shape names; what it names afterwards is still forgotten when destroyed,
// and what it named before may die without touching it.
TEST(ShapeLinks, LinksChangedAfterConstructionAreFollowed)
{
    // Assignment: the target names the source's mother from now on.
    auto oldMother = std::make_unique<qPointShape>();
    auto newMother = std::make_unique<qPointShape>();
    qPointShape target, source;
    target.Attach(oldMother.get());
    source.Attach(newMother.get());
    target = source;
    oldMother.reset();
    EXPECT_EQ(target.GetMother(), newMother.get());
    newMother.reset();
    EXPECT_EQ(target.GetMother(), nullptr);
    EXPECT_EQ(source.GetMother(), nullptr);

    // Emptied daughter array: the former daughter keeps its mother until the
    // mother dies, and the mother outlives a former daughter untouched.
    auto mother = std::make_unique<qPointShape>();
    auto kept = std::make_unique<qPointShape>();
    auto dropped = std::make_unique<qPointShape>();
    kept->Attach(mother.get());
    dropped->Attach(mother.get());
    mother->DetachDaughters();
    dropped.reset();
    EXPECT_EQ(mother->GetNumDaughters(), 0u);
    EXPECT_EQ(kept->GetMother(), mother.get());
    mother.reset();
    EXPECT_EQ(kept->GetMother(), nullptr);

    // A shape that lists itself (a daughter assigned its mother's state).
    qPointShape top;
    auto self = std::make_unique<qPointShape>();
    self->Attach(&top);
    *self = top;
    ASSERT_EQ(self->GetDaughter(0), self.get());
    self.reset();
    EXPECT_EQ(top.GetDaughter(0), nullptr);

    // The world of a copy made inside a world shape.
    auto world = std::make_unique<qWorldShape>();
    qPointShape inside;
    inside.Attach(world.get());
    const qPointShape copyInside(inside);
    ASSERT_EQ(copyInside.GetWorldShape(), world.get());
    world.reset();
    EXPECT_EQ(copyInside.GetWorldShape(), &VyWorld);
    EXPECT_EQ(copyInside.GetMother(), nullptr);
}

// Eight threads, each making and destroying its own gauges over and over:
// the shapes' shared bookkeeping must come out right on every thread and in
// the class-wide records.
TEST(ShapeThreads, GaugesMadeAndDestroyedOnEightThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;

    ASSERT_EQ(qLineShape::GetFormat(), nullptr) << "a line shape outlived an earlier test";
    ASSERT_EQ(qCircleShape::GetFormat(), nullptr) << "a circle shape outlived an earlier test";
    // One gauge of each class outlives the threads, so their class records
    // must still count one instance afterwards.
    auto keptLine = std::make_unique<qLineGauge>();
    auto keptCircle = std::make_unique<qCircleGauge>();
    // Set before the threads start: a default line gauge's centre handle
    // lies under the cursor, so its hit test makes it the hit shape.
    qShape::SetCursor(0, 0);

    const std::vector<std::array<int, 3>> orders = AllOrders();
    std::atomic<int> wrongLinks{0};
    std::atomic<int> missedHits{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                {
                    qLineGauge line;
                    qCircleGauge circle;
                    if (line.HitTest() != 1) ++missedHits;
                }
                if (round % 8 == 0) wrongLinks += DestroyAndCountWrongLinks(orders[(round / 8 + t) % orders.size()]);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrongLinks.load(), 0);
    EXPECT_EQ(missedHits.load(), 0);
    // Every gauge that was hit is gone.
    EXPECT_EQ(qShape::GetHitShape(), nullptr);
    EXPECT_NE(qLineShape::GetFormat(), nullptr);
    EXPECT_NE(qCircleShape::GetFormat(), nullptr);
    keptLine.reset();
    keptCircle.reset();
    EXPECT_EQ(qLineShape::GetFormat(), nullptr);
    EXPECT_EQ(qCircleShape::GetFormat(), nullptr);
}

// Tests that attach shapes to VyWorld or set its zoom leave it as they found
// it: no daughter entries, zoom 1.
class VyWorldThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VyWorld.GetNumDaughters(), 0u) << "an earlier test left daughters in VyWorld"; }
    void TearDown() override
    {
        VyWorld.DetachDaughters();
        VyWorld.SetZoom(1, 1);
        qShape::SetCursor(0, 0);
    }
};

// Four threads attach gauges of their own to the one world shape and destroy
// them, round after round. Every gauge must find itself at its index in
// VyWorld's daughters, no attachment may be lost, and every entry of a
// destroyed gauge must be null.
TEST_F(VyWorldThreads, GaugesAttachedToVyWorldOnFourThreads)
{
    constexpr int kThreads = 4;
    constexpr int kGauges = 12;
    constexpr int kRounds = 300;

    std::atomic<int> misplaced{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                std::array<qLineGauge, kGauges> gauges;
                for (qLineGauge& gauge : gauges) {
                    gauge.Attach(&VyWorld);
                    if (gauge.GetMother() != &VyWorld || VyWorld.GetDaughter(gauge.GetIndex()) != &gauge)
                        ++misplaced;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(misplaced.load(), 0);
    // Entries keep their places when their shapes die, so the count is the
    // number of attachments.
    const unsigned attached = kThreads * kGauges * kRounds;
    ASSERT_EQ(VyWorld.GetNumDaughters(), attached);
    EXPECT_GE(VyWorld.GetMaxDaughters(), attached);
    unsigned left = 0;
    for (unsigned i = 0; i < attached; ++i)
        if (VyWorld.GetDaughter(i) != nullptr) ++left;
    EXPECT_EQ(left, 0u);
}

// The zoom is one per world, and the cursor, the hit shape and the closest
// shape one for the process: threads set and read them at once, each through
// gauges of its own (one in VyWorld, one in a world shape of the thread's
// own). Each read gives a value that some thread wrote.
TEST_F(VyWorldThreads, ZoomCursorHitAndClosestSetOnSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kCalls = 4000;

    std::atomic<int> strangeZoom{0};
    std::atomic<int> missedHits{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            qLineGauge inVyWorld;
            qWorldShape world;
            qLineGauge inOwnWorld;
            inOwnWorld.Attach(&world);
            const float zoom = static_cast<float>(t + 1);
            start.arrive_and_wait();
            for (int i = 0; i < kCalls; ++i) {
                inVyWorld.SetZoom(zoom, 2 * zoom);
                const float zx = inVyWorld.GetZoomX();
                const float zy = VyWorld.GetZoomY();
                if (zx < 1 || zx > kThreads || zx != std::floor(zx) || zy < 2 || zy > 2 * kThreads)
                    ++strangeZoom;
                // A default line gauge's centre handle lies at (0, 0).
                qShape::SetCursor(i % 2, 0);
                if (inVyWorld.HitTest() != 1) ++missedHits;
                static_cast<void>(qShape::GetHitShape());
                static_cast<void>(inOwnWorld.GetClosestShape());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(strangeZoom.load(), 0);
    EXPECT_EQ(missedHits.load(), 0);
    // Every gauge that was hit or closest is gone.
    EXPECT_EQ(qShape::GetHitShape(), nullptr);
    qLineGauge a, b;
    a.SetZoom(2, 3);
    EXPECT_EQ(b.GetZoomX(), 2.0f);
    EXPECT_EQ(b.GetZoomY(), 3.0f);
}

// A class's format text is read through GetFormat on a thread that holds no
// instance of the class, while other threads make and destroy the last
// instance again and again: the text handed out must stay readable.
TEST(ShapeThreads, FormatReadWhileOtherThreadsDropTheLastInstance)
{
    constexpr int kMakers = 3;
    constexpr int kRounds = 4000;
    // The makers go on until the reader has read this often, so that the
    // reads overlap the makers' work.
    constexpr long kReads = 2000;

    ASSERT_EQ(qPointShape::GetFormat(), nullptr) << "a point shape outlived an earlier test";
    std::atomic<int> makersLeft{kMakers};
    std::atomic<long> reads{0};
    std::atomic<int> notEmpty{0};
    std::latch start(kMakers + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kMakers; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds || reads.load() < kReads; ++round) {
                const qPointShape shape;
            }
            --makersLeft;
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        while (makersLeft.load() > 0) {
            if (const char* format = qPointShape::GetFormat()) {
                char copy[100];
                std::memcpy(copy, format, sizeof copy);
                if (copy[0] != '\0') ++notEmpty;
                ++reads;
            }
        }
    });
    for (std::thread& thread : threads) thread.join();

    EXPECT_GE(reads.load(), kReads);
    EXPECT_EQ(notEmpty.load(), 0);
    EXPECT_EQ(qPointShape::GetFormat(), nullptr);
}

}  // namespace
