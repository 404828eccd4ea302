/*
 * Measures a rectangle by looking for a grey transition at many samples across its four sides and
 * fitting a line to the edge points of each side. Plan turns the nominal sides into m_Samples,
 * MakeBands and SegmentAt turn a sample into a segment across the tolerance band, and FitRectangle
 * crosses the fitted lines to get m_measuredRectangle and the Found flag. The samples lie side
 * after side, and m_sideCounts tells which side an index belongs to, so Plan rewrites both
 * together. Drawing the sampling segments uses the same geometry as measuring.
 */
#include "qRectangleGauge.h"

#ifdef TESSEL_SECOND_BUILD
#include "qRectangleGauge.inl"
#endif

#include "GaugeCommon.h"
#include "MeasureCommon.h"
#include "qDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace tessel::measure;

constexpr unsigned kPixelListReserve = 1280;
constexpr unsigned kSides = 4;

// A fitted side: a point on it and its unit direction.
struct SideLine {
    double px = 0.0, py = 0.0;
    double ux = 1.0, uy = 0.0;
};

// Neighbouring sides whose unit directions have a smaller cross product
// have no usable crossing.
constexpr double kMinCrossing = 1e-6;

bool Cross(const SideLine& a, const SideLine& b, double* x, double* y)
{
    // For unit directions this is the sine of the angle between the sides. A line through (0, 0)
    // along (1, 0) and one through (5, 3) along (0, 1) give cross 1 and s 5, so they meet at (5,
    // 0).
    const double cross = a.ux * b.uy - a.uy * b.ux;
    // Written as a negation so that a NaN is rejected too.
    if (!(std::fabs(cross) >= kMinCrossing)) return false;
    const double s = ((b.px - a.px) * b.uy - (b.py - a.py) * b.ux) / cross;
    *x = a.px + s * a.ux;
    *y = a.py + s * a.uy;
    return std::isfinite(*x) && std::isfinite(*y);
}

// The edges of a rectangle in the gauge's side order.
void SideEdges(const qRectangle& r, qLine* edges)
{
    r.GetEdges(edges[qRectangleGauge::kLeft], edges[qRectangleGauge::kRight], edges[qRectangleGauge::kTop],
               edges[qRectangleGauge::kBottom]);
}

void DrawOutline(HDC dc, const qRectangle& r, unsigned pen)
{
    qPoint tl, tr, bl, br;
    r.GetCorners(tl, tr, bl, br);
    // The arguments go both x values first, then both y values.
    qDraw_Line(dc, tl.x, bl.x, tl.y, bl.y, pen, kGaugeBlue);
    qDraw_Line(dc, bl.x, br.x, bl.y, br.y, pen, kGaugeBlue);
    qDraw_Line(dc, br.x, tr.x, br.y, tr.y, pen, kGaugeBlue);
    qDraw_Line(dc, tr.x, tl.x, tr.y, tl.y, pen, kGaugeBlue);
}

float ClampedSize(float size)
{
    // A NaN size also becomes 0, because the comparison is false for it.
    return size > 0.0f ? size : 0.0f;
}

}  // namespace

qRectangleGauge::qRectangleGauge()
    : qRectangleShape(0.0f, 0.0f, 100.0f, 100.0f, 0.0f),
      m_sides{qTransition(10.0f, 0.0f), qTransition(10.0f, 0.0f), qTransition(10.0f, 0.0f), qTransition(10.0f, 0.0f)},
      m_Samples(),
      thickness(0),
      SamplingStep(5.0f),
      m_sideCounts{0, 0, 0, 0},
      m_measuredRectangle(qPoint(0.0f, 0.0f), qPoint(0.0f, 0.0f)),
      m_valid(0),
      m_errorCode(0),
      m_validSamples(),
      m_singleSample(),
      m_sidePoints()
{}

qRectangleGauge::qRectangleGauge(const qRectangleGauge& other)
    : qRectangleShape(other),
      m_sides{other.m_sides[0], other.m_sides[1], other.m_sides[2], other.m_sides[3]},
      m_Samples(),
      thickness(other.thickness),
      SamplingStep(other.SamplingStep),
      m_sideCounts{other.m_sideCounts[0], other.m_sideCounts[1], other.m_sideCounts[2], other.m_sideCounts[3]},
      m_measuredRectangle(other.m_measuredRectangle),
      m_valid(0),
      m_errorCode(0),
      m_validSamples(),
      m_singleSample(),
      m_sidePoints()
{}

qRectangleGauge& qRectangleGauge::operator=(const qRectangleGauge& other)
{
    if (this != &other) {
        qRectangleShape::operator=(other);
        for (unsigned k = 0; k < kSides; ++k) {
            m_sides[k] = other.m_sides[k];
            m_sideCounts[k] = other.m_sideCounts[k];
        }
        thickness = other.thickness;
        SamplingStep = other.SamplingStep;
        m_measuredRectangle = other.m_measuredRectangle;
    }
    return *this;
}

