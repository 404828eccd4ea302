#pragma once
// qShape: the abstract base of every shape and gauge.
//
// A shape has a name, a word of flag bits, a dragging mode and the handle of
// its last hit test; it lives in a tree (one mother, any number of daughters
// in attachment order) and in a world shape, which holds the display zoom
// shared by all its shapes. The cursor, the shape last hit and the shape
// closest to the cursor are shared by every shape of the library.
//
// A shape owns its name buffer and its daughter array, never the daughters.
// Destroying a shape never leaves a dangling pointer behind: every daughter
// entry naming it becomes null (counts and indices stay), shapes whose mother
// it was lose their mother, and the shared hit and closest shapes are cleared
// when they name it. Walks over the daughters skip null entries. The cost of
// this is in the number of shapes that name the dying one, not in the number
// of shapes alive.
//
// Threads: shapes that name each other (mother, daughters, a world of their
// own) form one graph, used from one thread at a time; separate graphs may be
// made, used and destroyed on separate threads at once. VyWorld is shared by
// all of them: shapes on any thread may be attached to it and destroyed
// while other threads do the same, because every daughter array is read,
// grown and written under one lock, and its zoom is read and written
// atomically (one zoom for every shape of it, the last one set). The
// cursor, the hit shape and the closest shape stay shared by the whole
// process and are race-free, but the last writer wins: hit tests and closest
// searches on several threads at once overwrite each other's results, and
// cursor calls on two threads may leave x of one and y of the other. A
// dying shape clears the hit and closest shapes.
//
// A concrete shape derives from one geometry value class first and from
// qShape second. Its copy constructor and assignment get the shape state
// through qShape's own (protected) ones: flags, dragging mode, mother, index,
// world, the whole name buffer and the daughter entries are copied into
// buffers of the copy's own. A copy constructed starts with hit handle 0; an
// assignment keeps the target's hit handle.

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"

#include <atomic>
#include <cstdint>

#ifdef TESSEL_SECOND_BUILD
#include <vector>
#endif

class qWorldShape;

class TESSELKIT_API qShape {
public:
    virtual ~qShape();

    // The pure virtual operations have bodies that derived classes may call
    // explicitly: GetType gives 508, HitTest 0, the others do nothing.
    virtual INS_SHAPE_TYPES GetType() const = 0;
    virtual void SetActive(int on TESSEL_RECURSE);
    virtual void SetFound(int on TESSEL_RECURSE);
    virtual void Rescale(float factor TESSEL_RECURSE) = 0;
    virtual void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) = 0;
    // Derived classes store the handle hit in m_hitHandle and, on a hit,
    // make this shape the shared hit shape.
    virtual int HitTest(TESSEL_IGNORED_INT_ONLY) = 0;
    virtual void Drag(int x, int y) = 0;
    // Derived classes compare their distance to the cursor with the shared
    // closest distance and take over the closest shape when theirs is
    // strictly smaller.
    virtual void Closest() = 0;

protected:
    virtual void ArrangeDaughters() = 0;

