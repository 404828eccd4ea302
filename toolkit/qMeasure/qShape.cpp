#include "qShape.h"

#include "qWorld.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#ifdef TESSEL_SECOND_BUILD
#include "qShape.inl"
#endif

namespace {

constexpr std::size_t kNameChars = 100;
constexpr std::uint32_t kInitialDaughters = 10;
constexpr std::uint32_t kDaughterGrowth = 10;

// The links between shapes: for every live shape, the shapes it names as
// mother, daughter entry or world (each with the number of its links that
// name it), and the shapes that name it. A dying shape visits only the
// shapes that name it, and a shape's links change only in qShape's own
// functions, which keep this record exact.
//
// Shapes used on different threads share the record (every shape starts
// in VyWorld), so one lock guards it; the functions below expect the caller
// to hold it. A shape's own link fields (mother, daughter array, world) are
// written under the lock too. Mother and world are read without it: only
// shapes of one graph name each other that way, and a graph is used from
// one thread. Daughter arrays are read under it as well, because shapes of
// every thread may be daughters of VyWorld and clear their entries there
// when they die.
struct ShapeLinks {
    std::unordered_map<qShape*, std::uint32_t> targets;
    std::unordered_set<qShape*> sources;
};

struct LinkRegistry {
    std::mutex mutex;
    std::unordered_map<const qShape*, ShapeLinks> shapes;
};

// Made on first use and never destroyed, so that it outlives every static
// shape, VyWorld included.
LinkRegistry& TheLinks() noexcept
{
    alignas(LinkRegistry) static unsigned char storage[sizeof(LinkRegistry)];
    static LinkRegistry* const registry = new (storage) LinkRegistry();
    return *registry;
}

// False when memory runs out: the shape then stays out of the record, and
// every link to or from it is refused.
bool Register(LinkRegistry& links, const qShape* shape) noexcept
{
    try {
        links.shapes.try_emplace(shape);
        return true;
    } catch (...) {
        return false;
    }
}

// One more link of `from` names `to`. False, with nothing changed, when
// either shape is not in the record or memory runs out.
bool AddLink(LinkRegistry& links, qShape* from, qShape* to) noexcept
{
    const auto fromEntry = links.shapes.find(from);
    const auto toEntry = links.shapes.find(to);
    if (fromEntry == links.shapes.end() || toEntry == links.shapes.end())
        return false;
    std::unordered_map<qShape*, std::uint32_t>& targets = fromEntry->second.targets;
    try {
        const auto [target, added] = targets.try_emplace(to, 0);
        if (added) {
            try {
                toEntry->second.sources.insert(from);
            } catch (...) {
                targets.erase(target);
                return false;
            }
        }
        ++target->second;
        return true;
    } catch (...) {
        return false;
    }
}

// One link of `from` fewer names `to`.
void DropLink(LinkRegistry& links, qShape* from, qShape* to) noexcept
{
    const auto fromEntry = links.shapes.find(from);
    if (fromEntry == links.shapes.end())
        return;
    std::unordered_map<qShape*, std::uint32_t>& targets = fromEntry->second.targets;
    const auto target = targets.find(to);
    if (target == targets.end())
        return;
    if (--target->second == 0) {
        targets.erase(target);
        const auto toEntry = links.shapes.find(to);
        if (toEntry != links.shapes.end())
            toEntry->second.sources.erase(from);
    }
}

// No link of `from` names anything any more.
void DropAllLinks(LinkRegistry& links, qShape* from) noexcept
{
    const auto fromEntry = links.shapes.find(from);
    if (fromEntry == links.shapes.end())
        return;
    for (const auto& [to, count] : fromEntry->second.targets) {
        const auto toEntry = links.shapes.find(to);
        if (toEntry != links.shapes.end())
            toEntry->second.sources.erase(from);
    }
    fromEntry->second.targets.clear();
}

// How many links of `from` name `to`.
std::uint32_t LinkCount(LinkRegistry& links, qShape* from, const qShape* to) noexcept
{
    const auto fromEntry = links.shapes.find(from);
    if (fromEntry == links.shapes.end())
        return 0;
    const auto target = fromEntry->second.targets.find(const_cast<qShape*>(to));
    return target != fromEntry->second.targets.end() ? target->second : 0;
}

// Drops the links of the daughter entries below `count` and sets every
// entry of the array to null.
void ClearDaughterEntries(LinkRegistry& links, qShape* owner, qShape** entries, std::uint32_t count,
                          std::uint32_t capacity) noexcept
{
    for (std::uint32_t i = 0; i < capacity; ++i) {
        if (i < count && entries[i] != nullptr)
            DropLink(links, owner, entries[i]);
        entries[i] = nullptr;
    }
}

unsigned short* NewNameBuffer() noexcept
{
    return new (std::nothrow) unsigned short[kNameChars / sizeof(unsigned short)]();
}

qShape** NewDaughterArray(std::uint32_t capacity) noexcept
{
    if (capacity == 0)
        return nullptr;
    return new (std::nothrow) qShape*[capacity]();
}

// Name comparison bounded by the name buffer's size.
bool NamesEqual(const char* a, const char* b)
{
    for (std::size_t i = 0; i < kNameChars; ++i) {
        if (a[i] != b[i])
            return false;
        if (a[i] == '\0')
            return true;
    }
    return false;
}

const unsigned short kEmptyName[1] = {0};

// Guards the closest distance and the closest shape as a pair (a dying
// shape may still clear the shape alone). Never held while a shape's own
// operations run, nor together with the link record's lock. Constant
// initialised, so usable by static shapes.
std::mutex g_closestLock;

}  // namespace

