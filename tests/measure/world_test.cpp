// The world frame, the world shape and VyWorld.

#include "qWorld.h"

#include "qRecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Call = qRecordingContext::Call;
using Kind = qRecordingContext::Kind;

// A world shape whose hit handle a test can set.
class HandleWorld : public qWorldShape {
public:
    using qWorldShape::qWorldShape;
    // An active world reports a hit without setting its handle, so a test that needs a drag to act
    // has to write the inherited m_hitHandle itself.
    void SetHandle(INS_HANDLES h) { m_hitHandle = h; }
};

struct Segment {
    int x1, y1, x2, y2;
};

std::vector<Segment> RedAxes(const qRecordingContext& dc)
{
    // Collects the end points in drawing order and checks the kind and pen of each call on the
    // way. The checks are EXPECT, since ASSERT cannot be used in a function that returns a value;
    // a wrong call is reported and still collected.
    std::vector<Segment> out;
    for (const Call& c : dc.Calls()) {
        EXPECT_EQ(c.kind, Kind::Line);
        EXPECT_EQ(c.pen.width, 2u);
        EXPECT_EQ(c.pen.colour, 0x0000FFu);
        out.push_back({c.args[0], c.args[1], c.args[2], c.args[3]});
    }
    return out;
}

void ExpectSegments(const std::vector<Segment>& got, const std::vector<Segment>& want)
{
    // The ASSERT keeps the loop from indexing past the shorter list. It leaves only this helper,
    // so the calling test goes on. Order counts: the same lines drawn the other way round fail.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].x1, want[i].x1) << "line " << i;
        EXPECT_EQ(got[i].y1, want[i].y1) << "line " << i;
        EXPECT_EQ(got[i].x2, want[i].x2) << "line " << i;
        EXPECT_EQ(got[i].y2, want[i].y2) << "line " << i;
    }
}

// ---------------------------------------------------------------- qWorld

TEST(World, CalibrationDefaultsAndPlaceholders)
{
    qWorld w;
    EXPECT_EQ(w.GetSensorWidth(), 640);
    EXPECT_EQ(w.GetSensorHeight(), 480);
    EXPECT_EQ(w.GetRatio(), 1.0f);
    EXPECT_EQ(w.GetOpticalCenterX(), 0.0f);
    EXPECT_EQ(w.GetTiltXAngle(), 0.0f);
    EXPECT_EQ(w.GetPerspectiveStrength(), 0.0f);
    EXPECT_EQ(w.GetDistortionStrength2(), 0.0f);
    EXPECT_EQ(w.GetCalibrationModes(), 0u);
    EXPECT_EQ(w.CalibrationSucceeded(), 1);
    // The thresholds hold 5.0, but their getters report 0.
    EXPECT_EQ(w.GetGridPointsMeanVariationThreshold(), 0.0f);
    EXPECT_EQ(w.GetGridPointsMaxVariationThreshold(), 0.0f);
    EXPECT_EQ(w.GetFieldWidth(), 0.0f);
    EXPECT_EQ(w.GetYResolution(), 0.0f);
    EXPECT_EQ(w.AutoCalibrate(1), 0);
    EXPECT_EQ(w.RebuildGrid(1, 1, 3, qPoint(1, 1), 1), 0);

    // Distinct non-zero values, so that a write to one of the arguments by SensorPointsMoments
    // would show.
    float a = 7, b = 8, c = 9;
    const qPoint g = w.SensorPointsMoments(a, b, c);
    EXPECT_EQ(g.x, 0.0f);
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(b, 8.0f);
    EXPECT_EQ(c, 9.0f);

    w.Calibrate(3);
    EXPECT_EQ(w.GetCalibrationModes(), 3u);
    EXPECT_EQ(w.CalibrationSucceeded(), 1);
    // The new value replaces the old one: combining the bits of 3 and 5 would give 7.
    w.SetCalibrationModes(5);
    EXPECT_EQ(w.GetCalibrationModes(), 5u);

    w.SetPerspective(0.1f, 0.2f, 0.3f);
    w.SetDistortion(0.4f, 0.5f);
    w.SetOpticalCenter(320, 240);
    w.SetRatio(1.25f);
    const qWorld copy(w);
    // The arguments of SetPerspective are tilt X, tilt Y and strength in that order, so 0.2 has to
    // come back as the Y tilt.
    EXPECT_EQ(copy.GetTiltYAngle(), 0.2f);
    EXPECT_EQ(copy.GetPerspectiveStrength(), 0.3f);
    EXPECT_EQ(copy.GetDistortionStrength(), 0.4f);
    EXPECT_EQ(copy.GetOpticalCenterY(), 240.0f);
    EXPECT_EQ(copy.GetRatio(), 1.25f);
    EXPECT_EQ(copy.GetCalibrationModes(), 5u);
}