qRectangleGauge::~qRectangleGauge() = default;

INS_SHAPE_TYPES qRectangleGauge::GetType() const
{
    return INS_RECTANGLE_GAUGE;
}

void qRectangleGauge::SetFound(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetFound(on));
    SetFlag(FLAG_FOUND, on);
}

void qRectangleGauge::SetActive(int on TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(SetActive(on));
    SetFlag(FLAG_ACTIVE, on);
}

void qRectangleGauge::Set(const qRectangle& r)
{
    x = r.x;
    y = r.y;
    angle = r.angle;
    halfSizeX = r.halfSizeX;
    halfSizeY = r.halfSizeY;
}

void qRectangleGauge::SetTolerance(float tolerance)
{
    // The angle stays 0 because SegmentAt works out the direction of each sample segment from the
    // bands.
    for (qTransition& side : m_sides) side.SetTolerance(tolerance, 0.0f);
}

float qRectangleGauge::GetTolerance() const
{
    // SetTolerance writes the same value to the four sides, so one of them can answer for the
    // rest.
    return m_sides[kRight].GetTolerance();
}

void qRectangleGauge::SetTransitionType(GGE_TRANSITION_TYPE type)
{
    for (qTransition& side : m_sides) side.SetTransitionType(type);
}

void qRectangleGauge::SetTransitionChoice(GGE_TRANSITION_CHOICE choice)
{
    for (qTransition& side : m_sides) side.SetTransitionChoice(choice);
}

void qRectangleGauge::SetThreshold(unsigned threshold)
{
    for (qTransition& side : m_sides) side.SetThreshold(threshold);
}

void qRectangleGauge::SetMinAmplitude(unsigned amplitude)
{
    for (qTransition& side : m_sides) side.SetMinAmplitude(amplitude);
}

void qRectangleGauge::SetMinArea(unsigned area)
{
    for (qTransition& side : m_sides) side.SetMinArea(area);
}

qSampledPoint qRectangleGauge::GetSample(unsigned index) const
{
    return index < m_Samples.GetNumElements() ? m_Samples[index] : qSampledPoint();
}

qPoint qRectangleGauge::GetMeasuredPoint(unsigned) const
{
    // The index is ignored. The position is the edge of the last MeasureSample that found one; a
    // miss, or a full Measure, does not change it.
    return m_singleSample.position;
}

void qRectangleGauge::InitEmpty()
{
    MakeEmpty();
}

void qRectangleGauge::MakeEmpty()
{
    DetachDaughters();
}

// ---------------------------------------------------------------- geometry

qRectangleGauge::Bands qRectangleGauge::MakeBands(bool clamped) const
{
    // A size of 100 x 60 with tolerance 10 gives an inner rectangle of 80 x 40 and an outer one of
    // 120 x 80.
    const float t = GetTolerance();
    const float sx = GetSizeX();
    const float sy = GetSizeY();
    float innerX = sx - 2.0f * t, innerY = sy - 2.0f * t;
    float outerX = sx + 2.0f * t, outerY = sy + 2.0f * t;
    // With tolerance 40 on a 100 x 60 gauge the inner height would be -20. Clamping makes it 0, so
    // the band ends on the centre line and does not turn inside out.
    if (clamped) {
        innerX = ClampedSize(innerX);
        innerY = ClampedSize(innerY);
        outerX = ClampedSize(outerX);
        outerY = ClampedSize(outerY);
    }
    const qPoint centre(x, y);
    Bands bands;
    bands.centre = centre;
    SideEdges(*this, bands.nominal);
    SideEdges(qRectangle(centre, innerX, innerY, angle), bands.inner);
    SideEdges(qRectangle(centre, outerX, outerY, angle), bands.outer);
    // The angle and the half sizes are taken from the nominal edges themselves, so the sector test
    // in SegmentAt works on the same geometry as the projections.
    const double frameAngle = bands.nominal[kTop].angle;
    bands.cosAngle = std::cos(frameAngle);
    bands.sinAngle = std::sin(frameAngle);
    bands.halfX = bands.nominal[kTop].GetLength() / 2.0;
    bands.halfY = bands.nominal[kLeft].GetLength() / 2.0;
    return bands;
}

unsigned qRectangleGauge::SideOf(unsigned index) const
{
    // Adds up the side counts until the index falls below the sum: with counts 20, 20, 10, 10,
    // index 25 passes the first sum of 20 and stops at 40, the second side. A side with count 0 is
    // skipped. An index past the end yields kBottom, so callers check the range first.
    unsigned end = 0;
    for (unsigned k = 0; k < kSides; ++k) {
        end += m_sideCounts[k];
        if (index < end) return k;
    }
    return kBottom;
}

