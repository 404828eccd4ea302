// The point gauge: every transition along the tolerance segment or one chosen
// transition, the choice of the middle near the picture's border, choices
// that find nothing, picture layouts, copies, drawing with the world zoom,
// hit testing and dragging.

#include "gauge_test_support.h"

#include "qPointGauge.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace gauge_test;
using Kind = qRecordingContext::Kind;

// Grey 40 left of x = 64.3 and 200 right of it, area-sampled: pixel 64
// is 0.3 x 40 + 0.7 x 200 = 152.
cv::Mat SubPixelStep()
{
    return GreyOf(128, 100, [](int x, int) {
        const double left = std::clamp(64.3 - x, 0.0, 1.0);
        return static_cast<int>(std::lround(40.0 * left + 200.0 * (1.0 - left)));
    });
}

void Configure(qPointGauge& g, float tolerance, float angle, GGE_TRANSITION_CHOICE choice)
{
    g.SetTolerance(tolerance, angle);
    g.SetThreshold(0);
    g.SetMinAmplitude(0);
    g.SetMinArea(0);
    g.SetTransitionType(GGE_EITHER);
    g.SetTransitionChoice(choice);
    g.SetActive(1);
}

// The measured point member, read through GetShape.
qPoint Member(qPointGauge& g)
{
    const int actual = g.GetActualShape();
    const int found = g.GetFound();
    g.SetActualShape(1);
    g.SetFound(1);
    const qPoint p = g.GetShape();
    g.SetActualShape(actual);
    g.SetFound(found);
    return p;
}

std::vector<Px> MeasuredPoints(const qPointGauge& g)
{
    std::vector<Px> out;
    for (unsigned i = 0; i < g.GetNumMeasuredPoints(); ++i) {
        const qPoint p = g.GetMeasuredPoint(i);
        out.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
    }
    return out;
}

TEST(PointGauge, NewGauge)
{
    qPointGauge g(50, 40);
    EXPECT_EQ(g.GetCenter(), qPoint(50, 40));
    EXPECT_EQ(static_cast<int>(g.GetType()), 512);
    EXPECT_EQ(g.GetTolerance(), 10.0f);
    EXPECT_EQ(g.GetToleranceAngle(), 0.0f);
    EXPECT_EQ(g.GetTransitionType(), GGE_EITHER);
    EXPECT_EQ(g.GetTransitionChoice(), GGE_ALL);
    EXPECT_EQ(g.GetTransitionIndex(), 0u);
    EXPECT_EQ(g.GetThreshold(), 10u);
    EXPECT_EQ(g.GetMinAmplitude(), 20u);
    EXPECT_EQ(g.GetMinArea(), 10u);
    EXPECT_EQ(g.GetThickness(), 1u);
    EXPECT_EQ(g.GetErrorCode(), 0);
    EXPECT_EQ(g.GetDraggingMode(), INS_DRAG_ALTERNATE);
    EXPECT_EQ(g.GetFound(), 0);
    EXPECT_EQ(g.GetActive(), 0);
    EXPECT_EQ(g.GetNumMeasuredPoints(), 0u);
    // The tolerance segment runs from (40, 40) to (60, 40): the first band
    // line of mode 1 (Thickness 1: offset 0).
    const auto calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(Args(calls[0]), (std::vector<int>{40, 40, 60, 40}));

    // SetCenter carries the tolerance segment along; Rescale touches only the
    // frame's scale.
    g.SetCenter(qPoint(70, 20));
    EXPECT_EQ(Args(Draw(g, 1)[0]), (std::vector<int>{60, 20, 80, 20}));
    g.Rescale(3.0f);
    EXPECT_EQ(g.GetScale(), 3.0f);
    EXPECT_EQ(g.GetTolerance(), 10.0f);
}

