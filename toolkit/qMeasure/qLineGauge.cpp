/*
 * Finds a straight edge near a nominal line by sampling across it and fitting a line through the
 * points found. Plan checks the geometry, settles the step and fills m_Samples; MakeZone and
 * SegmentAt turn each position into a segment across the tolerance zone. MeasureAll samples all of
 * them and ends in FitLine, while MeasureOne samples a single one and fits nothing. Both plan
 * afresh on each call, and Draw shows what the last one left behind. HitTest records the handle
 * that Drag then moves, so it must run first.
 */
#include "qLineGauge.h"

#ifdef TESSEL_SECOND_BUILD
#include "qLineGauge.inl"
#endif

#include "GaugeCommon.h"
#include "MeasureCommon.h"
#include "qDraw.h"

#include <cmath>
#include <vector>

namespace {

using namespace tessel::measure;

constexpr unsigned kPixelListReserve = 1280;

}  // namespace

qLineGauge::qLineGauge()
    : qLineShape(0.0f, 0.0f, 100.0f, 0.0f),
      qTransition(10.0f, 0.0f),
      m_Samples(),
      SamplingStep(5.0f),
      m_plannedSamples(0),
      m_sampleIndex(0),
      m_measuredLine(),
      m_validSamples(),
      m_singleSample(),
      m_measuredPoints(),
      m_errorCode(0)
{
}

// The copy takes over the sample index but starts with an empty sample list, so the index may lie
// past the list's end; Draw checks for that before using it.
qLineGauge::qLineGauge(const qLineGauge& other)
    : qLineShape(other),
      qTransition(other),
      m_Samples(),
      SamplingStep(other.SamplingStep),
      m_plannedSamples(other.m_plannedSamples),
      m_sampleIndex(other.m_sampleIndex),
      m_measuredLine(other.m_measuredLine),
      m_validSamples(),
      m_singleSample(),
      m_measuredPoints(),
      m_errorCode(0)
{
}

qLineGauge& qLineGauge::operator=(const qLineGauge& other)
{
    if (this != &other) {
        qLineShape::operator=(other);
        qTransition::operator=(other);
        SamplingStep = other.SamplingStep;
        m_plannedSamples = other.m_plannedSamples;
        m_sampleIndex = other.m_sampleIndex;
        m_measuredLine = other.m_measuredLine;
    }
    return *this;
}

qLineGauge::~qLineGauge() = default;

INS_SHAPE_TYPES qLineGauge::GetType() const
{
    return INS_LINE_GAUGE;
}

void qLineGauge::SetActive(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetActive(on));
    SetFlag(FLAG_ACTIVE, on);
}

void qLineGauge::SetFound(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetFound(on));
    SetFlag(FLAG_FOUND, on);
}

// Replaces only the qLine part. Tolerance, step, flags and earlier results stay until the next
// measurement.
void qLineGauge::Set(const qLine& line)
{
    qLine::operator=(line);
}

qPoint qLineGauge::GetMeasuredPoint(unsigned) const
{
    return m_singleSample.position;
}

void qLineGauge::InitEmpty()
{
    MakeEmpty();
}

void qLineGauge::MakeEmpty()
{
    DetachDaughters();
}

// ---------------------------------------------------------------- geometry

qLineGauge::Zone qLineGauge::MakeZone() const
{
    Zone z;
    const float across = angle + qHalfPiF;
    const qPoint normal(std::cos(across), std::sin(across));
    // The zone reaches two tolerances to each side. With centre (100, 50), angle 0 and tolerance
    // 10 the normal is (0, 1) and the offset (0, 20), so the handles are (100, 30) and (100, 70),
    // and the long sides b and c run through them.
    z.offset = normal * (2.0f * GetTolerance());
    const qPoint centre(x, y);
    z.org = GetOrg();
    z.end = GetEnd();
    z.h1 = centre - z.offset;
    z.h2 = centre + z.offset;
    z.b = qLine(z.h1, GetLength(), angle);
    z.c = qLine(z.h2, GetLength(), angle);
    return z;
}

qLine qLineGauge::SegmentAt(const Zone& zone, qPoint p)
{
    // Set(origin, end) writes centre, half length and angle only, so a copy
    // of any line serves and no frame is recomputed per sample.
    qLine segment(zone.b);
    // Always from side b to side c, which fixes the direction in which rising and falling are
    // judged. With b at y = 30 and c at y = 70, the position (70, 50) gives the segment from (70,
    // 30) to (70, 70).
    segment.Set(p.Project(zone.b), p.Project(zone.c));
    return segment;
}

