// The shape base: defaults, names, flags, the shape tree, the world and the
// shared interaction state, copies, and what destroying a shape leaves behind.

#include "qShape.h"
#include "qWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A point-like shape: hit within 5 pixels of the cursor, closest by its
// distance to the cursor.
class Probe : public qPoint, public qShape {
public:
    // The type is whatever the caller passes in, so a test can build a probe that claims to be a
    // world or uses a value without a name.
    explicit Probe(float px = 0, float py = 0, INS_SHAPE_TYPES type = INS_POINT_SHAPE)
        : qPoint(px, py), type_(type)
    {
    }

    INS_SHAPE_TYPES GetType() const override { return type_; }
    void Rescale(float) override {}
    void Draw(HDC, INS_DRAWING_MODES) override {}
    int HitTest() override
    {
        // The comparison is strict, so a distance of exactly 5 still counts as a hit. A miss
        // returns here and leaves the handle and the shared hit shape as they were.
        if (CursorDistance() > 5.0f)
            return 0;
        m_hitHandle = INS_HANDLE_CENTER;
        // The hit shape is static state shared by the shapes, while the handle above belongs to
        // this object. A hit therefore replaces whatever shape was hit before.
        s_hitShape = this;
        return 1;
    }
    void Drag(int, int) override {}
    void Closest() override
    {
        // Counted before the comparison, so a probe that is asked and loses is still recorded. A
        // count of 0 proves the probe was not asked.
        ++closestCalls;
        const float d = CursorDistance();
        // The search must seed s_closestDistance before it asks the daughters. Because the test is
        // strict, a tie keeps the shape found earlier.
        if (d < s_closestDistance) {
            s_closestDistance = d;
            s_closestShape = this;
        }
    }

    std::uint32_t Flags() const { return m_flags; }
    // Reads the shared pointer as it stands. GetClosestShape would run a new search and overwrite
    // it, hiding what a destructor left there.
    static qShape* ClosestNow() { return s_closestShape; }

    // The bodies of the pure virtual operations.
    INS_SHAPE_TYPES BaseType() const { return qShape::GetType(); }
    // The qualified call bypasses virtual dispatch, so the base body runs instead of the override
    // above. The same holds for the calls in BaseOthers.
    int BaseHitTest() { return qShape::HitTest(); }
    void BaseOthers()
    {
        qShape::Rescale(2);
        qShape::Draw(nullptr, INS_DRAW_NOMINAL);
        qShape::Drag(1, 1);
        qShape::Closest();
        qShape::ArrangeDaughters();
    }

    int closestCalls = 0;

protected:
    void ArrangeDaughters() override {}

private:
    float CursorDistance() const
    {
        // The cursor is shared static state, so the result depends on the last SetCursor call.
        // Tests that hit or search set the cursor first.
        return Distance(qPoint(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY)));
    }
    INS_SHAPE_TYPES type_;
};

// Tests attach shapes to VyWorld only inside this fixture, which empties
// VyWorld's daughter array and resets its zoom afterwards.
class ShapeWithVyWorld : public ::testing::Test {
protected:
    // The probes local to a test body are gone by the time this runs, but a destroyed daughter
    // leaves a null entry and the count unchanged. Without the detach those entries would pile up
    // in VyWorld from test to test.
    void TearDown() override
    {
        VyWorld.DetachDaughters();
        // VyWorld outlives the test, so a zoom such as the 2 and 3 set below would otherwise carry
        // over into later tests.
        VyWorld.SetZoom(1, 1);
    }
};

std::string Repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

// ---------------------------------------------------------------- defaults

TEST(Shape, NewShapeDefaults)
{
    Probe p;
    EXPECT_STREQ(p.GetName(), "");
    EXPECT_EQ(p.Flags(), 0u);
    EXPECT_EQ(p.GetDraggingMode(), 1);
    EXPECT_EQ(p.GetHitHandle(), INS_HANDLE_NONE);
    EXPECT_EQ(p.GetMother(), nullptr);
    EXPECT_EQ(p.GetIndex(), 0u);
    EXPECT_EQ(p.GetNumDaughters(), 0u);
    // Room for ten daughters is reported before the first one is attached.
    EXPECT_EQ(p.GetMaxDaughters(), 10u);
    // A shape that has no mother still belongs to a world, namely VyWorld.
    EXPECT_EQ(p.GetWorldShape(), &VyWorld);
    EXPECT_EQ(p.IsWorld(), 0);
    // The wide view is the narrow buffer itself, suitably aligned.
    EXPECT_EQ(static_cast<const void*>(p.GetNameUnicode()), static_cast<const void*>(p.GetName()));
    // The name bytes are also handed out as unsigned short, and a plain char buffer alone would
    // not guarantee the alignment that type needs.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.GetNameUnicode()) % alignof(unsigned short), 0u);
}

