#include "MeasureCommon.h"

#include "qTransition.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

using tessel::measure::GreyView;

namespace {

// Usable coordinates (see tessel::measure::Usable), for the library's own
// hot paths.
inline bool IsUsable(float v) noexcept
{
    return std::isfinite(v) && std::fabs(v) < tessel::measure::kCoordinateLimit;
}

inline bool IsUsable(qPoint p) noexcept
{
    return IsUsable(p.x) && IsUsable(p.y);
}

// The averaging thickness of the sampler (see SamplingThickness).
inline unsigned EvenCappedThickness(unsigned thickness, int width, int height) noexcept
{
    const unsigned even = thickness & ~1u;
    const long long cap = 2LL * (static_cast<long long>(std::max(width, 0)) + std::max(height, 0));
    return static_cast<long long>(even) > cap ? static_cast<unsigned>(cap) : even;
}

// Truncation toward zero of a double, saturated to the 64-bit range; NaN
// gives 0. Only ever fed with finite values by the callers, the saturation
// keeps hostile input defined.
long long TruncSat(double v) noexcept
{
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return LLONG_MAX;
    if (v <= -9.2e18) return LLONG_MIN;
    return static_cast<long long>(v);
}

int ToIntSat(long long v) noexcept
{
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The digital line of RasterizeLine in closed form. After the steep swap
// (x and y exchanged) and the end swap (x0 <= x1), pixel k of the list,
// 0 <= k <= dx, lies at major coordinate x0 + k and minor coordinate
// y0 + ystep * floor((k dy - (dx >> 1) + dx - 1) / dx): the number of steps
// the error term has taken before pixel k.
struct DigitalLine {
    long long x0 = 0;
    long long y0 = 0;
    long long dx = 0;
    long long dy = 0;
    long long ystep = 1;
    bool steep = false;
    bool swapped = false;  // the list runs from `to` to `from`

    long long Count() const noexcept { return dx + 1; }

    // Steps of the error term before pixel k.
    long long Steps(long long k) const noexcept { return dx == 0 ? 0 : (k * dy - (dx >> 1) + dx - 1) / dx; }

    void Pixel(long long k, long long* px, long long* py) const noexcept { Place(k, Steps(k), px, py); }

    void Place(long long k, long long steps, long long* px, long long* py) const noexcept
    {
        const long long minor = y0 + ystep * steps;
        const long long major = x0 + k;
        if (steep) {
            *px = minor;
            *py = major;
        } else {
            *px = major;
            *py = minor;
        }
    }

    // The list indices whose major coordinate lies in [0, size).
    void MajorRange(int width, int height, long long* kLo, long long* kHi) const noexcept
    {
        const long long size = steep ? height : width;
        *kLo = std::max(0LL, -x0);
        *kHi = std::min(dx, size - 1 - x0);
    }
};

// Walks the pixels k = first, first + step, ... (step +1 or -1) of a digital
// line without a division per pixel: the numerator of Steps(k) is kept as
// quotient and remainder and moved by dy (dy <= dx, so by at most one step).
class LineWalk {
public:
    LineWalk(const DigitalLine& line, long long first, long long step) noexcept
        : line_(line), k_(first), step_(step)
    {
        if (line.dx == 0) return;
        const long long numerator = first * line.dy - (line.dx >> 1) + line.dx - 1;
        steps_ = numerator / line.dx;
        remainder_ = numerator % line.dx;
    }

    long long K() const noexcept { return k_; }
    void Pixel(long long* px, long long* py) const noexcept { line_.Place(k_, steps_, px, py); }

    void Next() noexcept
    {
        k_ += step_;
        if (line_.dx == 0) return;
        if (step_ > 0) {
            remainder_ += line_.dy;
            if (remainder_ >= line_.dx) {
                remainder_ -= line_.dx;
                ++steps_;
            }
        } else {
            remainder_ -= line_.dy;
            if (remainder_ < 0) {
                remainder_ += line_.dx;
                --steps_;
            }
        }
    }

private:
    const DigitalLine& line_;
    long long k_;
    long long step_;
    long long steps_ = 0;
    long long remainder_ = 0;
};

bool MakeDigitalLine(qPoint from, qPoint to, DigitalLine* line) noexcept
{
    if (!IsUsable(from) || !IsUsable(to)) return false;
    long long x0 = static_cast<long long>(from.x);
    long long y0 = static_cast<long long>(from.y);
    long long x1 = static_cast<long long>(to.x);
    long long y1 = static_cast<long long>(to.y);
    line->steep = std::llabs(x1 - x0) < std::llabs(y1 - y0);
    if (line->steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    line->swapped = x1 < x0;
    if (line->swapped) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    line->x0 = x0;
    line->y0 = y0;
    line->dx = x1 - x0;
    line->dy = std::llabs(y1 - y0);
    line->ystep = y0 < y1 ? 1 : -1;
    return true;
}

// The averaging segment of AverageAcross at one angle and thickness, set up
// once and then averaged about any number of centres. `thickness` is the
// segment's length, already capped by the caller. The segment is centred on
// the centre's own pixel c: with h = thickness / 2 and its end offset (ox,
// oy) = the rounded h (cos, sin) of the angle, m = max(|ox|, |oy|), its
// pixels are c + round(j (ox, oy) / m) for j = -m .. m, halves away from
// zero. The list is symmetric about c, which sits in its middle and takes
// the weight 5, so averaging along a straight edge leaves the edge where it
// is. The offsets are listed on construction (which may throw
// std::bad_alloc); with m = 0 there is none to list, only c.
class AcrossSegment {
public:
    AcrossSegment(float angle, unsigned thickness)
    {
        long long ox = 0, oy = 0;
        if (thickness >= 2 && std::isfinite(angle)) {
            const double h = static_cast<double>(thickness / 2);
            ox = std::llround(h * std::cos(static_cast<double>(angle)));
            oy = std::llround(h * std::sin(static_cast<double>(angle)));
        }
        m_ = std::max(std::llabs(ox), std::llabs(oy));
        if (m_ == 0) return;
        alongX_ = std::llabs(ox) >= std::llabs(oy);
        up_ = (alongX_ ? ox : oy) > 0;
        // round(j o / m), halves away from zero, in integers: exact also
        // where j o / m falls on a half.
        const long long m = m_;
        const auto step = [m](long long n) {
            const long long q = (2 * std::llabs(n) + m) / (2 * m);
            return n < 0 ? -q : q;
        };
        offsets_.reserve(static_cast<std::size_t>(2 * m_ + 1));
        for (long long j = -m_; j <= m_; ++j) offsets_.push_back({step(j * ox), step(j * oy)});
    }

    // The weighted mean about the centre pixel (cx, cy); 0 when no pixel of
    // the segment lies in the picture.
    float Average(const GreyView& grey, long long cx, long long cy) const noexcept
    {
        if (m_ == 0)
            return grey.Inside(cx, cy) ? static_cast<float>(grey.At(static_cast<int>(cx), static_cast<int>(cy)))
                                       : 0.0f;
        // Only the steps whose major coordinate lies in the picture can be
        // inside: j in [jLo, jHi]. The major coordinate is c + j (up) or
        // c - j (down).
        const long long c = alongX_ ? cx : cy;
        const long long size = alongX_ ? grey.Width() : grey.Height();
        const long long jLo = std::max(-m_, up_ ? -c : c - (size - 1));
        const long long jHi = std::min(m_, up_ ? size - 1 - c : c);
        long long sum = 0;
        long long weight = 0;
        for (long long j = jLo; j <= jHi; ++j) {
            const Offset& o = offsets_[static_cast<std::size_t>(j + m_)];
            const long long px = cx + o.dx;
            const long long py = cy + o.dy;
            if (!grey.Inside(px, py)) continue;
            const long long w = j == 0 ? 5 : 1;
            sum += w * grey.At(static_cast<int>(px), static_cast<int>(py));
            weight += w;
        }
        if (weight == 0) return 0.0f;
        return static_cast<float>(std::nearbyint(static_cast<double>(sum) / static_cast<double>(weight)));
    }

private:
    struct Offset {
        long long dx;
        long long dy;
    };
    long long m_ = 0;
    bool alongX_ = true;  // |ox| >= |oy|: x is the major coordinate
    bool up_ = false;     // the major coordinate grows with j
    std::vector<Offset> offsets_;  // j = -m .. m
};

// SampleProfile on a grey view, along the digital segment from `org` to
// `end`: emit(x, y, value) for each sample, origin to end. Returns the pixel
// count of the whole segment. Throws what `emit` throws.
template <class Emit>
int SampleOn(const GreyView& grey, qPoint org, qPoint end, float segmentAngle, unsigned thickness,
             int rectangularArea, int* skippedBefore, Emit&& emit)
{
    if (skippedBefore != nullptr) *skippedBefore = 0;
    DigitalLine line;
    if (grey.Width() <= 0 || grey.Height() <= 0 || !MakeDigitalLine(org, end, &line)) return 0;
    const long long count = line.Count();
    const unsigned th = EvenCappedThickness(thickness, grey.Width(), grey.Height());
    const float acrossAngle = rectangularArea == 0 ? 1.5707964f : static_cast<float>(segmentAngle + qHalfPi);
    // One averaging segment serves every pixel of the profile.
    const AcrossSegment across(acrossAngle, th);

    long long kLo = 0, kHi = -1;
    line.MajorRange(grey.Width(), grey.Height(), &kLo, &kHi);
    // Origin to end: the list's own order unless it starts at the end.
    const long long first = line.swapped ? kHi : kLo;
    const long long step = line.swapped ? -1 : 1;
    long long skipped = count;
    bool any = false;
    LineWalk walk(line, first, step);
    for (long long i = 0, n = kHi - kLo + 1; i < n; ++i, walk.Next()) {
        long long px = 0, py = 0;
        walk.Pixel(&px, &py);
        if (!grey.Inside(px, py)) continue;
        if (!any) {
            any = true;
            skipped = line.swapped ? line.dx - walk.K() : walk.K();
        }
        const int x = static_cast<int>(px);
        const int y = static_cast<int>(py);
        emit(x, y, th < 2 ? static_cast<float>(grey.At(x, y)) : across.Average(grey, x, y));
    }
    if (skippedBefore != nullptr) *skippedBefore = static_cast<int>(skipped);
    return static_cast<int>(count);
}

// ProfileDerivative over n values value(i): emit(i, d) for each derivative
// value. False when n < 2.
template <class Value, class Emit>
bool DerivativeOn(unsigned n, Value&& value, Emit&& emit)
{
    if (n < 2) return false;
    float previous2 = 0.0f;  // d[i - 2]
    float previous1 = 0.0f;  // d[i - 1]
    // v[i - 1] and v[i] on entering step i >= 1.
    float before = value(0);
    float current = value(1);
    for (unsigned i = 0; i < n; ++i) {
        float d;
        if (i == 0) {
            d = current - before;
        } else if (i + 1 < n) {
            const float after = value(i + 1);
            d = after - before;
            before = current;
            current = after;
        } else if (n > 2) {
            d = 2.0f * previous1 - previous2;
        } else {
            break;  // two samples: one value
        }
        emit(i, d);
        previous2 = previous1;
        previous1 = d;
    }
    return true;
}

bool SignFits(int sign, GGE_TRANSITION_TYPE type) noexcept
{
    if (type == GGE_RISING) return sign > 0;
    if (type == GGE_FALLING) return sign < 0;
    return true;
}

// True when every value of the list is finite. A run over a sample that is
// not has no defined area or centre, so a list holding one has no
// transitions.
bool AllFinite(const qVectorTemplate<qPixel_F32>& samples) noexcept
{
    const unsigned n = samples.GetNumElements();
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(samples[i].value)) return false;
    return true;
}

// One run of DetectEdges or DetectPeaks. The truncated excesses t of the
// samples are whole numbers kept in doubles: their sums are exact up to
// 2^53, far beyond what grey profiles give, and any finite float sample
// (up to about 3.4e38, summed over at most 2^32 samples) stays finite.
struct Run {
    bool open = false;
    int sign = 1;
    int start = 0;
    int length = 0;
    double amplitude = 0.0;
    double area = 0.0;
    double moment = 0.0;
    double extreme = 0.0;  // P of a light peak, Q of a dark one

    void Start(int i, int s, double t) noexcept
    {
        open = true;
        sign = s;
        start = i;
        length = 1;
        amplitude = t;
        area = t;
        moment = static_cast<double>(i) * t;
    }
};

// The moment and area of a run as floats, for the centre M / S. Sums beyond
// the float range are first scaled by one power of two (exactly), so the
// quotient is that of the floats wherever they are finite and stays right
// where they would not be.
struct CentreTerms {
    float moment;
    float area;
    bool scaled;
};

CentreTerms CentreTermsOf(const Run& run) noexcept
{
    double moment = run.moment;
    double area = run.area;
    const double largest = std::max(std::fabs(moment), std::fabs(area));
    const bool scaled = largest > 1e37;
    if (scaled) {
        int exponent = 0;
        std::frexp(largest, &exponent);
        moment = std::ldexp(moment, -exponent);
        area = std::ldexp(area, -exponent);
    }
    return {static_cast<float>(moment), static_cast<float>(area), scaled};
}

void Append(qVectorTemplate<qPeak>* peaks, const Run& run, float centre, double amplitude, double area)
{
    qPeak peak;
    peak.start = run.start;
    peak.length = run.length;
    peak.centre = centre;
    peak.amplitude = ToIntSat(TruncSat(amplitude));
    peak.area = ToIntSat(TruncSat(area));
    peaks->AddElement(peak);
}

// DetectEdges over n derivative values value(i). Throws what appending to
// `peaks` throws.
template <class Value>
void EdgesOn(unsigned n, Value&& value, int threshold, unsigned minArea, unsigned minAmplitude,
             qVectorTemplate<qPeak>* peaks, GGE_TRANSITION_TYPE type)
{
    Run run;
    auto close = [&]() {
        if (!run.open) return;
        run.open = false;
        // A run of zero area has no centre.
        if (run.area == 0.0) return;
        if (run.area >= static_cast<double>(minArea) && run.amplitude >= static_cast<double>(minAmplitude) &&
            SignFits(run.sign, type)) {
            const CentreTerms c = CentreTermsOf(run);
            Append(peaks, run, c.moment / c.area, run.sign * run.amplitude, run.sign * run.area);
        }
    };
    for (unsigned i = 0; i < n; ++i) {
        const double d = value(i);
        const double excess = std::fabs(d) - static_cast<double>(threshold);
        if (i == 0 || !(excess > 0.0)) {
            close();
            continue;
        }
        const int sign = d > 0.0 ? 1 : -1;
        const double t = std::trunc(excess);
        if (run.open && sign == run.sign) {
            run.amplitude = std::max(run.amplitude, t);
            run.length += 1;
            run.area += t;
            run.moment += static_cast<double>(i) * t;
        } else {
            close();
            run.Start(static_cast<int>(i), sign, t);
        }
    }
    // A run still open at the end is not reported.
}

// DetectPeaks over n profile values value(i), type 3 or 4. Throws what
// appending to `peaks` throws.
template <class Value>
void PeaksOn(unsigned n, Value&& value, int threshold, unsigned minArea, unsigned minAmplitude,
             qVectorTemplate<qPeak>* peaks, GGE_TRANSITION_TYPE type)
{
    const bool light = type == GGE_LIGHT_PEAK;
    // Bounds in 64 bits: T - MinAmplitude must not wrap.
    const long long T = threshold;
    const long long amplitudeBound = static_cast<long long>(minAmplitude);
    const long long low = light ? T : T - amplitudeBound;
    const long long high = light ? T + amplitudeBound : T;
    const double area = static_cast<double>(minArea);
    Run run;
    run.extreme = 255.0;
    auto close = [&]() {
        if (!run.open) return;
        run.open = false;
        if (run.area == 0.0) return;
        const CentreTerms c = CentreTermsOf(run);
        if (light) {
            if (run.extreme >= static_cast<double>(high) && run.area >= area)
                Append(peaks, run, c.moment / c.area + 1e-7f, run.amplitude, run.area);
        } else {
            // Beyond the float range the 1e-7 is lost in the area anyway.
            if (run.extreme <= static_cast<double>(low) && -run.area >= area)
                Append(peaks, run, std::fabs(c.moment) / std::fabs(c.scaled ? c.area : c.area + 1e-7f),
                       run.amplitude, run.area);
        }
    };
    for (unsigned i = 0; i < n; ++i) {
        const double v = value(i);
        const double bound = static_cast<double>(light ? low : high);
        // Inside the peak: above low (light), at or below high (dark).
        if (run.open && (light ? v > bound : v <= bound)) {
            const double t = std::trunc(v - bound);
            run.amplitude = light ? std::max(run.amplitude, t) : std::min(run.amplitude, t);
            run.length += 1;
            run.area += t;
            run.moment += static_cast<double>(i) * t;
            run.extreme = std::trunc(light ? std::max(run.extreme, v) : std::min(run.extreme, v));
        }
        // Beyond the bound the run ends; at or beyond it a new one starts,
        // after the open run (ending exactly at the bound) is closed.
        if (light ? v <= bound : v >= bound) {
            close();
            run.Start(static_cast<int>(i), 1, 0.0);
            run.moment = 0.0;
            run.extreme = std::trunc(v);
        }
    }
}

// The 2 x 2 and 3 x 3 matrices of the fits, as arrays of row pointers.
template <int N>
struct Matrix {
    double cells[N][N] = {};
    double* rows[N];
    Matrix() noexcept
    {
        for (int i = 0; i < N; ++i) rows[i] = cells[i];
    }
};

}  // namespace

// ---------------------------------------------------------------- sampling

bool RasterizeLine(qVectorTemplate<qPoint>& pixels, qPoint from, qPoint to)
{
    try {
        if (!IsUsable(from) || !IsUsable(to)) return false;
        long long x0 = static_cast<long long>(from.x);
        long long y0 = static_cast<long long>(from.y);
        long long x1 = static_cast<long long>(to.x);
        long long y1 = static_cast<long long>(to.y);
        const bool steep = std::llabs(x1 - x0) < std::llabs(y1 - y0);
        if (steep) {
            std::swap(x0, y0);
            std::swap(x1, y1);
        }
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const long long dx = x1 - x0;
        const long long dy = std::llabs(y1 - y0);
        long long error = -(dx >> 1);
        const long long ystep = y0 < y1 ? 1 : -1;
        long long y = y0;
        for (long long x = x0; x <= x1; ++x) {
            if (steep)
                pixels.AddElement(qPoint(static_cast<float>(y), static_cast<float>(x)));
            else
                pixels.AddElement(qPoint(static_cast<float>(x), static_cast<float>(y)));
            error += dy;
            if (error > 0) {
                y += ystep;
                error -= dx;
            }
        }
        return pixels.GetNumElements() > 1;
    } catch (...) {
        return false;
    }
}

float AverageAcross(IplImage* image, qPoint centre, float angle, unsigned thickness)
{
    const GreyView grey = GreyView::OfPicture(image);
    if (grey.Width() <= 0) return 0.0f;
    const unsigned long long cap = 2ULL * (static_cast<unsigned long long>(grey.Width()) + grey.Height());
    const unsigned length = thickness > cap ? static_cast<unsigned>(cap) : thickness;
    if (!IsUsable(centre)) return 0.0f;
    try {
        return AcrossSegment(angle, length)
            .Average(grey, static_cast<long long>(centre.x), static_cast<long long>(centre.y));
    } catch (...) {
        return 0.0f;
    }
}

int SampleProfile(IplImage* image, qLine segment, qVectorTemplate<qPixel_F32>* profile, unsigned thickness,
                  int rectangularArea, int* skippedBefore)
{
    try {
        return SampleOn(GreyView::OfPicture(image), segment.GetOrg(), segment.GetEnd(), segment.angle, thickness,
                        rectangularArea, skippedBefore, [profile](int x, int y, float value) {
                            if (profile == nullptr) return;
                            qPixel_F32 sample;
                            sample.position = qPoint(static_cast<float>(x), static_cast<float>(y));
                            sample.value = value;
                            profile->AddElement(sample);
                        });
    } catch (...) {
        if (skippedBefore != nullptr) *skippedBefore = 0;
        return 0;
    }
}

bool ProfileDerivative(const qVectorTemplate<qPixel_F32>& profile, qVectorTemplate<qPixel_F32>* derivative)
{
    if (derivative == nullptr) return false;
    derivative->RemoveAll();
    try {
        return DerivativeOn(
            profile.GetNumElements(), [&](unsigned i) { return profile[i].value; },
            [&](unsigned i, float d) {
                qPixel_F32 sample;
                sample.position = profile[i].position;
                sample.value = d;
                derivative->AddElement(sample);
            });
    } catch (...) {
        derivative->RemoveAll();
        return false;
    }
}

int DetectEdges(qVectorTemplate<qPixel_F32>* derivative, int threshold, unsigned minArea,
                unsigned minAmplitude, qVectorTemplate<qPeak>* peaks, GGE_TRANSITION_TYPE type)
{
    if (derivative == nullptr || peaks == nullptr || !AllFinite(*derivative)) return 1;
    try {
        const qVectorTemplate<qPixel_F32>& d = *derivative;
        EdgesOn(d.GetNumElements(), [&](unsigned i) { return d[i].value; }, threshold, minArea, minAmplitude,
                peaks, type);
    } catch (...) {
    }
    return 1;
}

int DetectPeaks(qVectorTemplate<qPixel_F32>* profile, int threshold, unsigned minArea, unsigned minAmplitude,
                qVectorTemplate<qPeak>* peaks, GGE_TRANSITION_TYPE type)
{
    if (profile == nullptr || peaks == nullptr) return 1;
    if (type != GGE_LIGHT_PEAK && type != GGE_DARK_PEAK) return 1;
    if (!AllFinite(*profile)) return 1;
    try {
        const qVectorTemplate<qPixel_F32>& v = *profile;
        PeaksOn(v.GetNumElements(), [&](unsigned i) { return v[i].value; }, threshold, minArea, minAmplitude,
                peaks, type);
    } catch (...) {
    }
    return 1;
}

bool ChooseTransition(GGE_TRANSITION_CHOICE choice, const qVectorTemplate<qPeak>* peaks, unsigned index,
                      unsigned profileLength, qPeak* chosen, unsigned skippedBefore)
{
    if (peaks == nullptr || chosen == nullptr) return false;
    const unsigned count = peaks->GetNumElements();
    if (count == 0) return false;
    *chosen = qPeak{};
    switch (static_cast<int>(choice)) {
    case GGE_FROM_BEGIN:
        if (index >= count) return false;
        *chosen = (*peaks)[index];
        return true;
    case GGE_FROM_END:
        if (index >= count) return false;
        *chosen = (*peaks)[count - index - 1];
        return true;
    case GGE_LARGEST_AMPLITUDE: {
        long long best = 0;
        for (unsigned i = 0; i < count; ++i) {
            const long long a = std::llabs(static_cast<long long>((*peaks)[i].amplitude));
            if (a > best) {
                best = a;
                *chosen = (*peaks)[i];
            }
        }
        return true;
    }
    case GGE_LARGEST_AREA: {
        long long best = 0;
        for (unsigned i = 0; i < count; ++i) {
            if ((*peaks)[i].area > best) {
                best = (*peaks)[i].area;
                *chosen = (*peaks)[i];
            }
        }
        return true;
    }
    case GGE_CLOSEST: {
        const double middle = static_cast<double>(profileLength / 2);
        double best = static_cast<double>(profileLength);
        for (unsigned i = 0; i < count; ++i) {
            const double distance =
                std::fabs(static_cast<double>((*peaks)[i].centre) + static_cast<double>(skippedBefore) - middle);
            if (distance < best) {
                best = distance;
                *chosen = (*peaks)[i];
            }
        }
        return true;
    }
    default:
        return true;
    }
}

// ---------------------------------------------------------------- fitting

bool Inverse2x2(double** m, double** inverse)
{
    if (m == nullptr || inverse == nullptr) return false;
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (!(std::fabs(det) >= 0.5)) return false;
    const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
    inverse[0][0] = d / det;
    inverse[0][1] = -b / det;
    inverse[1][0] = -c / det;
    inverse[1][1] = a / det;
    return true;
}

bool Inverse3x3(double** m, double** inverse)
{
    if (m == nullptr || inverse == nullptr) return false;
    const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
    const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
    const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    const double det = (m10 * m21 * m02 + m01 * m12 * m20 + m00 * m11 * m22) -
                       (m01 * m10 * m22 + m00 * m12 * m21 + m02 * m11 * m20);
    if (!(std::fabs(det) >= 0.5)) return false;
    const double adj[3][3] = {
        {m11 * m22 - m12 * m21, m02 * m21 - m01 * m22, m01 * m12 - m11 * m02},
        {m12 * m20 - m10 * m22, m00 * m22 - m02 * m20, m02 * m10 - m00 * m12},
        {m10 * m21 - m11 * m20, m01 * m20 - m00 * m21, m00 * m11 - m01 * m10},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse[i][j] = adj[i][j] / det;
    return true;
}

void MultiplyMatVec3(double** m, const double* v, double* out)
{
    if (m == nullptr || v == nullptr || out == nullptr) return;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i] += m[i][j] * v[j];
}

bool FitLineLeastSquares(qVectorTemplate<qPoint> points, float* slope, float* intercept)
{
    if (slope != nullptr) *slope = 0.0f;
    if (intercept != nullptr) *intercept = 0.0f;
    const unsigned n = points.GetNumElements();
    double sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double x = points[i].x;
        const double y = points[i].y;
        sx += x;
        sxx += x * x;
        sy += y;
        sxy += x * y;
    }
    Matrix<2> m, inverse;
    m.cells[0][0] = static_cast<double>(n);
    m.cells[0][1] = sx;
    m.cells[1][0] = sx;
    m.cells[1][1] = sxx;
    if (!Inverse2x2(m.rows, inverse.rows)) return false;
    const float b = static_cast<float>(inverse.cells[0][0] * sy + inverse.cells[0][1] * sxy);
    float k = static_cast<float>(inverse.cells[1][0] * sy + inverse.cells[1][1] * sxy);
    if (k == 0.0f) k = 1e-6f;
    if (slope != nullptr) *slope = k;
    if (intercept != nullptr) *intercept = b;
    return true;
}

