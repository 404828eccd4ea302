// Advanced blob features (second moments, ellipse, grey statistics) and
// convex hulls.
//
// One raster pass over the label map (and the grey source when a grey feature
// is asked for) fills per-label accumulators, one run of equal labels at a
// time: exact integer sums of x, y, x², y², xy, grey and grey², the grey
// extremes, and for hulls the left-most and right-most column of every row of
// every blob. Rows are cut into stripes summed in parallel on OpenCV's pool;
// every sum is an exact integer and every row belongs to one stripe, so the
// results never depend on the number of stripes or threads.
//
// Moments are central moments in label-map coordinates, computed exactly from
// the integer sums and rounded once. Hulls are walked from the per-row
// extremes: four chains (top to right, right to bottom, bottom to left, left
// to top) with a stack and a float cross test, one candidate per row.

#include "BlobAnalysisDLL.h"
#include "BlobLabelling.h"
#include "BlobSetOps.h"
#include "BlobStore.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace veyra::detail {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr int kFirstCode = BlobFeature::SigmaX;         // 10
constexpr int kHullCode = BlobFeature::ConvexHull;      // 23
constexpr int kAllCode = BlobFeature::AllFeatures;      // 24
constexpr float kPi = 3.1416f;

// Bit (code - 10) stands for feature code `code` (10 to 23): the field(s) it
// names and its flag.
constexpr unsigned Bit(int code) noexcept { return 1u << (code - kFirstCode); }

constexpr unsigned kSigmaBits = Bit(BlobFeature::SigmaX) | Bit(BlobFeature::SigmaY) |
                                Bit(BlobFeature::SigmaXY);
constexpr unsigned kMomentBits = kSigmaBits | Bit(BlobFeature::SigmaXX) | Bit(BlobFeature::SigmaYY) |
                                 Bit(BlobFeature::EllipseHeight) | Bit(BlobFeature::EllipseWidth) |
                                 Bit(BlobFeature::EllipseAngle);
constexpr unsigned kGreyBits = Bit(BlobFeature::PixelGrayAverage) | Bit(BlobFeature::PixelGrayMin) |
                               Bit(BlobFeature::PixelGrayMax) | Bit(BlobFeature::SumPixelGray) |
                               Bit(BlobFeature::SumPixelGraySquare);
constexpr unsigned kAllBits = (1u << kBlobAdvancedFlagCount) - 1;

// Features written (and flags set) by a calculation code, 10 to 24.
unsigned BitsOfCode(int code) noexcept
{
    switch (code) {
    case BlobFeature::SigmaXX: return kSigmaBits | Bit(BlobFeature::SigmaXX);
    case BlobFeature::SigmaYY: return kSigmaBits | Bit(BlobFeature::SigmaYY);
    case BlobFeature::EllipseHeight:
        return kSigmaBits | Bit(BlobFeature::SigmaYY) | Bit(BlobFeature::EllipseHeight);
    case BlobFeature::EllipseWidth:
        return kSigmaBits | Bit(BlobFeature::SigmaXX) | Bit(BlobFeature::EllipseWidth);
    case BlobFeature::EllipseAngle: return kSigmaBits | Bit(BlobFeature::EllipseAngle);
    case kAllCode: return kAllBits;
    default: return code >= kFirstCode && code <= kHullCode ? Bit(code) : 0u;
    }
}

// ---------------------------------------------------------------------------
// Accumulators

// Moment sums of one blob. `Big` is u64 when the map is small enough for
// every sum (and every intermediate of a run's closed form) to fit, else u128.
template <class Big>
struct MomentSums {
    Big a = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;

    // Adds the run of columns x0..x1 of row Y (YY = Y * Y).
    void AddRun(Big Y, Big YY, u64 x0, u64 x1) noexcept
    {
        const Big X0 = static_cast<Big>(x0);
        if (x0 == x1) {
            a += 1;
            sx += X0;
            sxx += X0 * X0;
            sy += Y;
            syy += YY;
            sxy += Y * X0;
            return;
        }
        const Big n = static_cast<Big>(x1 - x0 + 1);
        // (x0 + x1) * n is always even.
        const Big runX = (X0 + static_cast<Big>(x1)) * n / 2;
        // sum of (x0 + j)^2 for j < n
        const Big runXX = n * X0 * X0 + X0 * n * (n - 1) + (n - 1) * n * (2 * n - 1) / 6;
        a += n;
        sx += runX;
        sxx += runXX;
        sy += Y * n;
        syy += YY * n;
        sxy += Y * runX;
    }

    void Merge(const MomentSums& o) noexcept
    {
        a += o.a;
        sx += o.sx;
        sy += o.sy;
        sxx += o.sxx;
        syy += o.syy;
        sxy += o.sxy;
    }
};

struct GreySums {
    u64 a = 0, sum = 0, sumSq = 0;
    unsigned char min = 255, max = 0;