TEST(Shape, BaseBodiesOfThePureOperations)
{
    Probe p;
    EXPECT_EQ(static_cast<int>(p.BaseType()), 508);
    EXPECT_EQ(p.BaseHitTest(), 0);
    p.BaseOthers();
    // The flag word is still zero, so none of the base bodies called above leaves a flag set.
    EXPECT_EQ(p.Flags(), 0u);

    // Unnamed type values pass through, and the world test follows GetType.
    Probe odd(0, 0, static_cast<INS_SHAPE_TYPES>(508));
    EXPECT_EQ(static_cast<int>(odd.GetType()), 508);
    Probe claimsWorld(0, 0, INS_WORLD_SHAPE);
    // IsWorld reports the claimed type, not the C++ class: this probe is no qWorldShape and still
    // answers 1.
    EXPECT_EQ(claimsWorld.IsWorld(), 1);
}

// ---------------------------------------------------------------- flags

TEST(Shape, EachFlagSetterTouchesOnlyItsBit)
{
    // Each row ties a setter and its getter to the one bit they may touch. The name only labels
    // failure messages.
    struct Flag {
        const char* name;
        void (qShape::*set)(int);
        int (qShape::*get)() const;
        std::uint32_t bit;
    };
    const Flag flags[] = {
        {"Visible", &qShape::SetVisible, &qShape::GetVisible, 0x1},
        {"Selected", &qShape::SetSelected, &qShape::GetSelected, 0x2},
        {"Selectable", &qShape::SetSelectable, &qShape::GetSelectable, 0x4},
        {"Dragable", &qShape::SetDragable, &qShape::GetDragable, 0x8},
        {"Rotatable", &qShape::SetRotatable, &qShape::GetRotatable, 0x10},
        {"Resizable", &qShape::SetResizable, &qShape::GetResizable, 0x20},
        {"AutoArrange", &qShape::SetAutoArrange, &qShape::GetAutoArrange, 0x100},
        {"Labeled", &qShape::SetLabeled, &qShape::GetLabeled, 0x200},
        {"Active", &qShape::SetActive, &qShape::GetActive, 0x400},
        {"Found", &qShape::SetFound, &qShape::GetFound, 0x800},
        {"Inspected", &qShape::SetInspected, &qShape::GetInspected, 0x1000},
        {"Passed", &qShape::SetPassed, &qShape::GetPassed, 0x2000},
        {"QuickDraw", &qShape::SetQuickDraw, &qShape::GetQuickDraw, 0x4000},
        {"OptionalDraw", &qShape::SetOptionalDraw, &qShape::GetOptionalDraw, 0x8000},
        {"ActualShape", &qShape::SetActualShape, &qShape::GetActualShape, 0x10000},
        {"UserFlag", &qShape::SetUserFlag, &qShape::GetUserFlag, 0x10000000},
    };
    // Collects the bits of the table, which gives 0x1001FF3F. Bits 0x40 and 0x80 have no row and
    // so stay out of the mask.
    std::uint32_t all = 0;
    for (const Flag& f : flags)
        all |= f.bit;

    for (const Flag& f : flags) {
        // A fresh probe per row starts from zero flags, so the whole word can be compared with the
        // single bit.
        Probe p;
        (p.*f.set)(1);
        EXPECT_EQ(p.Flags(), f.bit) << f.name;
        // The getter must return 1 and not the masked bit; for Inspected that would be 0x1000.
        EXPECT_EQ((p.*f.get)(), 1) << f.name;
        (p.*f.set)(7);  // any non-zero value sets
        EXPECT_EQ(p.Flags(), f.bit) << f.name;

        // With the whole table set, clearing one flag shows whether its setter disturbs the
        // others. For Visible, 0x1001FF3F must become 0x1001FF3E.
        for (const Flag& g : flags)
            (p.*g.set)(1);
        (p.*f.set)(0);
        EXPECT_EQ(p.Flags(), all & ~f.bit) << f.name;
        EXPECT_EQ((p.*f.get)(), 0) << f.name;
        (p.*f.set)(0);
        // Clearing a flag that is already clear must change nothing; a setter that toggled the bit
        // would turn it on again here.
        EXPECT_EQ(p.Flags(), all & ~f.bit) << f.name;
    }
}