std::atomic<int> qShape::s_cursorX{0};
std::atomic<int> qShape::s_cursorY{0};
std::atomic<qShape*> qShape::s_hitShape{nullptr};
std::atomic<qShape*> qShape::s_closestShape{nullptr};
std::atomic<float> qShape::s_closestDistance{0.0f};

// ---------------------------------------------------------------- lifecycle

qShape::qShape()
    : m_hitHandle(INS_HANDLE_NONE),
      m_name(NewNameBuffer()),
      m_flags(0),
      m_draggingMode(INS_DRAG_STANDARD),
      m_mother(nullptr),
      m_index(0),
      m_daughters(NewDaughterArray(kInitialDaughters)),
      m_numDaughters(0),
      m_maxDaughters(m_daughters != nullptr ? kInitialDaughters : 0),
      m_world(nullptr)
{
    LinkRegistry& links = TheLinks();
    const std::lock_guard<std::mutex> lock(links.mutex);
    // Out of memory, or VyWorld not (or no longer) alive: no world.
    if (Register(links, this) && AddLink(links, this, &VyWorld))
        m_world = &VyWorld;
}

qShape::qShape(const qShape& other)
    : m_hitHandle(INS_HANDLE_NONE),
      m_name(NewNameBuffer()),
      m_flags(0),
      m_draggingMode(INS_DRAG_STANDARD),
      m_mother(nullptr),
      m_index(0),
      m_daughters(nullptr),
      m_numDaughters(0),
      m_maxDaughters(0),
      m_world(nullptr)
{
    {
        LinkRegistry& links = TheLinks();
        const std::lock_guard<std::mutex> lock(links.mutex);
        Register(links, this);
    }
    CopyShapeState(other);
}

qShape& qShape::operator=(const qShape& other)
{
    CopyShapeState(other);
    return *this;
}

void qShape::CopyShapeState(const qShape& other)
{
    if (this == &other)
        return;
    m_flags = other.m_flags;
    m_draggingMode = other.m_draggingMode;
    m_index = other.m_index;
    if (m_name != nullptr) {
        if (other.m_name != nullptr)
            std::memcpy(m_name, other.m_name, kNameChars);
        else
            std::memset(m_name, 0, kNameChars);
    }

    LinkRegistry& links = TheLinks();
    const std::lock_guard<std::mutex> lock(links.mutex);
    // Every link is made anew; one that cannot be recorded (out of memory)
    // is left null.
    DropAllLinks(links, this);
    m_mother = nullptr;
    m_world = nullptr;
    if (other.m_mother != nullptr && AddLink(links, this, other.m_mother))
        m_mother = other.m_mother;
    if (other.m_world != nullptr && AddLink(links, this, other.m_world))
        m_world = other.m_world;

    qShape** entries = m_daughters;
    if (m_maxDaughters != other.m_maxDaughters || m_daughters == nullptr) {
        entries = NewDaughterArray(other.m_maxDaughters);
        if (entries == nullptr && other.m_maxDaughters != 0) {
            // Out of memory: keep an empty array of our own.
            for (std::uint32_t i = 0; i < m_maxDaughters; ++i)
                m_daughters[i] = nullptr;
            m_numDaughters = 0;
            return;
        }
        delete[] m_daughters;
        m_daughters = entries;
        m_maxDaughters = other.m_maxDaughters;
    }
    for (std::uint32_t i = 0; i < m_maxDaughters; ++i) {
        qShape* daughter = i < other.m_numDaughters ? other.m_daughters[i] : nullptr;
        entries[i] = daughter != nullptr && AddLink(links, this, daughter) ? daughter : nullptr;
    }
    m_numDaughters = other.m_numDaughters;
}

