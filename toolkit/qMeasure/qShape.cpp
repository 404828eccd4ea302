#include "qShape.h"

#include "qWorld.h"

#include <cstring>
#include <new>
#include <unordered_set>

#ifdef TESSEL_SECOND_BUILD
#include "qShape.inl"
#endif

namespace {

constexpr std::size_t kNameChars = 100;
constexpr std::uint32_t kInitialDaughters = 10;
constexpr std::uint32_t kDaughterGrowth = 10;

// Every shape alive in the process. Made on first use and never destroyed,
// so that it outlives every static shape, VyWorld included.
std::unordered_set<qShape*>* g_liveShapes = nullptr;

void RegisterLive(qShape* shape) noexcept
{
    try {
        if (g_liveShapes == nullptr)
            g_liveShapes = new std::unordered_set<qShape*>();
        g_liveShapes->insert(shape);
    } catch (...) {
        // Out of memory: the shape simply goes untracked.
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

}  // namespace

int qShape::s_cursorX = 0;
int qShape::s_cursorY = 0;
qShape* qShape::s_hitShape = nullptr;
qShape* qShape::s_closestShape = nullptr;
float qShape::s_closestDistance = 0.0f;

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
      m_world(&VyWorld)
{
    RegisterLive(this);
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
      m_world(&VyWorld)
{
    RegisterLive(this);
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
    m_mother = other.m_mother;
    m_index = other.m_index;
    m_world = other.m_world;
    if (m_name != nullptr) {
        if (other.m_name != nullptr)
            std::memcpy(m_name, other.m_name, kNameChars);
        else
            std::memset(m_name, 0, kNameChars);
    }

    qShape** entries = m_daughters;
    if (m_maxDaughters != other.m_maxDaughters || m_daughters == nullptr) {
        entries = NewDaughterArray(other.m_maxDaughters);
        if (entries == nullptr && other.m_maxDaughters != 0) {
            // Out of memory: keep an empty array of our own.
            MakeEmpty();
            return;
        }
        delete[] m_daughters;
        m_daughters = entries;
        m_maxDaughters = other.m_maxDaughters;
    }
    for (std::uint32_t i = 0; i < m_maxDaughters; ++i)
        entries[i] = i < other.m_numDaughters ? other.m_daughters[i] : nullptr;
    m_numDaughters = other.m_numDaughters;
}

qShape::~qShape()
{
    if (g_liveShapes != nullptr) {
        g_liveShapes->erase(this);
        for (qShape* shape : *g_liveShapes) {
            if (shape->m_mother == this)
                shape->m_mother = nullptr;
            for (std::uint32_t i = 0; i < shape->m_numDaughters; ++i) {
                if (shape->m_daughters[i] == this)
                    shape->m_daughters[i] = nullptr;
            }
        }
    }
    if (s_hitShape == this)
        s_hitShape = nullptr;
    if (s_closestShape == this)
        s_closestShape = nullptr;
    delete[] m_name;
    delete[] m_daughters;
}

void qShape::ReplaceWorld(const qWorldShape* dying, qWorldShape* replacement)
{
    if (g_liveShapes == nullptr)
        return;
    for (qShape* shape : *g_liveShapes) {
        if (shape->m_world == dying)
            shape->m_world = replacement;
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
    if (mother == nullptr || m_mother != nullptr)
        return;
    if (GetType() == INS_WORLD_SHAPE)
        return;
    if (MotherChainReaches(mother, this))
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

    mother->m_daughters[mother->m_numDaughters] = this;
    m_mother = mother;
    m_index = mother->m_numDaughters;
    if (mother->GetType() == INS_WORLD_SHAPE) {
        if (qWorldShape* world = dynamic_cast<qWorldShape*>(mother))
            m_world = world;
    }
    ++mother->m_numDaughters;
}

void qShape::InitEmpty()
{
    MakeEmpty();
}

void qShape::MakeEmpty()
{
    for (std::uint32_t i = 0; i < m_maxDaughters; ++i)
        m_daughters[i] = nullptr;
    m_numDaughters = 0;
}

void qShape::DetachDaughters()
{
    MakeEmpty();
}

qShape* qShape::GetDaughter(unsigned i) const
{
    return i < m_numDaughters ? m_daughters[i] : nullptr;
}

qShape* qShape::GetNextDaughter(unsigned& i) const
{
    return i < m_numDaughters ? m_daughters[i] : nullptr;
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
    if (s_closestShape == nullptr && m_world != nullptr) {
        s_closestShape = m_world;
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
        s_closestShape = this;
        s_closestDistance = qPoint(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY))
                                .Distance(qPoint(0.0f, 0.0f));
        for (std::uint32_t i = 0; i < m_numDaughters; ++i) {
            if (m_daughters[i] != nullptr)
                m_daughters[i]->Closest();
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