bool qRectangleGauge::SegmentAt(const Bands& bands, unsigned side, qPoint p, qPoint* org, qPoint* end)
{
    // The segment runs from the outer edge to the inner one. With a positive tolerance a rising
    // transition therefore means dark outside and light inside, on whichever side it lies.
    const qPoint from = p.Project(bands.outer[side]);
    const qPoint to = p.Project(bands.inner[side]);
    *org = from;
    *end = to;
    // In the gauge's frame (x' along its angle, y' across, origin at the
    // centre) a point of the segment is q(u) = from + u (to - from), and for
    // side k: s its coordinate along the side, d its depth inside the side
    // (0 on the side, t on the inner edge), hk the side's half length and ho
    // the other half size. The side's part of the plane is where both
    //   |s| ho <= hk (ho - d)   (between the gauge's diagonals) and
    //   |s| <= hk - d           (between the lines from the side's corners to
    //                            the inner and outer corners),
    // four conditions linear in u.
    const double c = bands.cosAngle, sn = bands.sinAngle;
    const double hx = bands.halfX, hy = bands.halfY;
    const auto local = [&](qPoint q, double* lx, double* ly) {
        const double dx = static_cast<double>(q.x) - bands.centre.x, dy = static_cast<double>(q.y) - bands.centre.y;
        *lx = c * dx + sn * dy;
        *ly = -sn * dx + c * dy;
    };
    double fx = 0, fy = 0, tx = 0, ty = 0;
    local(from, &fx, &fy);
    local(to, &tx, &ty);
    const bool upright = side == kLeft || side == kRight;
    const double hk = upright ? hy : hx;
    const double ho = upright ? hx : hy;
    // s and d at u = 0 and their change over the segment.
    const double s0 = upright ? fy : fx, ds = upright ? ty - fy : tx - fx;
    const double across0 = upright ? fx : fy, dacross = upright ? tx - fx : ty - fy;
    // The side lies at -ho (left, top) or +ho (right, bottom) across.
    const double outward = side == kLeft || side == kTop ? -1.0 : 1.0;
    const double d0 = ho - outward * across0, dd = -outward * dacross;
    // Geometry that is not finite cannot be clipped, so the projected ends are kept as they are.
    if (!std::isfinite(s0 + ds + d0 + dd + hk + ho)) return true;
    // Each condition v0 + u dv >= 0.
    const double conditions[4][2] = {
        {hk * (ho - d0) - s0 * ho, -hk * dd - ds * ho},
        {hk * (ho - d0) + s0 * ho, -hk * dd + ds * ho},
        {hk - d0 - s0, -dd - ds},
        {hk - d0 + s0, -dd + ds},
    };
    double u0 = 0.0, u1 = 1.0;
    // A rising condition lifts the start of the interval and a falling one lowers its end. A
    // constant negative one can never hold, and u1 = -1 makes the interval empty for good, since
    // later conditions can only shrink it.
    for (const auto& condition : conditions) {
        const double v0 = condition[0], dv = condition[1];
        if (dv > 0.0)
            u0 = std::max(u0, -v0 / dv);
        else if (dv < 0.0)
            u1 = std::min(u1, -v0 / dv);
        else if (v0 < 0.0)
            u1 = -1.0;
    }
    // Both ends collapse onto the outer point. Measuring still gets a segment for each sample this
    // way, which keeps the results in step with m_Samples.
    if (!(u0 <= u1)) {
        *end = from;
        return false;
    }
    // Both cuts are computed from the unclipped ends, so moving the origin does not disturb the
    // end. An end that needs no cut keeps its exact projected value.
    const double dx = static_cast<double>(to.x) - from.x, dy = static_cast<double>(to.y) - from.y;
    if (u0 > 0.0) *org = qPoint(static_cast<float>(from.x + u0 * dx), static_cast<float>(from.y + u0 * dy));
    if (u1 < 1.0) *end = qPoint(static_cast<float>(from.x + u1 * dx), static_cast<float>(from.y + u1 * dy));
    return true;
}

qLine qRectangleGauge::SamplingLine(const Bands& bands, unsigned side, qPoint p, bool* inSector)
{
    qPoint org, end;
    const bool any = SegmentAt(bands, side, p, &org, &end);
    if (inSector != nullptr) *inSector = any;
    // Set(origin, end) writes centre, half length and angle only, so a copy
    // of any line serves and no frame is recomputed per sample.
    qLine segment(bands.nominal[side]);
    segment.Set(org, end);
    return segment;
}

