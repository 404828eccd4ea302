// qVectorTemplate: growth, copies, assignment, refilling and reservation.

#include "qCVectorTemplate.h"
#include "qMeasureTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Element i is (base + i, -i): Points(3, 100) holds (100, 0), (101, -1), (102, -2). The list is
// filled by appending alone, without Reserve, so its capacity is what growth gives.
qVectorTemplate<qPoint> Points(unsigned n, float base = 0)
{
    qVectorTemplate<qPoint> v;
    for (unsigned i = 0; i < n; ++i)
        v.AddElement(qPoint(base + static_cast<float>(i), -static_cast<float>(i)));
    return v;
}

// The fatal count check leaves this helper before the loop can index past the end of a short list.
// It doesn't stop the calling test, so `what` has to tell which case failed.
void ExpectPoints(const qVectorTemplate<qPoint>& v, unsigned n, float base, const std::string& what)
{
    ASSERT_EQ(v.GetNumElements(), n) << what;
    for (unsigned i = 0; i < n; ++i) {
        EXPECT_EQ(v[i].x, base + static_cast<float>(i)) << what << " element " << i;
        EXPECT_EQ(v[i].y, -static_cast<float>(i)) << what << " element " << i;
    }
}

TEST(Vector, CapacityGrowsToEightThenDoubles)
{
    struct Case {
        unsigned appends, capacity;
    };
    // The sizes sit on both sides of each growth step: 8 appends still fit in 8, the 9th makes it
    // 16, the 17th 32. An untouched list has capacity 0.
    const Case cases[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 128}};
    for (const Case& c : cases) {
        const qVectorTemplate<qPoint> v = Points(c.appends);
        EXPECT_EQ(v.GetCapacity(), c.capacity) << c.appends << " appends";
        ExpectPoints(v, c.appends, 0, std::to_string(c.appends) + " appends");
    }
}

TEST(Vector, CopyKeepsCountAndCapacityInStorageOfItsOwn)
{
    const qVectorTemplate<qPoint> empty;
    const qVectorTemplate<qPoint> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetNumElements(), 0u);
    EXPECT_EQ(emptyCopy.GetCapacity(), 0u);

    const qVectorTemplate<qPoint> three = Points(3);
    qVectorTemplate<qPoint> copy(three);
    EXPECT_EQ(copy.GetCapacity(), 8u);
    ExpectPoints(copy, 3, 0, "copy");
    // The copy holds 3 of 8, so neither change makes it grow. Shared storage would therefore show
    // the (99, 99) in the source.
    copy.SetElement(1, qPoint(99, 99));
    copy.AddElement(qPoint(5, 5));
    ExpectPoints(three, 3, 0, "source after the copy changed");

    // An emptied list copies its capacity, not its old elements.
    qVectorTemplate<qPoint> emptied = Points(20);
    // Twenty appends grew the capacity through 8 and 16 to 32, and emptying leaves it there.
    emptied.RemoveAll();
    const qVectorTemplate<qPoint> emptiedCopy(emptied);
    EXPECT_EQ(emptiedCopy.GetNumElements(), 0u);
    EXPECT_EQ(emptiedCopy.GetCapacity(), 32u);
}

TEST(Vector, RemoveAllKeepsTheStorageForRefilling)
{
    qVectorTemplate<qPoint> v = Points(5);
    // Taken while the list has elements, because indexing is checked against the count. Comparing
    // this address later shows that refilling reused the same block.
    const qPoint* storage = &v[0];
    v.RemoveAll();
    EXPECT_EQ(v.GetNumElements(), 0u);
    EXPECT_EQ(v.GetCapacity(), 8u);
    // Eight appends fill the kept capacity exactly; a ninth would grow the list and could move it.
    for (unsigned i = 0; i < 8; ++i)
        v.AddElement(qPoint(10.0f + static_cast<float>(i), -static_cast<float>(i)));
    EXPECT_EQ(v.GetCapacity(), 8u);
    EXPECT_EQ(&v[0], storage);
    ExpectPoints(v, 8, 10, "refilled");
}

