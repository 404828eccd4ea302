/*
 * Gives a line the behaviour of a shape: it can be rescaled, moved by its centre and compared with
 * the cursor, but it draws nothing of its own. Position and angle live in the qLine base and the
 * interaction state in qShape, so copying hands over both bases and adds no fields.
 */
#include "qLineShape.h"

#ifdef TESSEL_SECOND_BUILD
#include "qLineShape.inl"
#endif

#include "MeasureCommon.h"
#include "qWorld.h"

#include <algorithm>

namespace {

tessel::measure::ShapeFormat g_format;

}  // namespace

qLineShape::qLineShape(float cx, float cy, float length, float lineAngle) : qLine(), qShape()
{
    x = cx;
    y = cy;
    // The base stores half the length: 100 is kept as 50.
    halfLength = length / 2.0f;
    angle = lineAngle;
    g_format.Acquire();
}

qLineShape::qLineShape(const qLineShape& other) : qLine(other), qShape(other)
{
    g_format.Acquire();
}

qLineShape& qLineShape::operator=(const qLineShape& other)
{
    if (this != &other) {
        qLine::operator=(other);
        qShape::operator=(other);
    }
    return *this;
}

qLineShape::~qLineShape()
{
    g_format.Release();
}

INS_SHAPE_TYPES qLineShape::GetType() const
{
    return INS_LINE_SHAPE;
}

void qLineShape::ArrangeDaughters() {}

void qLineShape::Draw([[maybe_unused]] HDC deviceContext,
                      [[maybe_unused]] INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
}

void qLineShape::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    scale *= factor;
}

void qLineShape::Closest()
{
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const float d = std::min({cursor.Distance(qPoint(x, y)), cursor.Distance(GetOrg()), cursor.Distance(GetEnd())});
    OfferClosest(d);
}

int qLineShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    // Reports the active state without looking at the cursor, and leaves m_hitHandle as it was;
    // Drag moves the line only if that already names the centre.
    return GetActive();
}

void qLineShape::Drag(int px, int py)
{
    if (GetActive() != 0 && m_hitHandle == INS_HANDLE_CENTER) {
        x = static_cast<float>(px);
        y = static_cast<float>(py);
    }
}

void qLineShape::Set(qPoint centre, float lineAngle)
{
    x = centre.x;
    y = centre.y;
    // The length is left as it was.
    angle = lineAngle;
}

void qLineShape::SetFormat(char* text)
{
    g_format.Set(text);
}

char* qLineShape::GetFormat()
{
    return g_format.Get();
}