void qLineGauge::CannotSample()
{
    m_measuredLine = qLine(qPoint(x, y), GetLength(), angle);
    SetFound(0);
}

// ---------------------------------------------------------------- measuring

bool qLineGauge::Plan(const IplImage* picture)
{
    const float length = GetLength();
    const float tolerance = GetTolerance();
    // Non-finite geometry and zones far larger than the picture cannot be
    // sampled. An infinite step is fine: the clamp below bounds it.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || !std::isfinite(length) ||
        !std::isfinite(tolerance) || std::isnan(SamplingStep))
        return false;
    // An upper bound for the distance from the centre to the zone's corners: length 100 and
    // tolerance 10 give 50 + 20 = 70, while a corner is about 54 away. Absolute values cover
    // negative input, and double keeps huge floats from overflowing.
    const double extent = std::fabs(static_cast<double>(length)) / 2.0 + 2.0 * std::fabs(static_cast<double>(tolerance));
    if (!ExtentFits(extent, picture->width, picture->height)) return false;

    qVectorTemplate<qPoint> pixels;
    pixels.Reserve(kPixelListReserve);
    if (!RasterizeLine(pixels, GetOrg(), GetEnd())) return false;

    // s = min(step, L); whole steps only, and at least 1 (-inf included).
    float step = SamplingStep < length ? SamplingStep : length;
    // A step of 5.7 becomes 5, and 0.3 becomes 1. A step longer than the line is first cut to its
    // length, and the result is stored, so a later, longer line starts from the reduced step.
    step = step < 2.0f ? 1.0f : std::trunc(step);
    SamplingStep = step;

    float whole = 0.0f;
    const float fraction = std::modf(length / step, &whole);
    // A remainder counts as one more sample unless it is below a hundredth of a step, which
    // absorbs rounding. With step 5, length 100 gives 20 samples, 100.04 (20.008 steps) also 20,
    // and 102 (20.4 steps) gives 21.
    m_plannedSamples = static_cast<int>(whole) + (fraction < 0.01 ? 0 : 1);
    // Also protects the division by the count less one below. A negative length ends here too, as
    // its quotient is negative.
    if (m_plannedSamples <= 1) return false;

    // At least 1, since n - 1 <= L / s and s >= 1.
    unsigned spacing = static_cast<unsigned>(length / static_cast<float>(m_plannedSamples - 1));
    if (spacing == 0) spacing = 1;
    // The old plan is dropped only after every check has passed, so a refused plan leaves the
    // previous positions in place. For length 100 and 20 samples the spacing is 100 / 19, cut to 5
    // pixels.
    m_Samples.RemoveAll();
    PlanSamplesAlong(pixels, spacing, &m_Samples);
    return true;
}

void qLineGauge::Measure(qCImage* image)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this](const IplImage* picture) { MeasureAll(picture); },
        [this] { CannotSample(); });
}

void qLineGauge::MeasureAll(const IplImage* picture)
{
    if (!Plan(picture)) {
        CannotSample();
        return;
    }
    const Zone zone = MakeZone();
    const SampleSettings settings = SampleSettings::Of(*this);
    // Each run of samples reads the window of its own segments' ends, so
    // whatever the zone's geometry, no sample reads outside its window.
    const unsigned count = m_Samples.GetNumElements();
    const qVectorTemplate<qSampledPoint>& samples = m_Samples;
    std::vector<SampleResult> results;
    if (!RunSamplesInWindows(
            picture, count, [&settings](unsigned) -> const SampleSettings& { return settings; },
            [&zone, &samples](unsigned i) { return SegmentEnds::Of(SegmentAt(zone, samples[i].position)); },
            &results)) {
        CannotSample();
        return;
    }

    // Cleared only once the results are in, so a failed run keeps the earlier points and peaks.
    m_validSamples.RemoveAll();
    m_measuredPoints.RemoveAll();
    m_measuredPeaks.RemoveAll();
    for (unsigned i = 0; i < count; ++i) {
        const SampleResult& r = results[i];
        // m_Samples keeps an entry for each planned position, found or not, while the three result
        // lists grow together and skip the misses. An index is therefore shared among those three
        // but not with m_Samples: if sample 2 fails, entry 2 of the result lists belongs to sample
        // 3.
        m_Samples[i].valid = r.found ? 1 : 0;
        if (!r.found) continue;
        m_measuredPoints.AddElement(r.edge);
        qSampledPoint record;
        record.position = r.edge;
        record.valid = 1;
        m_validSamples.AddElement(record);
        m_measuredPeaks.AddElement(r.chosen);
    }
    // This flag speaks for a single-sample measurement, and MeasureOne sets it on success.
    m_valid = 0;
    FitLine();
}