TEST(PointGauge, KeepsEveryTransitionOfTheSubPixelStep)
{
    const auto image = FromGrey(SubPixelStep(), 1);
    struct Case {
        unsigned threshold;
        float angle;
        qPeak peak;
        Px point;
    };
    const Case cases[] = {
        {0, 0.0f, {9, 3, 9.8f, 160, 320}, {63, 50}},
        {10, 0.0f, {9, 3, 9.7793f, 150, 290}, {63, 50}},
        {0, qPiF, {9, 3, 10.2f, -160, -320}, {64, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.threshold << " angle " << c.angle);
        qPointGauge g(64, 50);
        Configure(g, 10, c.angle, GGE_ALL);
        g.SetThreshold(c.threshold);
        g.Measure(image.get());
        EXPECT_EQ(g.GetErrorCode(), 0);
        ASSERT_EQ(g.GetNumMeasuredPoints(), 1u);
        const qPeak p = g.GetMeasuredPeak(0);
        EXPECT_EQ(p.start, c.peak.start);
        EXPECT_EQ(p.length, c.peak.length);
        EXPECT_NEAR(p.centre, c.peak.centre, 1e-4f);
        EXPECT_EQ(p.amplitude, c.peak.amplitude);
        EXPECT_EQ(p.area, c.peak.area);
        EXPECT_EQ(MeasuredPoints(g), (std::vector<Px>{c.point}));
        EXPECT_EQ(g.GetValid(), 1);
        // The gauge leaves Found alone.
        EXPECT_EQ(g.GetFound(), 0);
    }
}

// Choice 4 takes the transition nearest the middle of the whole segment,
// counting the pixels above the picture: rows -5 .. 11, middle 8. The rising
// edge at profile centre 2.5 sits at 7.5 on the segment.
TEST(PointGauge, MiddleOfASegmentCutByTheBorder)
{
    const auto image = FromGrey(GreyOf(80, 40, [](int, int y) { return y >= 3 && y <= 8 ? kLight : kDark; }), 1);
    qPointGauge g(40, 3);
    g.SetTolerance(8, qHalfPiF);
    g.SetTransitionChoice(GGE_CLOSEST);
    g.SetActive(1);
    g.Measure(image.get());
    EXPECT_EQ(MeasuredPoints(g), (std::vector<Px>{{40, 2}}));
    EXPECT_EQ(Member(g), qPoint(40, 2));
    EXPECT_EQ(g.GetMeasuredPeak(0).centre, 2.5f);
}

TEST(PointGauge, ChoicesThatFindNothing)
{
    const auto image = FromGrey(SubPixelStep(), 1);
    // Each case first finds the edge with choice 4 (member set), then
    // measures again with the failing setting.
    struct Case {
        const char* name;
        float angle;
        std::function<void(qPointGauge&)> change;
        bool memberCleared;
    };
    const Case cases[] = {
        {"choice 0 past the only edge", 0.0f,
         [](qPointGauge& g) {
             g.SetTransitionChoice(GGE_FROM_BEGIN);
             g.SetTransitionIndex(3);
         },
         true},
        {"choice 3 on a falling edge", qPiF, [](qPointGauge& g) { g.SetTransitionChoice(GGE_LARGEST_AREA); }, true},
        {"type 5", 0.0f, [](qPointGauge& g) { g.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(5)); }, true},
        {"segment outside the picture", 0.0f, [](qPointGauge& g) { g.SetCenter(300, 50); }, true},
        {"type 5, all transitions", 0.0f,
         [](qPointGauge& g) {
             g.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(5));
             g.SetTransitionChoice(GGE_ALL);
         },
         false},
        {"all transitions outside the picture", 0.0f,
         [](qPointGauge& g) {
             g.SetCenter(-40, 50);
             g.SetTransitionChoice(GGE_ALL);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qPointGauge g(64, 50);
        Configure(g, 10, c.angle, GGE_CLOSEST);
        g.Measure(image.get());
        ASSERT_EQ(g.GetValid(), 1);
        const qPoint before = Member(g);
        ASSERT_NE(before, qPoint(0, 0));
        c.change(g);
        g.Measure(image.get());
        EXPECT_EQ(g.GetErrorCode(), 0);
        EXPECT_EQ(g.GetValid(), 0);
        EXPECT_EQ(g.GetNumMeasuredPoints(), 0u);
        EXPECT_EQ(g.GetMeasuredPoint(0), qPoint(0, 0));
        EXPECT_EQ(Member(g), c.memberCleared ? qPoint(0, 0) : before);
    }
}

TEST(PointGauge, ChoiceFiveLeavesTheMeasuredPointAlone)
{
    // A light bar over x 60 .. 67: a rising and a falling edge.
    const auto image = FromGrey(GreyOf(128, 100, [](int x, int) { return x >= 60 && x <= 67 ? kLight : kDark; }), 1);
    qPointGauge g(64, 50);
    Configure(g, 10, 0.0f, GGE_FROM_END);
    g.Measure(image.get());
    EXPECT_EQ(MeasuredPoints(g), (std::vector<Px>{{67, 50}}));
    EXPECT_EQ(g.GetMeasuredPeak(0).amplitude, -190);
    g.SetTransitionChoice(GGE_ALL);
    g.Measure(image.get());
    EXPECT_EQ(MeasuredPoints(g), (std::vector<Px>{{59, 50}, {67, 50}}));
    EXPECT_EQ(g.GetMeasuredPeak(0).amplitude, 190);
    EXPECT_EQ(g.GetMeasuredPeak(1).amplitude, -190);
    EXPECT_EQ(Member(g), qPoint(67, 50));
}

TEST(PointGauge, EveryPictureLayoutMeasuresTheSamePoints)
{
    const cv::Mat grey = Disc(200, 150, 100.3, 70.7, 30.0, kDark, kLight);
    const auto reference = FromGrey(grey, 1);
    qPointGauge ref(100, 70);
    Configure(ref, 40, 0.3f, GGE_ALL);
    ref.SetThreshold(20);
    ref.Measure(reference.get());
    const std::vector<Px> want = MeasuredPoints(ref);
    ASSERT_EQ(want.size(), 2u);
    ForEveryColourLayout([&grey](int channels) { return FromGrey(grey, channels); }, tag_REC{5, 100, 30, 30},
                         [&ref, &want](qCImage& image) {
                             qPointGauge g(ref);
                             g.Measure(&image);
                             EXPECT_EQ(g.GetErrorCode(), 0);
                             EXPECT_EQ(MeasuredPoints(g), want);
                             for (unsigned i = 0; i < 2; ++i)
                                 EXPECT_EQ(g.GetMeasuredPeak(i).centre, ref.GetMeasuredPeak(i).centre);
                         });
}

TEST(PointGauge, InactiveMissingAndHugeGauges)
{
    const auto image = FromGrey(SubPixelStep(), 1);
    qPointGauge g(64, 50);
    Configure(g, 10, 0.0f, GGE_CLOSEST);
    g.Measure(image.get());
    ASSERT_EQ(g.GetValid(), 1);
    qCImage blank;
    g.Measure(&blank);
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetValid(), 1);
    g.Measure(nullptr);
    EXPECT_EQ(g.GetErrorCode(), 144);
    g.SetActive(0);
    g.Measure(image.get());
    EXPECT_EQ(g.GetErrorCode(), 144);
    EXPECT_EQ(g.GetNumMeasuredPoints(), 1u);

    // A segment reaching beyond 4 x the diagonal (640) or not finite finds
    // nothing.
    g.SetActive(1);
    for (const float t :
         {700.0f, 1e9f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(t);
        g.SetTolerance(10, 0);
        g.SetCenter(64, 50);
        g.Measure(image.get());
        ASSERT_EQ(g.GetValid(), 1);
        g.SetTolerance(t, 0);
        g.Measure(image.get());
        EXPECT_EQ(g.GetErrorCode(), 0);
        EXPECT_EQ(g.GetValid(), 0);
        EXPECT_EQ(g.GetNumMeasuredPoints(), 0u);
        EXPECT_EQ(Member(g), qPoint(0, 0));
    }
    g.SetTolerance(600, 0);  // within the limit
    g.Measure(image.get());
    EXPECT_EQ(MeasuredPoints(g), (std::vector<Px>{{63, 50}}));
}

TEST(PointGauge, CopiesCarryTheirPoints)
{
    const auto image = FromGrey(GreyOf(128, 100, [](int x, int) { return x >= 60 && x <= 67 ? kLight : kDark; }), 1);
    qPointGauge g(64, 50);
    Configure(g, 10, 0.0f, GGE_ALL);
    g.Measure(image.get());
    ASSERT_EQ(g.GetNumMeasuredPoints(), 2u);
    g.Measure(nullptr);  // error 144, results kept

    const qPointGauge copy(g);
    EXPECT_EQ(copy.GetErrorCode(), 0);
    ASSERT_EQ(copy.GetNumMeasuredPoints(), 2u);
    EXPECT_EQ(copy.GetMeasuredPoint(0), qPoint(59, 50));
    EXPECT_EQ(copy.GetMeasuredPoint(1), qPoint(67, 50));
    EXPECT_EQ(copy.GetMeasuredPoint(2), qPoint(0, 0));
    EXPECT_EQ(copy.GetMeasuredPoint(std::numeric_limits<unsigned>::max()), qPoint(0, 0));
    EXPECT_EQ(copy.GetValid(), 1);
    EXPECT_EQ(copy.GetDraggingMode(), INS_DRAG_ALTERNATE);

    qPointGauge target(10, 10);
    target.SetActive(1);
    target.Measure(nullptr);
    target = g;
    EXPECT_EQ(target.GetErrorCode(), 144);
    EXPECT_EQ(target.GetCenter(), qPoint(64, 50));
    ASSERT_EQ(target.GetNumMeasuredPoints(), 2u);
    EXPECT_EQ(target.GetMeasuredPoint(1), qPoint(67, 50));
    // The copy's lists are its own.
    g.SetCenter(20, 50);
    g.Measure(image.get());
    EXPECT_EQ(g.GetNumMeasuredPoints(), 0u);
    EXPECT_EQ(target.GetMeasuredPoint(1), qPoint(67, 50));
    target = target;
    EXPECT_EQ(target.GetNumMeasuredPoints(), 2u);
}

TEST(PointGauge, Draw)
{
    const ZoomGuard zoom;
    qPointGauge g(50, 40);
    g.SetThickness(5);  // band offsets 2 and 2.5
    std::vector<qRecordingContext::Call> calls = Draw(g, 1);
    const std::vector<std::vector<int>> band = {{40, 42, 60, 42}, {40, 38, 60, 38}, {40, 42, 40, 37}, {60, 37, 60, 42}};
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].kind, Kind::Line);
        EXPECT_EQ(Args(calls[i]), band[i]);
        EXPECT_EQ(calls[i].pen.colour, 0xFF0000u);
        EXPECT_EQ(calls[i].pen.width, 1u);
    }
    // Handles: a square at the centre, and circles at both ends filled with
    // colour 0 (rings 3, 2, 1).
    g.SetDragable(1);
    g.SetSelected(1);
    calls = Draw(g, 1);
    ASSERT_EQ(calls.size(), 4u + 1u + 2u * 4u);
    EXPECT_EQ(calls[0].pen.width, 2u);
    EXPECT_EQ(calls[4].kind, Kind::Rectangle);
    EXPECT_EQ(Args(calls[4]), (std::vector<int>{45, 35, 55, 45}));
    EXPECT_EQ(Args(calls[5], 3), (std::vector<int>{40, 40, 5}));
    EXPECT_EQ(calls[5].pen.colour, 0xFF0000u);
    EXPECT_EQ(Args(calls[6], 3), (std::vector<int>{40, 40, 3}));
    EXPECT_EQ(calls[6].pen.colour, 0u);
    EXPECT_EQ(Args(calls[9], 3), (std::vector<int>{60, 40, 5}));

    // The band is offset along the picture's y axis whatever the angle.
    g.SetTolerance(10.0f, qHalfPiF);
    calls = Draw(g, 1);
    EXPECT_EQ(Args(calls[0]), (std::vector<int>{50, 32, 50, 52}));
    EXPECT_EQ(Args(calls[2]), (std::vector<int>{50, 32, 50, 27}));
    g.SetTolerance(10.0f, 0.0f);

    // The world zoom scales the segment and the centre, not the band offsets.
    VyWorld.SetZoom(2.0f, 3.0f);
    calls = Draw(g, 1);
    EXPECT_EQ(Args(calls[0]), (std::vector<int>{80, 122, 120, 122}));
    EXPECT_EQ(Args(calls[4]), (std::vector<int>{95, 115, 105, 125}));

    // Mode 2: with choice 5 a cross at every measured point, zoomed; with
    // another choice one cross at the measured point, unzoomed, (0, 0) too.
    const auto image = FromGrey(GreyOf(128, 100, [](int x, int) { return x >= 45 && x <= 52 ? kLight : kDark; }), 1);
    g.SetThreshold(20);
    g.SetActive(1);
    g.Measure(image.get());
    ASSERT_EQ(MeasuredPoints(g), (std::vector<Px>{{44, 40}, {52, 40}}));
    EXPECT_EQ(Crosses(g, 2), (std::vector<Px>{{88, 120}, {104, 120}}));
    EXPECT_EQ(Draw(g, 2)[0].pen.colour, 0x00FF00u);
    g.SetTransitionChoice(GGE_FROM_END);
    g.Measure(image.get());
    EXPECT_EQ(Crosses(g, 2), (std::vector<Px>{{52, 40}}));
    g.SetTransitionIndex(5);
    g.Measure(image.get());
    EXPECT_EQ(Crosses(g, 2), (std::vector<Px>{{0, 0}}));
    g.SetActive(0);
    EXPECT_EQ(Crosses(g, 2), (std::vector<Px>{{0, 0}}));
    for (const int mode : {0, 3, 4, 5, 7, 8}) EXPECT_TRUE(Draw(g, mode).empty()) << mode;
}