qShape::~qShape()
{
    {
        LinkRegistry& links = TheLinks();
        const std::lock_guard<std::mutex> lock(links.mutex);
        const auto mine = links.shapes.find(this);
        if (mine != links.shapes.end()) {
            DropAllLinks(links, this);
            // A world's shapes were handed on by ~qWorldShape, so only mother
            // and daughter entries still name this shape.
            for (qShape* shape : mine->second.sources) {
                if (shape == this)
                    continue;
                std::uint32_t entries = LinkCount(links, shape, this);
                if (shape->m_mother == this) {
                    shape->m_mother = nullptr;
                    --entries;
                }
                // The entry at this shape's index is the one Attach made; a
                // shape named more than once, or elsewhere, is searched for.
                if (entries == 1 && m_index < shape->m_numDaughters && shape->m_daughters[m_index] == this) {
                    shape->m_daughters[m_index] = nullptr;
                } else if (entries > 0) {
                    for (std::uint32_t i = 0; i < shape->m_numDaughters; ++i) {
                        if (shape->m_daughters[i] == this)
                            shape->m_daughters[i] = nullptr;
                    }
                }
                const auto theirs = links.shapes.find(shape);
                if (theirs != links.shapes.end())
                    theirs->second.targets.erase(this);
            }
            links.shapes.erase(mine);
        }
    }
    qShape* expected = this;
    s_hitShape.compare_exchange_strong(expected, nullptr);
    expected = this;
    s_closestShape.compare_exchange_strong(expected, nullptr);
    delete[] m_name;
    delete[] m_daughters;
}

void qShape::ReplaceWorld(const qWorldShape* dying, qWorldShape* replacement)
{
    LinkRegistry& links = TheLinks();
    const std::lock_guard<std::mutex> lock(links.mutex);
    const auto entry = links.shapes.find(dying);
    if (entry == links.shapes.end())
        return;
    qShape* const dyingShape = const_cast<qWorldShape*>(dying);
    std::unordered_set<qShape*>& sources = entry->second.sources;
    for (auto next = sources.begin(); next != sources.end();) {
        // Dropping the link below may erase this element: step on first.
        qShape* shape = *next++;
        if (shape->m_world != dying)
            continue;
        shape->m_world = replacement != nullptr && AddLink(links, shape, replacement) ? replacement : nullptr;
        DropLink(links, shape, dyingShape);
    }
}

// ---------------------------------------------------------------- pure bodies

INS_SHAPE_TYPES qShape::GetType() const
{
    return static_cast<INS_SHAPE_TYPES>(508);
}

void qShape::Rescale([[maybe_unused]] float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
}

void qShape::Draw([[maybe_unused]] HDC deviceContext, [[maybe_unused]] INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
}

int qShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    return 0;
}

void qShape::Drag(int, int) {}

void qShape::Closest() {}

void qShape::ArrangeDaughters() {}

// ---------------------------------------------------------------- name

const char* qShape::GetName() const
{
    return m_name != nullptr ? reinterpret_cast<const char*>(m_name) : "";
}

void qShape::SetName(const char* text)
{
    if (text == nullptr || m_name == nullptr)
        return;
    const std::size_t n = strnlen(text, kNameChars);
    if (n == 0 || n >= kNameChars)
        return;
    // The text may be this shape's own name: copy it out first.
    char copy[kNameChars] = {};
    std::memcpy(copy, text, n);
    std::memcpy(m_name, copy, kNameChars);
}

void qShape::SetName(const unsigned short*) {}

const unsigned short* qShape::GetNameUnicode() const
{
    return m_name != nullptr ? m_name : kEmptyName;
}

qShape* qShape::GetShapeNamed(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // A daughter cannot die while the lock is held: its entry is cleared
    // under the lock before its name buffer goes.
    const std::lock_guard<std::mutex> lock(TheLinks().mutex);
    for (std::uint32_t i = 0; i < m_numDaughters; ++i) {
        qShape* daughter = m_daughters[i];
        if (daughter != nullptr && NamesEqual(daughter->GetName(), name))
            return daughter;
    }
    return nullptr;
}

