/*
 * Measures grey-level transitions along a single tolerance segment and lets the user draw, hit and
 * drag that segment. Measure hands MeasureOn and FoundNothing over as callbacks; MeasureOn checks
 * the segment, makes a grey copy of the picture around it and runs a SampleCore on the copy. What
 * it finds ends up in m_measuredPeaks, m_measuredPoints, m_measuredPoint and m_valid, which Draw
 * and the getters read later. HitTest must run before Drag, since it stores the handle that Drag
 * acts on. SetCenter keeps the frame's centre and the segment's centre equal.
 */
#include "qPointGauge.h"

#ifdef TESSEL_SECOND_BUILD
#include "qPointGauge.inl"
#endif

#include "GaugeCommon.h"
#include "MeasureCommon.h"
#include "qDraw.h"

#include <cmath>
#include <cstdint>

namespace {

using namespace tessel::measure;

// The cursor divided by the zoom, truncated to a whole pixel; false when the
// quotient is not a usable coordinate.
bool Unzoom(int v, float zoom, float* out)
{
    // The test has to come before the cast, because converting a float that an int cannot hold is
    // undefined. The cast drops the fraction towards zero: 7 at zoom 2 gives 3, and -7 gives -3.
    const float q = static_cast<float>(v) / zoom;
    if (!Usable(q)) return false;
    *out = static_cast<float>(static_cast<int>(q));
    return true;
}

}  // namespace

qPointGauge::qPointGauge(float px, float py)
    : qPointShape(0.0f, 0.0f), qTransition(10.0f, 0.0f), m_measuredPoint(), m_measuredPoints(), m_errorCode(0)
{
    // The bases start at (0, 0); this call then places the frame and the tolerance segment
    // together.
    SetCenter(px, py);
    m_draggingMode = INS_DRAG_ALTERNATE;
    TransitionChoice = GGE_ALL;
}

qPointGauge::qPointGauge(const qPointGauge& other)
    : qPointShape(other),
      qTransition(other),
      m_measuredPoint(other.m_measuredPoint),
      m_measuredPoints(other.m_measuredPoints),
      m_errorCode(0)
{}

qPointGauge& qPointGauge::operator=(const qPointGauge& other)
{
    if (this != &other) {
        qPointShape::operator=(other);
        qTransition::operator=(other);
        m_measuredPoint = other.m_measuredPoint;
        m_measuredPoints = other.m_measuredPoints;
    }
    return *this;
}

qPointGauge::~qPointGauge() = default;

INS_SHAPE_TYPES qPointGauge::GetType() const
{
    return INS_POINT_GAUGE;
}

// The centre is stored twice. Measuring reads the segment's copy while hit testing and dragging
// read x and y, so a change to one alone would make the gauge measure beside its handle.
void qPointGauge::SetCenter(float px, float py)
{
    x = px;
    y = py;
    m_toleranceLine.x = px;
    m_toleranceLine.y = py;
}

void qPointGauge::SetCenter(qPoint centre)
{
    SetCenter(centre.x, centre.y);
}

void qPointGauge::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    // This call passes no recurse value, so it defaults to 0 and the shapes below, already handled
    // by the line above, are not rescaled twice.
    qPointShape::Rescale(factor);
}

void qPointGauge::SetActive(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetActive(on));
    SetFlag(FLAG_ACTIVE, on);
}

void qPointGauge::Process(qCImage* TESSEL_IGNORED_INT_DEF) {}

qPoint qPointGauge::GetMeasuredPoint(unsigned index) const
{
    if (index >= m_measuredPoints.GetNumElements()) return qPoint(0.0f, 0.0f);
    return m_measuredPoints[index];
}

void qPointGauge::InitEmpty()
{
    MakeEmpty();
}

void qPointGauge::MakeEmpty()
{
    DetachDaughters();
}

// ---------------------------------------------------------------- measuring

void qPointGauge::Measure(qCImage* image)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this](const IplImage* picture) { MeasureOn(picture); },
        [this] { FoundNothing(); });
}

// With GGE_ALL the measured point is left alone, as it is after a successful GGE_ALL run; with the
// other choices it is reset so that no earlier result remains.
void qPointGauge::FoundNothing()
{
    m_measuredPeaks.RemoveAll();
    m_measuredPoints.RemoveAll();
    m_valid = 0;
    if (TransitionChoice != GGE_ALL) {
        m_measuredPoint.x = 0.0f;
        m_measuredPoint.y = 0.0f;
    }
}