public:
    // ----- name (at most 99 chars)
    const char* GetName() const;
    // Takes texts of 1 to 99 chars; a null, empty or longer text (one
    // without a terminating zero within 100 chars included) changes nothing.
    void SetName(const char* text);
    // No wide name is stored: this does nothing.
    void SetName(const unsigned short* text);
    // The (narrow) name buffer, seen as 16-bit units.
    const unsigned short* GetNameUnicode() const;
    // First direct daughter whose name equals `name` exactly; null when
    // there is none or `name` is null.
    qShape* GetShapeNamed(const char* name);
    qShape* GetShapeNamed(const unsigned short* name);

    // ----- tree
    // Attaches this shape once, at the end of the mother's daughters.
    // Refused: a null mother, a shape that already has a mother, a world
    // shape, and a mother that is this shape or one of its descendants.
    // Attaching under a world shape makes it this shape's world.
    void Attach(qShape* mother);
    void Detach() {}
    // Empties the daughter array; the former daughters keep their mother.
    void DetachDaughters();
    unsigned GetNumDaughters() const;
    unsigned GetMaxDaughters() const;
    qShape* GetDaughter(unsigned i) const;
    // As GetDaughter; i is left as it is.
    qShape* GetNextDaughter(unsigned& i) const;
    unsigned GetIndex() const { return m_index; }
    qShape* GetMother() const;
    qWorldShape* GetWorldShape() const { return m_world; }
    int IsWorld() const;

    // ----- flags: each setter sets (on non-zero) or clears its bit only
    void SetVisible(int on TESSEL_RECURSE);
    void SetSelected(int on TESSEL_RECURSE);
    void SetSelectable(int on TESSEL_RECURSE);
    void SetDragable(int on TESSEL_RECURSE);
    void SetRotatable(int on TESSEL_RECURSE);
    void SetResizable(int on TESSEL_RECURSE);
    void SetAutoArrange(int on TESSEL_RECURSE);
    void SetLabeled(int on TESSEL_RECURSE);
    void SetInspected(int on TESSEL_RECURSE);
    void SetPassed(int on TESSEL_RECURSE);
    void SetQuickDraw(int on TESSEL_RECURSE);
    void SetOptionalDraw(int on TESSEL_RECURSE);
    void SetActualShape(int on TESSEL_RECURSE);
    void SetUserFlag(int on TESSEL_RECURSE);

    // Each gives its bit as 0 or 1.
    int GetVisible() const;
    int GetSelected() const;
    int GetSelectable() const;
    int GetDragable() const;
    int GetRotatable() const;
    int GetResizable() const;
    int GetAutoArrange() const;
    int GetLabeled() const;
    int GetActive() const;
    int GetFound() const;
    int GetInspected() const;
    int GetPassed() const;
    int GetQuickDraw() const;
    int GetOptionalDraw() const;
    int GetActualShape() const;
    int GetUserFlag() const;

    // ----- world and zoom
    // The zoom of this shape's world; 1 when the shape has no world left.
    float GetZoomX() const;
    float GetZoomY() const;
    // Writes the zoom into this shape's world, for every shape of it.
    void SetZoom(float zx, float zy);

    // ----- placeholders: no effect, default-constructed results, outputs
    // left untouched
    void InvalidateWorld() {}
    void ValidateFrame() {}
    void InvalidateFrame() {}
    qFrame* GetFrame() { return nullptr; }
    qPoint LocalToWorld(qPoint) { return qPoint(); }
    qLine LocalToWorld(const qLine&) { return qLine(); }
    qCircle LocalToWorld(const qCircle&) { return qCircle(); }
    qPoint WorldToLocal(qPoint) { return qPoint(); }
    qPoint LocalToSensor(qPoint) { return qPoint(); }
    qPoint SensorToLocal(qPoint) { return qPoint(); }
    qPoint DisplayToLocal(int, int) { return qPoint(); }
    void LocalToDisplay(qPoint, int&, int&) {}
    void LocalToDisplay(const qLine&, int&, int&, int&, int&) {}
    void LocalToDisplay(const qCircle&, int&, int&, int&, int&) {}
    void Select(int, int, int, int TESSEL_IGNORED_INT) {}

    // ----- interaction
    static void SetCursor(int x, int y);
    INS_HANDLES GetHitHandle() const { return m_hitHandle; }
    static qShape* GetHitShape();
    void SetDraggingMode(INS_DRAGGING_MODES mode TESSEL_IGNORED_INT) { m_draggingMode = mode; }
    INS_DRAGGING_MODES GetDraggingMode() const { return m_draggingMode; }
    // From a world shape: the world itself at the distance of the cursor to
    // (0, 0), then each direct daughter's Closest(); the closest shape.
    // From any other shape: the same asked of its world (null without one).
    qShape* GetClosestShape();