void qLineGauge::MeasureSample(qCImage* image, unsigned index)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this, index](const IplImage* picture) { MeasureOne(picture, index); },
        [this] { CannotSample(); });
}

void qLineGauge::MeasureOne(const IplImage* picture, unsigned index)
{
    if (!Plan(picture)) {
        CannotSample();
        return;
    }
    // The check has to follow Plan, which refills the list the index refers to.
    if (index >= m_Samples.GetNumElements()) return;

    m_validSamples.RemoveAll();
    m_measuredPoints.RemoveAll();
    m_valid = 0;
    SetFound(0);

    const SegmentEnds segment = SegmentEnds::Of(SegmentAt(MakeZone(), m_Samples[index].position));
    const SampleSettings settings = SampleSettings::Of(*this);
    PixelWindow window;
    // The grey copy covers just this segment and a margin that depends on the sampling thickness,
    // not the entire picture.
    window.AddSegment(segment);
    window.Finish(WindowMargin(settings.thickness, picture->width, picture->height), picture->width,
                  picture->height);
    GreyWorkingCopy grey;
    if (!grey.Make(picture, window)) {
        CannotSample();
        return;
    }

    SampleCore core;
    qPeak chosen;
    qPoint edge;
    if (core.Run(grey.View(), segment, settings, &m_measuredPeaks, &chosen, &edge)) {
        // Run was handed this list, so it is reduced to the chosen transition. Entry 0 then
        // matches the one measured point, as the lists match after MeasureAll.
        m_measuredPeaks.RemoveAll();
        m_measuredPeaks.AddElement(chosen);
        m_Samples[index].valid = 1;
        m_measuredPoints.AddElement(edge);
        // Written only on success. After a miss the previous point remains here, and m_valid tells
        // the two cases apart.
        m_singleSample.position = edge;
        m_singleSample.valid = 1;
        m_validSamples.AddElement(m_singleSample);
        m_valid = 1;
    } else {
        m_Samples[index].valid = 0;
        m_measuredPeaks.RemoveAll();
    }
}

void qLineGauge::FitLine()
{
    qLine measured;
    // The fit writes to a local line, so a failed one cannot leave a partial result in
    // m_measuredLine.
    if (m_measuredPoints.GetNumElements() >= 2 && FitLineAlong(m_measuredPoints, *this, &measured)) {
        m_measuredLine = measured;
        SetFound(1);
        return;
    }
    m_measuredLine = qLine(qPoint(x, y), GetLength(), angle);
    SetFound(0);
}

// ---------------------------------------------------------------- drawing