bool FitCircleLeastSquares(qVectorTemplate<qPoint> points, double* a, double* b, double* c)
{
    if (a != nullptr) *a = 0.0;
    if (b != nullptr) *b = 0.0;
    if (c != nullptr) *c = 0.0;
    const unsigned n = points.GetNumElements();
    if (n == 0) return false;

    // The sums are taken about the mean point: at image coordinates the plain
    // sums reach 1e16 and more and the normal equations lose every digit.
    double mx = 0.0, my = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        mx += points[i].x;
        my += points[i].y;
    }
    mx /= n;
    my /= n;
    double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0, sxr = 0.0, syr = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        const double x = points[i].x - mx;
        const double y = points[i].y - my;
        const double r2 = x * x + y * y;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        sxr += x * r2;
        syr += y * r2;
    }
    Matrix<3> m, inverse;
    const double rows[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, static_cast<double>(n)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.cells[i][j] = rows[i][j];
    if (!Inverse3x3(m.rows, inverse.rows)) return false;
    const double v[3] = {-sxr, -syr, -(sxx + syy)};
    double local[3] = {0.0, 0.0, 0.0};
    MultiplyMatVec3(inverse.rows, v, local);

    // Back to the picture's coordinates.
    const double cxLocal = -local[0] / 2.0;
    const double cyLocal = -local[1] / 2.0;
    const double r2 = cxLocal * cxLocal + cyLocal * cyLocal - local[2];
    const double cx = cxLocal + mx;
    const double cy = cyLocal + my;
    const double ra = -2.0 * cx;
    const double rb = -2.0 * cy;
    const double rc = cx * cx + cy * cy - r2;
    if (!std::isfinite(ra) || !std::isfinite(rb) || !std::isfinite(rc)) return false;
    if (a != nullptr) *a = ra;
    if (b != nullptr) *b = rb;
    if (c != nullptr) *c = rc;
    return true;
}