bool qRectangleGauge::GetSamplingSegment(unsigned index, qLine* segment) const
{
    // The output is written just before returning true; on each false return the caller's line is
    // left as it was.
    if (segment == nullptr || index >= m_Samples.GetNumElements()) return false;
    bool inSector = false;
    const qLine line = SamplingLine(MakeBands(true), SideOf(index), m_Samples[index].position, &inSector);
    if (!inSector) return false;
    *segment = line;
    return true;
}

void qRectangleGauge::CannotSample()
{
    // Falls back to the nominal rectangle so that readers of the measured one find the current
    // geometry. The sample lists and m_valid are not touched here.
    m_measuredRectangle = qRectangle(qPoint(x, y), GetSizeX(), GetSizeY(), angle);
    SetFound(0);
}

// ---------------------------------------------------------------- measuring

bool qRectangleGauge::Plan(const IplImage* picture)
{
    // Every failing return comes before m_Samples is cleared, so after a false result the old
    // samples and their side counts still belong together. SamplingStep is the exception: it may
    // already have been rewritten.
    const float t = GetTolerance();
    if (!Usable(qPoint(x, y)) || !std::isfinite(halfSizeX) || !std::isfinite(halfSizeY) || !std::isfinite(angle) ||
        !std::isfinite(t) || !std::isfinite(SamplingStep))
        return false;
    // The distance from the centre to an outer corner bounds the whole gauge at any angle: half
    // sizes 20 and 30 with tolerance 10 reach sqrt(30 x 30 + 40 x 40) = 50.
    const double reachX = std::fabs(static_cast<double>(halfSizeX)) + std::fabs(static_cast<double>(t));
    const double reachY = std::fabs(static_cast<double>(halfSizeY)) + std::fabs(static_cast<double>(t));
    if (!ExtentFits(std::sqrt(reachX * reachX + reachY * reachY), picture->width, picture->height)) return false;

    qLine edges[kSides];
    SideEdges(*this, edges);
    qVectorTemplate<qPoint> pixels[kSides];
    for (unsigned k = 0; k < kSides; ++k) {
        pixels[k].Reserve(kPixelListReserve);
        if (!RasterizeLine(pixels[k], edges[k].GetOrg(), edges[k].GetEnd())) return false;
    }

    // s = min(step, Sx, Sy); whole steps only, and at least 1.
    const float sx = GetSizeX();
    const float sy = GetSizeY();
    // The step never exceeds a side of at least one pixel: 5.7 becomes 5 on a large gauge, and a
    // gauge 3.5 wide brings it down to 3. Anything under 2, negative values included, becomes 1.
    // The result is stored back, so a small gauge lowers the step for later measurements too.
    float step = std::min({SamplingStep, sx, sy});
    step = step < 2.0f ? 1.0f : std::trunc(step);
    SamplingStep = step;

    // Planned counts: nX along the top and bottom sides, nY along the left
    // and right ones. The side counts keep describing the sample list, so
    // they change only with it.
    const long long nX = static_cast<long long>(sx / step) + 1;
    const long long nY = static_cast<long long>(sy / step) + 1;
    if (nX <= 1 || nY <= 1) return false;
    // A band that reaches the centre would sample the far half of the
    // gauge, where the other sides' edges lie.
    if (std::fabs(t) >= std::min(std::fabs(halfSizeX), std::fabs(halfSizeY))) return false;

    // Each side steps along its own length: at least 1, since n - 1 <= S / s
    // and s >= 1.
    unsigned spacingX = static_cast<unsigned>(sx / static_cast<float>(nX - 1));
    unsigned spacingY = static_cast<unsigned>(sy / static_cast<float>(nY - 1));
    if (spacingX == 0) spacingX = 1;
    if (spacingY == 0) spacingY = 1;

    // The samples of the four sides are appended in index order and counted in the same loop.
    // SideOf and the side table in MeasureAll rely on exactly this order.
    m_Samples.RemoveAll();
    for (unsigned k = 0; k < kSides; ++k) {
        const unsigned spacing = k == kLeft || k == kRight ? spacingY : spacingX;
        m_sideCounts[k] = PlanSamplesAlong(pixels[k], spacing, &m_Samples);
    }
    return true;
}

void qRectangleGauge::Measure(qCImage* image)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this](const IplImage* picture) { MeasureAll(picture); },
        [this] { CannotSample(); });
}