void qPointGauge::MeasureOn(const IplImage* picture)
{
    m_measuredPeaks.RemoveAll();
    m_valid = 0;
    const int width = picture->width;
    const int height = picture->height;
    const float tolerance = GetTolerance();
    // A segment that is not finite or reaches far beyond the picture finds
    // nothing.
    if (!Usable(m_toleranceLine.GetCenter()) || !std::isfinite(m_toleranceLine.angle) ||
        !ExtentFits(std::fabs(static_cast<double>(tolerance)), width, height)) {
        FoundNothing();
        return;
    }
    const SegmentEnds segment = SegmentEnds::Of(m_toleranceLine);
    const SampleSettings settings = SampleSettings::Of(*this);
    PixelWindow window;
    // A segment that cannot reach the picture adds nothing to the window. The steps below still
    // run, and a grey copy that cannot be made counts as nothing found.
    if (SegmentMayReach(segment, width, height)) window.AddSegment(segment);
    window.Finish(WindowMargin(settings.thickness, width, height), width, height);
    GreyWorkingCopy grey;
    if (!grey.Make(picture, window)) {
        FoundNothing();
        return;
    }

    SampleCore core;
    if (TransitionChoice == GGE_ALL) {
        // Every transition is kept; the measured point stays.
        core.Detect(grey.View(), segment, settings, &m_measuredPeaks);
        m_measuredPoints.RemoveAll();
        // The peak list is rebuilt from a copy because it is emptied before the loop. A peak
        // without an edge point is dropped from both lists, so equal indices keep meaning the same
        // transition: if the second of three peaks fails, index 1 holds the third in both.
        const qVectorTemplate<qPeak> detected(m_measuredPeaks);
        m_measuredPeaks.RemoveAll();
        for (unsigned i = 0; i < detected.GetNumElements(); ++i) {
            qPoint p;
            if (!core.EdgePoint(detected[i], &p)) continue;
            m_measuredPeaks.AddElement(detected[i]);
            m_measuredPoints.AddElement(p);
        }
        m_valid = m_measuredPeaks.GetNumElements() > 0 ? 1 : 0;
        return;
    }

    qPeak chosen;
    qPoint edge;
    if (!core.Run(grey.View(), segment, settings, &m_measuredPeaks, &chosen, &edge)) {
        FoundNothing();
        return;
    }
    // Just the position is written; the angle and scale of the m_measuredPoint frame stay as they
    // were.
    m_measuredPoint.x = edge.x;
    m_measuredPoint.y = edge.y;
    m_measuredPoints.RemoveAll();
    m_measuredPoints.AddElement(edge);
    m_measuredPeaks.RemoveAll();
    m_measuredPeaks.AddElement(chosen);
    m_valid = 1;
}

// ---------------------------------------------------------------- drawing