TEST(Shape, ActivationAndFoundDispatchThroughTheBase)
{
    Probe p;
    qShape* s = &p;
    s->SetActive(1);
    s->SetActive(1);
    EXPECT_EQ(p.GetActive(), 1);
    s->SetFound(1);
    s->SetActive(0);
    s->SetActive(0);
    EXPECT_EQ(p.GetActive(), 0);
    // Only Found (0x800) is left: clearing Active (0x400) twice neither removed it nor brought
    // Active back.
    EXPECT_EQ(p.Flags(), 0x800u);
}

// ---------------------------------------------------------------- names

TEST(Shape, NameLengthRules)
{
    Probe p;
    p.SetName("gauge");
    EXPECT_STREQ(p.GetName(), "gauge");

    // 99 characters is the longest name accepted, which makes 100 bytes with the terminator.
    const std::string longest = Repeat('a', 99);
    p.SetName(longest.c_str());
    EXPECT_EQ(std::string(p.GetName()), longest);

    p.SetName("b");
    // A shorter name leaves no tail of the previous one.
    EXPECT_EQ(std::memcmp(p.GetName(), "b\0\0\0", 4), 0);

    // A refused name is dropped whole. It is neither cut to 99 characters nor allowed to clear the
    // current one, so "b" survives each attempt.
    for (const std::string& refused : {Repeat('c', 100), Repeat('d', 150), std::string()}) {
        p.SetName(refused.c_str());
        EXPECT_STREQ(p.GetName(), "b") << refused.size() << " chars";
    }
    p.SetName(static_cast<const char*>(nullptr));
    EXPECT_STREQ(p.GetName(), "b");

    // Giving a shape its own name keeps it.
    p.SetName("itself");
    // Source and destination are the same buffer here. Clearing the buffer before copying would
    // wipe the name being read.
    p.SetName(p.GetName());
    EXPECT_STREQ(p.GetName(), "itself");

    // The overload for wide text leaves the name alone, even for a valid short string.
    const unsigned short wide[] = {'w', 0};
    p.SetName(wide);
    EXPECT_STREQ(p.GetName(), "itself");
}

TEST(Shape, UnterminatedTextIsNeverReadPastOneHundredChars)
{
    // Exactly 150 bytes with no zero: the sanitizer build catches any read
    // beyond them.
    std::unique_ptr<char[]> raw(new char[150]);
    std::memset(raw.get(), 'x', 150);

    Probe mother;
    Probe daughter;
    // The daughter needs a name and a mother so that the lookup below has an entry to compare with
    // the unterminated text.
    daughter.SetName("kept");
    daughter.Attach(&mother);
    daughter.SetName(raw.get());
    EXPECT_STREQ(daughter.GetName(), "kept");
    EXPECT_EQ(mother.GetShapeNamed(raw.get()), nullptr);
}

TEST(Shape, ShapeNamedSearchesDirectDaughtersInOrder)
{
    Probe mother, first, second, third, grandDaughter;
    first.SetName("edge");
    second.SetName("Edge");
    third.SetName("edge");
    grandDaughter.SetName("deep");
    EXPECT_EQ(mother.GetShapeNamed("edge"), nullptr);  // no daughters yet

    first.Attach(&mother);
    second.Attach(&mother);
    third.Attach(&mother);
    grandDaughter.Attach(&second);

    // Two daughters are called "edge"; the one attached first wins.
    EXPECT_EQ(mother.GetShapeNamed("edge"), &first);
    // Matching is case-sensitive, and the two checks after this one show that it needs the whole
    // name, not a prefix in either direction.
    EXPECT_EQ(mother.GetShapeNamed("Edge"), &second);
    EXPECT_EQ(mother.GetShapeNamed("edg"), nullptr);
    EXPECT_EQ(mother.GetShapeNamed("edges"), nullptr);
    EXPECT_EQ(mother.GetShapeNamed("deep"), nullptr);
    EXPECT_EQ(second.GetShapeNamed("deep"), &grandDaughter);
    EXPECT_EQ(mother.GetShapeNamed(static_cast<const char*>(nullptr)), nullptr);
    const unsigned short wide[] = {'e', 'd', 'g', 'e', 0};
    EXPECT_EQ(mother.GetShapeNamed(wide), nullptr);
}