void qRectangleGauge::MeasureAll(const IplImage* picture)
{
    if (!Plan(picture)) {
        CannotSample();
        return;
    }
    const Bands bands = MakeBands(true);
    const unsigned count = m_Samples.GetNumElements();
    const qVectorTemplate<qSampledPoint>& samples = m_Samples;
    // Each sample with the settings and the band of its side.
    SampleSettings settings[kSides];
    // Spreads the side counts into one side number per sample, so no search is needed later. The
    // counts must add up to the length of the list or the writes would run past the table; Plan
    // has just rebuilt both.
    std::vector<unsigned char> sideOf(count);
    for (unsigned k = 0, i = 0; k < kSides; ++k) {
        settings[k] = SampleSettingsOf(k);
        for (unsigned j = 0; j < m_sideCounts[k]; ++j, ++i) sideOf[i] = static_cast<unsigned char>(k);
    }
    std::vector<SampleResult> results;
    if (!RunSamplesInWindows(
            picture, count, [&settings, &sideOf](unsigned i) -> const SampleSettings& { return settings[sideOf[i]]; },
            [&bands, &samples, &sideOf](unsigned i) {
                return SegmentEnds::Of(SamplingLine(bands, sideOf[i], samples[i].position, nullptr));
            },
            &results)) {
        CannotSample();
        return;
    }

    // Old points must go before new ones are added, because FitRectangle uses whatever
    // m_sidePoints holds.
    m_validSamples.RemoveAll();
    for (qVectorTemplate<qPoint>& points : m_sidePoints) points.RemoveAll();
    for (unsigned i = 0; i < count; ++i) {
        const SampleResult& r = results[i];
        m_Samples[i].valid = r.found ? 1 : 0;
        if (!r.found) continue;
        m_sidePoints[sideOf[i]].AddElement(r.edge);
        qSampledPoint record;
        record.position = r.edge;
        record.valid = 1;
        m_validSamples.AddElement(record);
    }
    // A full measurement leaves this at 0; its success is told by the Found flag that FitRectangle
    // sets. The value 1 belongs to MeasureOne.
    m_valid = 0;
    FitRectangle();
}

void qRectangleGauge::MeasureSample(qCImage* image, unsigned index)
{
    MeasureFramed(
        GetActive(), image, m_errorCode, [this, index](const IplImage* picture) { MeasureOne(picture, index); },
        [this] { CannotSample(); });
}

void qRectangleGauge::MeasureOne(const IplImage* picture, unsigned index)
{
    // Planning comes first because the index refers to the sample list that Plan builds from the
    // current geometry and step.
    if (!Plan(picture)) {
        CannotSample();
        return;
    }
    // An index past the end keeps the earlier edge points and m_valid, although the sample list
    // has already been renewed.
    if (index >= m_Samples.GetNumElements()) return;

    m_validSamples.RemoveAll();
    for (qVectorTemplate<qPoint>& points : m_sidePoints) points.RemoveAll();
    m_valid = 0;

    const unsigned side = SideOf(index);
    const SegmentEnds segment =
        SegmentEnds::Of(SamplingLine(MakeBands(true), side, m_Samples[index].position, nullptr));
    const SampleSettings settings = SampleSettingsOf(side);
    std::vector<SampleResult> results;
    // The run has a count of one, so its result is at position 0 and not at index. No rectangle is
    // fitted from a single sample; the measured rectangle and the Found flag stay.
    if (!RunSamplesInWindows(
            picture, 1, [&settings](unsigned) -> const SampleSettings& { return settings; },
            [&segment](unsigned) { return segment; }, &results)) {
        CannotSample();
        return;
    }
    const SampleResult& r = results[0];
    m_Samples[index].valid = r.found ? 1 : 0;
    if (r.found) {
        m_sidePoints[side].AddElement(r.edge);
        // Written when a transition was found, so after a miss GetMeasuredPoint still returns the
        // previous position.
        m_singleSample.position = r.edge;
        m_singleSample.valid = 1;
        m_validSamples.AddElement(m_singleSample);
        m_valid = 1;
    }
}

SampleSettings qRectangleGauge::SampleSettingsOf(unsigned side) const
{
    // Profiles are never averaged; the sampling area is the left side's.
    SampleSettings settings = SampleSettings::Of(m_sides[side < kSides ? side : kRight]);
    settings.thickness = thickness;
    settings.rectangularArea = m_sides[kLeft].GetTransitionRectangularSamplingArea();
    return settings;
}