    void Merge(const GreySums& o) noexcept
    {
        a += o.a;
        sum += o.sum;
        sumSq += o.sumSq;
        min = std::min(min, o.min);
        max = std::max(max, o.max);
    }
};

// Left-most and right-most column of one row of one blob. Maps with hulls
// are at most 32768 columns wide, so 16 bits hold every column.
struct RowSpan {
    short left;
    short right;
};

// A row of a blob's box without any of its pixels (possible after merges).
constexpr RowSpan kNoPixel{SHRT_MAX, -1};

// Where a blob's rows live in the flat span array: entry base + y for row y.
struct RowLayout {
    std::ptrdiff_t base = 0;
    int minY = 0;
    unsigned rows = 0;
};

// Grey sums of a run of at least 16 pixels.
[[gnu::noinline]] void AddLongGreyRun(GreySums& acc, const unsigned char* g, int n) noexcept
{
    u64 sum = 0;
    u64 sumSq = 0;
    unsigned lo = 255;
    unsigned hi = 0;
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i vmin = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i vmax = zero;
    __m128i vsum = zero;  // two 64-bit lanes
    while (n - i >= 16) {
        // Squares in 32-bit lanes: each 16 bytes add at most 4 * 65025 to a
        // lane, so 4096 blocks never overflow.
        __m128i vsq = zero;
        const int blockEnd = i + std::min(n - i, 4096 * 16) / 16 * 16;
        for (; i < blockEnd; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
            vmin = _mm_min_epu8(vmin, v);
            vmax = _mm_max_epu8(vmax, v);
            vsum = _mm_add_epi64(vsum, _mm_sad_epu8(v, zero));
            const __m128i lo16 = _mm_unpacklo_epi8(v, zero);
            const __m128i hi16 = _mm_unpackhi_epi8(v, zero);
            vsq = _mm_add_epi32(vsq, _mm_add_epi32(_mm_madd_epi16(lo16, lo16), _mm_madd_epi16(hi16, hi16)));
        }
        alignas(16) std::uint32_t sq[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sq), vsq);
        sumSq += static_cast<u64>(sq[0]) + sq[1] + sq[2] + sq[3];
    }
    alignas(16) u64 s[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), vsum);
    sum += s[0] + s[1];
    alignas(16) unsigned char mins[16];
    alignas(16) unsigned char maxs[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(mins), vmin);
    _mm_store_si128(reinterpret_cast<__m128i*>(maxs), vmax);
    for (int k = 0; k < 16; ++k) {
        lo = std::min<unsigned>(lo, mins[k]);
        hi = std::max<unsigned>(hi, maxs[k]);
    }
#endif
    for (; i < n; ++i) {
        const unsigned v = g[i];
        sum += v;
        sumSq += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    acc.a += static_cast<u64>(n);
    acc.sum += sum;
    acc.sumSq += sumSq;
    acc.min = static_cast<unsigned char>(std::min<unsigned>(acc.min, lo));
    acc.max = static_cast<unsigned char>(std::max<unsigned>(acc.max, hi));
}

// Adds a run's grey values; with kCount also its pixel count (which the moment
// sums hold otherwise).
template <bool kCount>
inline void AddGreyRun(GreySums& acc, const unsigned char* g, int n) noexcept
{
    if (n >= 16)
        return AddLongGreyRun(acc, g, n);
    unsigned sum = 0;
    unsigned sumSq = 0;
    unsigned lo = acc.min;
    unsigned hi = acc.max;
    for (int i = 0; i < n; ++i) {
        const unsigned v = g[i];
        sum += v;
        sumSq += v * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if constexpr (kCount)
        acc.a += static_cast<u64>(n);
    acc.sum += sum;
    acc.sumSq += sumSq;
    acc.min = static_cast<unsigned char>(lo);
    acc.max = static_cast<unsigned char>(hi);
}

// First column after x whose label differs from row[x] (or w).
inline int RunEnd(const unsigned short* row, int x, int w) noexcept
{
    const unsigned short label = row[x];
    ++x;
    if (x >= w || row[x] != label)
        return x;
#ifdef __SSE2__
    const __m128i key = _mm_set1_epi16(static_cast<short>(label));
    while (x + 8 <= w) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, key)));
        if (same != 0xFFFFu)
            return x + __builtin_ctz(~same) / 2;
        x += 8;
    }
#endif
    while (x < w && row[x] == label)
        ++x;
    return x;
}

// ---------------------------------------------------------------------------
// The pass

struct PassInput {
    const unsigned short* map = nullptr;
    int width = 0;
    int height = 0;
    unsigned blobCount = 0;
    GreyView grey;
    const RowLayout* layout = nullptr;  // per blob, with hulls
    RowSpan* spans = nullptr;           // the flat row array, with hulls
};

// The row a stripe is collecting a blob's span for; written to the span
// array when the blob turns up in a later row or the stripe ends, so the
// pass touches one record per label and run.
struct SpanCursor {
    int row = -1;
    int left = 0;
    int right = 0;
};

