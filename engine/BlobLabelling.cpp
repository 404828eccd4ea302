#include "BlobLabelling.h"

#include "Stopwatch.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>

namespace veyra::detail {

bool ResolveView(const _IMAGE_ROI_TAG* record, GreyView& view) noexcept
{
    // A chain deeper than this is a cycle or garbage, not a region.
    constexpr int kMaxDepth = 4096;
    if (record == nullptr || record->Data == nullptr || record->Width < 1 || record->Height < 1)
        return false;

    std::int64_t originX = 0;
    std::int64_t originY = 0;
    const _IMAGE_ROI_TAG* level = record;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth || level->Width < 1 || level->Height < 1 || level->OffsetX < 0 ||
            level->OffsetY < 0)
            return false;
        const _IMAGE_ROI_TAG* parent = level->Parent;
        if (parent == nullptr) {
            if (level->OffsetX != 0 || level->OffsetY != 0)
                return false;
            break;
        }
        if (static_cast<std::int64_t>(level->OffsetX) + level->Width > parent->Width ||
            static_cast<std::int64_t>(level->OffsetY) + level->Height > parent->Height)
            return false;
        originX += level->OffsetX;
        originY += level->OffsetY;
        level = parent;
    }
    // Every level nests in the next, so the origin lies inside the root.
    view.stride = level->Width;
    view.width = record->Width;
    view.height = record->Height;
    view.originX = static_cast<int>(originX);
    view.originY = static_cast<int>(originY);
    view.origin = record->Data + originY * view.stride + originX;
    return true;
}

namespace {

// Integer sums of one blob; exact, so partial sums merge in any order.
struct BlobSums {
    std::uint64_t area = 0;
    std::uint64_t sumX = 0, sumY = 0;
    std::uint64_t sumG = 0, sumXG = 0, sumYG = 0;
    int minX = INT_MAX, maxX = -1;
    int minY = INT_MAX, maxY = -1;

    void AddRun(int y, int x0, int x1, std::uint64_t grey, std::uint64_t greyX) noexcept
    {
        const std::uint64_t n = static_cast<std::uint64_t>(x1 - x0) + 1;
        area += n;
        // (x0 + x1) * n is always even.
        sumX += (static_cast<std::uint64_t>(x0) + static_cast<std::uint64_t>(x1)) * n / 2;
        sumY += static_cast<std::uint64_t>(y) * n;
        sumG += grey;
        sumXG += greyX;
        sumYG += static_cast<std::uint64_t>(y) * grey;
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }

    void Merge(const BlobSums& other) noexcept
    {
        area += other.area;
        sumX += other.sumX;
        sumY += other.sumY;
        sumG += other.sumG;
        sumXG += other.sumXG;
        sumYG += other.sumYG;
        minX = std::min(minX, other.minX);
        maxX = std::max(maxX, other.maxX);
        minY = std::min(minY, other.minY);
        maxY = std::max(maxY, other.maxY);
    }
};

// Adds one row to the sums, run by run. labelAt(x) gives the final label of
// column x (0 for background) and is called once per column, left to right.
template <class LabelAt>
inline void AccumulateRow(int y, int width, const unsigned char* grey, LabelAt labelAt,
                          BlobSums* sums) noexcept
{
    std::uint32_t current = labelAt(0);
    int runStart = 0;
    std::uint64_t runGrey = grey[0];
    std::uint64_t runGreyX = 0;
    for (int x = 1; x < width; ++x) {
        const std::uint32_t label = labelAt(x);
        const std::uint64_t g = grey[x];
        if (label != current) {
            if (current != 0)
                sums[current - 1].AddRun(y, runStart, x - 1, runGrey, runGreyX);
            current = label;
            runStart = x;
            runGrey = 0;
            runGreyX = 0;
        }
        runGrey += g;
        runGreyX += g * static_cast<std::uint64_t>(x);
    }
    if (current != 0)
        sums[current - 1].AddRun(y, runStart, width - 1, runGrey, runGreyX);
}

// Turns the sums into the blob's basic record. Means are taken in double
// from exact integer sums and rounded once to float.
void FinishBasic(const BlobSums& s, _BLOBBASICFEATURE_TAG& out) noexcept
{
    out.Area = static_cast<unsigned int>(s.area);
    out.LimitCenterX = static_cast<float>((static_cast<double>(s.maxX) + s.minX) * 0.5);
    out.LimitCenterY = static_cast<float>((static_cast<double>(s.minY) + s.maxY) * 0.5);
    out.LimitHeight = std::abs(s.maxY - s.minY);
    out.LimitWidth = std::abs(s.maxX - s.minX);
    const double area = static_cast<double>(s.area);
    out.GravityCenterX = static_cast<float>(static_cast<double>(s.sumX) / area);
    out.GravityCenterY = static_cast<float>(static_cast<double>(s.sumY) / area);
    if (s.sumG != 0) {
        const double greySum = static_cast<double>(s.sumG);
        out.CentroidCenterX = static_cast<float>(static_cast<double>(s.sumXG) / greySum);
        out.CentroidCenterY = static_cast<float>(static_cast<double>(s.sumYG) / greySum);
    } else {
        out.CentroidCenterX = -1.0f;
        out.CentroidCenterY = -1.0f;
    }
    const auto minX = static_cast<float>(s.minX);
    const auto maxX = static_cast<float>(s.maxX);
    const auto minY = static_cast<float>(s.minY);
    const auto maxY = static_cast<float>(s.maxY);
    out.LeftBottomX = minX;
    out.LeftBottomY = maxY;
    out.LeftTopX = minX;
    out.LeftTopY = minY;
    out.RightBottomX = maxX;
    out.RightBottomY = maxY;
    out.RightTopX = maxX;
    out.RightTopY = minY;
}

// Row stripes for work on OpenCV's pool. The results never depend on the
// number of stripes: labels are renumbered by first pixel and sums are exact.
int StripeCount(int width, int height) noexcept
{
    constexpr std::int64_t kMinPixelsPerStripe = 1 << 16;
    constexpr int kMinRowsPerStripe = 8;
    const int threads = cv::getNumThreads();
    if (threads <= 1)
        return 1;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t stripes = std::min<std::int64_t>(4LL * threads, pixels / kMinPixelsPerStripe);
    stripes = std::min<std::int64_t>(stripes, height / kMinRowsPerStripe);
    return static_cast<int>(std::max<std::int64_t>(stripes, 1));
}

inline int StripeRow(int height, int stripes, int s) noexcept
{
    return static_cast<int>(static_cast<std::int64_t>(height) * s / stripes);
}

// Sums every blob over all rows, in stripes that each fill their own partial
// sums, merged in stripe order. rowFn(y, sums) adds row y.
template <class RowFn>
std::vector<BlobSums> SumBlobs(int width, int height, std::uint32_t blobCount, int stripes,
                               RowFn rowFn)
{
    // Partial sums cost blobCount entries per stripe: keep them modest.
    constexpr std::size_t kPartialBudget = std::size_t{64} << 20;
    const std::size_t perStripe = std::max<std::size_t>(1, blobCount * sizeof(BlobSums));
    stripes = static_cast<int>(
        std::clamp<std::size_t>(kPartialBudget / perStripe, 1, static_cast<std::size_t>(stripes)));
    stripes = std::min(stripes, height);

    std::vector<BlobSums> total(blobCount);
    std::vector<std::vector<BlobSums>> partial(static_cast<std::size_t>(stripes - 1));
    for (auto& p : partial)
        p.resize(blobCount);

    (void)width;
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) {
            BlobSums* sums = s == 0 ? total.data() : partial[s - 1].data();
            const int y1 = StripeRow(height, stripes, s + 1);
            for (int y = StripeRow(height, stripes, s); y < y1; ++y)
                rowFn(y, sums);
        }
    }, stripes);

    for (const auto& p : partial)
        for (std::uint32_t i = 0; i < blobCount; ++i)
            total[i].Merge(p[i]);
    return total;
}

// Union-find over provisional labels. A set's root is its smallest label:
// links always go from the larger root to the smaller.
struct Equivalence {
    std::uint32_t* parent;

    std::uint32_t Find(std::uint32_t a) const noexcept
    {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];  // path halving
            a = parent[a];
        }
        return a;
    }

    std::uint32_t Union(std::uint32_t a, std::uint32_t b) const noexcept
    {
        a = Find(a);
        b = Find(b);
        if (a < b) {
            parent[b] = a;
            return a;
        }
        parent[a] = b;
        return b;
    }
};