void qRectangleGauge::FitRectangle()
{
    // Each side is fitted in its own frame: x' along the side, y' across it.
    SideLine lines[kSides];
    float bottomSlope = 0.0f;
    bool fitted = true;
    const qPoint centre(x, y);
    for (unsigned k = 0; k < kSides && fitted; ++k) {
        // The left and right sides are turned by a quarter turn so that each side is nearly flat
        // in its own frame. Fitted in the frame of the top side, an upright side would have an
        // unbounded slope.
        const float theta = k == kLeft || k == kRight ? angle + qHalfPiF : angle;
        LocalLineFit fit;
        // Two points are the least that fix a line, and one side without a fit makes the whole
        // rectangle fail.
        if (m_sidePoints[k].GetNumElements() < 2 || !FitLineInFrame(m_sidePoints[k], centre, theta, &fit)) {
            fitted = false;
            break;
        }
        const double c = std::cos(static_cast<double>(theta));
        const double s = std::sin(static_cast<double>(theta));
        const double slope = fit.slope;
        const double intercept = fit.intercept;
        SideLine& line = lines[k];
        // Turns y' = slope x' + intercept back into picture coordinates: the point is the one at
        // x' = 0, and the direction is (1, slope) rotated by theta. With centre (100, 100), theta
        // 0, slope 0 and intercept 30 the line passes through (100, 130) along (1, 0).
        line.px = static_cast<double>(centre.x) - intercept * s;
        line.py = static_cast<double>(centre.y) + intercept * c;
        const double ux = c - slope * s;
        const double uy = s + slope * c;
        // Equals sqrt(1 + slope x slope), so it is at least 1 and the divisions cannot hit zero.
        // Cross needs unit directions for its limit to mean an angle.
        const double norm = std::sqrt(ux * ux + uy * uy);
        line.ux = ux / norm;
        line.uy = uy / norm;
        if (k == kBottom) bottomSlope = fit.slope;
    }

    double tlx = 0, tly = 0, trx = 0, try_ = 0, brx = 0, bry = 0, blx = 0, bly = 0;
    if (fitted && Cross(lines[kLeft], lines[kTop], &tlx, &tly) && Cross(lines[kTop], lines[kRight], &trx, &try_) &&
        Cross(lines[kRight], lines[kBottom], &brx, &bry) && Cross(lines[kBottom], lines[kLeft], &blx, &bly)) {
        // Four independent lines seldom form an exact rectangle, so opposite sides are averaged: a
        // top of 100 and a bottom of 102 give width 101. The centre is the midpoint of the
        // diagonal from top left to bottom right.
        const double width = (std::hypot(tlx - trx, tly - try_) + std::hypot(blx - brx, bly - bry)) / 2.0;
        const double height = (std::hypot(tlx - blx, tly - bly) + std::hypot(trx - brx, try_ - bry)) / 2.0;
        const float cx = static_cast<float>((tlx + brx) / 2.0);
        const float cy = static_cast<float>((tly + bry) / 2.0);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        // Within a quarter turn of the nominal angle.
        const float a = static_cast<float>(static_cast<double>(angle) + std::atan(static_cast<double>(bottomSlope)));
        // Checked after the conversion to float, because a finite double can still overflow there.
        if (std::isfinite(cx) && std::isfinite(cy) && std::isfinite(w) && std::isfinite(h) && std::isfinite(a)) {
            m_measuredRectangle = qRectangle(qPoint(cx, cy), w, h, a);
            SetFound(1);
            return;
        }
    }
    m_measuredRectangle = qRectangle(qPoint(x, y), GetSizeX(), GetSizeY(), angle);
    SetFound(0);
}

// ---------------------------------------------------------------- drawing

