/*
 * Turns a nominal circle and a tolerance into a fitted circle. A measurement first plans sample
 * positions along the circle's pixel list, then lays a radial segment through each position across
 * the tolerance ring, collects the edge points the segments yield and fits a circle through them.
 * The single-sample path shares the plan and the result lists but stops before the fit. Both paths
 * rebuild the plan on each run, so changed geometry takes effect at the next measurement. Drawing
 * shows the geometry and the last results, while dragging edits the nominal circle through the
 * handle that a preceding hit test stored.
 */
#include "qCircleGauge.h"

#ifdef TESSEL_SECOND_BUILD
#include "qCircleGauge.inl"
#endif

#include "GaugeCommon.h"
#include "MeasureCommon.h"
#include "qDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace tessel::measure;

constexpr float kMinStep = 1.0f;
constexpr float kMaxStep = 360.0f;
constexpr unsigned kFullTurn = 360;
// The largest radius of a pixel list: four times the diagonal of the largest
// picture the kit holds (sides below 10000), the farthest a gauge reaches,
// is less. Its list of about 6.3 R points takes some 3 MB, made in bounded
// time and memory whatever radius is asked for.
constexpr long long kMaxListRadius = 1LL << 16;

// floor(sqrt(v)) for 0 <= v < 2^62.
long long FloorSqrt(long long v) noexcept
{
    // The root taken in double can be off for large v, because a double holds only 53 bits of
    // precision. The two loops correct the estimate down, then up. The bound on v keeps the
    // squares inside long long.
    long long s = static_cast<long long>(std::sqrt(static_cast<double>(v)));
    while (s > 0 && s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s;
}

// ceil(sqrt(v)) for 0 <= v < 2^62.
long long CeilSqrt(long long v) noexcept
{
    const long long s = FloorSqrt(v);
    // For v = 10 the floor is 3 and 9 < 10, so the result is 4; for v = 9 the floor is already
    // exact and 3 is returned.
    return s * s < v ? s + 1 : s;
}

}  // namespace

