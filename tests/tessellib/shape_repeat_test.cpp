// The added last int of the shape operations: flag setters, SetActive,
// SetFound, Draw and Rescale repeat on every shape below when it is non-zero,
// each shape once, in pre-order; HitTest and SetDraggingMode ignore it.

#include "qCircleGauge.h"
#include "qFrameShape.h"
#include "qLineShape.h"
#include "qPointGauge.h"
#include "qPointShape.h"
#include "qRecordingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<qRecordingContext::Call>;

bool SameCall(const qRecordingContext::Call& a, const qRecordingContext::Call& b)
{
    return a.kind == b.kind && a.args[0] == b.args[0] && a.args[1] == b.args[1] && a.args[2] == b.args[2] &&
           a.args[3] == b.args[3] && a.startDeg == b.startDeg && a.sweepDeg == b.sweepDeg &&
           a.pen.width == b.pen.width && a.pen.colour == b.pen.colour && a.colour == b.colour && a.text == b.text;
}

// Index of the first call that differs, or -1 when the lists are equal.
long FirstDifference(const Calls& a, const Calls& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (!SameCall(a[i], b[i])) return static_cast<long>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// What one shape records when drawn on its own in the given mode.
Calls DrawnAlone(qShape& shape, INS_DRAWING_MODES mode)
{
    qRecordingContext dc;
    shape.Draw(&dc, mode);
    return dc.Calls();
}

Calls Concat(std::initializer_list<Calls> blocks)
{
    Calls all;
    for (const Calls& block : blocks) all.insert(all.end(), block.begin(), block.end());
    return all;
}

// The tree of the tests: frame M with daughters A (circle gauge), B (line
// shape) and a destroyed D, whose entry is null; C (point gauge) is A's
// daughter. Every shape is placed so that it draws something in mode 1.
class ShapeTree : public ::testing::Test {
protected:
    ShapeTree() : m(60, 50, 0, 1, 40, 30), b(20, 20, 30, 0), c(70, 40)
    {
        a.Set(qPoint(50, 45), 40.0f, 0.0f, 1);
        a.SetDragable(1);
        c.SetDragable(1);
        m.SetDragable(1);
        a.Attach(&m);
        b.Attach(&m);
        auto* d = new qPointShape(5, 5);
        d->Attach(&m);
        delete d;
        c.Attach(&a);
    }

    std::vector<qShape*> All() { return {&m, &a, &b, &c}; }

    qFrameShape m;
    qCircleGauge a;
    qLineShape b;
    qPointGauge c;
};

TEST_F(ShapeTree, FixtureHasANullEntryAndTwoLevels)
{
    ASSERT_EQ(m.GetNumDaughters(), 3u);
    EXPECT_EQ(m.GetDaughter(0), &a);
    EXPECT_EQ(m.GetDaughter(1), &b);
    EXPECT_EQ(m.GetDaughter(2), nullptr);
    ASSERT_EQ(a.GetNumDaughters(), 1u);
    EXPECT_EQ(a.GetDaughter(0), &c);
}

// Each of the sixteen setters, through a member pointer (virtual for
// SetActive and SetFound): with recurse the whole tree, without it the top
// shape only, and a daughter's call never climbs to its mother.
TEST_F(ShapeTree, EveryFlagSetterRepeatsDownTheTreeOnlyWhenAsked)
{
    struct Flag {
        const char* name;
        void (qShape::*set)(int, int);
        int (qShape::*get)() const;
    };
    const Flag flags[] = {
        {"Visible", &qShape::SetVisible, &qShape::GetVisible},
        {"Selected", &qShape::SetSelected, &qShape::GetSelected},
        {"Selectable", &qShape::SetSelectable, &qShape::GetSelectable},
        {"Dragable", &qShape::SetDragable, &qShape::GetDragable},
        {"Rotatable", &qShape::SetRotatable, &qShape::GetRotatable},
        {"Resizable", &qShape::SetResizable, &qShape::GetResizable},
        {"AutoArrange", &qShape::SetAutoArrange, &qShape::GetAutoArrange},
        {"Labeled", &qShape::SetLabeled, &qShape::GetLabeled},
        {"Active", &qShape::SetActive, &qShape::GetActive},
        {"Found", &qShape::SetFound, &qShape::GetFound},
        {"Inspected", &qShape::SetInspected, &qShape::GetInspected},
        {"Passed", &qShape::SetPassed, &qShape::GetPassed},
        {"QuickDraw", &qShape::SetQuickDraw, &qShape::GetQuickDraw},
        {"OptionalDraw", &qShape::SetOptionalDraw, &qShape::GetOptionalDraw},
        {"ActualShape", &qShape::SetActualShape, &qShape::GetActualShape},
        {"UserFlag", &qShape::SetUserFlag, &qShape::GetUserFlag},
    };
    const auto states = [&](const Flag& f) {
        std::string s;
        for (qShape* shape : All()) s += (shape->*f.get)() != 0 ? '1' : '0';
        return s;
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.name);
        for (qShape* shape : All()) (shape->*f.set)(0, 0);
        ASSERT_EQ(states(f), "0000");

        (m.*f.set)(1, 1);
        EXPECT_EQ(states(f), "1111");
        (m.*f.set)(0, 0);
        EXPECT_EQ(states(f), "0111");
        (a.*f.set)(0, 7);  // any non-zero recurse repeats; M is above A
        EXPECT_EQ(states(f), "0010");
        (m.*f.set)(3, 0);
        EXPECT_EQ(states(f), "1010");
    }
}