void qRectangleGauge::Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
    switch (static_cast<int>(mode)) {
    case INS_DRAW_NOMINAL: {
        const unsigned pen = GetSelected() != 0 ? 2u : 1u;
        const float t = GetTolerance();
        const qPoint centre(x, y);
        const qRectangle inner(centre, GetSizeX() - 2.0f * t, GetSizeY() - 2.0f * t, angle);
        const qRectangle outer(centre, GetSizeX() + 2.0f * t, GetSizeY() + 2.0f * t, angle);
        DrawOutline(deviceContext, *this, pen);
        DrawOutline(deviceContext, inner, pen);
        DrawOutline(deviceContext, outer, pen);
        if (GetDragable() == 0) break;
        DrawHandleSquare(deviceContext, centre, pen, kGaugeBlue);
        qPoint l, r, tp, b;
        inner.GetMidEdges(l, r, tp, b);
        for (const qPoint& p : {l, r, tp, b}) DrawHandleCircle(deviceContext, p, pen, kGaugeBlue);
        outer.GetMidEdges(l, r, tp, b);
        for (const qPoint& p : {l, r, tp, b}) DrawHandleCircle(deviceContext, p, pen, kGaugeBlue);
        // These extra handles match the ones HitTest offers in each mode. The bottom-right corner
        // has none in either mode.
        if (m_draggingMode == INS_DRAG_ALTERNATE) {
            GetMidEdges(l, r, tp, b);
            for (const qPoint& p : {l, r, tp, b}) DrawHandleCircle(deviceContext, p, pen, kGaugeBlue);
        } else if (m_draggingMode == INS_DRAG_STANDARD) {
            qPoint tl, tr, bl, br;
            GetCorners(tl, tr, bl, br);
            DrawHandleSquare(deviceContext, tl, pen, kGaugeBlue);
            DrawHandleCircle(deviceContext, bl, pen, kGaugeBlue);
            DrawHandleCircle(deviceContext, tr, pen, kGaugeBlue);
        }
        break;
    }
    case INS_DRAW_ACTUAL: {
        qLine edges[4];
        m_measuredRectangle.GetEdges(edges[0], edges[1], edges[2], edges[3]);
        for (const qLine& e : edges) {
            const qPoint o = e.GetOrg();
            const qPoint n = e.GetEnd();
            // Ends are rounded to whole pixels; in the default rounding mode a half goes to the
            // even neighbour, so 2.5 becomes 2.
            qDraw_Line(deviceContext, std::nearbyint(o.x), std::nearbyint(n.x), std::nearbyint(o.y),
                       std::nearbyint(n.y), 1, kGaugeGreen);
        }
        break;
    }
    case INS_DRAW_SAMPLING: {
        // The segments as they are sampled, each clipped to its side's
        // sector; one with nothing in its sector is not drawn.
        const Bands bands = MakeBands(true);
        // The list length is tested as well because copying or assigning a gauge takes over the
        // side counts but not the samples, so the counts can exceed the list.
        for (unsigned k = 0, i = 0; k < kSides; ++k)
            for (unsigned j = 0; j < m_sideCounts[k] && i < m_Samples.GetNumElements(); ++j, ++i) {
                qPoint org, end;
                if (!SegmentAt(bands, k, m_Samples[i].position, &org, &end)) continue;
                DrawGaugeSegment(deviceContext, org, end, kGaugeCyan);
            }
        break;
    }
    case INS_DRAW_VALID_SAMPLES:
        DrawValidSampleCrosses(deviceContext, m_Samples, m_validSamples);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- interaction

int qRectangleGauge::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    m_hitHandle = INS_HANDLE_NONE;
    // The cursor is compared with picture coordinates directly; unlike the point gauge, this one
    // applies no zoom in drawing, hit testing or dragging.
    const qPoint cursor(static_cast<float>(s_cursorX), static_cast<float>(s_cursorY));
    const float t = GetTolerance();
    const qPoint centre(x, y);
    const qRectangle inner(centre, GetSizeX() - 2.0f * t, GetSizeY() - 2.0f * t, angle);
    const qRectangle outer(centre, GetSizeX() + 2.0f * t, GetSizeY() + 2.0f * t, angle);
    qPoint li, ri, ti, bi, lo, ro, to, bo, l, r, tp, b, tl, tr, bl, br;
    inner.GetMidEdges(li, ri, ti, bi);
    outer.GetMidEdges(lo, ro, to, bo);
    GetMidEdges(l, r, tp, b);
    GetCorners(tl, tr, bl, br);
    const bool alternate = m_draggingMode == INS_DRAG_ALTERNATE;
    const bool standard = m_draggingMode == INS_DRAG_STANDARD;
    // The order is the priority, as the first handle within reach wins. With tolerance 0 the
    // outer, inner and nominal mid-edges coincide, and the outer tolerance handle is the one
    // picked.
    const struct {
        qPoint point;
        INS_HANDLES handle;
        bool offered;
    } handles[] = {
        {centre, INS_HANDLE_CENTER, true},   {lo, INS_HANDLE_OUTER_LEFT, true},
        {li, INS_HANDLE_INNER_LEFT, true},   {to, INS_HANDLE_OUTER_TOP, true},
        {ti, INS_HANDLE_INNER_TOP, true},    {ro, INS_HANDLE_OUTER_RIGHT, true},
        {ri, INS_HANDLE_INNER_RIGHT, true},  {bo, INS_HANDLE_OUTER_BOTTOM, true},
        {bi, INS_HANDLE_INNER_BOTTOM, true}, {l, INS_HANDLE_LEFT, alternate},
        {r, INS_HANDLE_RIGHT, alternate},    {tp, INS_HANDLE_TOP, alternate},
        {b, INS_HANDLE_BOTTOM, alternate},   {tr, INS_HANDLE_TOP_RIGHT, standard},
        {tl, INS_HANDLE_TOP_LEFT, standard}, {bl, INS_HANDLE_BOTTOM_LEFT, standard},
    };
    for (const auto& h : handles) {
        if (h.offered && cursor.Distance(h.point) <= kHandleReach) {
            m_hitHandle = h.handle;
            s_hitShape = this;
            return 1;
        }
    }
    return 0;
}

