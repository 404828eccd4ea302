// The plain shapes: types, constructors and setters, the circle shape's
// handle angles, copies, the class-wide format texts, closest-shape
// distances, and the frame shape's hit test, drag and drawing.

#include "gauge_test_support.h"

#include "qCircleShape.h"
#include "qFrameShape.h"
#include "qLineShape.h"
#include "qPointShape.h"
#include "qRecordingContext.h"
#include "qRectangleShape.h"
#include "qWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using gauge_test::ExpectHits;
using gauge_test::HitCase;

constexpr float kPi = 3.14159265f;

// Sets the hit handle as a derived shape's hit test would.
template <class Shape>
class Handled : public Shape {
public:
    using Shape::Shape;
    void SetHandle(INS_HANDLES h) { this->m_hitHandle = h; }
};

TEST(PlainShapes, TypesAndFixedBehaviour)
{
    qPointShape point;
    qLineShape line;
    qCircleShape circle;
    qRectangleShape rectangle;
    qFrameShape frame;
    struct Row {
        qShape* shape;
        int type;
        int hitWhenInactive;
        int hitWhenActive;
    };
    const std::vector<Row> rows = {
        {&point, 4, 0, 1}, {&line, 8, 0, 1}, {&circle, 16, 0, 1}, {&rectangle, 64, 1, 1}, {&frame, 128, 0, 0},
    };
    qShape::SetCursor(5000, 5000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(static_cast<int>(r.shape->GetType()), r.type);
        EXPECT_EQ(r.shape->HitTest(), r.hitWhenInactive);
        r.shape->SetActive(1);
        EXPECT_EQ(r.shape->HitTest(), r.hitWhenActive);
        // None of them sets a handle away from every handle point.
        EXPECT_EQ(r.shape->GetHitHandle(), INS_HANDLE_NONE);
        // Only the frame shape draws, and only in mode 1.
        qRecordingContext dc;
        for (const int mode : {1, 2, 4, 5, 7, 8}) r.shape->Draw(&dc, static_cast<INS_DRAWING_MODES>(mode));
        EXPECT_EQ(dc.Calls().size(), r.type == 128 ? 2u : 0u);
    }
    // Rescale multiplies the frame's scale only.
    line.Rescale(2.5f);
    EXPECT_EQ(line.GetScale(), 2.5f);
    EXPECT_EQ(line.GetLength(), 100.0f);
    circle.Rescale(0.5f);
    EXPECT_EQ(circle.GetScale(), 0.5f);
    EXPECT_EQ(circle.GetRadius(), 50.0f);
}

TEST(PlainShapes, DragMovesTheCentreOnlyWhenActiveWithTheCentreHandle)
{
    Handled<qLineShape> line(10, 20, 40, 0.5f);
    line.SetHandle(INS_HANDLE_CENTER);
    line.Drag(70, 80);
    EXPECT_EQ(line.GetCenter(), qPoint(10, 20));
    line.SetActive(1);
    line.Drag(70, 80);
    EXPECT_EQ(line.GetCenter(), qPoint(70, 80));
    EXPECT_EQ(line.GetLength(), 40.0f);
    line.SetHandle(INS_HANDLE_ORIGIN);
    line.Drag(1, 1);
    EXPECT_EQ(line.GetCenter(), qPoint(70, 80));

    Handled<qPointShape> point(3, 4);
    point.SetActive(1);
    point.SetHandle(INS_HANDLE_CENTER);
    point.Drag(-5, 6);
    EXPECT_EQ(point.GetCenterX(), -5.0f);
    EXPECT_EQ(point.GetCenterY(), 6.0f);

    Handled<qRectangleShape> rectangle(1, 2, 30, 40, 0);
    rectangle.SetActive(1);
    rectangle.SetHandle(INS_HANDLE_CENTER);
    rectangle.Drag(9, 9);
    EXPECT_EQ(rectangle.GetCenter(), qPoint(1, 2));
}

TEST(PlainShapes, LineAndRectangleConstructors)
{
    qLineShape line(5, 6, 100, 0.25f);
    EXPECT_EQ(line.halfLength, 50.0f);
    line.Set(qPoint(1, 2), 1.0f);
    EXPECT_EQ(line.GetCenter(), qPoint(1, 2));
    EXPECT_EQ(line.GetAngle(), 1.0f);
    EXPECT_EQ(line.GetLength(), 100.0f);
    line.Set(qPoint(0, 0), qPoint(0, 8));
    EXPECT_EQ(line.GetLength(), 8.0f);

    const qRectangleShape sized(10, 20, 30, 40, 0.5f);
    EXPECT_EQ(sized.halfSizeX, 15.0f);
    EXPECT_EQ(sized.halfSizeY, 20.0f);
    const qRectangleShape corners(qPoint(10, 50), qPoint(30, 20));
    EXPECT_EQ(corners.GetCenter(), qPoint(20, 35));
    EXPECT_EQ(corners.GetSizeX(), 20.0f);
    EXPECT_EQ(corners.GetSizeY(), 30.0f);
    const qRectangleShape three(qPoint(10, 10), qPoint(0, 10), qPoint(20, 30));
    EXPECT_EQ(three.GetAngle(), 0.0f);
    EXPECT_EQ(three.GetCenter(), qPoint(15, 20));
    EXPECT_EQ(three.GetSizeX(), 10.0f);
    EXPECT_EQ(three.GetSizeY(), 20.0f);
}