// Draw visits M, then A, then C (pre-order, through each shape's own Draw);
// B records nothing and the null entry is skipped.
TEST_F(ShapeTree, DrawRecordsEachShapeOnceInPreOrder)
{
    const INS_DRAWING_MODES mode = INS_DRAW_NOMINAL;
    const Calls ofM = DrawnAlone(m, mode);
    const Calls ofA = DrawnAlone(a, mode);
    const Calls ofB = DrawnAlone(b, mode);
    const Calls ofC = DrawnAlone(c, mode);
    EXPECT_TRUE(ofB.empty());
    // The blocks are told apart only when each one records something.
    ASSERT_FALSE(ofM.empty());
    ASSERT_FALSE(ofA.empty());
    ASSERT_FALSE(ofC.empty());

    qRecordingContext dc;
    m.Draw(&dc, mode, 1);
    EXPECT_EQ(dc.Calls().size(), ofM.size() + ofA.size() + ofC.size());
    EXPECT_EQ(FirstDifference(dc.Calls(), Concat({ofM, ofA, ofC})), -1);

    qRecordingContext top;
    m.Draw(&top, mode, 0);
    EXPECT_EQ(FirstDifference(top.Calls(), ofM), -1);

    qRecordingContext fromA;
    a.Draw(&fromA, mode, 1);
    EXPECT_EQ(FirstDifference(fromA.Calls(), Concat({ofA, ofC})), -1);
}

TEST_F(ShapeTree, RescaleMultipliesEachScaleOnce)
{
    m.Rescale(2.0f, 1);
    EXPECT_EQ(m.GetScale(), 2.0f);
    EXPECT_EQ(a.GetScale(), 2.0f);
    EXPECT_EQ(b.GetScale(), 2.0f);
    EXPECT_EQ(c.GetScale(), 2.0f);

    m.Rescale(3.0f, 0);
    a.Rescale(0.5f);  // the default is 0
    EXPECT_EQ(m.GetScale(), 6.0f);
    EXPECT_EQ(a.GetScale(), 1.0f);
    EXPECT_EQ(b.GetScale(), 2.0f);
    EXPECT_EQ(c.GetScale(), 2.0f);
}

TEST_F(ShapeTree, SetActiveAndSetFoundReachTheGrandDaughterThroughTheBase)
{
    qShape& top = m;
    top.SetActive(1, 1);
    top.SetFound(1, 1);
    for (qShape* shape : All()) {
        EXPECT_EQ(shape->GetActive(), 1) << shape->GetType();
        EXPECT_EQ(shape->GetFound(), 1) << shape->GetType();
    }
    static_cast<qShape&>(a).SetActive(0, 1);
    EXPECT_EQ(m.GetActive(), 1);
    EXPECT_EQ(a.GetActive(), 0);
    EXPECT_EQ(c.GetActive(), 0);
    EXPECT_EQ(b.GetActive(), 1);
}