template <int>
struct Nothing {};

// Everything one stripe adds up for one label.
template <class Big, bool kMoments, bool kGrey, bool kHull>
struct LabelSums {
    [[no_unique_address]] std::conditional_t<kMoments, MomentSums<Big>, Nothing<0>> moments;
    [[no_unique_address]] std::conditional_t<kGrey, GreySums, Nothing<1>> grey;
    [[no_unique_address]] std::conditional_t<kHull, SpanCursor, Nothing<2>> cursor;
};

// Writes a cursor's span; false when the row lies outside the blob's box.
inline bool PutSpan(const PassInput& in, unsigned index, const SpanCursor& c) noexcept
{
    const RowLayout& l = in.layout[index];
    if (static_cast<unsigned>(c.row - l.minY) >= l.rows)
        return false;
    in.spans[l.base + c.row] = RowSpan{static_cast<short>(c.left), static_cast<short>(c.right)};
    return true;
}

// Adds rows [y0, y1). Returns false when the map holds a label above the blob
// count or a pixel outside its blob's box.
template <class Big, bool kMoments, bool kGrey, bool kHull>
bool SumRows(const PassInput& in, int y0, int y1, LabelSums<Big, kMoments, kGrey, kHull>* sums) noexcept
{
    const int w = in.width;
    for (int y = y0; y < y1; ++y) {
        const unsigned short* row = in.map + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        const unsigned char* g = kGrey ? in.grey.Row(y) : nullptr;
        const Big Y = static_cast<Big>(y);
        const Big YY = Y * Y;
        int x = 0;
        while (x < w) {
            const unsigned label = row[x];
            const int end = RunEnd(row, x, w);
            if (label != 0) {
                if (label > in.blobCount)
                    return false;
                LabelSums<Big, kMoments, kGrey, kHull>& acc = sums[label - 1];
                if constexpr (kMoments)
                    acc.moments.AddRun(Y, YY, static_cast<u64>(x), static_cast<u64>(end - 1));
                if constexpr (kGrey)
                    AddGreyRun<!kMoments>(acc.grey, g + x, end - x);
                if constexpr (kHull) {
                    if (acc.cursor.row != y) {
                        if (acc.cursor.row >= 0 && !PutSpan(in, label - 1, acc.cursor))
                            return false;
                        acc.cursor.row = y;
                        acc.cursor.left = x;
                    }
                    acc.cursor.right = end - 1;
                }
            }
            x = end;
        }
    }
    if constexpr (kHull) {
        for (unsigned i = 0; i < in.blobCount; ++i)
            if (sums[i].cursor.row >= 0 && !PutSpan(in, i, sums[i].cursor))
                return false;
    }
    return true;
}

// Number of row stripes for the pass: one per OpenCV thread at most, rows of
// at least 64 K pixels each, and partial sums within a memory budget.
int PassStripes(int width, int height, std::size_t bytesPerStripe) noexcept
{
    constexpr std::int64_t kMinPixelsPerStripe = 1 << 16;
    constexpr std::size_t kPartialBudget = std::size_t{64} << 20;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    std::int64_t stripes = std::max(1, cv::getNumThreads());
    stripes = std::min<std::int64_t>(stripes, pixels / kMinPixelsPerStripe);
    stripes = std::min<std::int64_t>(stripes, height);
    stripes = std::min<std::int64_t>(
        stripes, static_cast<std::int64_t>(kPartialBudget / std::max<std::size_t>(1, bytesPerStripe)));
    return static_cast<int>(std::max<std::int64_t>(stripes, 1));
}

template <class Fn>
void ForEach(int count, Fn fn)
{
    if (count <= 1) {
        if (count == 1)
            fn(0);
        return;
    }
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            fn(i);
    }, count);
}

inline int StripeStart(int rows, int stripes, int s) noexcept
{
    return static_cast<int>(static_cast<std::int64_t>(rows) * s / stripes);
}

template <class Big>
struct PassSums {
    std::vector<MomentSums<Big>> moments;
    std::vector<GreySums> grey;
};