TEST(CircleShape, HandleAnglesOfEveryConstructor)
{
    const qCircleShape byDefault;
    EXPECT_EQ(byDefault.GetAmplitude(), 6.2831855f);
    EXPECT_FLOAT_EQ(byDefault.GetMidHandleAngle(), 2.0943952f);
    EXPECT_FLOAT_EQ(byDefault.GetEndHandleAngle(), 4.1887903f);
    const qCircleShape reverse(0, 0, 10, 0.3f, 0);
    EXPECT_EQ(reverse.GetAmplitude(), -6.2831855f);
    EXPECT_FLOAT_EQ(reverse.GetMidHandleAngle(), -2.0943952f);

    // Through three points, an arc (direct 0) from p1 to p3.
    const qCircleShape arc(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 0);
    EXPECT_NEAR(arc.GetCenterX(), 5.0f, 1e-5f);
    EXPECT_NEAR(arc.GetCenterY(), 0.0f, 1e-5f);
    EXPECT_NEAR(arc.GetRadius(), 5.0f, 1e-5f);
    EXPECT_NEAR(arc.GetAngle(), kPi, 1e-5f);
    EXPECT_NEAR(arc.GetAmplitude(), -kPi / 2, 1e-5f);
    EXPECT_NEAR(arc.GetMidHandleAngle(), 0.0f, 1e-5f);   // towards p2
    EXPECT_NEAR(arc.GetEndHandleAngle(), kPi / 2, 1e-5f);  // towards p3
    const qCircleShape full(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 1);
    EXPECT_EQ(full.GetAmplitude(), 6.2831855f);

    // Centre and a point: full circle, handles at a third and two thirds.
    const qCircleShape toPoint(qPoint(0, 0), qPoint(3, 4), 1);
    EXPECT_FLOAT_EQ(toPoint.GetRadius(), 5.0f);
    EXPECT_FLOAT_EQ(toPoint.GetAngle(), std::atan2(4.0f, 3.0f));
    EXPECT_FLOAT_EQ(toPoint.GetMidHandleAngle(), 2.0943952f);
    EXPECT_FLOAT_EQ(toPoint.GetEndHandleAngle(), 4.1887903f);

    // Arc and full circle from an amplitude; the handles are not offset by
    // the origin angle of a full circle.
    const qCircleShape part(qPoint(1, 1), 20.0f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(part.GetMidHandleAngle(), 1.0f);
    EXPECT_FLOAT_EQ(part.GetEndHandleAngle(), 1.5f);
    const qCircleShape whole(qPoint(1, 1), 20.0f, 0.5f, -6.2831855f);
    EXPECT_FLOAT_EQ(whole.GetMidHandleAngle(), -2.0943952f);
    EXPECT_FLOAT_EQ(whole.GetEndHandleAngle(), -4.1887903f);
}

TEST(CircleShape, SettersAndDegeneratePoints)
{
    qCircleShape c(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 0);
    // Set(centre, point, direct) keeps the handle angles.
    c.Set(qPoint(100, 100), qPoint(100, 120), 1);
    EXPECT_FLOAT_EQ(c.GetRadius(), 20.0f);
    EXPECT_NEAR(c.GetMidHandleAngle(), 0.0f, 1e-5f);
    EXPECT_NEAR(c.GetEndHandleAngle(), kPi / 2, 1e-5f);
    // Set(centre, diameter, angle, direct) resets them as its constructor.
    c.Set(qPoint(0, 0), 10.0f, 0.0f, 1);
    EXPECT_FLOAT_EQ(c.GetMidHandleAngle(), 2.0943952f);

    // Collinear or coincident points leave the shape as it was.
    const qCircleShape before = c;
    for (const auto& [p1, p2, p3] : std::vector<std::tuple<qPoint, qPoint, qPoint>>{
             {qPoint(0, 0), qPoint(5, 5), qPoint(10, 10)}, {qPoint(1, 1), qPoint(1, 1), qPoint(4, 9)}}) {
        c.Set(p1, p2, p3, 0);
        EXPECT_EQ(c.GetCenter(), before.GetCenter());
        EXPECT_EQ(c.GetRadius(), before.GetRadius());
        EXPECT_EQ(c.GetAmplitude(), before.GetAmplitude());
        EXPECT_EQ(c.GetMidHandleAngle(), before.GetMidHandleAngle());
        EXPECT_EQ(c.GetEndHandleAngle(), before.GetEndHandleAngle());
    }
    // Three good points move it, handles included.
    c.Set(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 0);
    EXPECT_NEAR(c.GetEndHandleAngle(), kPi / 2, 1e-5f);

    // The constructor through collinear points gives a finite circle (the
    // longest chord as diameter) with handles seen from its centre.
    const qCircleShape line(qPoint(0, 0), qPoint(4, 0), qPoint(10, 0), 0);
    EXPECT_EQ(line.GetCenter(), qPoint(5, 0));
    EXPECT_EQ(line.GetRadius(), 5.0f);
    EXPECT_NEAR(line.GetMidHandleAngle(), kPi, 1e-6f);
    EXPECT_NEAR(line.GetEndHandleAngle(), 0.0f, 1e-6f);
}

TEST(PlainShapes, CopiesCarryStateButNotTheHitHandle)
{
    Handled<qCircleShape> source(qPoint(0, 0), qPoint(10, 0), qPoint(5, 5), 0);
    source.SetHandle(INS_HANDLE_CENTER);
    source.SetName("ring");
    source.SetDragable(1);
    const qCircleShape copy(source);
    EXPECT_EQ(copy.GetMidHandleAngle(), source.GetMidHandleAngle());
    EXPECT_EQ(copy.GetEndHandleAngle(), source.GetEndHandleAngle());
    EXPECT_EQ(copy.GetRadius(), source.GetRadius());
    EXPECT_STREQ(copy.GetName(), "ring");
    EXPECT_EQ(copy.GetDragable(), 1);
    EXPECT_EQ(copy.GetHitHandle(), INS_HANDLE_NONE);

    // Assignment copies the flags and keeps the target's hit handle.
    Handled<qPointShape> a(7, 7);
    qPointShape b(7, 7);
    b.SetSelected(1);
    b.SetActive(1);
    a.SetHandle(INS_HANDLE_CENTER);
    static_cast<qPointShape&>(a) = b;
    EXPECT_EQ(a.GetSelected(), 1);
    EXPECT_EQ(a.GetActive(), 1);
    EXPECT_EQ(a.GetHitHandle(), INS_HANDLE_CENTER);
    a = a;
    EXPECT_EQ(a.GetSelected(), 1);

    qFrameShape f(1, 2, 0.5f, 2.0f, 30, 40);
    qFrameShape g;
    g = f;
    EXPECT_EQ(g.GetSizeX(), 30.0f);
    EXPECT_EQ(g.GetSizeY(), 40.0f);
    EXPECT_EQ(g.GetScale(), 2.0f);
}

TEST(PlainShapes, FormatTextLivesWithTheInstancesOfItsClass)
{
    std::string ninetyNine(99, 'f');
    std::string hundred(100, 'g');
    char unterminated[150];
    std::memset(unterminated, 'u', sizeof unterminated);

    // No frame shape lives here yet.
    EXPECT_EQ(qFrameShape::GetFormat(), nullptr);
    qFrameShape::SetFormat(ninetyNine.data());
    {
        auto first = std::make_unique<qFrameShape>();
        ASSERT_NE(qFrameShape::GetFormat(), nullptr);
        EXPECT_STREQ(qFrameShape::GetFormat(), "");
        qFrameShape::SetFormat(ninetyNine.data());
        EXPECT_EQ(std::string(qFrameShape::GetFormat()), ninetyNine);
        for (char* rejected : {hundred.data(), unterminated, static_cast<char*>(nullptr), const_cast<char*>("")})
            qFrameShape::SetFormat(rejected);
        EXPECT_EQ(std::string(qFrameShape::GetFormat()), ninetyNine);

        // A copy keeps the text alive after the first instance goes.
        const qFrameShape copy(*first);
        first.reset();
        ASSERT_NE(qFrameShape::GetFormat(), nullptr);
        EXPECT_EQ(std::string(qFrameShape::GetFormat()), ninetyNine);
        // Each class has its own text.
        const qLineShape line;
        EXPECT_STRNE(qLineShape::GetFormat(), ninetyNine.c_str());
    }
    EXPECT_EQ(qFrameShape::GetFormat(), nullptr);
}

TEST(FrameShape, HitTestAndDrag)
{
    qFrameShape f(100, 100, 0.0f, 1.0f, 50, 30);
    qPointShape other;
    qShape::SetCursor(0, 0);
    other.SetActive(1);
    ASSERT_EQ(other.HitTest(), 1);  // sets no hit shape

    const HitCase cases[] = {
        {105, 100, 1, INS_HANDLE_CENTER},  // exactly 5.0 away
        {150, 104, 1, INS_HANDLE_X_AXIS},
        {100, 134, 1, INS_HANDLE_Y_AXIS},
        {155, 101, 0, INS_HANDLE_NONE},   // 5.1 away from the X-axis end
    };
    ExpectHits(f, cases);

    // Inactive: no drag. Active: the X axis turns to the cursor, the Y axis
    // a quarter turn behind it.
    qShape::SetCursor(150, 100);
    ASSERT_EQ(f.HitTest(), 1);
    f.Drag(100, 180);
    EXPECT_EQ(f.GetAngle(), 0.0f);
    f.SetActive(1);
    f.Drag(100, 180);
    EXPECT_FLOAT_EQ(f.GetAngle(), kPi / 2);
    qShape::SetCursor(70, 100);  // the Y-axis end now
    ASSERT_EQ(f.HitTest(), 1);
    ASSERT_EQ(f.GetHitHandle(), INS_HANDLE_Y_AXIS);
    f.Drag(100, 180);
    EXPECT_NEAR(f.GetAngle(), 0.0f, 1e-6f);
    qShape::SetCursor(100, 100);
    ASSERT_EQ(f.HitTest(), 1);
    f.Drag(20, 30);
    EXPECT_EQ(f.GetCenter(), qPoint(20, 30));
}

TEST(FrameShape, DrawsItsAxesInModeOneOnly)
{
    qFrameShape f(100, 100, 0.0f, 1.0f, 50, 30);
    using Kind = qRecordingContext::Kind;
    const auto draw = [&](int mode) {
        qRecordingContext dc;
        f.Draw(&dc, static_cast<INS_DRAWING_MODES>(mode));
        return dc.Calls();
    };
    std::vector<qRecordingContext::Call> calls = draw(1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, Kind::Line);
    EXPECT_EQ((std::vector<int>(calls[0].args, calls[0].args + 4)), (std::vector<int>{100, 100, 150, 100}));
    EXPECT_EQ((std::vector<int>(calls[1].args, calls[1].args + 4)), (std::vector<int>{100, 100, 100, 130}));
    for (const auto& c : calls) {
        EXPECT_EQ(c.pen.colour, 0x0000FFu);
        EXPECT_EQ(c.pen.width, 1u);
    }
    f.SetActive(1);
    f.SetDragable(1);
    calls = draw(1);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[2].kind, Kind::Rectangle);
    EXPECT_EQ((std::vector<int>(calls[2].args, calls[2].args + 4)), (std::vector<int>{95, 95, 105, 105}));
    EXPECT_EQ(calls[3].kind, Kind::Arc);
    EXPECT_EQ((std::vector<int>(calls[3].args, calls[3].args + 3)), (std::vector<int>{150, 100, 5}));
    EXPECT_EQ((std::vector<int>(calls[4].args, calls[4].args + 3)), (std::vector<int>{100, 130, 5}));
    for (const auto& c : calls) {
        EXPECT_EQ(c.pen.colour, 0x0000FFu);
        EXPECT_EQ(c.pen.width, 2u);
    }
    for (const int mode : {2, 4, 5, 7, 8}) EXPECT_TRUE(draw(mode).empty());
}