TEST_F(ShapeTree, HitTestAndDraggingModeIgnoreTheInt)
{
    c.SetDraggingMode(static_cast<INS_DRAGGING_MODES>(1));
    m.SetDraggingMode(static_cast<INS_DRAGGING_MODES>(0), 1);
    EXPECT_EQ(m.GetDraggingMode(), 0);
    EXPECT_EQ(c.GetDraggingMode(), 1);
    EXPECT_EQ(a.GetDraggingMode(), 1);

    // The cursor on C's centre: a hit test of M with the int set does not
    // reach C, which keeps its handle.
    qShape::SetCursor(70, 40);
    EXPECT_EQ(c.GetHitHandle(), INS_HANDLE_NONE);
    m.HitTest(1);
    EXPECT_EQ(c.GetHitHandle(), INS_HANDLE_NONE);
    EXPECT_NE(c.GetHitShape(), &c);
    EXPECT_NE(c.HitTest(1), 0);  // C itself is hit there
    EXPECT_EQ(c.GetHitShape(), &c);
}

// A shape listed under two mothers: a copy of M keeps M's daughter entries
// and is then attached under M, so A, B and C are reachable twice.
TEST_F(ShapeTree, ShapeListedTwiceIsReachedOnce)
{
    qFrameShape m2(m);
    m2.Attach(&m);
    ASSERT_EQ(m2.GetDaughter(0), &a);
    ASSERT_EQ(m.GetDaughter(3), &m2);

    m.Rescale(2.0f, 1);
    EXPECT_EQ(m.GetScale(), 2.0f);
    EXPECT_EQ(m2.GetScale(), 2.0f);
    EXPECT_EQ(a.GetScale(), 2.0f);
    EXPECT_EQ(b.GetScale(), 2.0f);
    EXPECT_EQ(c.GetScale(), 2.0f);

    // Pre-order: M, A, C, B, then M2, whose daughters were all reached.
    const Calls ofM = DrawnAlone(m, INS_DRAW_NOMINAL);
    const Calls ofM2 = DrawnAlone(m2, INS_DRAW_NOMINAL);
    const Calls ofA = DrawnAlone(a, INS_DRAW_NOMINAL);
    const Calls ofC = DrawnAlone(c, INS_DRAW_NOMINAL);
    qRecordingContext dc;
    m.Draw(&dc, INS_DRAW_NOMINAL, 1);
    EXPECT_EQ(FirstDifference(dc.Calls(), Concat({ofM, ofA, ofC, ofM2})), -1);
}

// After x = y, where x is y's daughter, x lists itself among its daughters.
// Every repeated operation still ends and reaches x once.
TEST(ShapeRepeat, SelfListingShapeAfterAssignmentTerminates)
{
    qFrameShape y(10, 10, 0, 1, 20, 20);
    qFrameShape x(30, 30, 0, 1, 20, 20);
    x.Attach(&y);
    x = y;
    ASSERT_EQ(x.GetNumDaughters(), 1u);
    ASSERT_EQ(x.GetDaughter(0), &x);

    x.SetVisible(1, 1);
    EXPECT_EQ(x.GetVisible(), 1);
    x.Rescale(2.0f, 1);
    EXPECT_EQ(x.GetScale(), 2.0f);
    EXPECT_EQ(y.GetScale(), 1.0f);

    const Calls alone = DrawnAlone(x, INS_DRAW_NOMINAL);
    qRecordingContext dc;
    x.Draw(&dc, INS_DRAW_NOMINAL, 1);
    EXPECT_EQ(FirstDifference(dc.Calls(), alone), -1);

    // y reaches x, and through x's entry itself again: still once each.
    y.Rescale(2.0f, 1);
    EXPECT_EQ(y.GetScale(), 2.0f);
    EXPECT_EQ(x.GetScale(), 4.0f);
}

}  // namespace