// Runs the pass over the whole map and returns the merged per-blob sums.
template <class Big, bool kMoments, bool kGrey, bool kHull>
PassSums<Big> RunPass(const PassInput& in)
{
    using Sums = LabelSums<Big, kMoments, kGrey, kHull>;
    const std::size_t n = in.blobCount;
    const int stripes = PassStripes(in.width, in.height, n * sizeof(Sums));

    std::vector<std::vector<Sums>> partial(static_cast<std::size_t>(stripes));
    std::vector<unsigned char> ok(static_cast<std::size_t>(stripes), 0);
    std::atomic<bool> allocationFailed{false};
    ForEach(stripes, [&](int s) {
        std::vector<Sums>& p = partial[static_cast<std::size_t>(s)];
        try {
            p.resize(n);
        } catch (...) {
            allocationFailed.store(true, std::memory_order_relaxed);
            return;
        }
        ok[static_cast<std::size_t>(s)] =
            SumRows(in, StripeStart(in.height, stripes, s), StripeStart(in.height, stripes, s + 1), p.data())
                ? 1
                : 0;
    });
    if (allocationFailed.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        throw std::invalid_argument("label map does not match its blob records");

    PassSums<Big> total;
    if constexpr (kMoments)
        total.moments.resize(n);
    if constexpr (kGrey)
        total.grey.resize(n);
    constexpr std::size_t kChunk = 4096;
    const int chunks = static_cast<int>((n + kChunk - 1) / kChunk);
    ForEach(chunks, [&](int c) {
        const std::size_t begin = static_cast<std::size_t>(c) * kChunk;
        const std::size_t end = std::min(n, begin + kChunk);
        for (const std::vector<Sums>& p : partial)
            for (std::size_t i = begin; i < end; ++i) {
                if constexpr (kMoments)
                    total.moments[i].Merge(p[i].moments);
                if constexpr (kGrey)
                    total.grey[i].Merge(p[i].grey);
            }
        if constexpr (kMoments && kGrey)
            for (std::size_t i = begin; i < end; ++i)
                total.grey[i].a = static_cast<u64>(total.moments[i].a);
    });
    return total;
}

template <class Big>
PassSums<Big> RunPassFor(const PassInput& in, bool moments, bool grey, bool hull)
{
    const int which = (moments ? 4 : 0) | (grey ? 2 : 0) | (hull ? 1 : 0);
    switch (which) {
    case 1: return RunPass<Big, false, false, true>(in);
    case 2: return RunPass<Big, false, true, false>(in);
    case 3: return RunPass<Big, false, true, true>(in);
    case 4: return RunPass<Big, true, false, false>(in);
    case 5: return RunPass<Big, true, false, true>(in);
    case 6: return RunPass<Big, true, true, false>(in);
    case 7: return RunPass<Big, true, true, true>(in);
    default: return {};
    }
}

// True when every moment sum of a width x height map, and every intermediate
// of a run's closed form, stays below 2^62 (so u64 is exact).
bool FitsU64(int width, int height) noexcept
{
    const long double w = width;
    const long double h = height;
    const long double limit = 4611686018427387904.0L;  // 2^62
    return h * w * w * w < limit && w * h * h * h < limit && w * w * h * h < limit &&
           2 * w * w * w < limit;
}

// ---------------------------------------------------------------------------
// Values

// (a * s2 - s1 * s1) / a², exactly up to the final rounding: the spread of a
// coordinate whose sum is s1 and sum of squares s2 over a pixels.
double Spread(u128 a, u128 s1, u128 s2) noexcept
{
    u128 as2 = 0;
    u128 s1s1 = 0;
    if (!__builtin_mul_overflow(a, s2, &as2) && !__builtin_mul_overflow(s1, s1, &s1s1)) {
        const u128 n = as2 >= s1s1 ? as2 - s1s1 : 0;
        const double ad = static_cast<double>(a);
        return static_cast<double>(n) / (ad * ad);
    }
    // Sums of maps far beyond any memory: fall back to long double.
    const long double mean = static_cast<long double>(s1) / static_cast<long double>(a);
    const long double v = static_cast<long double>(s2) / static_cast<long double>(a) - mean * mean;
    return static_cast<double>(std::max(v, 0.0L));
}

// (a * sxy - sx * sy) / a², signed.
double CoSpread(u128 a, u128 sx, u128 sy, u128 sxy) noexcept
{
    u128 asxy = 0;
    u128 sxsy = 0;
    if (!__builtin_mul_overflow(a, sxy, &asxy) && !__builtin_mul_overflow(sx, sy, &sxsy)) {
        const double ad = static_cast<double>(a);
        const double mag = static_cast<double>(asxy >= sxsy ? asxy - sxsy : sxsy - asxy) / (ad * ad);
        return asxy >= sxsy ? mag : -mag;
    }
    const long double A = static_cast<long double>(a);
    const long double v = static_cast<long double>(sxy) / A -
                          (static_cast<long double>(sx) / A) * (static_cast<long double>(sy) / A);
    return static_cast<double>(v);
}

// Angle of the major axis in [0, pi), from the stored Sigmas (map y down).
float EllipseAngle(float sigmaX, float sigmaY, float sigmaXY) noexcept
{
    const double pi = kPi;
    const double sx = sigmaX;
    const double sy = sigmaY;
    const double sxy = sigmaXY;
    if (sxy == 0.0)
        return static_cast<float>(sy <= sx ? pi * 0.5 : 0.0);
    if (sy == sx)
        return static_cast<float>(sxy > 0.0 ? pi * 0.25 : pi * 0.75);
    const double a = 0.5 * std::atan(2.0 * sxy / (sy - sx));
    if (sy > sx)
        return static_cast<float>(a < 0.0 ? a + pi : a);
    return static_cast<float>(a + pi * 0.5);
}

template <class Big>
void WriteMoments(const MomentSums<Big>& m, unsigned bits, _BLOBADVANCEDFEATURE_TAG& out) noexcept
{
    if (m.a == 0)
        return;
    const u128 a = static_cast<u128>(m.a);
    const auto sigmaX = static_cast<float>(Spread(a, static_cast<u128>(m.sy), static_cast<u128>(m.syy)));
    const auto sigmaY = static_cast<float>(Spread(a, static_cast<u128>(m.sx), static_cast<u128>(m.sxx)));
    const auto sigmaXY = static_cast<float>(
        CoSpread(a, static_cast<u128>(m.sx), static_cast<u128>(m.sy), static_cast<u128>(m.sxy)));

    // Eigenvalues of the covariance, from the stored Sigmas. The radicand is
    // a sum of squares, so it never goes negative.
    const double sx = sigmaX;
    const double sy = sigmaY;
    const double sxy = sigmaXY;
    const double mid = (sx + sy) * 0.5;
    const double half = (sx - sy) * 0.5;
    const double root = std::sqrt(half * half + sxy * sxy);
    const auto sigmaXX = static_cast<float>(mid + root);
    const auto sigmaYY = static_cast<float>(std::max(0.0, mid - root));

    if (bits & Bit(BlobFeature::SigmaX))
        out.SigmaX = sigmaX;
    if (bits & Bit(BlobFeature::SigmaY))
        out.SigmaY = sigmaY;
    if (bits & Bit(BlobFeature::SigmaXY))
        out.SigmaXY = sigmaXY;
    if (bits & Bit(BlobFeature::SigmaXX))
        out.SigmaXX = sigmaXX;
    if (bits & Bit(BlobFeature::SigmaYY))
        out.SigmaYY = sigmaYY;
    if (bits & Bit(BlobFeature::EllipseHeight))
        out.EllipseHeight = static_cast<float>(4.0 * std::sqrt(static_cast<double>(sigmaYY)));
    if (bits & Bit(BlobFeature::EllipseWidth))
        out.EllipseWidth = static_cast<float>(4.0 * std::sqrt(static_cast<double>(sigmaXX)));
    if (bits & Bit(BlobFeature::EllipseAngle))
        out.EllipseAngle = EllipseAngle(sigmaX, sigmaY, sigmaXY);
}

void WriteGrey(const GreySums& g, unsigned bits, _BLOBADVANCEDFEATURE_TAG& out) noexcept
{
    if (g.a == 0)
        return;
    if (bits & Bit(BlobFeature::PixelGrayAverage))
        out.PixelGrayAverage = static_cast<float>(static_cast<double>(g.sum) / static_cast<double>(g.a));
    if (bits & Bit(BlobFeature::PixelGrayMin))
        out.PixelGrayMin = g.min;
    if (bits & Bit(BlobFeature::PixelGrayMax))
        out.PixelGrayMax = g.max;
    if (bits & Bit(BlobFeature::SumPixelGray))
        out.SumPixelGray = g.sum;
    if (bits & Bit(BlobFeature::SumPixelGraySquare))
        out.SumPixelGraySquare = g.sumSq;
}

// ---------------------------------------------------------------------------
// Hulls

struct Vertex {
    int x, y;
};

// The hull under construction: a stack v[0..count) whose top vertex is also
// kept in `top`, and the vertex `start` = v[s] the current chain began from.
struct HullStack {
    Vertex* v;
    int count;
    Vertex top;
    Vertex start;
    int s;

    void BeginChain() noexcept
    {
        s = count - 1;
        start = top;
    }

    // Adds candidate P. Chains 1 and 2 (kRightward) keep the hull to the
    // right of their path, chains 3 and 4 to the left. Adds at most one
    // vertex.
    template <bool kRightward>
    [[gnu::always_inline]] void Add(Vertex p) noexcept
    {
        if (p.x == start.x && p.y == start.y)
            return;
        if (count < s + 2) {
            v[count++] = p;
            top = p;
            return;
        }
        int pops = 0;
        Vertex next = top;  // v[k + 1]
        for (int k = count - 2; k >= s; --k) {
            const Vertex vk = v[k];
            int dx = p.x - vk.x;
            int dy = p.y - vk.y;
            if (dy < 0) {
                dx = -dx;
                dy = -dy;
            }
            if (dx == 0) {
                // A vertical step pops a vertex on the wrong side and passes
                // over any other.
                if (kRightward ? next.x <= p.x : p.x <= next.x)
                    ++pops;
                next = vk;
                continue;
            }
            const float fdx = static_cast<float>(dx);
            const float fdy = static_cast<float>(dy);
            const float cross = (static_cast<float>(next.x) * fdy - static_cast<float>(next.y) * fdx) -
                                (static_cast<float>(p.x) * fdy - static_cast<float>(p.y) * fdx);
            if (kRightward ? cross > 0.0f : cross < 0.0f)
                break;
            ++pops;
            next = vk;
        }
        // P replaces the last `pops` vertices.
        count -= pops;
        v[count++] = p;
        top = p;
    }
};

// Walks the hull of one blob from its row spans (row y at spans[y - minY]),
// box columns minX..maxX and rows minY..maxY, into `vertices`. Returns the
// vertex count, or -1 when the spans do not fill the box: no pixel on its top
// or bottom row, or in its left or right column.
int WalkHull(const RowSpan* spans, const BlobBox& box, std::vector<Vertex>& vertices)
{
    const RowSpan* row = spans - box.minY;  // row[y] for y in the box
    if (row[box.minY].right < 0 || row[box.maxY].right < 0)
        return -1;
    const Vertex top{row[box.minY].right, box.minY};
    const Vertex bottom{row[box.maxY].right, box.maxY};
    Vertex right{box.maxX, -1};
    for (int y = box.maxY; y >= box.minY; --y)
        if (row[y].right == box.maxX) {
            right.y = y;
            break;
        }
    Vertex left{box.minX, -1};
    for (int y = box.maxY; y >= box.minY; --y)
        if (row[y].right >= 0 && row[y].left == box.minX) {
            left.y = y;
            break;
        }
    if (right.y < 0 || left.y < 0)
        return -1;

    // Every row of every chain adds at most one vertex.
    const std::size_t capacity = 2 * static_cast<std::size_t>(box.maxY - box.minY) + 8;
    if (vertices.size() < capacity)
        vertices.resize(capacity);
    HullStack h{vertices.data(), 1, top, top, 0};
    h.v[0] = top;
    // A row without a candidate repeats the previous one. Rows without any
    // pixel have right -1, so they never give one.
    Vertex candidate = top;
    h.BeginChain();
    for (int y = top.y; y <= right.y; ++y) {
        if (row[y].right >= top.x)
            candidate = {row[y].right, y};
        h.Add<true>(candidate);
    }
    h.BeginChain();
    for (int y = right.y; y <= bottom.y; ++y) {
        if (row[y].right >= bottom.x)
            candidate = {row[y].right, y};
        h.Add<true>(candidate);
    }
    h.BeginChain();
    for (int y = bottom.y; y >= left.y; --y) {
        if (row[y].right >= 0 && row[y].left <= bottom.x)
            candidate = {row[y].left, y};
        h.Add<false>(candidate);
    }
    h.BeginChain();
    for (int y = left.y; y >= top.y; --y) {
        if (row[y].right >= 0 && row[y].left <= top.x)
            candidate = {row[y].left, y};
        h.Add<false>(candidate);
    }
    const int count = h.count;
    return count;
}

std::shared_ptr<HullSet> BuildHulls(const std::vector<BlobBox>& boxes, const std::vector<RowLayout>& layout,
                                    const RowSpan* spans)
{
    const std::size_t n = boxes.size();
    auto hulls = std::make_shared<HullSet>();
    hulls->xs.resize(n);
    hulls->ys.resize(n);
    hulls->counts.resize(n);

    // Blobs in chunks on OpenCV's pool; each blob's arrays are its own.
    enum Failure : int { kNone, kMismatch, kTooLarge, kNoMemory };
    std::atomic<int> failure{kNone};
    // Chunks of about equal row counts: the walk is linear in the rows.
    const int chunks = static_cast<int>(std::min<std::size_t>(n, 4 * static_cast<std::size_t>(
                                                                        std::max(1, cv::getNumThreads()))));
    std::vector<std::size_t> firstBlob(static_cast<std::size_t>(chunks) + 1, n);
    {
        std::size_t rows = 0;
        for (const RowLayout& l : layout)
            rows += l.rows;
        std::size_t seen = 0;
        int c = 0;
        for (std::size_t i = 0; i < n && c < chunks; ++i) {
            while (c < chunks && seen >= rows * static_cast<std::size_t>(c) / static_cast<std::size_t>(chunks))
                firstBlob[static_cast<std::size_t>(c++)] = i;
            seen += layout[i].rows;
        }
        firstBlob[0] = 0;
    }
    ForEach(chunks, [&](int c) {
        const std::size_t begin = firstBlob[static_cast<std::size_t>(c)];
        const std::size_t end = std::max(begin, firstBlob[static_cast<std::size_t>(c) + 1]);
        try {
            std::vector<Vertex> vertices;
            for (std::size_t i = begin; i < end && failure.load(std::memory_order_relaxed) == kNone; ++i) {
                const RowSpan* blobSpans = spans + layout[i].base + layout[i].minY;
                const int walked = WalkHull(blobSpans, boxes[i], vertices);
                if (walked < 0) {
                    failure.store(kMismatch, std::memory_order_relaxed);
                    return;
                }
                const auto count = static_cast<std::size_t>(walked);
                if (count > std::numeric_limits<unsigned short>::max()) {
                    failure.store(kTooLarge, std::memory_order_relaxed);
                    return;
                }
                const Vertex* points = vertices.data();
                std::vector<short>& xs = hulls->xs[i];
                std::vector<short>& ys = hulls->ys[i];
                xs.resize(count);
                ys.resize(count);
                for (std::size_t v = 0; v < count; ++v) {
                    xs[v] = static_cast<short>(points[v].x);
                    ys[v] = static_cast<short>(points[v].y);
                }
                hulls->counts[i] = static_cast<unsigned short>(count);
            }
        } catch (...) {
            failure.store(kNoMemory, std::memory_order_relaxed);
        }
    });
    switch (failure.load()) {
    case kMismatch: throw std::invalid_argument("label map does not match its blob records");
    case kTooLarge: throw std::length_error("convex hull has too many vertices");
    case kNoMemory: throw std::bad_alloc();
    default: break;
    }
    hulls->Bind();
    return hulls;
}

template <class Big>
void Compute(const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic, const GreyView& grey,
             unsigned bits, std::vector<_BLOBADVANCEDFEATURE_TAG>& advanced, Flags& flags,
             std::shared_ptr<HullSet>& hulls)
{
    const bool moments = (bits & kMomentBits) != 0;
    const bool greyNeeded = (bits & kGreyBits) != 0;
    const bool hull = (bits & Bit(kHullCode)) != 0;
    const unsigned n = record.BlobCount;

    PassInput in;
    in.map = record.LabelMap;
    in.width = record.Width;
    in.height = record.Height;
    in.blobCount = n;
    in.grey = grey;

    // Row layout of the hull spans, from the boxes of the basic records.
    std::vector<BlobBox> boxes;
    std::vector<RowLayout> layout;
    std::unique_ptr<RowSpan[]> spans;
    if (hull) {
        boxes.resize(n);
        layout.resize(n);
        std::ptrdiff_t total = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (!ReadBlobBox(basic[i], record.Width, record.Height, boxes[i]))
                throw std::invalid_argument("blob record holds no box inside the map");
            layout[i].minY = boxes[i].minY;
            layout[i].rows = static_cast<unsigned>(boxes[i].maxY - boxes[i].minY + 1);
            layout[i].base = total - boxes[i].minY;
            total += layout[i].rows;
        }
        const auto rows = static_cast<std::size_t>(total);
        spans = std::make_unique_for_overwrite<RowSpan[]>(rows);
        constexpr std::size_t kRowsPerChunk = std::size_t{1} << 16;
        ForEach(static_cast<int>((rows + kRowsPerChunk - 1) / kRowsPerChunk), [&](int c) {
            const std::size_t begin = static_cast<std::size_t>(c) * kRowsPerChunk;
            std::fill(spans.get() + begin, spans.get() + std::min(rows, begin + kRowsPerChunk), kNoPixel);
        });
        in.layout = layout.data();
        in.spans = spans.get();
    }

    const PassSums<Big> sums = RunPassFor<Big>(in, moments, greyNeeded, hull);

    std::shared_ptr<HullSet> newHulls;
    if (hull)
        newHulls = BuildHulls(boxes, layout, spans.get());

    // Last step that may throw; from here on nothing fails.
    if (advanced.size() != n)
        advanced.assign(n, _BLOBADVANCEDFEATURE_TAG{});

    const auto write = [&](std::size_t begin, std::size_t end) noexcept {
        for (std::size_t i = begin; i < end; ++i) {
            if (moments)
                WriteMoments(sums.moments[i], bits, advanced[i]);
            if (greyNeeded)
                WriteGrey(sums.grey[i], bits, advanced[i]);
        }
    };
    constexpr std::size_t kRecordsPerChunk = 2048;
    const std::size_t count = n;
    try {
        ForEach(static_cast<int>((count + kRecordsPerChunk - 1) / kRecordsPerChunk), [&](int c) {
            const std::size_t begin = static_cast<std::size_t>(c) * kRecordsPerChunk;
            write(begin, std::min(count, begin + kRecordsPerChunk));
        });
    } catch (...) {
        // The pool could not start: the same writes on this thread.
        write(0, count);
    }
    for (int k = 0; k < kBlobAdvancedFlagCount; ++k)
        if (bits & (1u << k))
            flags[static_cast<std::size_t>(k)] = static_cast<unsigned short>(kFirstCode + k);
    if (hull)
        hulls = std::move(newHulls);
}