// One pixel of the first pass. Neighbours are up-left (a), up (b), up-right
// (c) and left (d); a neighbour matches when its grey equals the pixel's.
// Every matching neighbour touches b when b matches, and c touches neither a
// nor d, so at most one union per pixel is needed.
template <bool AllPixels, bool HasLeft, bool HasRight>
inline void LabelPixel(int x, const unsigned char* g, const unsigned char* gUp, std::uint32_t* p,
                       const std::uint32_t* pUp, unsigned char target, std::uint32_t& next,
                       const Equivalence& eq) noexcept
{
    const unsigned char v = g[x];
    if (!AllPixels && v != target) {
        p[x] = 0;
        return;
    }
    if (gUp[x] == v) {
        p[x] = pUp[x];
        return;
    }
    if (HasRight && gUp[x + 1] == v) {
        if (HasLeft && gUp[x - 1] == v)
            p[x] = eq.Union(pUp[x + 1], pUp[x - 1]);
        else if (HasLeft && g[x - 1] == v)
            p[x] = eq.Union(pUp[x + 1], p[x - 1]);
        else
            p[x] = pUp[x + 1];
        return;
    }
    if (HasLeft && gUp[x - 1] == v) {
        p[x] = pUp[x - 1];
        return;
    }
    if (HasLeft && g[x - 1] == v) {
        p[x] = p[x - 1];
        return;
    }
    p[x] = ++next;
    eq.parent[next] = next;
}

// Most provisional labels a stripe of `rows` rows can make. Two pixels of a
// 2x2 block are always neighbours, so in target mode a block starts at most
// one label; with every pixel taking part, each pixel may start one.
std::uint64_t LabelBound(bool allPixels, int width, int rows) noexcept
{
    if (allPixels)
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows);
    return (static_cast<std::uint64_t>(width) + 1) / 2 * ((static_cast<std::uint64_t>(rows) + 1) / 2);
}

// First pass over rows [y0, y1). Row y0 is treated as a top row; the stripe
// boundary is joined afterwards. Labels base+1, base+2, ... are handed out;
// returns how many.
template <bool AllPixels>
std::uint32_t LabelStripe(const GreyView& v, unsigned char target, int y0, int y1,
                          std::uint32_t* prov, const Equivalence& eq, std::uint32_t base) noexcept
{
    const int w = v.width;
    std::uint32_t next = base;
    {
        const unsigned char* g = v.Row(y0);
        std::uint32_t* p = prov + static_cast<std::size_t>(y0) * w;
        for (int x = 0; x < w; ++x) {
            const unsigned char value = g[x];
            if (!AllPixels && value != target) {
                p[x] = 0;
            } else if (x > 0 && g[x - 1] == value) {
                p[x] = p[x - 1];
            } else {
                p[x] = ++next;
                eq.parent[next] = next;
            }
        }
    }
    for (int y = y0 + 1; y < y1; ++y) {
        const unsigned char* g = v.Row(y);
        const unsigned char* gUp = g - v.stride;
        std::uint32_t* p = prov + static_cast<std::size_t>(y) * w;
        const std::uint32_t* pUp = p - w;
        if (w == 1) {
            LabelPixel<AllPixels, false, false>(0, g, gUp, p, pUp, target, next, eq);
            continue;
        }
        LabelPixel<AllPixels, false, true>(0, g, gUp, p, pUp, target, next, eq);
        for (int x = 1; x < w - 1; ++x)
            LabelPixel<AllPixels, true, true>(x, g, gUp, p, pUp, target, next, eq);
        LabelPixel<AllPixels, true, false>(w - 1, g, gUp, p, pUp, target, next, eq);
    }
    return next - base;
}

// Joins the first row of a stripe to the last row of the stripe above.
void JoinStripes(const GreyView& v, LabelTarget t, int y, const std::uint32_t* prov,
                 const Equivalence& eq) noexcept
{
    const int w = v.width;
    const unsigned char* g = v.Row(y);
    const unsigned char* gUp = g - v.stride;
    const std::uint32_t* p = prov + static_cast<std::size_t>(y) * w;
    const std::uint32_t* pUp = p - w;
    for (int x = 0; x < w; ++x) {
        const unsigned char value = g[x];
        if (!t.allPixels && value != t.target)
            continue;
        if (gUp[x] == value) {
            eq.Union(p[x], pUp[x]);  // b touches every other matching neighbour
            continue;
        }
        if (x + 1 < w && gUp[x + 1] == value)
            eq.Union(p[x], pUp[x + 1]);
        if (x > 0 && gUp[x - 1] == value)
            eq.Union(p[x], pUp[x - 1]);
    }
}

}  // namespace

