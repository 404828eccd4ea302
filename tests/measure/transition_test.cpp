// qTransition: defaults, tolerance, settings, the found-transition list and
// copies of it.

#include "qTransition.h"

#include <gtest/gtest.h>

namespace {

// A transition whose found list a test can fill, as a gauge's measurement
// does.
class Filled : public qTransition {
public:
    using qTransition::qTransition;
    // Appends to the same inherited list that GetMeasuredPeak and GetNumMeasuredPoints read, so
    // the tests need no image or gauge.
    void Add(const qPeak& p) { m_measuredPeaks.AddElement(p); }
    void Clear() { m_measuredPeaks.RemoveAll(); }
    void SetValid(int v) { m_valid = v; }
    float ToleranceScale() const { return m_toleranceLine.GetScale(); }
    unsigned UnusedListSizes() const { return m_floatList1.GetNumElements() + m_floatList2.GetNumElements(); }
};

// Each field but the length depends on i, so a record read from the wrong index shows up. Peak(2)
// is start 20, length 3, centre 21.5, amplitude 38, area 102.
qPeak Peak(int i)
{
    return qPeak{10 * i, 3, 10.0f * static_cast<float>(i) + 1.5f, 40 - i, 100 + i};
}

// Non-fatal checks, so one run reports each field that differs. Exact comparison of the centre
// works because values such as 21.5 have an exact float form.
void ExpectPeak(const qPeak& got, const qPeak& want)
{
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.length, want.length);
    EXPECT_EQ(got.centre, want.centre);
    EXPECT_EQ(got.amplitude, want.amplitude);
    EXPECT_EQ(got.area, want.area);
}

TEST(Transition, Defaults)
{
    // Const, so each getter called on it must be callable on a const transition.
    const Filled t;
    EXPECT_EQ(t.GetTolerance(), 10.0f);
    EXPECT_EQ(t.GetToleranceAngle(), 0.0f);
    EXPECT_EQ(t.GetTransitionType(), GGE_EITHER);
    // Pins the number behind the enumerator as well as its name, so reordering the enum fails
    // here.
    EXPECT_EQ(static_cast<int>(t.GetTransitionType()), 2);
    EXPECT_EQ(t.GetTransitionChoice(), GGE_ALL);
    EXPECT_EQ(static_cast<int>(t.GetTransitionChoice()), 5);
    EXPECT_EQ(t.GetTransitionIndex(), 0u);
    EXPECT_EQ(t.GetThreshold(), 10u);
    EXPECT_EQ(t.GetMinAmplitude(), 20u);
    EXPECT_EQ(t.GetMinArea(), 10u);
    EXPECT_EQ(t.GetThickness(), 1u);
    EXPECT_EQ(t.GetSmoothing(), 1u);
    EXPECT_EQ(t.GetTransitionRectangularSamplingArea(), 1);
    EXPECT_EQ(t.GetNumMeasuredPoints(), 0u);
    EXPECT_EQ(t.GetValid(), 0);
    EXPECT_EQ(t.ToleranceScale(), 1.0f);
    EXPECT_EQ(t.UnusedListSizes(), 0u);

    const qTransition custom(4.25f, -0.5f);
    EXPECT_EQ(custom.GetTolerance(), 4.25f);
    EXPECT_EQ(custom.GetToleranceAngle(), -0.5f);
}

TEST(Transition, ToleranceAndRescale)
{
    Filled t;
    t.SetTolerance(7.5f, 1.0f);
    EXPECT_EQ(t.GetTolerance(), 7.5f);
    EXPECT_EQ(t.GetToleranceAngle(), 1.0f);

    // Rescale multiplies the tolerance line's scale and leaves its length.
    t.Rescale(2);
    // The factors accumulate: 1 * 2 * 1.5 = 3. A Rescale that replaced the scale would leave 1.5.
    t.Rescale(1.5f);
    EXPECT_EQ(t.ToleranceScale(), 3.0f);
    EXPECT_EQ(t.GetTolerance(), 7.5f);
}