namespace tessel::measure {

bool CirclePixelList(qPoint centre, long long radius, qVectorTemplate<qPoint>* pixels)
{
    // The upper bound is tested before anything is allocated or squared. A negative radius is not
    // a failure: it yields an empty contribution and true.
    if (pixels == nullptr || radius > kMaxListRadius) return false;
    if (radius < 0) return true;
    try {
        // For a given X, X^2 + Y^2 - R^2 rises with Y >= 0, so the Y kept,
        // R^2 - R - X^2 <= Y^2 <= R^2 + R - X^2, form one run: runs[X].
        const long long r = radius;
        const long long r2 = r * r;
        std::vector<std::pair<std::int32_t, std::int32_t>> runs(static_cast<std::size_t>(r + 1));
        unsigned long long quadrant = 0;
        for (long long px = 0; px <= r; ++px) {
            const long long x2 = px * px;
            const long long high = r2 + r - x2;  // >= 0: px <= R
            // Near px = R the lower bound turns negative and the run starts on the axis. For R =
            // 5, px = 5 gives high 5 and low -5, so Y runs 0 to 2; px = 4 gives 14 and 4, so Y
            // runs 2 to 3.
            const long long low = r2 - r - x2;
            const long long first = low <= 0 ? 0 : CeilSqrt(low);
            const long long last = std::min(FloorSqrt(high), r);
            runs[static_cast<std::size_t>(px)] = {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
            if (last >= first) quadrant += static_cast<unsigned long long>(last - first + 1);
        }
        // The total is checked in 64 bits before the cast to unsigned below, which would otherwise
        // drop the high bits. Returning here still leaves the list untouched.
        if (4 * quadrant + pixels->GetNumElements() > 0xFFFFFFFFull) return false;
        // The final total includes the elements already present, since the points are appended to
        // whatever the list holds.
        pixels->Reserve(static_cast<unsigned>(pixels->GetNumElements() + 4 * quadrant));
        const float cx = centre.x;
        const float cy = centre.y;
        const auto add = [pixels, cx, cy](long long ox, long long oy) {
            pixels->AddElement(qPoint(cx + static_cast<float>(ox), cy + static_cast<float>(oy)));
        };
        // The quadrants in list order: X falling with Y rising, and reversed,
        // X rising with Y falling.
        for (long long px = r; px >= 0; --px)
            for (long long py = runs[px].first; py <= runs[px].second; ++py) add(px, py);
        // Walking the mirrored runs backwards keeps the path continuous round the circle. For R =
        // 5 the first quadrant ends at (0, 5), where this one begins, and this one ends at (-5,
        // 0), where the third begins.
        for (long long px = 0; px <= r; ++px)
            for (long long py = runs[px].second; py >= runs[px].first; --py) add(-px, py);
        for (long long px = r; px >= 0; --px)
            for (long long py = runs[px].first; py <= runs[px].second; ++py) add(-px, -py);
        for (long long px = 0; px <= r; ++px)
            for (long long py = runs[px].second; py >= runs[px].first; --py) add(px, -py);
        return true;
    } catch (...) {
        // An allocation failure reaches the caller as false, not as an exception.
        return false;
    }
}

}  // namespace tessel::measure

qCircleGauge::qCircleGauge()
    : qCircleShape(0.0f, 0.0f, 100.0f, 0.0f, 1),
      qTransition(10.0f, 0.0f),
      m_Samples(),
      SamplingStep(60.0f),
      m_plannedSamples(0),
      m_sampleIndex(0),
      m_measuredCircle(qPoint(0.0f, 0.0f), 0.0f, 0.0f, 1),
      m_validSamples(),
      m_singleSample(),
      m_measuredPoints(),
      m_errorCode(0)
{}

// The sample index and planned count are copied while the sample list starts empty, so the index
// can lie past the list until the next plan. Calling FitCircle on a fresh copy finds no points and
// falls back to the nominal circle.
qCircleGauge::qCircleGauge(const qCircleGauge& other)
    : qCircleShape(other),
      qTransition(other),
      m_Samples(),
      SamplingStep(other.SamplingStep),
      m_plannedSamples(other.m_plannedSamples),
      m_sampleIndex(other.m_sampleIndex),
      m_measuredCircle(other.m_measuredCircle),
      m_validSamples(),
      m_singleSample(),
      m_measuredPoints(),
      m_errorCode(0)
{}

// The measured circle comes from the other gauge, but the measured points remain this gauge's own.
// A FitCircle call straight after the assignment therefore fits the old points of this gauge.
qCircleGauge& qCircleGauge::operator=(const qCircleGauge& other)
{
    if (this != &other) {
        qCircleShape::operator=(other);
        qTransition::operator=(other);
        SamplingStep = other.SamplingStep;
        m_plannedSamples = other.m_plannedSamples;
        m_sampleIndex = other.m_sampleIndex;
        m_measuredCircle = other.m_measuredCircle;
    }
    return *this;
}

qCircleGauge::~qCircleGauge() = default;

INS_SHAPE_TYPES qCircleGauge::GetType() const
{
    return INS_CIRCLE_GAUGE;
}

void qCircleGauge::SetActive(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetActive(on));
    SetFlag(FLAG_ACTIVE, on);
}

void qCircleGauge::SetFound(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetFound(on));
    SetFlag(FLAG_FOUND, on);
}

// Assigns the qCircle base alone. Drag relies on this: it writes the new handle angles first and
// then calls Set, which must not reset them.
void qCircleGauge::Set(const qCircle& circle)
{
    qCircle::operator=(circle);
}

qSampledPoint qCircleGauge::GetSample(unsigned index) const
{
    return index < m_Samples.GetNumElements() ? m_Samples[index] : qSampledPoint();
}

qPoint qCircleGauge::GetMeasuredPoint(unsigned) const
{
    return m_singleSample.position;
}

void qCircleGauge::InitEmpty()
{
    MakeEmpty();
}

void qCircleGauge::MakeEmpty()
{
    DetachDaughters();
}

// ---------------------------------------------------------------- geometry

