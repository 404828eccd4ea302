/*
 * Gives a circle three handles on its circumference: origin, middle and end. The origin handle
 * follows the circle's own angle, while the other two are stored as absolute angles about the
 * centre. Handle positions are computed on request, so moving the centre or changing the radius
 * carries them along. Code that changes the circle must finish doing so before it derives handle
 * angles, because these depend on the new centre or amplitude. One text format is shared by all
 * the shapes, which register with it for as long as they live.
 */
#include "qCircleShape.h"

#include "MeasureCommon.h"
#include "qWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// Each constructor, the copy constructor included, acquires this and the destructor releases it
// once. A new constructor must do the same to keep the pairs balanced.
tessel::measure::ShapeFormat g_format;

}  // namespace

void qCircleShape::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    // Factors accumulate: rescaling by 2 and then by 3 multiplies the scale by 6. Centre and
    // radius are not touched.
    scale *= factor;
}

qCircleShape::qCircleShape(float cx, float cy, float diameter, float orgAngle, int direct)
    : qCircle(qPoint(cx, cy), diameter, orgAngle, direct), qShape(), m_midHandleAngle(0.0f), m_endHandleAngle(0.0f)
{
    FullCircleHandles();
    g_format.Acquire();
}

qCircleShape::qCircleShape(qPoint centre, float diameter, float orgAngle, float sweep)
    : qCircle(centre, diameter, orgAngle, sweep), qShape(), m_midHandleAngle(0.0f), m_endHandleAngle(0.0f)
{
    // A sweep of a full turn or more, in either direction, gets the full-circle handles. Otherwise
    // an origin angle of 1 with a sweep of 2 puts the middle handle at 2 and the end handle at 3
    // radians.
    if (std::fabs(static_cast<double>(sweep)) >= qTwoPi) {
        FullCircleHandles();
    } else {
        m_midHandleAngle = orgAngle + sweep / 2.0f;
        m_endHandleAngle = orgAngle + sweep;
    }
    g_format.Acquire();
}

qCircleShape::qCircleShape(qPoint p1, qPoint p2, qPoint p3, int direct)
    : qCircle(p1, p2, p3, direct), qShape(), m_midHandleAngle(0.0f), m_endHandleAngle(0.0f)
{
    // qCircle made the circle, or its fallback on the longest chord; the
    // handles point at p2 and p3 from whichever centre it has.
    ThroughHandles(p2, p3);
    g_format.Acquire();
}

qCircleShape::qCircleShape(qPoint centre, qPoint point, int direct)
    : qCircle(centre, point, direct), qShape(), m_midHandleAngle(0.0f), m_endHandleAngle(0.0f)
{
    FullCircleHandles();
    g_format.Acquire();
}

qCircleShape::qCircleShape(const qCircleShape& other)
    : qCircle(other), qShape(other), m_midHandleAngle(other.m_midHandleAngle), m_endHandleAngle(other.m_endHandleAngle)
{
    g_format.Acquire();
}

qCircleShape& qCircleShape::operator=(const qCircleShape& other)
{
    // Assignment does not touch the shared format, since the number of living shapes stays the
    // same.
    if (this != &other) {
        qCircle::operator=(other);
        qShape::operator=(other);
        m_midHandleAngle = other.m_midHandleAngle;
        m_endHandleAngle = other.m_endHandleAngle;
    }
    return *this;
}

qCircleShape::~qCircleShape()
{
    g_format.Release();
}

INS_SHAPE_TYPES qCircleShape::GetType() const
{
    return INS_CIRCLE_SHAPE;
}

void qCircleShape::ArrangeDaughters() {}

void qCircleShape::Draw([[maybe_unused]] HDC deviceContext,
                        [[maybe_unused]] INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
}

void qCircleShape::Closest()
{
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    // The centre competes with the three handles, and the smallest distance is the one offered.
    const float d = std::min({cursor.Distance(qPoint(x, y)), cursor.Distance(GetOrgHandle()),
                              cursor.Distance(GetEndHandle()), cursor.Distance(GetMidHandle())});
    OfferClosest(d);
}

int qCircleShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    return GetActive();
}

void qCircleShape::Drag(int px, int py)
{
    // Only the centre can be dragged here; the handles keep their angles and move with it.
    if (GetActive() != 0 && m_hitHandle == INS_HANDLE_CENTER) {
        x = static_cast<float>(px);
        y = static_cast<float>(py);
    }
}

void qCircleShape::Set(qPoint centre, float diameter, float orgAngle, int direct)
{
    qCircle::Set(centre, diameter, orgAngle, direct);
    FullCircleHandles();
}

void qCircleShape::Set(qPoint centre, float diameter, float orgAngle, float sweep)
{
    qCircle::Set(centre, diameter, orgAngle, sweep);
    if (std::fabs(static_cast<double>(sweep)) >= qTwoPi) {
        FullCircleHandles();
    } else {
        m_midHandleAngle = orgAngle + sweep / 2.0f;
        m_endHandleAngle = orgAngle + sweep;
    }
}

void qCircleShape::Set(qPoint p1, qPoint p2, qPoint p3, int direct)
{
    // SetThrough must run first, as the handle angles are measured from the centre it sets. If it
    // fails, the angles stay as they were.
    if (SetThrough(p1, p2, p3, direct)) ThroughHandles(p2, p3);
}

void qCircleShape::Set(qPoint centre, qPoint point, int direct)
{
    qCircle::Set(centre, point, direct);
}

qPoint qCircleShape::GetOrgHandle() const
{
    return qPoint(x + radius * std::cos(angle), y + radius * std::sin(angle));
}

qPoint qCircleShape::GetMidHandle() const
{
    return qPoint(x + radius * std::cos(m_midHandleAngle), y + radius * std::sin(m_midHandleAngle));
}

qPoint qCircleShape::GetEndHandle() const
{
    return qPoint(x + radius * std::cos(m_endHandleAngle), y + radius * std::sin(m_endHandleAngle));
}

void qCircleShape::FullCircleHandles()
{
    // For a positive full turn the handles sit at 2pi/3 and 4pi/3, that is 120 and 240 degrees.
    // With an origin angle of 0 the three handles are evenly spaced.
    m_midHandleAngle = amplitude / 3.0f;
    m_endHandleAngle = 2.0f * amplitude / 3.0f;
}

void qCircleShape::ThroughHandles(qPoint p2, qPoint p3)
{
    // Taking atan2 of both offsets keeps the quadrant, with results from -pi to pi. For a centre
    // at (10, 20), the point (10, 25) gives pi/2.
    m_midHandleAngle = std::atan2(p2.y - y, p2.x - x);
    m_endHandleAngle = std::atan2(p3.y - y, p3.x - x);
}

void qCircleShape::SetFormat(char* text)
{
    // Setting the text through one shape changes it for all of them.
    g_format.Set(text);
}

char* qCircleShape::GetFormat()
{
    return g_format.Get();
}