TEST(PointGauge, HitTest)
{
    const ZoomGuard zoom;
    qPointGauge g(100, 100);
    const HitCase cases[] = {
        {103, 104, 1, INS_HANDLE_CENTER},  // exactly 5.0 away
        {90, 105, 1, INS_HANDLE_ORIGIN},  {113, 96, 1, INS_HANDLE_END},
        {95, 107, 0, INS_HANDLE_NONE},    {100, 106, 0, INS_HANDLE_NONE},
    };
    ExpectHits(g, cases);
    // Within reach of the centre and the origin: the centre wins.
    g.SetTolerance(3, 0);
    qShape::SetCursor(98, 100);
    EXPECT_EQ(g.HitTest(), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_CENTER);

    // Zoom 2: the handles lie at doubled coordinates.
    g.SetTolerance(10, 0);
    VyWorld.SetZoom(2.0f, 2.0f);
    qShape::SetCursor(100, 100);
    EXPECT_EQ(g.HitTest(), 0);
    qShape::SetCursor(200, 200);
    EXPECT_EQ(g.HitTest(), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_CENTER);
    qShape::SetCursor(220, 198);
    EXPECT_EQ(g.HitTest(), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_END);
}

TEST(PointGauge, Drag)
{
    const ZoomGuard zoom;
    const auto hit = [](qPointGauge& g, int x, int y) {
        qShape::SetCursor(x, y);
        return g.HitTest();
    };
    qPointGauge g(100, 100);

    // Not selected: nothing.
    ASSERT_EQ(hit(g, 90, 100), 1);
    g.Drag(100, 85);
    EXPECT_EQ(g.GetTolerance(), 10.0f);
    g.SetSelected(1);

    // Dragging mode 0: the centre stays, the origin lands on the cursor.
    g.Drag(100, 85);
    EXPECT_EQ(g.GetCenter(), qPoint(100, 100));
    EXPECT_FLOAT_EQ(g.GetTolerance(), 15.0f);
    EXPECT_FLOAT_EQ(g.GetToleranceAngle(), static_cast<float>(kPiD / 2));
    ASSERT_EQ(hit(g, 100, 85), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_ORIGIN);

    // Dragging mode 1: the end stays and the centre moves to the midpoint.
    g.SetTolerance(10, 0);
    g.SetDraggingMode(INS_DRAG_STANDARD);
    ASSERT_EQ(hit(g, 110, 100), 1);
    ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_END);
    g.Drag(130, 100);
    EXPECT_EQ(g.GetCenter(), qPoint(110, 100));
    EXPECT_FLOAT_EQ(g.GetTolerance(), 20.0f);
    EXPECT_EQ(hit(g, 90, 100), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_ORIGIN);
    EXPECT_EQ(hit(g, 130, 100), 1);
    EXPECT_EQ(g.GetHitHandle(), INS_HANDLE_END);

    // The centre, under zoom 2: the cursor is divided by the zoom.
    VyWorld.SetZoom(2.0f, 2.0f);
    ASSERT_EQ(hit(g, 220, 200), 1);
    ASSERT_EQ(g.GetHitHandle(), INS_HANDLE_CENTER);
    g.Drag(141, 81);
    EXPECT_EQ(g.GetCenter(), qPoint(70, 40));
    ASSERT_EQ(hit(g, 140, 80), 1);

    // Zoom 0 or not finite: nothing happens.
    for (const float z :
         {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        VyWorld.SetZoom(z, 1.0f);
        g.Drag(10, 10);
        EXPECT_EQ(g.GetCenter(), qPoint(70, 40)) << z;
    }
    VyWorld.SetZoom(1e-30f, 1.0f);
    g.Drag(10, 10);
    EXPECT_EQ(g.GetCenter(), qPoint(70, 40));
}

}  // namespace