void qLineGauge::Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
    switch (static_cast<int>(mode)) {
    case INS_DRAW_NOMINAL: {
        const Zone z = MakeZone();
        const unsigned pen = GetSelected() != 0 ? 2u : 1u;
        // The corners z1 and z4 are diagonal to each other, so the outline is drawn z1, z2, z4, z3
        // and back; plain numeric order would cross the zone.
        const qPoint z1 = z.org - z.offset;
        const qPoint z2 = z.org + z.offset;
        const qPoint z3 = z.end - z.offset;
        const qPoint z4 = z.end + z.offset;
        qDraw_Line(deviceContext, z.org.x, z.end.x, z.org.y, z.end.y, pen, kGaugeBlue);
        qDraw_Line(deviceContext, z1.x, z2.x, z1.y, z2.y, pen, kGaugeBlue);
        qDraw_Line(deviceContext, z2.x, z4.x, z2.y, z4.y, pen, kGaugeBlue);
        qDraw_Line(deviceContext, z4.x, z3.x, z4.y, z3.y, pen, kGaugeBlue);
        qDraw_Line(deviceContext, z3.x, z1.x, z3.y, z1.y, pen, kGaugeBlue);
        if (GetDragable() != 0) {
            DrawHandleSquare(deviceContext, qPoint(x, y), pen, kGaugeBlue);
            for (const qPoint& h : {z.org, z.end, z.h1, z.h2}) DrawHandleCircle(deviceContext, h, pen, kGaugeBlue);
        }
        break;
    }
    case INS_DRAW_ACTUAL: {
        if (GetActive() == 0) break;
        const qPoint o = m_measuredLine.GetOrg();
        const qPoint e = m_measuredLine.GetEnd();
        // Rounds to whole pixels; in the default rounding mode halves go to the even neighbour, so
        // 12.5 becomes 12 and 13.5 becomes 14.
        qDraw_Line(deviceContext, std::nearbyint(o.x), std::nearbyint(e.x), std::nearbyint(o.y), std::nearbyint(e.y),
                   1, kGaugeGreen);
        break;
    }
    case INS_DRAW_SAMPLING: {
        const Zone z = MakeZone();
        // Positions come from the last plan and the zone from the present geometry. Before the
        // first plan the list is empty and nothing is drawn.
        for (unsigned i = 0; i < m_Samples.GetNumElements(); ++i) {
            const qPoint p = m_Samples[i].position;
            DrawGaugeSegment(deviceContext, p.Project(z.b), p.Project(z.c), kGaugeCyan);
        }
        break;
    }
    case INS_DRAW_CURRENT_SAMPLE: {
        if (m_sampleIndex >= m_Samples.GetNumElements()) break;
        const Zone z = MakeZone();
        const qPoint p = m_Samples[m_sampleIndex].position;
        DrawGaugeSegment(deviceContext, p.Project(z.b), p.Project(z.c), kGaugeMagenta);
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

int qLineGauge::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    m_hitHandle = INS_HANDLE_NONE;
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const Zone z = MakeZone();
    const struct {
        qPoint point;
        INS_HANDLES handle;
    } handles[] = {
        {qPoint(x, y), INS_HANDLE_CENTER},       {z.org, INS_HANDLE_ORIGIN},
        {z.end, INS_HANDLE_END},                 {z.h1, INS_HANDLE_TOLERANCE_ORG},
        {z.h2, INS_HANDLE_TOLERANCE_END},
    };
    // The table order is the priority. At tolerance 0 both tolerance handles fall on the centre,
    // and the centre is the one reported.
    for (const auto& h : handles) {
        if (cursor.Distance(h.point) <= kHandleReach) {
            m_hitHandle = h.handle;
            s_hitShape = this;
            return 1;
        }
    }
    return 0;
}

void qLineGauge::Drag(int px, int py)
{
    if (GetSelected() == 0 || m_hitHandle == INS_HANDLE_NONE) return;
    const qPoint cursor(static_cast<float>(px), static_cast<float>(py));
    const qPoint centre(x, y);
    switch (m_hitHandle) {
    case INS_HANDLE_CENTER:
        x = cursor.x;
        y = cursor.y;
        break;
    case INS_HANDLE_ORIGIN:
    case INS_HANDLE_END: {
        // Alternate: the centre stays and the line turns about it. Standard:
        // the other end stays and the centre moves between it and the cursor.
        const bool origin = m_hitHandle == INS_HANDLE_ORIGIN;
        const bool alternate = m_draggingMode == INS_DRAG_ALTERNATE;
        // Must be read before SetLength, since the line's ends depend on the length. Dragging the
        // end of a line from (50, 50) to (150, 50) out to (250, 50) gives, in standard mode,
        // length 200 and centre (150, 50); in alternate mode the centre (100, 50) stays and the
        // length becomes 300.
        const qPoint fixed = alternate ? centre : origin ? GetEnd() : GetOrg();
        const float span = fixed.Distance(cursor);
        SetLength(alternate ? 2.0f * span : span);
        qShape::InvalidateFrame();
        // The line runs from origin to end.
        const qPoint from = origin ? cursor : fixed;
        const qPoint to = origin ? fixed : cursor;
        // Taking the angle from origin to end, whichever end is dragged, keeps the line's
        // direction. Reversed, the normal would flip and rising and falling would swap.
        angle = std::atan2(to.y - from.y, to.x - from.x);
        if (!alternate) {
            const qPoint mid = fixed.MidPoint(cursor);
            x = mid.x;
            y = mid.y;
        }
        break;
    }
    case INS_HANDLE_TOLERANCE_ORG:
    case INS_HANDLE_TOLERANCE_END:
        // The handles sit two tolerances from the centre, hence the half: a cursor 30 pixels away
        // gives tolerance 15. The distance counts in any direction, so both handles act alike.
        SetTolerance(centre.Distance(cursor) / 2.0f, 0.0f);
        break;
    default:
        break;
    }
}