qCircleGauge::Ring qCircleGauge::MakeRing() const
{
    const float t = GetTolerance();
    // With radius 20 and tolerance 30 the inner radius comes to -10 and is taken as 0, while the
    // outer one is 50. With a negative tolerance, inner is the larger of the two circles.
    const float inner = radius - t;
    const float outer = radius + t;
    Ring ring;
    ring.inner = qCircle(qPoint(x, y), 2.0f * (inner > 0.0f ? inner : 0.0f), angle, amplitude);
    ring.outer = qCircle(qPoint(x, y), 2.0f * (outer > 0.0f ? outer : 0.0f), angle, amplitude);
    return ring;
}

qLine qCircleGauge::SegmentAt(const Ring& ring, qPoint p)
{
    // Set(origin, end) writes centre, half length and angle only, so a copy
    // of any line serves and no frame is recomputed per sample.
    qLine segment(ring.line);
    // Both circles share a centre, so the segment lies on the radius through p. The point p need
    // not be on the nominal circle itself: plan positions are whole-pixel offsets made from a
    // truncated radius.
    segment.Set(p.Project(ring.inner), p.Project(ring.outer));
    return segment;
}

bool qCircleGauge::RingMayReach(const Ring& ring, int width, int height)
{
    // Every sampling segment runs along a radius between the two circles,
    // and its pixels lie within 2 pixels of it.
    const double cx = ring.inner.x;
    const double cy = ring.inner.y;
    // The radii are sorted here because a negative tolerance swaps the inner and outer circles.
    const double r0 = std::min(ring.inner.radius, ring.outer.radius);
    const double r1 = std::max(ring.inner.radius, ring.outer.radius);
    const double w = width;
    const double h = height;
    // Clamping the centre into the picture gives the picture point closest to it, so the distance
    // is 0 for a centre inside. The farthest point is one of the corners.
    const double nearest = std::hypot(std::clamp(cx, 0.0, w) - cx, std::clamp(cy, 0.0, h) - cy);
    const double farthest =
        std::hypot(std::max(std::fabs(cx), std::fabs(cx - w)), std::max(std::fabs(cy), std::fabs(cy - h)));
    constexpr double kSlack = 3.0;
    // Two cases fail. In a 640 x 480 picture, a centre at (-100, 240) is 100 away, so an outer
    // radius of 90 falls short even with the slack. A centre at (320, 240) has its corners 400
    // away, so an inner radius of 410 passes round the whole picture.
    return nearest <= r1 + kSlack && farthest >= r0 - kSlack;
}

qCircle qCircleGauge::NominalCircle() const
{
    // Passing the direction where MakeRing passes the amplitude drops an arc's sweep and keeps
    // only its sense of rotation.
    return qCircle(qPoint(x, y), 2.0f * radius, angle, GetDirect());
}

// Serves as the fallback handed to MeasureFramed and as the exit taken when planning or sampling
// fails.
void qCircleGauge::CannotSample()
{
    m_measuredCircle = NominalCircle();
    SetFound(0);
}

// ---------------------------------------------------------------- measuring

bool qCircleGauge::Plan(const IplImage* picture)
{
    const float t = GetTolerance();
    // These tests must precede the casts below, since converting a non-finite float to an integer
    // is undefined. A NaN step would also slip through both clamps, as each comparison with NaN is
    // false.
    if (!Usable(qPoint(x, y)) || !std::isfinite(radius) || !std::isfinite(t) || !std::isfinite(SamplingStep))
        return false;
    // Absolute values are summed because radius and tolerance may each be negative, and in double
    // so that two large floats do not overflow.
    const double extent = std::fabs(static_cast<double>(radius)) + std::fabs(static_cast<double>(t));
    if (!ExtentFits(extent, picture->width, picture->height)) return false;

    qVectorTemplate<qPoint> pixels;
    // The radius is truncated, so 99.7 uses the list for 99. A radius of -5 gives an empty list
    // and planning still goes on.
    if (!CirclePixelList(qPoint(x, y), static_cast<long long>(radius), &pixels)) return false;

    float step = SamplingStep;
    if (step < kMinStep) step = kMinStep;
    if (step > kMaxStep) step = kMaxStep;
    SamplingStep = step;
    // The default step of 60 gives n = 6 and a spacing of 360 / 5 = 72. A step of 360 gives n = 1,
    // which is raised to 2 so that the division by n - 1 below is not by zero; the spacing is then
    // 360.
    unsigned n = static_cast<unsigned>(static_cast<float>(kFullTurn) / step);
    if (n == 1) n = 2;
    m_plannedSamples = n;
    // A step through the pixel list, not an angle.
    const unsigned spacing = kFullTurn / (n - 1);

    // The old plan is dropped only after the guards have passed, so a gauge that cannot be planned
    // keeps its earlier samples.
    m_Samples.RemoveAll();
    PlanSamplesAlong(pixels, spacing, &m_Samples);
    return true;
}