LabelOutcome LabelBlobs(const GreyView& source, LabelTarget target, const GreyView& grey,
                        unsigned short* labels, std::vector<_BLOBBASICFEATURE_TAG>& basic)
{
    const int w = source.width;
    const int h = source.height;
    const int stripes = StripeCount(w, h);

    std::vector<std::uint32_t> base(static_cast<std::size_t>(stripes) + 1, 0);
    std::uint64_t labelTotal = 0;
    for (int s = 0; s < stripes; ++s) {
        base[s] = static_cast<std::uint32_t>(labelTotal);
        labelTotal += LabelBound(target.allPixels, w,
                                 StripeRow(h, stripes, s + 1) - StripeRow(h, stripes, s));
        if (labelTotal >= UINT32_MAX)
            throw std::bad_alloc();  // provisional labels would not fit 32 bits
    }

    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Working memory; every entry read is written first.
    std::unique_ptr<std::uint32_t[]> prov(new std::uint32_t[pixels]);
    std::unique_ptr<std::uint32_t[]> table(new std::uint32_t[labelTotal + 1]);
    const Equivalence eq{table.get()};
    table[0] = 0;  // background stays 0 through the final lookup
    std::vector<std::uint32_t> made(static_cast<std::size_t>(stripes), 0);

    Stopwatch watch;
    watch.Start();

    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s) {
            const int y0 = StripeRow(h, stripes, s);
            const int y1 = StripeRow(h, stripes, s + 1);
            made[s] = target.allPixels
                          ? LabelStripe<true>(source, target.target, y0, y1, prov.get(), eq, base[s])
                          : LabelStripe<false>(source, target.target, y0, y1, prov.get(), eq, base[s]);
        }
    }, stripes);
    for (int s = 1; s < stripes; ++s)
        JoinStripes(source, target, StripeRow(h, stripes, s), prov.get(), eq);

    // Number the sets in increasing label order, which is the raster order of
    // their first pixels. A parent is smaller than its child, so it already
    // holds its final number when the child is reached.
    std::uint32_t blobCount = 0;
    for (int s = 0; s < stripes; ++s) {
        const std::uint32_t first = base[s] + 1;
        const std::uint32_t last = base[s] + made[s];
        for (std::uint32_t l = first; l <= last; ++l)
            table[l] = table[l] == l ? ++blobCount : table[table[l]];
    }

    LabelOutcome outcome;
    outcome.blobCount = blobCount;
    if (blobCount == 0) {
        outcome.status = LabelStatus::NoBlob;
        return outcome;
    }
    if (blobCount > kMaxBlobCount) {
        outcome.status = LabelStatus::TooManyBlobs;
        return outcome;
    }

    // Second pass: narrow the labels into the 16-bit map and sum the features.
    const std::uint32_t* finalOf = table.get();
    std::vector<BlobSums> sums =
        SumBlobs(w, h, blobCount, stripes, [&](int y, BlobSums* rowSums) {
            const std::uint32_t* p = prov.get() + static_cast<std::size_t>(y) * w;
            unsigned short* out = labels + static_cast<std::size_t>(y) * w;
            AccumulateRow(y, w, grey.Row(y),
                          [&](int x) {
                              const std::uint32_t label = finalOf[p[x]];
                              out[x] = static_cast<unsigned short>(label);
                              return label;
                          },
                          rowSums);
        });

    watch.Stop();
    outcome.milliseconds = watch.Elapsed(1);

    basic.resize(blobCount);
    for (std::uint32_t i = 0; i < blobCount; ++i)
        FinishBasic(sums[i], basic[i]);
    outcome.status = LabelStatus::Ok;
    return outcome;
}

void BasicFeaturePass(const _BLOBANALYSIS_TAG& record, _BLOBBASICFEATURE_TAG* out,
                      const GreyView& grey)
{
    const int w = record.Width;
    const int h = record.Height;
    const std::uint32_t blobCount = record.BlobCount;
    if (blobCount == 0 || w < 1 || h < 1)
        return;
    std::vector<BlobSums> sums =
        SumBlobs(w, h, blobCount, StripeCount(w, h), [&](int y, BlobSums* rowSums) {
            const unsigned short* row = record.LabelMap + static_cast<std::size_t>(y) * w;
            AccumulateRow(y, w, grey.Row(y), [&](int x) -> std::uint32_t { return row[x]; },
                          rowSums);
        });
    for (std::uint32_t i = 0; i < blobCount; ++i)
        FinishBasic(sums[i], out[i]);
}

}  // namespace veyra::detail
