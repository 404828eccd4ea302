// Thresholds: absolute, relative and ISOData levels applied channel by
// channel with OpenCV, and the engine's double, moment and maximum-entropy
// thresholds reached through the Picbase containers.

#include "PixmorphCommon.h"

#include "SImageDLL.h"
#include "ThresholdDLL.h"
#include "qConvert.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>

using namespace pixmorph;
using namespace pixmorph::detail;

namespace {

using Histogram = std::array<std::uint64_t, 256>;

// The grey pixels of the source's region: the region itself for 8 bits, its
// BGR2GRAY conversion for colour.
cv::Mat GreyOfRegion(qCImage& from)
{
    const cv::Mat in = View(from);
    if (in.channels() == 1) return in;
    cv::Mat grey;
    cv::cvtColor(in, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// 256 bins over [0, 255): value v < 255 counts in bin v, 255 is not counted.
Histogram HistogramBelow255(const cv::Mat& grey)
{
    Histogram counts{};
    for (int y = 0; y < grey.rows; ++y) {
        const unsigned char* row = grey.ptr<unsigned char>(y);
        for (int x = 0; x < grey.cols; ++x) ++counts[row[x]];
    }
    counts[255] = 0;
    return counts;
}

// 255 where a channel of the source's region is above `level`, else 0, into
// the destination's region (which holds the copy of the source).
void Binary(qCImage& from, qCImage& to, int level)
{
    const cv::Mat in = View(from);
    cv::Mat out = View(to);
    RequireSameLayout(in, out);
    cv::threshold(in, out, level, 255, cv::THRESH_BINARY);
    to.BorderValid = 0;
}

// ISOData level with integer class means, rounded by + 0.5. With fewer than
// two occupied bins there is nothing to split: the level is the occupied bin,
// or 255 when none is.
int IsodataLevel(const Histogram& counts)
{
    int first = -1;
    int last = -1;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] == 0) continue;
        if (first < 0) first = v;
        last = v;
    }
    if (first < 0) return 255;
    if (first == last) return first;

    int level = static_cast<int>(std::trunc((first + last) * 0.5 + 0.5));
    // Both classes stay occupied (first < level <= last throughout) and the
    // level moves monotonically, so this ends within 256 rounds.
    for (int round = 0; round < 256; ++round) {
        std::uint64_t lowCount = 0, lowSum = 0, highCount = 0, highSum = 0;
        for (int v = 0; v < 256; ++v) {
            if (v < level) {
                lowCount += counts[v];
                lowSum += counts[v] * static_cast<std::uint64_t>(v);
            } else {
                highCount += counts[v];
                highSum += counts[v] * static_cast<std::uint64_t>(v);
            }
        }
        if (lowCount == 0 || highCount == 0) break;
        const std::uint64_t m = lowSum / lowCount + highSum / highCount;
        const int next = static_cast<int>(std::trunc(static_cast<double>(m) * 0.5 + 0.5));
        if (std::abs(next - level) <= 1) break;
        level = next;
    }
    return level;
}

// The 8-bit grey picture of the whole source (origin 0, no region) into out.
void GreyCopy(qCImage& from, qCImage& out)
{
    const cv::Mat whole = Whole(from);
    if (out.Create(whole.cols, whole.rows, 8, 0) != 1) Fail();
    cv::Mat target = Whole(out);
    if (whole.channels() == 1) {
        whole.copyTo(target);
    } else {
        cv::cvtColor(whole, target, cv::COLOR_BGR2GRAY);
        CV_Assert(target.data == Whole(out).data);
    }
    out.BorderValid = 0;
}

enum class EngineMethod { Double, Moment, MaxEntropy };