void ComputeBits(const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic, const GreyView& grey,
                 unsigned bits, std::vector<_BLOBADVANCEDFEATURE_TAG>& advanced, Flags& flags,
                 std::shared_ptr<HullSet>& hulls)
{
    if (bits == 0)
        return;
    if (record.LabelMap == nullptr || record.Width < 1 || record.Height < 1 || record.BlobCount == 0 ||
        basic == nullptr)
        throw std::invalid_argument("no blobs to measure");
    // Hull vertices are stored as 16-bit coordinates.
    constexpr int kHullCoordinateLimit = std::numeric_limits<short>::max() + 1;
    if ((bits & Bit(kHullCode)) != 0 &&
        (record.Width > kHullCoordinateLimit || record.Height > kHullCoordinateLimit))
        throw std::length_error("map too large for 16-bit hull coordinates");
    if ((bits & kGreyBits) != 0 &&
        (grey.origin == nullptr || grey.width != record.Width || grey.height != record.Height))
        throw std::invalid_argument("grey source does not match the label map");
    if (FitsU64(record.Width, record.Height))
        Compute<u64>(record, basic, grey, bits, advanced, flags, hulls);
    else
        Compute<u128>(record, basic, grey, bits, advanced, flags, hulls);
}

}  // namespace

void AdvancedFeaturePass(const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic,
                         const GreyView& grey, int code,
                         std::vector<_BLOBADVANCEDFEATURE_TAG>& advanced, Flags& flags,
                         std::shared_ptr<HullSet>& hulls)
{
    ComputeBits(record, basic, grey, BitsOfCode(code), advanced, flags, hulls);
}