// ---------------------------------------------------------------- tree

TEST(Shape, EleventhAttachmentGrowsTheArrayByTen)
{
    Probe mother;
    std::vector<std::unique_ptr<Probe>> daughters;
    for (int i = 0; i < 11; ++i) {
        daughters.push_back(std::make_unique<Probe>(static_cast<float>(i), 0.0f));
        daughters.back()->SetName(("d" + std::to_string(i)).c_str());
        daughters.back()->Attach(&mother);
        // Attachments 1 to 10 fit the initial room. The eleventh, at i = 10, raises the capacity
        // from 10 to 20.
        EXPECT_EQ(mother.GetMaxDaughters(), i < 10 ? 10u : 20u) << i;
    }
    EXPECT_EQ(mother.GetNumDaughters(), 11u);
    EXPECT_EQ(mother.GetDaughter(10), daughters[10].get());
    // Index 11 lies past the count of 11 daughters but inside the capacity of 20, so unused slots
    // must read as null. Index 19 is the last such slot.
    EXPECT_EQ(mother.GetDaughter(11), nullptr);
    EXPECT_EQ(mother.GetDaughter(19), nullptr);
    for (unsigned i = 0; i < 11; ++i) {
        EXPECT_EQ(mother.GetDaughter(i), daughters[i].get()) << i;
        EXPECT_EQ(daughters[i]->GetIndex(), i);
        EXPECT_EQ(daughters[i]->GetMother(), &mother);
        EXPECT_EQ(std::string(daughters[i]->GetName()), "d" + std::to_string(i));
    }
    unsigned i = 3;
    EXPECT_EQ(mother.GetNextDaughter(i), daughters[3].get());
    // The second call gives the same daughter because the index is not advanced; a caller walking
    // the daughters has to increment it.
    EXPECT_EQ(mother.GetNextDaughter(i), daughters[3].get());
    EXPECT_EQ(i, 3u);
    i = 11;
    EXPECT_EQ(mother.GetNextDaughter(i), nullptr);
}

TEST(Shape, SecondAttachmentAndNullMotherAreRefused)
{
    Probe a, b, d;
    d.Attach(nullptr);
    EXPECT_EQ(d.GetMother(), nullptr);
    d.Attach(&a);
    d.Attach(&b);
    EXPECT_EQ(d.GetMother(), &a);
    EXPECT_EQ(a.GetNumDaughters(), 1u);
    EXPECT_EQ(b.GetNumDaughters(), 0u);
    // Detach leaves the mother in place, so the daughter does not become free to attach elsewhere.
    d.Detach();
    EXPECT_EQ(d.GetMother(), &a);
}

TEST(Shape, DetachDaughtersEmptiesTheArrayOnly)
{
    Probe mother, d1, d2, other;
    d1.Attach(&mother);
    d2.Attach(&mother);
    mother.DetachDaughters();
    EXPECT_EQ(mother.GetNumDaughters(), 0u);
    // The room already allocated is kept; only the count and the entries are reset.
    EXPECT_EQ(mother.GetMaxDaughters(), 10u);
    EXPECT_EQ(mother.GetDaughter(0), nullptr);
    // The former daughters still name their mother, so they stay attached.
    EXPECT_EQ(d2.GetMother(), &mother);
    EXPECT_EQ(d2.GetIndex(), 1u);
    d2.Attach(&other);
    EXPECT_EQ(other.GetNumDaughters(), 0u);
}

TEST(Shape, AttachRefusesCyclesAndWorldShapes)
{
    Probe a, b, c;
    a.Attach(&a);
    EXPECT_EQ(a.GetMother(), nullptr);
    EXPECT_EQ(a.GetNumDaughters(), 0u);

    a.Attach(&b);
    b.Attach(&a);  // a is b's daughter
    EXPECT_EQ(b.GetMother(), nullptr);
    EXPECT_EQ(a.GetNumDaughters(), 0u);

    c.Attach(&a);  // c under a under b
    // The loop is only visible through the whole mother chain: c's mother is a, and a's mother is
    // b. Checking the direct mother alone would let this through.
    b.Attach(&c);
    EXPECT_EQ(b.GetMother(), nullptr);
    EXPECT_EQ(c.GetNumDaughters(), 0u);

    // A world shape is never attached, even when reached as a qShape.
    qWorldShape world;
    qShape* asShape = &world;
    Probe host;
    // The call goes through the base type here and through qWorldShape below, so both ways in must
    // refuse.
    asShape->Attach(&host);
    EXPECT_EQ(asShape->GetMother(), nullptr);
    EXPECT_EQ(host.GetNumDaughters(), 0u);
    world.Attach(&host);
    EXPECT_EQ(host.GetNumDaughters(), 0u);
}