TEST(Vector, AssignmentIsDeep)
{
    struct Case {
        unsigned sourceSize, targetSize;
    };
    // Covers an empty side, a longer source, a longer target, equal sizes and two empty lists.
    const Case cases[] = {{3, 0}, {0, 3}, {20, 3}, {3, 20}, {5, 5}, {0, 0}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.sourceSize) + " into " + std::to_string(c.targetSize);
        // Source values start at 100 and target values at 500, so an element left over from the
        // target can't pass for a copied one.
        qVectorTemplate<qPoint> source = Points(c.sourceSize, 100);
        {
            qVectorTemplate<qPoint> target = Points(c.targetSize, 500);
            target = source;
            // The capacity follows the source even downwards: with 3 into 20 the target goes from
            // 32 to 8.
            EXPECT_EQ(target.GetCapacity(), source.GetCapacity()) << what;
            ExpectPoints(target, c.sourceSize, 100, what);
            // An empty list has no element 0 to take the address of.
            if (c.sourceSize > 0) {
                EXPECT_NE(&target[0], &source[0]) << what;
                target.SetElement(0, qPoint(-1, -1));
            }
            target.AddElement(qPoint(7, 7));
        }  // the target frees its storage here, the source later
        ExpectPoints(source, c.sourceSize, 100, what + ", source");
        // Appending after the target is gone would write to freed storage if the two lists had
        // shared a block.
        source.AddElement(qPoint(1, 1));
    }
}

TEST(Vector, SelfAssignmentChangesNothing)
{
    qVectorTemplate<qPoint> v = Points(11);
    qVectorTemplate<qPoint>& alias = v;
    v = alias;
    EXPECT_EQ(v.GetCapacity(), 16u);
    ExpectPoints(v, 11, 0, "self-assigned");
}

TEST(Vector, AppendingAnOwnElementWhileGrowing)
{
    // Both sizes equal the capacity they lead to, so the next append has to grow.
    for (unsigned n : {8u, 16u}) {
        qVectorTemplate<qPoint> v = Points(n, 3);
        ASSERT_EQ(v.GetCapacity(), n);
        // v[0] refers to an element in the storage that this append replaces, so its value must be
        // taken before the old block is released.
        v.AddElement(v[0]);
        v.AddElement(v[n - 1]);  // no growth this time
        EXPECT_EQ(v.GetCapacity(), 2 * n);
        ASSERT_EQ(v.GetNumElements(), n + 2);
        EXPECT_EQ(v[n].x, 3.0f);
        EXPECT_EQ(v[n].y, 0.0f);
        // For n = 8 this is element 9, a copy of element 7: 3 + 7 = 10.
        EXPECT_EQ(v[n + 1].x, 3.0f + static_cast<float>(n - 1));
    }
}

TEST(Vector, ReserveGrowsOnlyAndKeepsTheElements)
{
    struct Case {
        unsigned size, reserve, capacity;
    };
    // A reservation above the capacity is met exactly, 1280 and not a rounded figure. One below it
    // changes nothing: 3 elements already have room for 8, and 20 have room for 32.
    const Case cases[] = {{0, 1280, 1280}, {3, 1280, 1280}, {3, 5, 8}, {20, 16, 32}, {0, 0, 0}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.size) + " reserve " + std::to_string(c.reserve);
        qVectorTemplate<qPoint> v = Points(c.size);
        v.Reserve(c.reserve);
        EXPECT_EQ(v.GetCapacity(), c.capacity) << what;
        ExpectPoints(v, c.size, 0, what);
    }
    // Past a reservation, growth doubles it.
    qVectorTemplate<qPoint> v;
    v.Reserve(1280);
    // One append more than was reserved, so the last one doubles 1280 to 2560.
    for (unsigned i = 0; i < 1281; ++i)
        v.AddElement(qPoint(static_cast<float>(i), 0));
    EXPECT_EQ(v.GetCapacity(), 2560u);
    EXPECT_EQ(v[1280].x, 1280.0f);
    // Below eight, growth still starts at eight.
    qVectorTemplate<float> small;
    // The fourth append outgrows the reservation. Doubling 3 would give 6, but growth goes to at
    // least 8.
    small.Reserve(3);
    for (int i = 0; i < 4; ++i)
        small.AddElement(static_cast<float>(i));
    EXPECT_EQ(small.GetCapacity(), 8u);
    EXPECT_EQ(small[3], 3.0f);
}