qShape* qShape::GetShapeNamed(const unsigned short*)
{
    return nullptr;
}

// ---------------------------------------------------------------- tree

bool qShape::MotherChainReaches(const qShape* start, const qShape* target)
{
    // Copies and assignments copy mothers, so a chain may loop; the fast
    // walker meets the slow one inside any loop.
    const qShape* slow = start;
    const qShape* fast = start;
    while (fast != nullptr) {
        if (fast == target)
            return true;
        fast = fast->m_mother;
        if (fast == nullptr)
            return false;
        if (fast == target)
            return true;
        fast = fast->m_mother;
        slow = slow->m_mother;
        if (fast != nullptr && fast == slow)
            return true;
    }
    return false;
}

void qShape::Attach(qShape* mother)
{
    if (mother == nullptr || GetType() == INS_WORLD_SHAPE)
        return;
    qWorldShape* motherWorld = nullptr;
    if (mother->GetType() == INS_WORLD_SHAPE)
        motherWorld = dynamic_cast<qWorldShape*>(mother);

    // The mother may be VyWorld, whose daughter array shapes on other
    // threads grow and clear: everything from here on is done under the
    // lock.
    LinkRegistry& links = TheLinks();
    const std::lock_guard<std::mutex> lock(links.mutex);
    if (m_mother != nullptr || MotherChainReaches(mother, this))
        return;

    if (mother->m_numDaughters + 1 > mother->m_maxDaughters) {
        const std::uint32_t capacity = mother->m_maxDaughters + kDaughterGrowth;
        qShape** entries = NewDaughterArray(capacity);
        if (entries == nullptr)
            return;
        for (std::uint32_t i = 0; i < mother->m_numDaughters; ++i)
            entries[i] = mother->m_daughters[i];
        delete[] mother->m_daughters;
        mother->m_daughters = entries;
        mother->m_maxDaughters = capacity;
    }

    qWorldShape* const world = motherWorld != nullptr ? motherWorld : m_world;
    // All links or none: out of memory refuses the attachment.
    if (!AddLink(links, this, mother))
        return;
    if (!AddLink(links, mother, this)) {
        DropLink(links, this, mother);
        return;
    }
    if (world != m_world) {
        if (!AddLink(links, this, world)) {
            DropLink(links, mother, this);
            DropLink(links, this, mother);
            return;
        }
        if (m_world != nullptr)
            DropLink(links, this, m_world);
        m_world = world;
    }

    mother->m_daughters[mother->m_numDaughters] = this;
    m_mother = mother;
    m_index = mother->m_numDaughters;
    ++mother->m_numDaughters;
}

void qShape::InitEmpty()
{
    MakeEmpty();
}

void qShape::MakeEmpty()
{
    LinkRegistry& links = TheLinks();
    const std::lock_guard<std::mutex> lock(links.mutex);
    ClearDaughterEntries(links, this, m_daughters, m_numDaughters, m_maxDaughters);
    m_numDaughters = 0;
}

void qShape::DetachDaughters()
{
    MakeEmpty();
}

unsigned qShape::GetNumDaughters() const
{
    const std::lock_guard<std::mutex> lock(TheLinks().mutex);
    return m_numDaughters;
}

unsigned qShape::GetMaxDaughters() const
{
    const std::lock_guard<std::mutex> lock(TheLinks().mutex);
    return m_maxDaughters;
}

qShape* qShape::GetDaughter(unsigned i) const
{
    const std::lock_guard<std::mutex> lock(TheLinks().mutex);
    return i < m_numDaughters ? m_daughters[i] : nullptr;
}

qShape* qShape::GetNextDaughter(unsigned& i) const
{
    return GetDaughter(i);
}

// ---------------------------------------------------------------- flags

void qShape::SetActive(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetActive(on));
    SetFlag(FLAG_ACTIVE, on);
}

void qShape::SetFound(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetFound(on));
    SetFlag(FLAG_FOUND, on);
}

// The setters that are not virtual: the repetition sets the same bit below.
#define TESSEL_FLAG_SETTER(Name, bit)                                                              \
    void qShape::Name(int on TESSEL_RECURSE_DEF)                                                   \
    {                                                                                              \
        TESSEL_REPEAT_BELOW(Name(on));                                                             \
        SetFlag(bit, on);                                                                          \
    }