void qCircleGauge::Measure(qCImage* image)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this](const IplImage* picture) { MeasureAll(picture); },
        [this] { CannotSample(); });
}

void qCircleGauge::MeasureAll(const IplImage* picture)
{
    if (!Plan(picture)) {
        CannotSample();
        return;
    }
    const Ring ring = MakeRing();
    // Read after Plan, which rebuilds the list. The count comes from the list and not from
    // m_plannedSamples, which is derived from the step alone.
    const unsigned count = m_Samples.GetNumElements();
    const qVectorTemplate<qSampledPoint>& samples = m_Samples;
    const SampleSettings settings = SampleSettings::Of(*this);
    // Every sample detects into the found-transition list, so that it ends
    // with the last sample's transitions.
    std::vector<SampleResult> results;
    if (!RingMayReach(ring, picture->width, picture->height)) {
        // No segment reaches the picture: no sample detects anything.
        results.assign(count, SampleResult{});
        // Matches the sampling branch, which passes the list only when there is at least one
        // sample. With no samples the earlier transitions stay in both branches.
        if (count > 0) m_measuredPeaks.RemoveAll();
    } else if (!RunSamplesInWindows(
                   picture, count, [&settings](unsigned) -> const SampleSettings& { return settings; },
                   [&ring, &samples](unsigned i) { return SegmentEnds::Of(SegmentAt(ring, samples[i].position)); },
                   &results, count > 0 ? &m_measuredPeaks : nullptr)) {
        CannotSample();
        return;
    }

    // Cleared only once sampling has succeeded, so the failure exit above leaves the previous edge
    // points in place.
    m_measuredPoints.RemoveAll();
    m_validSamples.RemoveAll();
    for (unsigned i = 0; i < count; ++i) {
        const SampleResult& r = results[i];
        // Results and samples share the same index. The planned position stays in m_Samples,
        // whereas the records in m_validSamples carry the detected edge point.
        m_Samples[i].valid = r.found ? 1 : 0;
        if (!r.found) continue;
        m_measuredPoints.AddElement(r.edge);
        qSampledPoint record;
        record.position = r.edge;
        record.valid = 1;
        m_validSamples.AddElement(record);
    }
    // A whole measurement leaves this flag at 0; MeasureOne raises it for a single sample.
    m_valid = 0;
    FitCircle();
}

void qCircleGauge::MeasureSample(qCImage* image, unsigned index)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this, index](const IplImage* picture) { MeasureOne(picture, index); },
        [this] { CannotSample(); });
}

void qCircleGauge::MeasureOne(const IplImage* picture, unsigned index)
{
    if (!Plan(picture)) {
        CannotSample();
        return;
    }
    // The index is checked against the plan just rebuilt, and before anything is cleared, so an
    // index out of range keeps the earlier points and the Found flag.
    if (index >= m_Samples.GetNumElements()) return;

    m_measuredPoints.RemoveAll();
    m_validSamples.RemoveAll();
    m_valid = 0;
    // No fit follows a single sample, so Found must not go on vouching for the measured circle.
    SetFound(0);

    // The found-transition list keeps every transition of the sample.
    const SegmentEnds segment = SegmentEnds::Of(SegmentAt(MakeRing(), m_Samples[index].position));
    const SampleSettings settings = SampleSettings::Of(*this);
    std::vector<SampleResult> results;
    if (!RunSamplesInWindows(
            picture, 1, [&settings](unsigned) -> const SampleSettings& { return settings; },
            [&segment](unsigned) { return segment; }, &results, &m_measuredPeaks)) {
        CannotSample();
        return;
    }
    const SampleResult& r = results[0];
    m_Samples[index].valid = r.found ? 1 : 0;
    // m_valid tells whether m_singleSample belongs to this call, since that record is written only
    // when an edge is found.
    if (r.found) {
        m_measuredPoints.AddElement(r.edge);
        m_singleSample.position = r.edge;
        m_singleSample.valid = 1;
        m_validSamples.AddElement(m_singleSample);
        m_valid = 1;
    }
}

