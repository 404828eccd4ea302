// Shapes made and destroyed on several threads at once, and what a destroyed
// shape leaves behind in the shapes that pointed at it. Built into the tests
// of both toolkit builds.

#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointShape.h"
#include "qWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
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

}  // namespace