// ---------------------------------------------------------------- gauge core

namespace tessel::measure {

bool Usable(float v) noexcept
{
    return IsUsable(v);
}

bool Usable(qPoint p) noexcept
{
    return IsUsable(p);
}

bool ExtentFits(double extent, int width, int height) noexcept
{
    if (!std::isfinite(extent) || width <= 0 || height <= 0) return false;
    const double w = width;
    const double h = height;
    return extent <= 4.0 * std::sqrt(w * w + h * h);
}

unsigned SamplingThickness(unsigned thickness, int width, int height) noexcept
{
    return EvenCappedThickness(thickness, width, height);
}

int WindowMargin(unsigned thickness, int width, int height) noexcept
{
    const long long margin = static_cast<long long>(EvenCappedThickness(thickness, width, height) / 2) + 2;
    return static_cast<int>(std::min<long long>(margin, INT_MAX));
}

GreyView GreyView::OfPicture(const IplImage* picture) noexcept
{
    if (picture == nullptr || picture->depth != IPL_DEPTH_8U || picture->nChannels != 1 ||
        picture->roi != nullptr || picture->imageData == nullptr || picture->width <= 0 ||
        picture->height <= 0)
        return GreyView();
    return GreyView(picture->width, picture->height, reinterpret_cast<const std::uint8_t*>(picture->imageData),
                    static_cast<std::size_t>(picture->widthStep), 0, 0, picture->width, picture->height);
}

GreyView::GreyView(int pictureWidth, int pictureHeight, const std::uint8_t* data, std::size_t stride, int x0,
                   int y0, int w, int h) noexcept
    : width_(pictureWidth), height_(pictureHeight), data_(data), stride_(stride), x0_(x0), y0_(y0), w_(w), h_(h)
{
}

void GreyView::CheckWindow(int x, int y) const noexcept
{
    if (data_ == nullptr || x < x0_ || y < y0_ || x >= x0_ + w_ || y >= y0_ + h_) {
        std::fprintf(stderr, "GreyView: read of (%d, %d) outside the window (%d, %d, %d x %d)\n", x, y, x0_,
                     y0_, w_, h_);
        std::fflush(stderr);
        std::abort();
    }
}

void PixelWindow::Add(qPoint p) noexcept
{
    if (!IsUsable(p)) return;
    const long long fx = static_cast<long long>(std::floor(p.x));
    const long long fy = static_cast<long long>(std::floor(p.y));
    if (empty_) {
        empty_ = false;
        x0_ = x1_ = fx;
        y0_ = y1_ = fy;
        return;
    }
    x0_ = std::min(x0_, fx);
    x1_ = std::max(x1_, fx);
    y0_ = std::min(y0_, fy);
    y1_ = std::max(y1_, fy);
}

SegmentEnds SegmentEnds::Of(const qLine& segment) noexcept
{
    SegmentEnds ends;
    ends.org = segment.GetOrg();
    ends.end = segment.GetEnd();
    ends.angle = segment.angle;
    return ends;
}

void PixelWindow::AddSegment(const SegmentEnds& segment) noexcept
{
    Add(segment.org);
    Add(segment.end);
}

void PixelWindow::Finish(int margin, int width, int height) noexcept
{
    if (empty_) return;
    const long long m = std::max(margin, 0);
    x0_ = std::max(0LL, x0_ - m);
    y0_ = std::max(0LL, y0_ - m);
    x1_ = std::min(static_cast<long long>(width), x1_ + m + 1);
    y1_ = std::min(static_cast<long long>(height), y1_ + m + 1);
    if (x1_ <= x0_ || y1_ <= y0_) empty_ = true;
}

bool GreyWorkingCopy::Make(const IplImage* picture, const PixelWindow& window)
{
    try {
        view_ = GreyView();
        if (picture == nullptr || picture->depth != IPL_DEPTH_8U || picture->imageData == nullptr) return false;
        const int channels = picture->nChannels;
        if (channels != 1 && channels != 3 && channels != 4) return false;
        const int width = picture->width;
        const int height = picture->height;
        if (window.Empty()) {
            view_ = GreyView(width, height, nullptr, 0, 0, 0, 0, 0);
            return true;
        }
        const int x0 = window.X(), y0 = window.Y(), w = window.W(), h = window.H();
        if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 + w > width || y0 + h > height) return false;
        // The picture's own pixels, whatever region it carries.
        const std::size_t stride = static_cast<std::size_t>(picture->widthStep);
        std::uint8_t* base = reinterpret_cast<std::uint8_t*>(picture->imageData) +
                             static_cast<std::size_t>(y0) * stride + static_cast<std::size_t>(x0) * channels;
        if (channels == 1) {
            view_ = GreyView(width, height, base, stride, x0, y0, w, h);
            return true;
        }
        const cv::Mat source(h, w, CV_8UC(channels), base, stride);
        grey_.create(h, w, CV_8UC1);
        cv::cvtColor(source, grey_, channels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        view_ = GreyView(width, height, grey_.data, grey_.step, x0, y0, w, h);
        return true;
    } catch (...) {
        view_ = GreyView();
        return false;
    }
}

SampleSettings SampleSettings::Of(const qTransition& transition) noexcept
{
    SampleSettings s;
    s.type = transition.GetTransitionType();
    s.choice = transition.GetTransitionChoice();
    s.index = transition.GetTransitionIndex();
    // The stored threshold is unsigned; the detectors take it as an int.
    s.threshold = static_cast<int>(transition.GetThreshold());
    s.minArea = transition.GetMinArea();
    s.minAmplitude = transition.GetMinAmplitude();
    s.thickness = transition.GetThickness();
    s.rectangularArea = transition.GetTransitionRectangularSamplingArea();
    return s;
}

unsigned SampleCore::Detect(const GreyView& grey, const SegmentEnds& segment, const SampleSettings& settings,
                            qVectorTemplate<qPeak>* detected)
{
    length_ = 0;
    skipped_ = 0;
    size_ = 0;
    if (detected == nullptr) return 0;
    detected->RemoveAll();
    try {
        // The digital segment has at most max(|dx|, |dy|) + 2 pixels; the
        // arrays only ever grow, so a gauge's samples reuse them.
        const double span = std::max(std::fabs(static_cast<double>(segment.org.x) - segment.end.x),
                                     std::fabs(static_cast<double>(segment.org.y) - segment.end.y));
        if (!(span < 4.0 * kCoordinateLimit)) return 0;  // unusable ends: nothing to sample
        const std::size_t bound = static_cast<std::size_t>(span) + 3;
        if (values_.size() < bound) {
            positions_.resize(bound);
            values_.resize(bound);
            derivative_.resize(bound);
        }
        unsigned n = 0;
        length_ = SampleOn(grey, segment.org, segment.end, segment.angle, settings.thickness,
                           settings.rectangularArea, &skipped_, [&](int x, int y, float value) {
                               if (n >= bound) return;
                               positions_[n] = qPoint(static_cast<float>(x), static_cast<float>(y));
                               values_[n] = value;
                               ++n;
                           });
        size_ = n;
        const float* profile = values_.data();
        float* derivative = derivative_.data();
        const int type = static_cast<int>(settings.type);
        if (type >= GGE_RISING && type <= GGE_EITHER) {
            unsigned m = 0;
            DerivativeOn(n, [profile](unsigned i) { return profile[i]; }, [&](unsigned i, float d) {
                derivative[i] = d;
                m = i + 1;
            });
            EdgesOn(m, [derivative](unsigned i) { return derivative[i]; }, settings.threshold, settings.minArea,
                    settings.minAmplitude, detected, settings.type);
        } else if (type == GGE_LIGHT_PEAK || type == GGE_DARK_PEAK) {
            PeaksOn(n, [profile](unsigned i) { return profile[i]; }, settings.threshold, settings.minArea,
                    settings.minAmplitude, detected, settings.type);
        }
    } catch (...) {
        detected->RemoveAll();
        size_ = 0;
        length_ = 0;
        skipped_ = 0;
    }
    return detected->GetNumElements();
}

bool SampleCore::Choose(const SampleSettings& settings, const qVectorTemplate<qPeak>& detected,
                        qPeak* chosen) const
{
    if (chosen == nullptr) return false;
    if (!ChooseTransition(settings.choice, &detected, settings.index, static_cast<unsigned>(length_), chosen,
                          static_cast<unsigned>(skipped_)))
        return false;
    // Every real transition spans at least one sample; an all-zero record is
    // the choice of none.
    return chosen->length > 0;
}

bool SampleCore::EdgePoint(const qPeak& transition, qPoint* point) const
{
    const float centre = transition.centre;
    const std::size_t n = size_;
    if (point == nullptr || !(centre > -1.0f) || !(centre < static_cast<float>(n))) return false;
    const long long index = static_cast<long long>(centre);
    if (index < 0 || static_cast<std::size_t>(index) >= n) return false;
    *point = positions_[static_cast<std::size_t>(index)];
    return true;
}

bool SampleCore::Run(const GreyView& grey, const SegmentEnds& segment, const SampleSettings& settings,
                     qVectorTemplate<qPeak>* detected, qPeak* chosen, qPoint* edgePoint)
{
    if (detected == nullptr || chosen == nullptr || edgePoint == nullptr) return false;
    Detect(grey, segment, settings, detected);
    qPeak pick;
    if (!Choose(settings, *detected, &pick)) return false;
    qPoint point;
    if (!EdgePoint(pick, &point)) return false;
    *chosen = pick;
    *edgePoint = point;
    return true;
}

namespace {

// One stripe of samples per call, each stripe with a core of its own.
class SampleStripes : public cv::ParallelLoopBody {
public:
    SampleStripes(const GreyView& grey, const SampleSettings& settings,
                  const std::function<SegmentEnds(unsigned)>& segmentOf, std::vector<SampleResult>& results,
                  qVectorTemplate<qPeak>* lastDetected, std::atomic<bool>& failed)
        : grey_(grey), settings_(settings), segmentOf_(segmentOf), results_(results), lastDetected_(lastDetected),
          failed_(failed)
    {
    }

