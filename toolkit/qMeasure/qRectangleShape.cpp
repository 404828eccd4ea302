/*
 * Gives a rotated rectangle its shape behaviour by joining the geometry of qRectangle with the
 * state of qShape. Constructors and destructor keep a file-wide format object acquired while
 * instances exist, and the static format accessors work on that same object. Drawing and rescaling
 * go through TESSEL_REPEAT_BELOW, while hit testing and dragging are fixed stubs for derived
 * shapes to override.
 */
#include "qRectangleShape.h"

#ifdef TESSEL_SECOND_BUILD
#include "qRectangleShape.inl"
#endif

#include "MeasureCommon.h"
#include "qWorld.h"

#include <algorithm>

namespace {

// Shared by all instances, derived gauges included. Each constructor, the copy one too, must call
// Acquire once to match the Release in the destructor.
tessel::measure::ShapeFormat g_format;

}  // namespace

qRectangleShape::qRectangleShape(float cx, float cy, float width, float height, float rectAngle)
    : qRectangle(qPoint(cx, cy), width, height, rectAngle), qShape()
{
    g_format.Acquire();
}

qRectangleShape::qRectangleShape(qPoint a, qPoint b) : qRectangle(a, b), qShape()
{
    g_format.Acquire();
}

qRectangleShape::qRectangleShape(qPoint a, qPoint b, qPoint c) : qRectangle(a, b, c), qShape()
{
    g_format.Acquire();
}

qRectangleShape::qRectangleShape(const qRectangleShape& other) : qRectangle(other), qShape(other)
{
    g_format.Acquire();
}

qRectangleShape& qRectangleShape::operator=(const qRectangleShape& other)
{
    if (this != &other) {
        // Both bases are assigned by hand; dropping either call would leave that half with its old
        // values. The format is not acquired again, as this object already did so when
        // constructed.
        qRectangle::operator=(other);
        qShape::operator=(other);
    }
    return *this;
}

qRectangleShape::~qRectangleShape()
{
    g_format.Release();
}

INS_SHAPE_TYPES qRectangleShape::GetType() const
{
    return INS_RECTANGLE_SHAPE;
}

void qRectangleShape::Draw([[maybe_unused]] HDC deviceContext,
                           [[maybe_unused]] INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
}

void qRectangleShape::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    // Factors accumulate: 2 and then 3 multiply the scale by 6.
    scale *= factor;
}

void qRectangleShape::ArrangeDaughters() {}

void qRectangleShape::Closest()
{
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    qPoint left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight;
    GetMidEdges(left, right, top, bottom);
    GetCorners(topLeft, topRight, bottomLeft, bottomRight);
    // Only these nine points count, not the outline between them. With the centre at (0, 0) and a
    // mid-edge at (50, 0), a cursor at (47, 4) is 5 from that mid-edge.
    const float d = std::min({cursor.Distance(qPoint(x, y)), cursor.Distance(left), cursor.Distance(right),
                              cursor.Distance(top), cursor.Distance(bottom), cursor.Distance(topLeft),
                              cursor.Distance(topRight), cursor.Distance(bottomLeft),
                              cursor.Distance(bottomRight)});
    OfferClosest(d);
}

int qRectangleShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    return 1;
}

void qRectangleShape::Drag(int, int) {}

void qRectangleShape::SetFormat(char* text)
{
    g_format.Set(text);
}

char* qRectangleShape::GetFormat()
{
    return g_format.Get();
}
