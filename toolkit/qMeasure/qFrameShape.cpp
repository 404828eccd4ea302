/*
 * Keeps a frame's centre, angle and two axis lengths and lets the user see and turn it. The axis
 * ends are computed on demand from those values, so Draw, Closest and HitTest follow any change at
 * once. HitTest compares the handles with the cursor in s_cursorX and s_cursorY and leaves its
 * finding in m_hitHandle. Drag acts on that handle, so a hit test has to come first.
 */
#include "qFrameShape.h"

#ifdef TESSEL_SECOND_BUILD
#include "qFrameShape.inl"
#endif

#include "GaugeCommon.h"
#include "MeasureCommon.h"
#include "qDraw.h"
#include "qWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// One object serves all frame shapes. Both constructors acquire it and the destructor releases it,
// so a new constructor must acquire too; assignment creates no object and leaves it alone.
tessel::measure::ShapeFormat g_format;

using tessel::measure::kHandleReach;

constexpr PENCOLOR kRed = 0x0000FF;

}  // namespace

qFrameShape::qFrameShape(float cx, float cy, float frameAngle, float frameScale, float sizeX, float sizeY, int)
    : qFrame(), qShape(), m_sizeX(sizeX), m_sizeY(sizeY)
{
    x = cx;
    y = cy;
    angle = frameAngle;
    scale = frameScale;
    g_format.Acquire();
}

qFrameShape::qFrameShape(const qFrameShape& other)
    : qFrame(other), qShape(other), m_sizeX(other.m_sizeX), m_sizeY(other.m_sizeY)
{
    g_format.Acquire();
}

qFrameShape& qFrameShape::operator=(const qFrameShape& other)
{
    if (this != &other) {
        qFrame::operator=(other);
        qShape::operator=(other);
        m_sizeX = other.m_sizeX;
        m_sizeY = other.m_sizeY;
    }
    return *this;
}

qFrameShape::~qFrameShape()
{
    g_format.Release();
}

INS_SHAPE_TYPES qFrameShape::GetType() const
{
    return INS_FRAME_SHAPE;
}

void qFrameShape::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    // Only the frame scale changes. The axis ends do not read it, so they stay where they are.
    scale *= factor;
}

qPoint qFrameShape::GetXAxisEnd() const
{
    return qPoint(x + m_sizeX * std::cos(angle), y + m_sizeX * std::sin(angle));
}

qPoint qFrameShape::GetYAxisEnd() const
{
    // The Y axis lies a quarter turn past the X axis: with centre (50, 50), angle 0 and both sizes
    // 100, the X end is (150, 50) and the Y end (50, 150).
    const float across = angle + qHalfPiF;
    return qPoint(x + m_sizeY * std::cos(across), y + m_sizeY * std::sin(across));
}

void qFrameShape::Closest()
{
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const float d =
        std::min({cursor.Distance(qPoint(x, y)), cursor.Distance(GetXAxisEnd()), cursor.Distance(GetYAxisEnd())});
    OfferClosest(d);
}

int qFrameShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    m_hitHandle = INS_HANDLE_NONE;
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    // The order sets the priority: where handles overlap, as with very short axes, the centre
    // wins, then the X end.
    if (cursor.Distance(qPoint(x, y)) <= kHandleReach)
        m_hitHandle = INS_HANDLE_CENTER;
    else if (cursor.Distance(GetXAxisEnd()) <= kHandleReach)
        m_hitHandle = INS_HANDLE_X_AXIS;
    else if (cursor.Distance(GetYAxisEnd()) <= kHandleReach)
        m_hitHandle = INS_HANDLE_Y_AXIS;
    if (m_hitHandle == INS_HANDLE_NONE) return 0;
    s_hitShape = this;
    return 1;
}

void qFrameShape::Drag(int px, int py)
{
    if (GetActive() == 0) return;
    const float fx = static_cast<float>(px);
    const float fy = static_cast<float>(py);
    switch (m_hitHandle) {
    case INS_HANDLE_CENTER:
        x = fx;
        y = fy;
        break;
    case INS_HANDLE_X_AXIS:
        angle = std::atan2(fy - y, fx - x);
        break;
    case INS_HANDLE_Y_AXIS:
        // Takes off the quarter turn that GetYAxisEnd adds. With the centre at (0, 0), a cursor at
        // (0, 50) gives pi / 2 - pi / 2 = 0. The axis lengths stay, so the end follows the
        // cursor's direction, not its distance.
        angle = static_cast<float>(std::atan2(fy - y, fx - x) - qHalfPi);
        break;
    default:
        break;
    }
}

void qFrameShape::Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
    if (mode != INS_DRAW_NOMINAL) return;
    const unsigned pen = GetActive() != 0 ? 2u : 1u;
    const qPoint xEnd = GetXAxisEnd();
    const qPoint yEnd = GetYAxisEnd();
    // The line call takes both x values first, then both y values.
    qDraw_Line(deviceContext, x, xEnd.x, y, xEnd.y, pen, kRed);
    qDraw_Line(deviceContext, x, yEnd.x, y, yEnd.y, pen, kRed);
    if (GetDragable() == 0) return;
    tessel::measure::DrawHandleSquare(deviceContext, qPoint(x, y), pen, kRed);
    tessel::measure::DrawHandleCircle(deviceContext, xEnd, pen, kRed);
    tessel::measure::DrawHandleCircle(deviceContext, yEnd, pen, kRed);
}

void qFrameShape::ArrangeDaughters() {}

void qFrameShape::SetAxis(qPoint centre, float frameAngle, float frameScale, float sizeX, float sizeY)
{
    x = centre.x;
    y = centre.y;
    angle = frameAngle;
    scale = frameScale;
    m_sizeX = sizeX;
    m_sizeY = sizeY;
}

void qFrameShape::SetCenter(qPoint centre)
{
    x = centre.x;
    y = centre.y;
}

void qFrameShape::SetSize(float sizeX, float sizeY)
{
    m_sizeX = sizeX;
    m_sizeY = sizeY;
}

void qFrameShape::SetFormat(char* text)
{
    g_format.Set(text);
}

char* qFrameShape::GetFormat()
{
    return g_format.Get();
}