TESSEL_FLAG_SETTER(SetVisible, FLAG_VISIBLE)
TESSEL_FLAG_SETTER(SetSelected, FLAG_SELECTED)
TESSEL_FLAG_SETTER(SetSelectable, FLAG_SELECTABLE)
TESSEL_FLAG_SETTER(SetDragable, FLAG_DRAGABLE)
TESSEL_FLAG_SETTER(SetRotatable, FLAG_ROTATABLE)
TESSEL_FLAG_SETTER(SetResizable, FLAG_RESIZABLE)
TESSEL_FLAG_SETTER(SetAutoArrange, FLAG_AUTO_ARRANGE)
TESSEL_FLAG_SETTER(SetLabeled, FLAG_LABELED)
TESSEL_FLAG_SETTER(SetInspected, FLAG_INSPECTED)
TESSEL_FLAG_SETTER(SetPassed, FLAG_PASSED)
TESSEL_FLAG_SETTER(SetQuickDraw, FLAG_QUICK_DRAW)
TESSEL_FLAG_SETTER(SetOptionalDraw, FLAG_OPTIONAL_DRAW)
TESSEL_FLAG_SETTER(SetActualShape, FLAG_ACTUAL_SHAPE)
TESSEL_FLAG_SETTER(SetUserFlag, FLAG_USER)

#undef TESSEL_FLAG_SETTER

// ---------------------------------------------------------------- world

float qShape::GetZoomX() const
{
    return m_world != nullptr ? m_world->GetZoomX() : 1.0f;
}

float qShape::GetZoomY() const
{
    return m_world != nullptr ? m_world->GetZoomY() : 1.0f;
}

void qShape::SetZoom(float zx, float zy)
{
    if (m_world != nullptr)
        m_world->SetZoom(zx, zy);
}

// ---------------------------------------------------------------- interaction

void qShape::SetCursor(int x, int y)
{
    s_cursorX = x;
    s_cursorY = y;
}

qShape* qShape::GetHitShape()
{
    return s_hitShape;
}

void qShape::OfferClosest(float distance)
{
    const std::lock_guard<std::mutex> lock(g_closestLock);
    if (s_closestShape == nullptr && m_world != nullptr) {
        s_closestShape = static_cast<qShape*>(m_world);
        s_closestDistance = qPoint(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY))
                                .Distance(qPoint(m_world->x, m_world->y));
    }
    if (distance < s_closestDistance) {
        s_closestDistance = distance;
        s_closestShape = this;
    }
}

qShape* qShape::GetClosestShape()
{
    if (GetType() == INS_WORLD_SHAPE) {
        {
            const std::lock_guard<std::mutex> lock(g_closestLock);
            s_closestShape = this;
            s_closestDistance = qPoint(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY))
                                    .Distance(qPoint(0.0f, 0.0f));
        }
        // Each entry is read under the link record's lock; the daughters'
        // Closest runs outside it.
        for (unsigned i = 0; i < GetNumDaughters(); ++i) {
            if (qShape* daughter = GetDaughter(i))
                daughter->Closest();
        }
        return s_closestShape;
    }
    if (m_world == nullptr)
        return nullptr;
    return static_cast<qShape*>(m_world)->GetClosestShape();
}

// ---------------------------------------------------------------- repetition

#ifdef TESSEL_SECOND_BUILD

std::vector<qShape*> tessel::measure::ShapesBelow(const qShape& top)
{
    // Depth first with an explicit stack, so that a deep tree cannot exhaust
    // the call stack. Daughters are pushed last to first and a shape is
    // taken when it is popped, which gives the pre-order of the recursive
    // walk that skips shapes already reached.
    std::vector<qShape*> below;
    std::unordered_set<const qShape*> reached{&top};
    std::vector<qShape*> pending;
    const auto pushDaughters = [&pending](const qShape& shape) {
        for (unsigned i = shape.GetNumDaughters(); i > 0; --i) {
            if (qShape* daughter = shape.GetDaughter(i - 1))
                pending.push_back(daughter);
        }
    };
    pushDaughters(top);
    while (!pending.empty()) {
        qShape* shape = pending.back();
        pending.pop_back();
        if (!reached.insert(shape).second)
            continue;
        below.push_back(shape);
        pushDaughters(*shape);
    }
    return below;
}

#endif