void qCircleGauge::FitCircle()
{
    double a = 0.0, b = 0.0, c = 0.0;
    if (m_measuredPoints.GetNumElements() >= 3 && FitCircleLeastSquares(m_measuredPoints, &a, &b, &c)) {
        // The fit returns x^2 + y^2 + ax + by + c = 0. With a = -20, b = -10 and c = 100 the
        // centre is (10, 5), squared is 100 + 25 - 100 = 25 and the radius is 5. A negative
        // squared value is taken as 0 to keep NaN out of the root.
        const double cx = -a / 2.0;
        const double cy = -b / 2.0;
        const double squared = cx * cx + cy * cy - c;
        const double r = std::sqrt(squared > 0.0 ? squared : 0.0);
        const float fx = static_cast<float>(cx);
        const float fy = static_cast<float>(cy);
        const float fr = static_cast<float>(r);
        // Tested after the narrowing, because a finite double can become infinite as a float.
        if (std::isfinite(fx) && std::isfinite(fy) && std::isfinite(fr)) {
            m_measuredCircle = qCircle(qPoint(fx, fy), 2.0f * fr, angle, GetDirect());
            SetFound(1);
            return;
        }
    }
    m_measuredCircle = NominalCircle();
    SetFound(0);
}

// ---------------------------------------------------------------- drawing

void qCircleGauge::Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
    switch (static_cast<int>(mode)) {
    case INS_DRAW_NOMINAL: {
        const unsigned pen = GetSelected() != 0 ? 2u : 1u;
        const float t = GetTolerance();
        qDraw_Circle(deviceContext, x, y, radius, pen, kGaugeBlue, 0, 0);
        qDraw_Circle(deviceContext, x, y, radius - t, pen, kGaugeBlue, 0, 0);
        qDraw_Circle(deviceContext, x, y, radius + t, pen, kGaugeBlue, 0, 0);
        if (GetDragable() != 0) {
            DrawHandleSquare(deviceContext, qPoint(x, y), pen, kGaugeBlue);
            for (const qPoint& h : {GetOrgHandle(), GetEndHandle(), GetMidHandle()})
                qDraw_Circle(deviceContext, h.x, h.y, kHandleSize, pen, kGaugeBlue, 1, kGaugeWhite);
            const qPoint middle = GetMidHandle();
            // The tolerance handles are the middle handle projected on both ring circles, with
            // unclamped radii. HitTest builds the same points, so the two must change together for
            // the handles to be caught where they are drawn.
            const qCircle inner(qPoint(x, y), 2.0f * (radius - t), angle, amplitude);
            const qCircle outer(qPoint(x, y), 2.0f * (radius + t), angle, amplitude);
            for (const qPoint& h : {middle.Project(inner), middle.Project(outer)})
                qDraw_Circle(deviceContext, h.x, h.y, kHandleSize, pen, kGaugeBlue, 1, kGaugeBlue);
        }
        break;
    }
    case INS_DRAW_ACTUAL:
        // Found is not consulted: after a failed fit the measured circle holds the nominal one,
        // and that is what gets drawn.
        if (GetActive() == 0) break;
        qDraw_Circle(deviceContext, std::nearbyint(m_measuredCircle.x), std::nearbyint(m_measuredCircle.y),
                     std::nearbyint(m_measuredCircle.radius), 1, kGaugeGreen, 0, 0);
        break;
    case INS_DRAW_SAMPLING: {
        // The ring follows the current geometry while the positions date from the last plan. After
        // a drag the old positions are projected on the new ring until the gauge is measured
        // again.
        const Ring ring = MakeRing();
        for (unsigned i = 0; i < m_Samples.GetNumElements(); ++i) {
            const qPoint p = m_Samples[i].position;
            DrawGaugeSegment(deviceContext, p.Project(ring.inner), p.Project(ring.outer), kGaugeCyan);
        }
        break;
    }
    case INS_DRAW_CURRENT_SAMPLE: {
        if (m_sampleIndex >= m_Samples.GetNumElements()) break;
        const Ring ring = MakeRing();
        const qPoint p = m_Samples[m_sampleIndex].position;
        DrawGaugeSegment(deviceContext, p.Project(ring.inner), p.Project(ring.outer), kGaugeMagenta);
        break;
    }
    case INS_DRAW_VALID_SAMPLES:
        DrawValidSampleCrosses(deviceContext, m_Samples, m_validSamples);
        break;
    case INS_DRAW_SAMPLE_RESULT:
        DrawGaugeCross(deviceContext, m_singleSample.position, kGaugeYellow);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- interaction

int qCircleGauge::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    // Reset first, so that after a miss Drag finds no handle and does nothing.
    m_hitHandle = INS_HANDLE_NONE;
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const float t = GetTolerance();
    const qPoint middle = GetMidHandle();
    const qCircle inner(qPoint(x, y), 2.0f * (radius - t), angle, amplitude);
    const qCircle outer(qPoint(x, y), 2.0f * (radius + t), angle, amplitude);
    // The order decides between overlapping handles. With a tolerance of 2 the middle handle and
    // both tolerance handles lie within reach of one cursor position, and the middle one wins.
    const struct {
        qPoint point;
        INS_HANDLES handle;
    } handles[] = {
        {qPoint(x, y), INS_HANDLE_CENTER},
        {GetOrgHandle(), INS_HANDLE_ORIGIN},
        {GetEndHandle(), INS_HANDLE_END},
        {middle, INS_HANDLE_MIDDLE},
        {middle.Project(outer), INS_HANDLE_TOLERANCE_ORG},
        {middle.Project(inner), INS_HANDLE_TOLERANCE_END},
    };
    for (const auto& h : handles) {
        if (cursor.Distance(h.point) <= kHandleReach) {
            m_hitHandle = h.handle;
            s_hitShape = this;
            return 1;
        }
    }
    return 0;
}