// The engine's thresholds: *dst becomes the grey copy of the source, which
// the engine thresholds inside the source's region (pasted back with VyROI,
// the region kept) or whole (converted back). Any failure after the grey copy
// leaves *dst as that copy.
//
// The engine's thresholder and its containers belong to the call: A the
// converted source, B the converted destination, C a region over A, D a
// region over B. Empty ones cost nothing to make, nothing is kept between
// calls, and calls on separate threads share none of them.
int EngineThreshold(qCImage* src, qCImage*& dst, EngineMethod method, unsigned int t1,
                    unsigned int t2) noexcept
{
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        qCImage& to = ProvideDst(dst);
        const bool region = HasRegion(from);
        const tag_REC rect = from.GetROI();

        GreyCopy(from, to);
        // Levels are bytes for the engine; a larger one is refused rather
        // than wrapped, with the code left as it was.
        if (method == EngineMethod::Double && (t1 > 255 || t2 > 255)) return 0;

        ThresholdDLL thresholder;
        SImageDLL a;
        SImageDLL b;
        SROIDLL c;
        SROIDLL d;
        if (!VyConvert(method == EngineMethod::Double ? &to : &from, &a) || !VyConvert(&to, &b))
            Fail();
        const auto low = static_cast<unsigned char>(t1 < t2 ? t1 : t2);
        const auto high = static_cast<unsigned char>(t1 < t2 ? t2 : t1);

        // The engine's method, on the two images or on their windows.
        auto threshold = [&](auto& in, auto& out) {
            switch (method) {
            case EngineMethod::Double:
                return thresholder.SC_ImageDoubleThreshold(in, out, low, high, 0, 128, 255);
            case EngineMethod::Moment:
                return thresholder.SC_ImageMomentThreshold(in, out, 0, 255);
            case EngineMethod::MaxEntropy:
                return thresholder.SC_ImageMaxEntropyThreshold(in, out, 0, 255);
            }
            return 0;
        };
        if (region) {
            if (c.SetROIParameter(a, rect.x, rect.y, rect.width, rect.height) != 1 ||
                d.SetROIParameter(b, rect.x, rect.y, rect.width, rect.height) != 1)
                Fail();
            if (threshold(c, d) != 1) Fail();
            VyROI(&to, d, rect);
            if (!HasRegion(to)) Fail();  // VyROI refused the paste
        } else {
            if (threshold(a, b) != 1 || !VyConvert(b, &to)) Fail();
        }
        to.BorderValid = 0;
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

}  // namespace

int qCImg_AbsoluteThreshold(qCImage* src, qCImage*& dst, unsigned int t) noexcept
{
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        qCImage& to = ProvideDst(dst);
        CopyInto(to, from);
        if (t > 255) return 0;  // code left as it was
        Binary(from, to, static_cast<int>(t));
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

int qCImg_RelativeThreshold(qCImage* src, qCImage*& dst, float fraction) noexcept
{
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        const cv::Mat grey = GreyOfRegion(from);
        qCImage& to = ProvideDst(dst);
        CopyInto(to, from);
        if (!(fraction >= 0.0f && fraction <= 1.0f)) return 0;  // NaN too; code left as it was

        const Histogram counts = HistogramBelow255(grey);
        // In double: a float product drifts by whole pixels on large pictures.
        const double f = fraction;
        const double target = HasRegion(from)
                                  ? std::trunc(static_cast<double>(grey.cols) * f * grey.rows)
                                  : std::trunc(f * grey.cols * grey.rows);
        const auto wanted = static_cast<std::uint64_t>(target);
        std::uint64_t sum = 0;
        int level = -1;  // no bin taken (fraction 0): every pixel is above
        for (int v = 0; v <= 255 && sum < wanted; ++v) {
            sum += counts[v];
            level = v;
        }
        Binary(from, to, level);
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

int qCImg_IsodataThreshold(qCImage* src, qCImage*& dst) noexcept
{
    try {
        if (!HasPicture(src)) {
            SetCode(kNoSource);
            return 0;
        }
        std::unique_ptr<qCImage> keep;
        qCImage& from = Distinct(*src, dst, keep);
        const cv::Mat grey = GreyOfRegion(from);
        qCImage& to = ProvideDst(dst);
        CopyInto(to, from);
        Binary(from, to, IsodataLevel(HistogramBelow255(grey)));
        SetCode(kDone);
        return 1;
    } catch (...) {
        SetCode(kUnfinished);
        return 0;
    }
}

int qCImg_DoubleThreshold(qCImage* src, qCImage*& dst, unsigned int t1, unsigned int t2) noexcept
{
    return EngineThreshold(src, dst, EngineMethod::Double, t1, t2);
}

int qCImg_MomentThreshold(qCImage* src, qCImage*& dst) noexcept
{
    return EngineThreshold(src, dst, EngineMethod::Moment, 0, 0);
}

int qCImg_MaxEntropyThreshold(qCImage* src, qCImage*& dst) noexcept
{
    return EngineThreshold(src, dst, EngineMethod::MaxEntropy, 0, 0);
}

void qCImg_MinResidueThreshold(qCImage*, qCImage*&) noexcept {}