    void operator()(const cv::Range& range) const override
    {
        try {
            SampleCore core;
            qVectorTemplate<qPeak> detected;
            const unsigned last = static_cast<unsigned>(results_.size()) - 1;
            for (int k = range.start; k < range.end; ++k) {
                const unsigned i = static_cast<unsigned>(k);
                SampleResult& out = results_[i];
                qVectorTemplate<qPeak>* list = i == last && lastDetected_ != nullptr ? lastDetected_ : &detected;
                out.found = core.Run(grey_, segmentOf_(i), settings_, list, &out.chosen, &out.edge);
            }
        } catch (...) {
            failed_.store(true);
        }
    }

private:
    const GreyView& grey_;
    const SampleSettings& settings_;
    const std::function<SegmentEnds(unsigned)>& segmentOf_;
    std::vector<SampleResult>& results_;
    qVectorTemplate<qPeak>* lastDetected_;
    std::atomic<bool>& failed_;
};

// Samples per stripe: enough work to be worth waking a worker thread. Below
// 1.5 stripes OpenCV runs the loop on the calling thread.
constexpr double kSamplesPerStripe = 256.0;

}  // namespace

bool RunSamples(const GreyView& grey, const SampleSettings& settings, unsigned count,
                const std::function<SegmentEnds(unsigned)>& segmentOf, std::vector<SampleResult>* results,
                qVectorTemplate<qPeak>* lastDetected)
{
    if (results == nullptr) return false;
    try {
        results->assign(count, SampleResult{});
        if (lastDetected != nullptr) lastDetected->RemoveAll();
        if (count == 0) return true;
        std::atomic<bool> failed(false);
        const SampleStripes body(grey, settings, segmentOf, *results, lastDetected, failed);
        cv::parallel_for_(cv::Range(0, static_cast<int>(count)), body, count / kSamplesPerStripe);
        return !failed.load();
    } catch (...) {
        return false;
    }
}

bool FitLineInFrame(const qVectorTemplate<qPoint>& points, qPoint centre, float angle, LocalLineFit* fit)
{
    if (fit == nullptr) return false;
    const unsigned n = points.GetNumElements();
    if (n < 2) return false;
    try {
        const double c = std::cos(static_cast<double>(angle));
        const double s = std::sin(static_cast<double>(angle));
        qVectorTemplate<qPoint> local;
        local.Reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            const double dx = static_cast<double>(points[i].x) - centre.x;
            const double dy = static_cast<double>(points[i].y) - centre.y;
            local.AddElement(qPoint(static_cast<float>(c * dx + s * dy), static_cast<float>(-s * dx + c * dy)));
        }
        float slope = 0.0f;
        float intercept = 0.0f;
        if (!FitLineLeastSquares(local, &slope, &intercept)) return false;
        fit->slope = slope;
        fit->intercept = intercept;
        fit->first = local[0];
        fit->last = local[n - 1];
        return true;
    } catch (...) {
        return false;
    }
}