TEST(Shape, AttachUnderALoopingMotherChainTerminates)
{
    // Assignment copies the mother: after b = a, where a is b's daughter, b
    // is its own mother.
    Probe a, b, c;
    a.Attach(&b);
    b = a;
    EXPECT_EQ(b.GetMother(), &b);
    // c is not part of the loop at b, so a walk up the mothers looking for c would neither find it
    // nor reach null. The walk needs some other way to stop, and the attachment is then refused.
    c.Attach(&b);
    EXPECT_EQ(c.GetMother(), nullptr);
}

// ---------------------------------------------------------------- world

TEST_F(ShapeWithVyWorld, WorldIsAdoptedOnlyFromAWorldMother)
{
    Probe underVy;
    underVy.Attach(&VyWorld);
    EXPECT_EQ(underVy.GetWorldShape(), &VyWorld);

    qWorldShape local;
    Probe underLocal, underPlain, underFake;
    underLocal.Attach(&local);
    EXPECT_EQ(underLocal.GetWorldShape(), &local);

    underPlain.Attach(&underLocal);  // a plain mother: the world stays
    // The world is not inherited through a plain mother: underLocal belongs to local, yet its
    // daughter stays with VyWorld.
    EXPECT_EQ(underPlain.GetWorldShape(), &VyWorld);

    // A mother that claims type 256 without being a world shape.
    Probe fake(0, 0, INS_WORLD_SHAPE);
    underFake.Attach(&fake);
    // The attachment itself succeeds. Only the world is not taken over, so the claimed type is not
    // enough to be treated as one.
    EXPECT_EQ(underFake.GetMother(), &fake);
    EXPECT_EQ(underFake.GetWorldShape(), &VyWorld);
}

TEST_F(ShapeWithVyWorld, ZoomIsSharedByTheShapesOfOneWorld)
{
    Probe a, b;
    qWorldShape local;
    Probe c;
    c.Attach(&local);

    // Neither a nor b has a mother, so both use VyWorld. Setting the zoom through a stores it
    // there, where b reads it too.
    a.SetZoom(2, 3);
    EXPECT_EQ(b.GetZoomX(), 2.0f);
    EXPECT_EQ(b.GetZoomY(), 3.0f);
    EXPECT_EQ(VyWorld.GetZoomX(), 2.0f);
    EXPECT_EQ(c.GetZoomX(), 1.0f);

    c.SetZoom(4, 5);
    EXPECT_EQ(local.GetZoomY(), 5.0f);
    EXPECT_EQ(a.GetZoomY(), 3.0f);
}

// ---------------------------------------------------------------- closest

TEST(Shape, ClosestShapeOfAnEmptyWorldIsTheWorld)
{
    qWorldShape world;
    qShape::SetCursor(30, 40);
    EXPECT_EQ(world.GetClosestShape(), static_cast<qShape*>(&world));

    Probe inside;
    inside.Attach(&world);
    // This empties the array but leaves the shape's link to its world, so the search below still
    // runs on world and finds no daughters.
    world.DetachDaughters();
    EXPECT_EQ(inside.GetClosestShape(), static_cast<qShape*>(&world));
}

TEST(Shape, ClosestShapeAsksEachDirectDaughter)
{
    qWorldShape world;
    Probe near(100, 100), far(300, 300), child(101, 101);
    near.Attach(&world);
    far.Attach(&world);
    child.Attach(&far);  // a grand-daughter is not asked

    // The distances are about 2.8 to near, 280 to far and 144 to the world's origin. The child, at
    // about 1.4, would win if it were asked.
    qShape::SetCursor(102, 102);
    EXPECT_EQ(world.GetClosestShape(), static_cast<qShape*>(&near));
    EXPECT_EQ(far.GetClosestShape(), static_cast<qShape*>(&near));  // through its world
    EXPECT_EQ(child.closestCalls, 0);

    // The world seeds the search with the cursor's distance to (0, 0).
    qShape::SetCursor(3, 4);
    // The seed is 5, while near is about 136 away, so no daughter beats the world.
    EXPECT_EQ(world.GetClosestShape(), static_cast<qShape*>(&world));
}