void AdvancedFeaturePass(const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic,
                         const GreyView& grey, const Flags& wanted,
                         std::vector<_BLOBADVANCEDFEATURE_TAG>& advanced, Flags& flags,
                         std::shared_ptr<HullSet>& hulls)
{
    unsigned bits = 0;
    for (int k = 0; k < kBlobAdvancedFlagCount; ++k)
        if (wanted[static_cast<std::size_t>(k)] != 0)
            bits |= 1u << k;
    ComputeBits(record, basic, grey, bits, advanced, flags, hulls);
}

}  // namespace veyra::detail

namespace {

using veyra::detail::GreyView;

// Checks and runs one calculation on a set. `nullGreyCode` is the code for a
// missing grey source (100 on the analysis set, 105 on the selection).
int CalculateOnSet(std::shared_ptr<veyra::detail::LabelRecord>& record,
                   std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>>& basic,
                   std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>>& advanced,
                   std::shared_ptr<veyra::detail::Flags>& flags,
                   std::shared_ptr<veyra::detail::HullSet>& hulls, _IMAGE_ROI_TAG* grey, int code,
                   int nullGreyCode) noexcept
{
    if (!record)
        return VeyraError::NothingToWorkOn;
    if (grey == nullptr)
        return nullGreyCode;
    if (!basic || basic->empty())
        return VeyraError::NothingToWorkOn;
    const _BLOBANALYSIS_TAG& tag = record->tag;
    if (tag.BlobCount == 0)
        return VeyraError::NoBlob;
    if (code < BlobFeature::SigmaX || code > BlobFeature::AllFeatures)
        return VeyraError::BadFeatureCode;
    if (grey->Width != tag.Width || grey->Height != tag.Height)
        return VeyraError::SizeMismatch;
    GreyView view;
    if (!veyra::detail::ResolveView(grey, view) || basic->size() < tag.BlobCount)
        return VeyraError::BadArgument;

    try {
        // Existing records are made private (copy-on-write) and changed in
        // place; new ones are committed only after the pass. The pass writes
        // nothing before its last step that may throw.
        std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>> newAdvanced;
        std::shared_ptr<veyra::detail::Flags> newFlags;
        if (advanced && flags) {
            veyra::detail::Own(advanced);
            veyra::detail::Own(flags);
            newAdvanced = advanced;
            newFlags = flags;
        } else {
            newAdvanced = std::make_shared<std::vector<_BLOBADVANCEDFEATURE_TAG>>();
            newFlags = std::make_shared<veyra::detail::Flags>();
        }
        std::shared_ptr<veyra::detail::HullSet> newHulls = hulls;
        veyra::detail::AdvancedFeaturePass(tag, basic->data(), view, code, *newAdvanced, *newFlags,
                                           newHulls);
        advanced = std::move(newAdvanced);
        flags = std::move(newFlags);
        hulls = std::move(newHulls);
    } catch (...) {
        return VeyraError::BadArgument;
    }
    return VeyraError::None;
}

}  // namespace

int BlobAnalysisDLL::CalculateAdvancedFeature(_IMAGE_ROI_TAG* grey, int code) noexcept
{
    ErrorCode = CalculateOnSet(BlobParameter, BlobBasicFeature, BlobAdvancedFeature,
                               BlobAdvancedFeatureIsRun, BlobConvexHull, grey, code,
                               VeyraError::EmptyName);
    return ErrorCode == VeyraError::None ? 1 : 0;
}

int BlobAnalysisDLL::CalculateSelectBlobAdvancedFeature(_IMAGE_ROI_TAG* grey, int code) noexcept
{
    ErrorCode = CalculateOnSet(SelectBlobParameter, SelectBlobBasicFeature, SelectBlobAdvancedFeature,
                               SelectBlobAdvancedFeatureIsRun, SelectBlobConvexHull, grey, code,
                               VeyraError::BadArgument);
    return ErrorCode == VeyraError::None ? 1 : 0;
}