bool FitLineAlong(const qVectorTemplate<qPoint>& points, const qLine& nominal, qLine* measured)
{
    if (measured == nullptr) return false;
    LocalLineFit fit;
    if (!FitLineInFrame(points, nominal.GetCenter(), nominal.angle, &fit)) return false;
    const double k = fit.slope;
    const double b = fit.intercept;
    // Foot of the midpoint of the first and last points on the fitted line.
    const double mx = (static_cast<double>(fit.first.x) + fit.last.x) / 2.0;
    const double my = (static_cast<double>(fit.first.y) + fit.last.y) / 2.0;
    const double d = std::sqrt(k * k + 1.0);
    const double s = (k * mx - my + b) / d;
    const double fx = mx - s * k / d;
    const double fy = my + s / d;
    // Back to the picture.
    const double a = nominal.angle;
    const double c = std::cos(a);
    const double sn = std::sin(a);
    const double cx = nominal.x + c * fx - sn * fy;
    const double cy = nominal.y + sn * fx + c * fy;
    const double angle = a + std::atan(k);
    const float fcx = static_cast<float>(cx);
    const float fcy = static_cast<float>(cy);
    const float fangle = static_cast<float>(angle);
    if (!std::isfinite(fcx) || !std::isfinite(fcy) || !std::isfinite(fangle)) return false;
    *measured = qLine(qPoint(fcx, fcy), nominal.GetLength(), fangle);
    return true;
}

void ShapeFormat::Acquire() noexcept
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (instances_++ != 0) return;
    // The first instance finds an empty text. Set writes 1 to 99 chars over
    // a cleared buffer, so a buffer whose first char is zero is clear
    // already and is not written: readers of an empty text never meet a
    // write.
    if (buffer_ == nullptr)
        buffer_ = new (std::nothrow) char[kChars]();
    else if (buffer_[0] != '\0')
        std::memset(buffer_, 0, kChars);
}

void ShapeFormat::Release() noexcept
{
    // The buffer stays for the rest of the process: a text handed out by Get
    // on another thread may still be read.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (instances_ != 0) --instances_;
}

void ShapeFormat::Set(const char* text) noexcept
{
    if (text == nullptr) return;
    const std::size_t n = strnlen(text, kChars);
    if (n == 0 || n >= kChars) return;
    // The text may be the buffer itself.
    char copy[kChars] = {};
    std::memcpy(copy, text, n);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (instances_ != 0 && buffer_ != nullptr) std::memcpy(buffer_, copy, kChars);
}

char* ShapeFormat::Get() noexcept
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return instances_ != 0 ? buffer_ : nullptr;
}

}  // namespace tessel::measure