// ---------------------------------------------------------------- copies

TEST(Shape, CopyTakesTheStateIntoBuffersOfItsOwn)
{
    Probe mother, sibling;
    Probe original(10, 10);
    original.SetName("orig");
    original.SetSelected(1);
    original.SetUserFlag(1);
    original.SetDraggingMode(INS_DRAG_ALTERNATE);
    // The sibling goes first so that the original gets index 1; a copied index can then be told
    // from the default 0.
    sibling.Attach(&mother);
    original.Attach(&mother);
    Probe d1, d2;
    d1.Attach(&original);
    d2.Attach(&original);
    qShape::SetCursor(10, 10);
    // Gives the original a handle other than INS_HANDLE_NONE, without which the later check on the
    // copy would prove nothing.
    ASSERT_EQ(original.HitTest(), 1);

    Probe copy(original);
    EXPECT_STREQ(copy.GetName(), "orig");
    // Compares addresses, not text: the copy must own its name buffer.
    EXPECT_NE(copy.GetName(), original.GetName());
    EXPECT_EQ(copy.Flags(), original.Flags());
    EXPECT_EQ(copy.GetDraggingMode(), INS_DRAG_ALTERNATE);
    EXPECT_EQ(copy.GetMother(), &mother);
    EXPECT_EQ(copy.GetIndex(), 1u);
    EXPECT_EQ(copy.GetNumDaughters(), 2u);
    EXPECT_EQ(copy.GetMaxDaughters(), 10u);
    EXPECT_EQ(copy.GetDaughter(1), &d2);
    EXPECT_EQ(copy.GetWorldShape(), &VyWorld);
    EXPECT_EQ(copy.GetHitHandle(), INS_HANDLE_NONE);
    // Copies claim the mother's slot without being in it.
    EXPECT_EQ(mother.GetDaughter(1), &original);
    EXPECT_EQ(mother.GetNumDaughters(), 2u);

    // Changing the copy must not show in the original, which would happen if they shared a name
    // buffer or a daughter array.
    copy.SetName("copy");
    copy.DetachDaughters();
    EXPECT_STREQ(original.GetName(), "orig");
    EXPECT_EQ(original.GetDaughter(0), &d1);

    // Assignment keeps the target's hit handle.
    Probe target(50, 50);
    qShape::SetCursor(50, 50);
    ASSERT_EQ(target.HitTest(), 1);
    target = copy;
    EXPECT_EQ(target.GetHitHandle(), INS_HANDLE_CENTER);
    EXPECT_STREQ(target.GetName(), "copy");
    // The count is 0 because copy had its daughters detached above; the assignment takes the
    // source's present state.
    EXPECT_EQ(target.GetNumDaughters(), 0u);

    // A larger daughter array is copied whole.
    Probe big;
    std::vector<std::unique_ptr<Probe>> many;
    for (int i = 0; i < 12; ++i) {
        many.push_back(std::make_unique<Probe>());
        many.back()->Attach(&big);
    }
    target = big;
    EXPECT_EQ(target.GetMaxDaughters(), 20u);
    // Slot 11 lies beyond the initial ten, so the target must have taken over the larger size
    // before its entries.
    EXPECT_EQ(target.GetDaughter(11), many[11].get());

    Probe& self = target;
    // Assigning a shape to itself must not release the daughter array before reading it, or the 12
    // entries would be lost.
    target = self;
    EXPECT_EQ(target.GetNumDaughters(), 12u);
    EXPECT_EQ(target.GetHitHandle(), INS_HANDLE_CENTER);
}

// ---------------------------------------------------------------- lifetime