TEST(Transition, SettersStoreTheirArgumentsUnchecked)
{
    Filled t;
    t.SetTransitionType(GGE_DARK_PEAK);
    EXPECT_EQ(t.GetTransitionType(), GGE_DARK_PEAK);
    t.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(9));
    EXPECT_EQ(static_cast<int>(t.GetTransitionType()), 9);
    t.SetTransitionChoice(GGE_FROM_END);
    EXPECT_EQ(static_cast<int>(t.GetTransitionChoice()), 1);
    t.SetTransitionChoice(static_cast<GGE_TRANSITION_CHOICE>(-3));
    EXPECT_EQ(static_cast<int>(t.GetTransitionChoice()), -3);
    t.SetTransitionIndex(4);
    t.SetThreshold(0);
    t.SetMinAmplitude(0xFFFFFFFFu);
    t.SetMinArea(12345);
    t.SetThickness(0);
    t.SetSmoothing(9);
    t.SetTransitionRectangularSamplingArea(-2);
    EXPECT_EQ(t.GetTransitionIndex(), 4u);
    EXPECT_EQ(t.GetThreshold(), 0u);
    EXPECT_EQ(t.GetMinAmplitude(), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetMinArea(), 12345u);
    EXPECT_EQ(t.GetThickness(), 0u);
    EXPECT_EQ(t.GetSmoothing(), 9u);
    EXPECT_EQ(t.GetTransitionRectangularSamplingArea(), -2);
}

TEST(Transition, MeasuredPeaksAndPoints)
{
    Filled t;
    // Nothing found yet: any index gives an all-zero record.
    ExpectPeak(t.GetMeasuredPeak(0), qPeak{0, 0, 0.0f, 0, 0});

    for (int i = 0; i < 3; ++i)
        t.Add(Peak(i));
    EXPECT_EQ(t.GetNumMeasuredPoints(), 3u);
    for (int i = 0; i < 3; ++i)
        ExpectPeak(t.GetMeasuredPeak(static_cast<unsigned>(i)), Peak(i));
    // 3 is the first index past the three records. 0xFFFFFFFF would turn into -1 in a signed
    // comparison and slip under an upper bound.
    for (unsigned bad : {3u, 4u, 0xFFFFFFFFu})
        ExpectPeak(t.GetMeasuredPeak(bad), qPeak{0, 0, 0.0f, 0, 0});

    // The points of the transitions come from the gauges, never from here.
    for (unsigned i : {0u, 2u, 50u}) {
        // Indices 0 and 2 have records, with centres 1.5 and 21.5, and still give (0, 0); index 50
        // lies past the list and gives the same.
        const qPoint p = t.GetMeasuredPoint(i);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
    }

    // Index 0 held a record a moment ago, so the zero record below shows that the lookup goes by
    // the current count.
    t.Clear();
    EXPECT_EQ(t.GetNumMeasuredPoints(), 0u);
    ExpectPeak(t.GetMeasuredPeak(0), qPeak{0, 0, 0.0f, 0, 0});
}

TEST(Transition, CopiesOwnTheirFoundList)
{
    Filled source(6.0f, 0.25f);
    source.SetThreshold(33);
    source.SetValid(1);
    for (int i = 0; i < 9; ++i)
        source.Add(Peak(i));

    Filled copy(source);
    Filled assigned;
    // The target starts with a record of its own, which the assignment must replace and not append
    // to.
    assigned.Add(Peak(50));
    assigned = source;
    // One copy is emptied and the other extended before anything is checked; a list shared with
    // the source would no longer hold nine records ending in Peak(8).
    copy.Clear();
    assigned.Add(Peak(60));

    EXPECT_EQ(source.GetNumMeasuredPoints(), 9u);
    ExpectPeak(source.GetMeasuredPeak(8), Peak(8));
    // Nine assigned records plus Peak(60). Eleven would mean that Peak(50) had survived the
    // assignment.
    EXPECT_EQ(assigned.GetNumMeasuredPoints(), 10u);
    ExpectPeak(assigned.GetMeasuredPeak(0), Peak(0));
    EXPECT_EQ(assigned.GetTolerance(), 6.0f);
    EXPECT_EQ(assigned.GetToleranceAngle(), 0.25f);
    EXPECT_EQ(assigned.GetThreshold(), 33u);
    EXPECT_EQ(assigned.GetValid(), 1);
    EXPECT_EQ(copy.GetValid(), 1);

    // Going through a reference avoids the compiler warning that a plain self-assignment can
    // raise. The ten records must survive it.
    Filled& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetNumMeasuredPoints(), 10u);
}

}  // namespace