protected:
    qShape();
    // Copies the shape state; the hit handle starts at 0.
    qShape(const qShape& other);
    // Copies the shape state; the hit handle stays. Self-assignment changes
    // nothing.
    qShape& operator=(const qShape& other);
    // The copy routine behind both: everything but the hit handle.
    void CopyShapeState(const qShape& other);

    int FilteredIn() { return 1; }

    // The step of Closest() that every shape shares: a search that has no
    // closest shape yet starts from this shape's world, at the cursor's
    // distance to the world's centre; then this shape, `distance` from the
    // cursor, takes over when strictly closer. Internal to the library.
    __attribute__((visibility("hidden"))) void OfferClosest(float distance);

    // Every live shape whose world is `dying` moves to `replacement`. Called
    // by a world shape's destructor.
    static void ReplaceWorld(const qWorldShape* dying, qWorldShape* replacement);

    enum : std::uint32_t {
        FLAG_VISIBLE = 0x1,
        FLAG_SELECTED = 0x2,
        FLAG_SELECTABLE = 0x4,
        FLAG_DRAGABLE = 0x8,
        FLAG_ROTATABLE = 0x10,
        FLAG_RESIZABLE = 0x20,
        FLAG_AUTO_ARRANGE = 0x100,
        FLAG_LABELED = 0x200,
        FLAG_ACTIVE = 0x400,
        FLAG_FOUND = 0x800,
        FLAG_INSPECTED = 0x1000,
        FLAG_PASSED = 0x2000,
        FLAG_QUICK_DRAW = 0x4000,
        FLAG_OPTIONAL_DRAW = 0x8000,
        FLAG_ACTUAL_SHAPE = 0x10000,
        FLAG_USER = 0x10000000,
    };
    void SetFlag(std::uint32_t bit, int on)
    {
        if (on != 0)
            m_flags |= bit;
        else
            m_flags &= ~bit;
    }
    int TestFlag(std::uint32_t bit) const { return (m_flags & bit) != 0 ? 1 : 0; }

    // Shared by every shape of the library, on every thread. OfferClosest
    // and GetClosestShape change the closest distance and shape together
    // under a lock of their own.
    static std::atomic<int> s_cursorX;
    static std::atomic<int> s_cursorY;
    static std::atomic<qShape*> s_hitShape;
    static std::atomic<qShape*> s_closestShape;
    static std::atomic<float> s_closestDistance;

    INS_HANDLES m_hitHandle;
    unsigned short* m_name;  // 100 bytes, 2-byte aligned; holds narrow chars
    std::uint32_t m_flags;
    INS_DRAGGING_MODES m_draggingMode;
    // Mother, daughter entries and world are written only by qShape's own
    // functions, which record who names whom. Derived classes may read the
    // mother and the world; the daughter array, its count and its capacity
    // are read and written only under that record's lock (derived classes
    // use GetDaughter and the like), since shapes on other threads attached
    // to the same mother (VyWorld) clear their entries when they die.
    qShape* m_mother;
    std::uint32_t m_index;
    qShape** m_daughters;
    std::uint32_t m_numDaughters;
    std::uint32_t m_maxDaughters;
    qWorldShape* m_world;

private:
    void InitEmpty();
    void MakeEmpty();
    // True when `target` is `start` or lies on its mother chain, or when
    // that chain does not end.
    static bool MotherChainReaches(const qShape* start, const qShape* target);
};

// The shared scalars keep the size and alignment of the plain values they
// replaced, and never take a lock.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && alignof(std::atomic<int>) == alignof(int));
static_assert(sizeof(std::atomic<float>) == sizeof(float) && alignof(std::atomic<float>) == alignof(float));
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

#ifdef TESSEL_SECOND_BUILD

namespace tessel::measure {

// Every shape reachable from `top` through non-null daughter entries, each
// once, in pre-order with the daughters in index order. `top` itself is not
// listed, not even when an entry leads back to it (copies and assignments
// copy daughter entries, so a shape may list itself or an ancestor).
std::vector<qShape*> ShapesBelow(const qShape& top);

// Repeats an operation on the shapes below `top` when `recurse` is non-zero:
// on leaving the scope it is declared in, that is after the operation on
// `top` itself, `operation` runs on each of ShapesBelow(top) in turn. Out of
// memory while listing them repeats nothing.
template <typename Operation>
class RepeatBelow {
public:
    RepeatBelow(const qShape& top, int recurse, Operation operation)
        : m_top(top), m_recurse(recurse), m_operation(operation)
    {
    }
    RepeatBelow(const RepeatBelow&) = delete;
    RepeatBelow& operator=(const RepeatBelow&) = delete;
    ~RepeatBelow()
    {
        if (m_recurse == 0) return;
        try {
            for (qShape* shape : ShapesBelow(m_top)) m_operation(*shape);
        } catch (...) {
        }
    }

private:
    const qShape& m_top;
    int m_recurse;
    Operation m_operation;
};

}  // namespace tessel::measure

// Written first in an operation that takes `recurse`: once the operation has
// run on this shape, the same call, with recurse 0, reaches every shape below
// through its own (virtual) operation, each shape once.
#define TESSEL_REPEAT_BELOW(call)                                                                  \
    const ::tessel::measure::RepeatBelow tesselRepeatBelow(*this, recurse,                         \
                                                           [&](qShape& below) { below.call; })

#else

#define TESSEL_REPEAT_BELOW(call) static_cast<void>(0)

#endif

#ifndef TESSEL_SECOND_BUILD
#include "qShape.inl"
#endif