TEST(ShapeLifetime, DestroyedDaughterLeavesANullEntry)
{
    qWorldShape world;
    auto a = std::make_unique<Probe>(10, 10);
    auto b = std::make_unique<Probe>(20, 20);
    auto c = std::make_unique<Probe>(30, 30);
    a->Attach(&world);
    b->Attach(&world);
    c->Attach(&world);
    b->SetName("b");
    // A copy of the world holds the same entries.
    const qWorldShape copyOfWorld(world);

    // b was attached only to world, yet its entry in the copy must be cleared too, or the copy
    // would keep a dangling pointer.
    b.reset();
    EXPECT_EQ(world.GetNumDaughters(), 3u);
    EXPECT_EQ(world.GetDaughter(1), nullptr);
    EXPECT_EQ(copyOfWorld.GetDaughter(1), nullptr);
    // Later daughters do not move up, so c's stored index still matches its slot.
    EXPECT_EQ(c->GetIndex(), 2u);
    EXPECT_EQ(world.GetShapeNamed("b"), nullptr);

    // From here a is about 11.3 away, c about 17 and the origin about 25.5. The destroyed b would
    // have been nearest at about 2.8, so the search has to step over its null entry.
    qShape::SetCursor(18, 18);
    EXPECT_EQ(world.GetClosestShape(), static_cast<qShape*>(a.get()));
    // The search runs on a non-const copy of the const one, which carries the null entry along.
    qWorldShape walk(copyOfWorld);
    EXPECT_EQ(walk.GetClosestShape(), static_cast<qShape*>(a.get()));
}

TEST(ShapeLifetime, DestroyedHitShapeIsForgotten)
{
    auto p = std::make_unique<Probe>(5, 5);
    qShape::SetCursor(5, 5);
    ASSERT_EQ(p->HitTest(), 1);
    ASSERT_EQ(qShape::GetHitShape(), p.get());
    p.reset();
    EXPECT_EQ(qShape::GetHitShape(), nullptr);

    // Likewise the closest shape.
    qWorldShape world;
    auto q = std::make_unique<Probe>(500, 500);
    q->Attach(&world);
    qShape::SetCursor(500, 500);
    ASSERT_EQ(world.GetClosestShape(), static_cast<qShape*>(q.get()));
    q.reset();
    // Checked before the next search, which would replace the pointer and hide a stale one.
    EXPECT_EQ(Probe::ClosestNow(), nullptr);
    EXPECT_EQ(world.GetClosestShape(), static_cast<qShape*>(&world));
}

TEST(ShapeLifetime, DestroyedMotherIsForgottenByItsDaughters)
{
    Probe daughter;
    Probe copyOfDaughter;
    {
        Probe mother;
        daughter.Attach(&mother);
        // Assignment copies the mother but adds no entry to her array. Walking that array on
        // destruction would reach daughter and miss this copy, which must still forget her.
        copyOfDaughter = daughter;
        EXPECT_EQ(copyOfDaughter.GetMother(), &mother);
    }
    EXPECT_EQ(daughter.GetMother(), nullptr);
    EXPECT_EQ(copyOfDaughter.GetMother(), nullptr);
    // Free again: the daughter may be attached elsewhere.
    Probe next;
    daughter.Attach(&next);
    EXPECT_EQ(daughter.GetMother(), &next);
    EXPECT_EQ(daughter.GetIndex(), 0u);
}

TEST(ShapeLifetime, DestroyedCopyLeavesTheOriginalsEntry)
{
    Probe mother;
    Probe original;
    original.Attach(&mother);
    {
        // The copy claims index 0 without being in that slot. Its destructor must therefore see
        // who occupies the slot before clearing it, or the original would vanish from its mother.
        Probe copy(original);
        EXPECT_EQ(copy.GetMother(), &mother);
        EXPECT_EQ(copy.GetIndex(), 0u);
    }
    EXPECT_EQ(mother.GetDaughter(0), &original);
}

TEST(ShapeLifetime, DestroyedWorldHandsItsShapesToVyWorld)
{
    auto world = std::make_unique<qWorldShape>();
    Probe inside;
    inside.Attach(world.get());
    world->SetZoom(3, 3);
    const qWorldShape copy(*world);  // a copy of the world shape lives in VyWorld
    ASSERT_EQ(inside.GetWorldShape(), world.get());
    world.reset();
    EXPECT_EQ(inside.GetWorldShape(), &VyWorld);
    // The world was also the mother, so that link is dropped while the world link moves to
    // VyWorld.
    EXPECT_EQ(inside.GetMother(), nullptr);
    // The zoom of 3 went away with the old world; the shape now reads VyWorld's.
    EXPECT_EQ(inside.GetZoomX(), VyWorld.GetZoomX());
    qShape::SetCursor(0, 0);
    // The cursor is at the origin, so the seed distance is 0 and no probe can be strictly closer
    // than VyWorld.
    EXPECT_EQ(inside.GetClosestShape(), static_cast<qShape*>(&VyWorld));
}

}  // namespace