void qPointGauge::Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
    const float zx = GetZoomX();
    const float zy = GetZoomY();
    const auto zoomed = [zx, zy](qPoint p) { return qPoint(p.x * zx, p.y * zy); };
    switch (static_cast<int>(mode)) {
    case INS_DRAW_NOMINAL: {
        const qPoint o = zoomed(m_toleranceLine.GetOrg());
        const qPoint e = zoomed(m_toleranceLine.GetEnd());
        const qPoint c = zoomed(qPoint(x, y));
        const unsigned pen = GetSelected() != 0 ? 2u : 1u;
        // The band is offset along the picture's y axis whatever the angle.
        const float h = static_cast<float>(Thickness) * 0.5f;
        // The long edges use the truncated half thickness and the end caps the exact one: with
        // Thickness 5 the edges lie 2 above and below the segment, and the caps reach 2.5. The
        // zoom does not scale the thickness.
        const float t = std::trunc(h);
        qDraw_Line(deviceContext, o.x, e.x, o.y + t, e.y + t, pen, kGaugeBlue);
        qDraw_Line(deviceContext, o.x, e.x, o.y - t, e.y - t, pen, kGaugeBlue);
        qDraw_Line(deviceContext, o.x, o.x, o.y + h, o.y - h, pen, kGaugeBlue);
        qDraw_Line(deviceContext, e.x, e.x, e.y - h, e.y + h, pen, kGaugeBlue);
        if (GetDragable() != 0) {
            DrawHandleSquare(deviceContext, c, pen, kGaugeBlue);
            qDraw_Circle(deviceContext, o.x, o.y, kHandleSize, pen, kGaugeBlue, 1, 0);
            qDraw_Circle(deviceContext, e.x, e.y, kHandleSize, pen, kGaugeBlue, 1, 0);
        }
        break;
    }
    case INS_DRAW_ACTUAL:
        if (TransitionChoice == GGE_ALL) {
            for (unsigned i = 0; i < m_measuredPoints.GetNumElements(); ++i)
                DrawGaugeCross(deviceContext, zoomed(m_measuredPoints[i]), kGaugeGreen);
        } else {
            DrawGaugeCross(deviceContext, m_measuredPoint.GetCenter(), kGaugeGreen);
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- interaction

int qPointGauge::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    // Clearing the handle first means that a miss leaves Drag with nothing to do.
    m_hitHandle = INS_HANDLE_NONE;
    const float zx = GetZoomX();
    const float zy = GetZoomY();
    const auto zoomed = [zx, zy](qPoint p) { return qPoint(p.x * zx, p.y * zy); };
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const struct {
        qPoint point;
        INS_HANDLES handle;
    } handles[] = {
        {zoomed(qPoint(x, y)), INS_HANDLE_CENTER},
        {zoomed(m_toleranceLine.GetOrg()), INS_HANDLE_ORIGIN},
        {zoomed(m_toleranceLine.GetEnd()), INS_HANDLE_END},
    };
    // The first handle within reach wins. When the zoomed tolerance is no longer than the reach, a
    // cursor exactly on an end picks the centre.
    for (const auto& h : handles) {
        if (cursor.Distance(h.point) <= kHandleReach) {
            m_hitHandle = h.handle;
            s_hitShape = this;
            return 1;
        }
    }
    return 0;
}

void qPointGauge::Drag(int px, int py)
{
    if (GetSelected() == 0 || m_hitHandle == INS_HANDLE_NONE) return;
    const float zx = GetZoomX();
    const float zy = GetZoomY();
    // The negated comparisons also reject NaN. This must precede the divisions in Unzoom.
    if (!(zx > 0.0f) || !(zy > 0.0f) || !std::isfinite(zx) || !std::isfinite(zy)) return;
    qPoint cursor;
    // Both coordinates are converted before the gauge changes, so a failure leaves it untouched.
    if (!Unzoom(px, zx, &cursor.x) || !Unzoom(py, zy, &cursor.y)) return;
    const qPoint centre(x, y);
    switch (m_hitHandle) {
    case INS_HANDLE_CENTER:
        SetCenter(cursor);
        break;
    case INS_HANDLE_ORIGIN:
    case INS_HANDLE_END: {
        const bool origin = m_hitHandle == INS_HANDLE_ORIGIN;
        // Angles run from origin to end, hence the swapped differences for the origin. With the
        // centre at (10, 10) and the cursor at (10, 16), dragging the end gives tolerance 6 at a
        // quarter turn, and dragging the origin gives 6 at minus a quarter turn.
        if (m_draggingMode == INS_DRAG_ALTERNATE) {
            // The centre stays; the grabbed end lands on the cursor.
            const float angle = origin ? std::atan2(centre.y - cursor.y, centre.x - cursor.x)
                                       : std::atan2(cursor.y - centre.y, cursor.x - centre.x);
            SetTolerance(centre.Distance(cursor), angle);
        } else {
            // The other end stays; the centre moves between it and the cursor.
            const qPoint fixed = origin ? m_toleranceLine.GetEnd() : m_toleranceLine.GetOrg();
            const float angle = origin ? std::atan2(fixed.y - cursor.y, fixed.x - cursor.x)
                                       : std::atan2(cursor.y - fixed.y, cursor.x - fixed.x);
            // The tolerance is half the segment: fixed end (0, 0) and cursor (8, 0) give tolerance
            // 4 and centre (4, 0). The fixed end was copied beforehand because these two calls
            // change the segment it came from.
            SetTolerance(fixed.Distance(cursor) / 2.0f, angle);
            SetCenter(fixed.MidPoint(cursor));
        }
        break;
    }
    default:
        break;
    }
}