// The lists the measurement classes keep, each copied and assigned deeply.
template <class T>
T Make(int i);
// The primary template has no body, so a type added to ElementTypes needs its own specialization
// here, and a matching Same below.
template <>
qPoint Make<qPoint>(int i) { return qPoint(static_cast<float>(i), 2.0f * static_cast<float>(i)); }
template <>
float Make<float>(int i) { return 0.5f * static_cast<float>(i); }
template <>
qPeak Make<qPeak>(int i) { return qPeak{i, i + 1, 0.25f * static_cast<float>(i), -i, 3 * i}; }
template <>
qPixel_F32 Make<qPixel_F32>(int i) { return qPixel_F32{qPoint(static_cast<float>(i), 1), 9.0f * static_cast<float>(i)}; }
template <>
qSampledPoint Make<qSampledPoint>(int i)
{
    qSampledPoint s;
    s.position = qPoint(1, static_cast<float>(i));
    s.valid = i % 2;
    return s;
}

// The record overloads further down call this one for their positions, so it has to be declared
// before them.
bool Same(const qPoint& a, const qPoint& b) { return a.x == b.x && a.y == b.y; }
bool Same(float a, float b) { return a == b; }
bool Same(const qPeak& a, const qPeak& b)
{
    return a.start == b.start && a.length == b.length && a.centre == b.centre && a.amplitude == b.amplitude &&
           a.area == b.area;
}
bool Same(const qPixel_F32& a, const qPixel_F32& b) { return Same(a.position, b.position) && a.value == b.value; }
bool Same(const qSampledPoint& a, const qSampledPoint& b) { return Same(a.position, b.position) && a.valid == b.valid; }

template <class T>
class VectorOf : public ::testing::Test {};
using ElementTypes = ::testing::Types<qPoint, float, qPeak, qPixel_F32, qSampledPoint>;
TYPED_TEST_SUITE(VectorOf, ElementTypes);

// Runs once for each type in ElementTypes. Ten elements force one growth, from 8 to 16, so moving
// the elements is covered for each type too.
TYPED_TEST(VectorOf, CopiesAndAssignmentsAreIndependent)
{
    qVectorTemplate<TypeParam> v;
    for (int i = 0; i < 10; ++i)
        v.AddElement(Make<TypeParam>(i));
    qVectorTemplate<TypeParam> copy(v);
    qVectorTemplate<TypeParam> assigned;
    assigned.AddElement(Make<TypeParam>(42));
    assigned = v;
    // The copy is changed at its first element and the assigned list at its last. The source must
    // keep all ten, and each changed list its opposite end.
    copy.SetElement(0, Make<TypeParam>(77));
    assigned.SetElement(9, Make<TypeParam>(78));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Same(v[i], Make<TypeParam>(i))) << i;
    EXPECT_TRUE(Same(copy[9], Make<TypeParam>(9)));
    EXPECT_TRUE(Same(assigned[0], Make<TypeParam>(0)));
    EXPECT_EQ(assigned.GetCapacity(), 16u);
}

TEST(Vector, NewRecordsAreZero)
{
    qVectorTemplate<qSampledPoint> v;
    v.Reserve(2);
    v.AddElement(qSampledPoint());
    EXPECT_EQ(v[0].valid, 0);
    EXPECT_EQ(v[0].position.x, 0.0f);
    // Empty braces zero each field of a plain record; without them a local qPeak could hold
    // indeterminate values.
    const qPeak p{};
    EXPECT_TRUE(Same(p, qPeak{0, 0, 0.0f, 0, 0}));
}

}  // namespace