TEST(World, SensorSizeNeedsTwoPositiveValues)
{
    struct Case {
        int w, h, wantW, wantH;
    };
    // The two sides are taken or refused as a pair: with 800 x 0 the valid width is dropped too,
    // and 640 x 480 stays.
    const Case cases[] = {
        {0, 300, 640, 480}, {800, 0, 640, 480}, {-1, 600, 640, 480}, {800, -5, 640, 480}, {800, 600, 800, 600}, {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        qWorld w;
        w.SetSensorSize(c.w, c.h);
        EXPECT_EQ(w.GetSensorWidth(), c.wantW) << c.w << " x " << c.h;
        EXPECT_EQ(w.GetSensorHeight(), c.wantH) << c.w << " x " << c.h;
    }
}

TEST(World, FourValueConstructorKeepsTheDefaultTransforms)
{
    qWorld w(10, 20, 1.0f, 3.0f);  // radians
    EXPECT_EQ(w.GetCenterX(), 10.0f);
    EXPECT_EQ(w.GetAngle(), 1.0f);
    EXPECT_EQ(w.GetScale(), 3.0f);
    // The constructor stores angle 1 and scale 3 but computes no matrix from them; a computed m11
    // would be 3 * cos(1), about 1.62.
    EXPECT_EQ(w.m11, 1.0f);
    EXPECT_EQ(w.m12, 0.0f);
    EXPECT_EQ(w.cached1, 0.0f);

    w.SetAngle(2.0f, 1);  // the world's own form does nothing
    EXPECT_EQ(w.GetAngle(), 1.0f);
    w.SetAngle(0.5f);  // the frame's form stays reachable
    EXPECT_EQ(w.GetAngle(), 0.5f);
    // This form of SetAngle does recompute the matrix, and with the stored scale: 3 * cos(0.5) is
    // about 2.63.
    EXPECT_NEAR(w.m11, 3.0 * std::cos(0.5), 1e-5);
}

// ---------------------------------------------------------------- qWorldShape

TEST(WorldShape, ConstructionAndPan)
{
    qWorldShape w(10, 20, 0, 1, 100, 100);
    EXPECT_EQ(w.GetCenterX(), 10.0f);
    EXPECT_EQ(w.GetCenterY(), 20.0f);
    EXPECT_EQ(w.GetType(), INS_WORLD_SHAPE);
    EXPECT_EQ(w.IsWorld(), 1);
    EXPECT_EQ(w.GetZoomX(), 1.0f);
    EXPECT_EQ(w.GetZoomY(), 1.0f);

    w.SetZoom(2, 3);
    // SetPan is without effect on a world shape, while the zoom set just before it is kept.
    w.SetPan(5, 6);
    EXPECT_EQ(w.GetPanX(), 0.0f);
    EXPECT_EQ(w.GetPanY(), 0.0f);
    EXPECT_EQ(w.GetZoomY(), 3.0f);
    EXPECT_EQ(w.GetHitLandmark(), 0);
}

TEST(WorldShape, InactiveWorldIgnoresHitsAndDrags)
{
    HandleWorld w(10, 20);
    w.SetHandle(INS_HANDLE_CENTER);
    // The hit shape is shared by the shapes and may be left from an earlier test, so the later
    // check compares with this value and not with null.
    qShape* lastHit = qShape::GetHitShape();
    EXPECT_EQ(w.HitTest(), 0);
    w.Drag(50, 60);
    w.DragLandmark(50, 60);
    EXPECT_EQ(w.GetCenterX(), 10.0f);
    EXPECT_EQ(w.GetCenterY(), 20.0f);

    // Active: a hit, but neither the handle nor the shared hit shape is set.
    HandleWorld fresh(10, 20);
    fresh.SetActive(1);
    EXPECT_EQ(fresh.HitTest(), 1);
    EXPECT_EQ(fresh.GetHitHandle(), INS_HANDLE_NONE);
    EXPECT_EQ(qShape::GetHitShape(), lastHit);
    fresh.Drag(50, 60);  // no handle: nothing moves
    EXPECT_EQ(fresh.GetCenterX(), 10.0f);
}

TEST(WorldShape, ActiveWorldDragsByItsCentreHandleOnly)
{
    struct Case {
        INS_HANDLES handle;
        bool moves;
    };
    const Case cases[] = {{INS_HANDLE_CENTER, true}, {INS_HANDLE_ORIGIN, false}, {INS_HANDLE_END, false}};
    for (const Case& c : cases) {
        HandleWorld w(10, 20);
        w.SetActive(1);
        w.SetHandle(c.handle);
        // A drag gives the new centre itself, not an offset: from 10,20 a drag to -50,60 ends at
        // -50,60.
        w.Drag(-50, 60);
        EXPECT_EQ(w.GetCenterX(), c.moves ? -50.0f : 10.0f) << c.handle;
        EXPECT_EQ(w.GetCenterY(), c.moves ? 60.0f : 20.0f) << c.handle;
        w.DragLandmark(7, 8);
        EXPECT_EQ(w.GetCenterX(), c.moves ? 7.0f : 10.0f) << c.handle;
    }
}

TEST(WorldShape, DrawsBothAxesInEveryMode)
{
    qWorldShape w(0, 0, 0, 1, 100, 50);
    for (int mode : {1, 3, 8}) {
        // A new context for each mode, because recorded calls add up and ExpectSegments wants
        // exactly two.
        qRecordingContext dc;
        w.Draw(&dc, static_cast<INS_DRAWING_MODES>(mode));
        ExpectSegments(RedAxes(dc), {{0, 0, 100, 0}, {0, 0, 0, 50}});
    }

    // Turned a quarter (clockwise on screen): the X axis points down, the Y
    // axis to the left.
    qWorldShape turned(300, 300, 1.5707964f, 1, 100, 50);
    qRecordingContext dc;
    turned.Draw(&dc, INS_DRAW_NOMINAL);
    ExpectSegments(RedAxes(dc), {{300, 300, 300, 400}, {300, 300, 250, 300}});

    turned.Draw(nullptr, INS_DRAW_NOMINAL);  // no context: nothing to draw into
}

TEST(WorldShape, RescaleMultipliesTheScaleOnly)
{
    // VyWorld is a global that other tests read too, so this test has to leave it as it found it.
    const float scale = VyWorld.GetScale();
    const float m11 = VyWorld.m11;
    const float zoomX = VyWorld.GetZoomX();
    VyWorld.Rescale(2);
    EXPECT_EQ(VyWorld.GetScale(), 2.0f * scale);
    EXPECT_EQ(VyWorld.m11, m11);  // the transforms are not recomputed
    EXPECT_EQ(VyWorld.GetZoomX(), zoomX);
    qRecordingContext dc;
    VyWorld.Draw(&dc, INS_DRAW_NOMINAL);  // sizes unchanged: 100 x 100
    ExpectSegments(RedAxes(dc), {{0, 0, 100, 0}, {0, 0, 0, 100}});
    // Doubling and halving are exact in floating point, so the scale returns to the very same
    // value and EXPECT_EQ can be used.
    VyWorld.Rescale(0.5f);
    EXPECT_EQ(VyWorld.GetScale(), scale);
}

TEST(WorldShape, CopiesTakeEverythingIncludingTheHitHandle)
{
    HandleWorld source(5, 6, 0.25f, 2, 40, 30);
    source.SetHandle(INS_HANDLE_CENTER);
    source.SetZoom(1.5f, 2.5f);
    source.SetSensorSize(1024, 768);
    source.SetName("world");
    source.SetActive(1);

    // The source is of the derived test class but is copied as a plain qWorldShape, so what must
    // survive has to live in the base.
    const qWorldShape copy(source);
    EXPECT_EQ(copy.GetHitHandle(), INS_HANDLE_CENTER);
    EXPECT_EQ(copy.GetZoomY(), 2.5f);
    EXPECT_EQ(copy.GetSensorWidth(), 1024);
    EXPECT_EQ(copy.GetAngle(), 0.25f);
    EXPECT_EQ(copy.GetScale(), 2.0f);
    EXPECT_STREQ(copy.GetName(), "world");
    EXPECT_EQ(copy.GetActive(), 1);

    qWorldShape assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetHitHandle(), INS_HANDLE_CENTER);
    EXPECT_EQ(assigned.GetCenterY(), 6.0f);
    EXPECT_EQ(assigned.GetZoomX(), 1.5f);
    qRecordingContext dc;
    assigned.Draw(&dc, INS_DRAW_NOMINAL);
    // Stops here unless both axes were drawn, as the next check indexes the first call. Its X end
    // is 5 + 0.9689 * 40 = 43.76, cut to 43.
    ASSERT_EQ(dc.Calls().size(), 2u);
    // Size x 40 along angle 0.25.
    EXPECT_EQ(dc.Calls()[0].args[2], static_cast<int>(5 + std::cos(0.25f) * 40.0f));

    qWorldShape& self = assigned;
    // Self-assignment must keep the fields and the name, which an assignment that released its own
    // name before copying would lose.
    assigned = self;
    EXPECT_EQ(assigned.GetZoomX(), 1.5f);
    EXPECT_STREQ(assigned.GetName(), "world");
}

TEST(WorldShape, VyWorldDefaults)
{
    EXPECT_EQ(VyWorld.GetCenterX(), 0.0f);
    EXPECT_EQ(VyWorld.GetCenterY(), 0.0f);
    EXPECT_EQ(VyWorld.GetAngle(), 0.0f);
    EXPECT_EQ(VyWorld.GetType(), INS_WORLD_SHAPE);
    EXPECT_EQ(VyWorld.GetMother(), nullptr);
    // The global world has no mother and is its own world shape, so it ends the chain of shapes.
    EXPECT_EQ(VyWorld.GetWorldShape(), &VyWorld);
}

}  // namespace