void qCircleGauge::Drag(int px, int py)
{
    if (GetSelected() == 0 || m_hitHandle == INS_HANDLE_NONE) return;
    const qPoint cursor(static_cast<float>(px), static_cast<float>(py));
    // The handles are read before any change, as they are computed from the centre, radius and
    // angles that the cases below overwrite.
    const qPoint org = GetOrgHandle();
    const qPoint middle = GetMidHandle();
    const qPoint end = GetEndHandle();
    switch (m_hitHandle) {
    case INS_HANDLE_CENTER:
        // Moving the centre is enough: handles and ring are derived from it and follow.
        x = cursor.x;
        y = cursor.y;
        break;
    case INS_HANDLE_ORIGIN:
    case INS_HANDLE_MIDDLE:
    case INS_HANDLE_END: {
        // The circle through the three handles, the dragged one on the
        // cursor; three points on one line span none.
        const qPoint p1 = m_hitHandle == INS_HANDLE_ORIGIN ? cursor : org;
        const qPoint p2 = m_hitHandle == INS_HANDLE_MIDDLE ? cursor : middle;
        const qPoint p3 = m_hitHandle == INS_HANDLE_END ? cursor : end;
        qCircle through;
        if (!through.SetThrough(p1, p2, p3, 1)) break;
        // Angles are taken about the new centre, before it is assigned to the gauge. The origin
        // handle needs no line here, since it uses the circle's own angle.
        m_midHandleAngle = std::atan2(p2.y - through.y, p2.x - through.x);
        m_endHandleAngle = std::atan2(p3.y - through.y, p3.x - through.x);
        Set(through);
        break;
    }
    case INS_HANDLE_TOLERANCE_ORG:
    case INS_HANDLE_TOLERANCE_END: {
        const float d = qPoint(x, y).Distance(cursor);
        // The distance to the circle counts the same on either side: with radius 50, a cursor 63
        // or 37 from the centre gives 13. Dragging a tolerance handle across the circle therefore
        // never makes the tolerance negative.
        SetTolerance(std::fabs(d - radius), m_midHandleAngle);
        break;
    }
    default:
        break;
    }
}