// Each shape competes with the distance of its nearest characteristic point.
TEST(PlainShapes, ClosestUsesTheCharacteristicPoints)
{
    qWorldShape world(0, 0, 0, 1, 10, 10);
    qRectangleShape rectangle(200, 200, 100, 60, 0);  // bottom-right corner (250, 230)
    qPointShape point(254, 231);
    qCircleShape circle(qPoint(400, 400), 100.0f, 0.0f, 1);  // handle at 120 degrees: (375, 443.3)
    qLineShape line(600, 600, 100, 0);                          // origin (550, 600)
    qFrameShape frame(800, 100, 0, 1, 40, 60);                  // Y-axis end (800, 160)
    for (qShape* s : std::vector<qShape*>{&rectangle, &point, &circle, &line, &frame}) s->Attach(&world);

    const struct {
        int x, y;
        qShape* want;
    } cases[] = {
        {251, 231, &rectangle}, {254, 232, &point}, {376, 444, &circle},
        {549, 601, &line},      {801, 161, &frame}, {3, 4, &world},
    };
    for (const auto& c : cases) {
        qShape::SetCursor(c.x, c.y);
        EXPECT_EQ(world.GetClosestShape(), c.want) << c.x << "," << c.y;
    }
    world.DetachDaughters();
}

}  // namespace
