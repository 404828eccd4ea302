/*
 * Gives a frame the behaviour of a shape: it can be moved, rescaled, hit and dragged by its
 * centre, and drawing merely passes on to the shapes below. The cursor and the hit handle come
 * from the shape base, while one format text is shared by the whole class.
 */
#include "qPointShape.h"

#include "MeasureCommon.h"
#include "qWorld.h"

namespace {

tessel::measure::ShapeFormat g_format;

}  // namespace

qPointShape::qPointShape(float px, float py) : qFrame(), qShape()
{
    x = px;
    y = py;
    // Each constructor acquires the shared format and the destructor releases it, so the calls
    // must stay paired. Assignment does neither, because both objects have already acquired it.
    g_format.Acquire();
}

qPointShape::qPointShape(const qPointShape& other) : qFrame(other), qShape(other)
{
    g_format.Acquire();
}

qPointShape& qPointShape::operator=(const qPointShape& other)
{
    if (this != &other) {
        qFrame::operator=(other);
        qShape::operator=(other);
    }
    return *this;
}

qPointShape::~qPointShape()
{
    g_format.Release();
}

INS_SHAPE_TYPES qPointShape::GetType() const
{
    return INS_POINT_SHAPE;
}

void qPointShape::Draw([[maybe_unused]] HDC deviceContext,
                       [[maybe_unused]] INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
}

void qPointShape::SetCenter(float px, float py)
{
    x = px;
    y = py;
}

void qPointShape::SetCenter(qPoint centre)
{
    x = centre.x;
    y = centre.y;
}

void qPointShape::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    scale *= factor;
}

void qPointShape::Closest()
{
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const float d = cursor.Distance(qPoint(x, y));
    OfferClosest(d);
}

int qPointShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    return GetActive();
}

void qPointShape::Drag(int px, int py)
{
    // HitTest sets no handle here, so the centre handle must have been stored in some other way.
    if (GetActive() != 0 && m_hitHandle == INS_HANDLE_CENTER) {
        x = static_cast<float>(px);
        y = static_cast<float>(py);
    }
}

void qPointShape::ArrangeDaughters() {}

void qPointShape::SetFormat(char* text)
{
    g_format.Set(text);
}

char* qPointShape::GetFormat()
{
    return g_format.Get();
}