void qRectangleGauge::Drag(int px, int py)
{
    if (GetSelected() == 0 || m_hitHandle == INS_HANDLE_NONE) return;
    const qPoint cursor(static_cast<float>(px), static_cast<float>(py));
    const qPoint centre(x, y);
    const float d = centre.Distance(cursor);
    const float phi = std::atan2(cursor.y - centre.y, cursor.x - centre.x);
    const float sx = GetSizeX();
    const float sy = GetSizeY();
    // Several enumerators share a value; for this gauge 4, 5 and 6 are the top-right, top-left and
    // bottom-left corners, not the origin, middle and end of a line.
    switch (static_cast<int>(m_hitHandle)) {
    case INS_HANDLE_CENTER:
        x = cursor.x;
        y = cursor.y;
        break;
    case INS_HANDLE_OUTER_LEFT:
    case INS_HANDLE_INNER_LEFT:
    case INS_HANDLE_OUTER_RIGHT:
    case INS_HANDLE_INNER_RIGHT:
        // The tolerance is how far the cursor's distance from the centre differs from the half
        // size: on a gauge 100 wide, 62 and 38 both give 12. It applies to the four sides, not
        // just the one grabbed.
        SetTolerance(std::fabs(d - sx / 2.0f));
        break;
    case INS_HANDLE_OUTER_TOP:
    case INS_HANDLE_INNER_TOP:
    case INS_HANDLE_OUTER_BOTTOM:
    case INS_HANDLE_INNER_BOTTOM:
        SetTolerance(std::fabs(d - sy / 2.0f));
        break;
    case INS_HANDLE_LEFT:
        // The centre stays, so the opposite side moves as well: a cursor 40 away makes the gauge
        // 80 wide. The left handle lies half a turn from the gauge's angle, hence the subtraction
        // below.
        qRectangle::SetSize(2.0f * d, sy);
        qShape::InvalidateFrame();
        SetAngle(phi - qPiF);
        break;
    case INS_HANDLE_RIGHT:
        qRectangle::SetSize(2.0f * d, sy);
        qShape::InvalidateFrame();
        SetAngle(phi);
        break;
    case INS_HANDLE_TOP:
        qRectangle::SetSize(sx, 2.0f * d);
        qShape::InvalidateFrame();
        // The y axis points down and the top side lies on its negative half, a quarter turn before
        // the gauge's angle, so that quarter is added back. The bottom handle is the mirror case.
        SetAngle(phi + qHalfPiF);
        break;
    case INS_HANDLE_BOTTOM:
        qRectangle::SetSize(sx, 2.0f * d);
        qShape::InvalidateFrame();
        SetAngle(phi - qHalfPiF);
        break;
    case INS_HANDLE_TOP_RIGHT: {
        // The top-left corner stays; the top-right one lands on the cursor.
        qPoint tl, tr, bl, br;
        GetCorners(tl, tr, bl, br);
        const float span = tl.Distance(cursor);
        const float theta = std::atan2(cursor.y - tl.y, cursor.x - tl.x);
        const float half = span / 2.0f;
        // The centre is found by stepping back from the dragged corner. With theta 0, span 80 and
        // half height 30 the reach is 50 and the corner lies at (40, -30) from the centre, so the
        // centre becomes the cursor moved by (-40, 30).
        const float reach = std::sqrt(half * half + halfSizeY * halfSizeY);
        const float psi = std::atan2(halfSizeY, half);
        x = cursor.x - reach * std::cos(theta - psi);
        y = cursor.y - reach * std::sin(theta - psi);
        SetAngle(theta);
        qRectangle::SetSize(span, sy);
        break;
    }
    case INS_HANDLE_TOP_LEFT: {
        qPoint tl, tr, bl, br;
        GetCorners(tl, tr, bl, br);
        // Keeps the corner's offset from the centre, so the whole gauge moves without changing its
        // size or angle.
        x = cursor.x - (tl.x - centre.x);
        y = cursor.y - (tl.y - centre.y);
        break;
    }
    case INS_HANDLE_BOTTOM_LEFT: {
        // The top-left corner stays; the bottom-left one lands on the cursor.
        qPoint tl, tr, bl, br;
        GetCorners(tl, tr, bl, br);
        const float span = tl.Distance(cursor);
        // The edge from top left to bottom left points a quarter turn past the gauge's angle, so
        // that quarter is taken off.
        const float theta = std::atan2(cursor.y - tl.y, cursor.x - tl.x) - qHalfPiF;
        const float half = span / 2.0f;
        // Steps back from the bottom-left corner: with theta 0, half width 40 and span 60 the
        // reach is 50 and the corner lies at (-40, 30) from the centre, so the centre becomes the
        // cursor moved by (40, -30).
        const float reach = std::sqrt(half * half + halfSizeX * halfSizeX);
        const float psi = std::atan2(half, halfSizeX);
        x = cursor.x - reach * std::cos(theta + qPiF - psi);
        y = cursor.y - reach * std::sin(theta + qPiF - psi);
        SetAngle(theta);
        qRectangle::SetSize(sx, span);
        break;
    }
    default:
        break;
    }
}
