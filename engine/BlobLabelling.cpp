// Two-pass connected-component labelling with union-find.
//
// Target mode (blobs are the pixels of one grey level) labels 2x2 blocks:
// the pixels of a block are all neighbours of each other, so a block carries
// one provisional label, which quarters the decisions and the working map.
// Equal-grey mode (every pixel belongs to a blob) labels pixel by pixel.
//
// Rows are cut into stripes labelled in parallel on OpenCV's pool and joined
// afterwards. Blobs are then numbered by the raster position of their first
// pixel, so the result never depends on the number of stripes or threads.
// The second pass writes the 16-bit map and sums every blob's features in
// exact integers.

#include "BlobLabelling.h"

#include "Stopwatch.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace veyra::detail {

namespace {

// ---------------------------------------------------------------------------
// Feature sums

// Integer sums of one blob; exact, so partial sums merge in any order.
struct BlobSums {
    std::uint64_t area = 0;
    std::uint64_t sumX = 0, sumY = 0;
    std::uint64_t sumG = 0, sumXG = 0, sumYG = 0;
    int minX = INT_MAX, maxX = -1;
    int minY = INT_MAX, maxY = -1;

    // Adds the run of columns x0..x1 of row y with its grey sum and the sum
    // of column times grey.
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

// Adds one row to the sums, one run of equal labels at a time. labelAt(x)
// gives the final label of column x (0 for background) and is called once
// per column, left to right.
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

// ---------------------------------------------------------------------------
// Stripes

// Number of row stripes for work on OpenCV's pool; 1 when it runs serially.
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

// First row of stripe s when `rows` rows are cut into `stripes` stripes.
inline int StripeStart(int rows, int stripes, int s) noexcept
{
    return static_cast<int>(static_cast<std::int64_t>(rows) * s / stripes);
}

// Runs fn(s) for every stripe s on OpenCV's pool.
template <class Fn>
void ForEachStripe(int stripes, Fn fn)
{
    if (stripes == 1) {
        fn(0);
        return;
    }
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int s = range.start; s < range.end; ++s)
            fn(s);
    }, stripes);
}

// Sums every blob over all rows, in stripes that fill partial sums of their
// own, merged in stripe order. stripeFn(y0, y1, sums) adds rows [y0, y1).
template <class StripeFn>
std::vector<BlobSums> SumBlobs(int height, std::uint32_t blobCount, int stripes, StripeFn stripeFn)
{
    // One stripe per thread at most, and partial sums of modest size.
    constexpr std::size_t kPartialBudget = std::size_t{64} << 20;
    const std::size_t perStripe = std::max<std::size_t>(1, blobCount * sizeof(BlobSums));
    stripes = std::min({stripes, std::max(1, cv::getNumThreads()), height});
    stripes = static_cast<int>(
        std::clamp<std::size_t>(kPartialBudget / perStripe, 1, static_cast<std::size_t>(stripes)));

    std::vector<std::vector<BlobSums>> partial(static_cast<std::size_t>(stripes));
    ForEachStripe(stripes, [&](int s) {
        partial[s].resize(blobCount);
        stripeFn(StripeStart(height, stripes, s), StripeStart(height, stripes, s + 1),
                 partial[s].data());
    });

    std::vector<BlobSums> total = std::move(partial[0]);
    if (stripes > 1) {
        constexpr int kBlobsPerChunk = 4096;
        const int chunks = static_cast<int>((blobCount + kBlobsPerChunk - 1) / kBlobsPerChunk);
        ForEachStripe(chunks, [&](int c) {
            const std::uint32_t begin = static_cast<std::uint32_t>(c) * kBlobsPerChunk;
            const std::uint32_t end = std::min<std::uint32_t>(blobCount, begin + kBlobsPerChunk);
            for (int s = 1; s < stripes; ++s)
                for (std::uint32_t i = begin; i < end; ++i)
                    total[i].Merge(partial[s][i]);
        });
    }
    return total;
}

// ---------------------------------------------------------------------------
// Equivalences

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
        if (a == b)
            return a;
        a = Find(a);
        b = Find(b);
        if (a < b) {
            parent[b] = a;
            return a;
        }
        parent[a] = b;
        return b;
    }

    std::uint32_t NewLabel(std::uint32_t& last) const noexcept
    {
        ++last;
        parent[last] = last;
        return last;
    }
};

// Provisional labels first..last made by one stripe.
struct LabelRange {
    std::uint32_t first = 1;
    std::uint32_t last = 0;
};

// Numbers the sets and replaces every provisional label's entry by its blob
// number. With `keys` (a first-pixel position per label) sets are numbered
// by the smallest key among their labels; without, by their smallest label.
// Returns the number of sets; above kMaxBlobCount nothing is numbered.
std::uint32_t NumberSets(const std::vector<LabelRange>& ranges, std::uint32_t* parent,
                         std::uint64_t* keys)
{
    // Flatten: a parent is smaller than its child, so it already points at
    // its root when the child is reached.
    std::uint32_t sets = 0;
    for (const LabelRange& r : ranges) {
        for (std::uint32_t l = r.first; l <= r.last; ++l) {
            const std::uint32_t p = parent[l];
            if (p == l) {
                ++sets;
                continue;
            }
            const std::uint32_t root = parent[p];
            parent[l] = root;
            if (keys != nullptr)
                keys[root] = std::min(keys[root], keys[l]);
        }
    }
    if (sets == 0 || sets > kMaxBlobCount)
        return sets;

    if (keys == nullptr) {
        std::uint32_t number = 0;
        for (const LabelRange& r : ranges)
            for (std::uint32_t l = r.first; l <= r.last; ++l)
                parent[l] = parent[l] == l ? ++number : parent[parent[l]];
        return sets;
    }

    std::vector<std::uint32_t> roots;
    roots.reserve(sets);
    for (const LabelRange& r : ranges)
        for (std::uint32_t l = r.first; l <= r.last; ++l)
            if (parent[l] == l)
                roots.push_back(l);
    std::sort(roots.begin(), roots.end(),
              [keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // The keys are no longer needed: keep each root's number there.
    for (std::uint32_t i = 0; i < sets; ++i)
        keys[roots[i]] = i + 1;
    for (const LabelRange& r : ranges)
        for (std::uint32_t l = r.first; l <= r.last; ++l)
            parent[l] = static_cast<std::uint32_t>(keys[parent[l]]);
    return sets;
}

// Finishes an analysis that found no blob or too many: the map is cleared.
LabelOutcome Refused(LabelOutcome outcome, unsigned short* labels, int width, int height)
{
    outcome.status = outcome.blobCount == 0 ? LabelStatus::NoBlob : LabelStatus::TooManyBlobs;
    const int stripes = StripeCount(width, height);
    ForEachStripe(stripes, [&](int s) {
        const std::size_t begin = static_cast<std::size_t>(StripeStart(height, stripes, s)) * width;
        const std::size_t end = static_cast<std::size_t>(StripeStart(height, stripes, s + 1)) * width;
        std::memset(labels + begin, 0, (end - begin) * sizeof(unsigned short));
    });
    return outcome;
}

// ---------------------------------------------------------------------------
// Target mode: 2x2 blocks

inline std::uint64_t Load64(const unsigned char* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bit i set where p[i] == target, for the n <= 64 bytes at p.
inline std::uint64_t TargetBits(const unsigned char* p, int n, unsigned char target) noexcept
{
    std::uint64_t bits = 0;
    int i = 0;
#ifdef __SSE2__
    const __m128i t = _mm_set1_epi8(static_cast<char>(target));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, t)));
        bits |= static_cast<std::uint64_t>(hits) << i;
    }
#endif
    for (; i < n; ++i)
        bits |= static_cast<std::uint64_t>(p[i] == target) << i;
    return bits;
}

// A row of the target mask with zero padding: m[1 + x] is 1 where pixel x is
// the target. m[0] and everything past the row stay 0.
class MaskRow {
public:
    explicit MaskRow(int width) : bytes_(static_cast<std::size_t>(width) + kPad, 0), width_(width) {}

    void Fill(const unsigned char* row, unsigned char target) noexcept
    {
        unsigned char* m = bytes_.data() + 1;
        int x = 0;
#ifdef __SSE2__
        const __m128i t = _mm_set1_epi8(static_cast<char>(target));
        const __m128i one = _mm_set1_epi8(1);
        for (; x + 16 <= width_; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x), _mm_and_si128(_mm_cmpeq_epi8(v, t), one));
        }
#endif
        for (; x < width_; ++x)
            m[x] = row[x] == target;
    }
    void Clear() noexcept { std::fill_n(bytes_.data() + 1, width_, 0); }
    // Points at the mask of column -1.
    const unsigned char* data() const noexcept { return bytes_.data(); }

private:
    static constexpr int kPad = 40;  // column -1 and room for 16-byte look-ahead
    std::vector<unsigned char> bytes_;
    int width_;
};

// Block labels are kept in rows of blockWidth + 2 entries: one zero entry on
// either side, so that the left and right neighbours of every block exist.
struct BlockGrid {
    int width;        // pixels
    int height;
    int blockWidth;   // (width + 1) / 2
    int blockHeight;  // (height + 1) / 2

    std::size_t Stride() const noexcept { return static_cast<std::size_t>(blockWidth) + 2; }
    std::uint32_t* Row(std::uint32_t* blocks, int k) const noexcept { return blocks + k * Stride() + 1; }
    const std::uint32_t* Row(const std::uint32_t* blocks, int k) const noexcept
    {
        return blocks + k * Stride() + 1;
    }
};

// First-pixel position of a block whose top-left pixel is (x, y), given which
// of its pixels a (x, y), b (x + 1, y) and c (x, y + 1) are targets.
inline std::uint64_t BlockKey(const BlockGrid& g, int x, int y, unsigned a, unsigned b,
                              unsigned c) noexcept
{
    const std::uint64_t topLeft = static_cast<std::uint64_t>(y) * g.width + x;
    if (a)
        return topLeft;
    if (b)
        return topLeft + 1;
    return topLeft + static_cast<std::uint64_t>(g.width) + (c ? 0 : 1);
}

// Labels one block row. A block joins the blocks up-left (P), up (Q),
// up-right (R) and left (S) that have a target pixel next to one of its own.
// Candidates are picked without branches; only real merges and new labels
// branch. Every new label gets its block's first-pixel key, and a block that
// joins only its left neighbour lowers that label's key, so the smallest key
// of a set is its first pixel: a set's top block row holds only such blocks.
template <bool HasUp>
void LabelBlockRow(const BlockGrid& grid, int y, const unsigned char* up, const unsigned char* top,
                   const unsigned char* bottom, std::uint32_t* blk, const std::uint32_t* blkUp,
                   const Equivalence& eq, std::uint64_t* keys, std::uint32_t& last) noexcept
{
    const int w2 = grid.blockWidth;
    blk[-1] = 0;
    blk[w2] = 0;
    for (int j = 0; j < w2; ++j) {
        const int x = 2 * j;
        const unsigned char* p0 = top + x;     // p0[0] is (x - 1, y)
        const unsigned char* p1 = bottom + x;  // p1[0] is (x - 1, y + 1)
        const unsigned a = p0[1], b = p0[2], c = p1[1], d = p1[2];
        if (!(a | b | c | d)) {
            blk[j] = 0;
            // Skip stretches of 8 empty blocks at a time.
            while (j + 8 < w2 &&
                   (Load64(p0 + 3) | Load64(p0 + 11) | Load64(p1 + 3) | Load64(p1 + 11)) == 0) {
                std::fill_n(blk + j + 1, 8, 0u);
                j += 8;
                p0 += 16;
                p1 += 16;
            }
            continue;
        }
        const std::uint32_t ls = blk[j - 1] & (0u - ((a | c) & (p0[0] | p1[0])));
        std::uint32_t label = 0;
        if constexpr (HasUp) {
            const unsigned char* u = up + x;  // u[0] is (x - 1, y - 1)
            // P touches Q through u[1], and R touches Q through u[2]: those
            // are already one set, so only Q's label is needed then.
            const std::uint32_t lq = blkUp[j] & (0u - ((a | b) & (u[1] | u[2])));
            const std::uint32_t lp = blkUp[j - 1] & (0u - (a & u[0] & (u[1] ^ 1u)));
            const std::uint32_t lr = blkUp[j + 1] & (0u - (b & u[3] & (u[2] ^ 1u)));
            label = lq ? lq : lp;
            if (lr != 0 && lr != label)
                label = label ? eq.Union(label, lr) : lr;
            if (lp != 0 && lp != label)
                label = eq.Union(label, lp);
        }
        if (label != 0) {
            if (ls != 0 && ls != label)
                label = eq.Union(label, ls);
        } else if (ls != 0) {
            label = ls;
            keys[label] = std::min(keys[label], BlockKey(grid, x, y, a, b, c));
        } else {
            label = eq.NewLabel(last);
            keys[label] = BlockKey(grid, x, y, a, b, c);
        }
        blk[j] = label;
    }
}

// First pass over block rows [k0, k1). Block row k0 is treated as a top row;
// the stripe boundary is joined afterwards.
void LabelBlockStripe(const GreyView& v, unsigned char target, const BlockGrid& grid, int k0,
                      int k1, std::uint32_t* blocks, const Equivalence& eq, std::uint64_t* keys,
                      LabelRange& range)
{
    MaskRow up(grid.width), top(grid.width), bottom(grid.width);
    std::uint32_t last = range.first - 1;
    for (int k = k0; k < k1; ++k) {
        const int y = 2 * k;
        if (k > k0)
            std::swap(up, bottom);
        top.Fill(v.Row(y), target);
        if (y + 1 < grid.height)
            bottom.Fill(v.Row(y + 1), target);
        else
            bottom.Clear();
        std::uint32_t* blk = grid.Row(blocks, k);
        if (k == k0)
            LabelBlockRow<false>(grid, y, nullptr, top.data(), bottom.data(), blk, nullptr, eq,
                                 keys, last);
        else
            LabelBlockRow<true>(grid, y, up.data(), top.data(), bottom.data(), blk,
                                grid.Row(blocks, k - 1), eq, keys, last);
    }
    range.last = last;
}

// Joins block row k, the first of a stripe, to block row k - 1 above it.
void JoinBlockRows(const GreyView& v, unsigned char target, const BlockGrid& grid, int k,
                   std::uint32_t* blocks, const Equivalence& eq)
{
    MaskRow up(grid.width), top(grid.width);
    const int y = 2 * k;
    up.Fill(v.Row(y - 1), target);
    top.Fill(v.Row(y), target);
    const std::uint32_t* blk = grid.Row(blocks, k);
    const std::uint32_t* blkUp = grid.Row(blocks, k - 1);
    for (int j = 0; j < grid.blockWidth; ++j) {
        if (blk[j] == 0)
            continue;
        const int x = 2 * j;
        const unsigned char* u = up.data() + x;
        const unsigned char* p0 = top.data() + x;
        const unsigned a = p0[1], b = p0[2];
        if (a & u[0])
            eq.Union(blk[j], blkUp[j - 1]);
        if ((a | b) & (u[1] | u[2]))
            eq.Union(blk[j], blkUp[j]);
        if (b & u[3])
            eq.Union(blk[j], blkUp[j + 1]);
    }
}

// Second pass over rows [y0, y1): clears each row of the map, writes each run
// of target pixels with its blob number and adds the run to the sums.
// Runs are found 64 columns at a time from a bit mask.
void NumberBlockRows(const GreyView& v, unsigned char target, const GreyView& grey,
                     const BlockGrid& grid, const std::uint32_t* blocks,
                     const std::uint32_t* numberOf, int y0, int y1, unsigned short* labels,
                     BlobSums* sums) noexcept
{
    const int w = grid.width;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* src = v.Row(y);
        const unsigned char* gr = grey.Row(y);
        const std::uint32_t* blk = grid.Row(blocks, y >> 1);
        unsigned short* out = labels + static_cast<std::size_t>(y) * w;
        std::memset(out, 0, static_cast<std::size_t>(w) * sizeof(unsigned short));

        auto emit = [&](int x0, int x1) {
            const std::uint32_t number = numberOf[blk[x0 >> 1]];
            std::uint64_t g = 0;
            std::uint64_t gx = 0;
            for (int x = x0; x <= x1; ++x) {
                out[x] = static_cast<unsigned short>(number);
                const std::uint64_t value = gr[x];
                g += value;
                gx += value * static_cast<std::uint64_t>(x);
            }
            sums[number - 1].AddRun(y, x0, x1, g, gx);
        };

        bool open = false;  // a run is open from column `start`
        int start = 0;
        for (int base = 0; base < w; base += 64) {
            const int n = std::min(64, w - base);
            const std::uint64_t mask = TargetBits(src + base, n, target);
            if (!open && mask == 0)
                continue;
            if (open && !(mask & 1)) {
                emit(start, base - 1);
                open = false;
            }
            std::uint64_t starts = mask & ~(mask << 1);
            if (open)
                starts &= ~std::uint64_t{1};
            std::uint64_t ends = mask & ~(mask >> 1);
            if (n == 64)
                ends &= ~(std::uint64_t{1} << 63);  // decided by the next word
            for (;;) {
                if (!open) {
                    if (!starts)
                        break;
                    start = base + __builtin_ctzll(starts);
                    starts &= starts - 1;
                    open = true;
                }
                if (!ends)
                    break;
                emit(start, base + __builtin_ctzll(ends));
                ends &= ends - 1;
                open = false;
            }
        }
        if (open)
            emit(start, w - 1);
    }
}

LabelOutcome LabelTargetBlobs(const GreyView& source, unsigned char target, const GreyView& grey,
                              unsigned short* labels, std::vector<_BLOBBASICFEATURE_TAG>& basic)
{
    const BlockGrid grid{source.width, source.height, (source.width + 1) / 2,
                         (source.height + 1) / 2};
    const int stripes = std::min(StripeCount(source.width, source.height), grid.blockHeight);

    // One label at most per block; stripe s hands out labels from the index
    // of its first block on.
    const std::uint64_t blockCount =
        static_cast<std::uint64_t>(grid.blockWidth) * static_cast<std::uint64_t>(grid.blockHeight);
    if (blockCount >= UINT32_MAX)
        throw std::bad_alloc();  // provisional labels would not fit 32 bits
    std::vector<LabelRange> ranges(static_cast<std::size_t>(stripes));
    for (int s = 0; s < stripes; ++s)
        ranges[s].first = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(StripeStart(grid.blockHeight, stripes, s)) * grid.blockWidth + 1);

    // Working memory; every entry read is written first.
    std::unique_ptr<std::uint32_t[]> blocks(new std::uint32_t[grid.Stride() * grid.blockHeight]);
    std::unique_ptr<std::uint32_t[]> parent(new std::uint32_t[blockCount + 1]);
    std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[blockCount + 1]);
    const Equivalence eq{parent.get()};
    parent[0] = 0;  // background: block label 0 stays number 0

    Stopwatch watch;
    watch.Start();

    ForEachStripe(stripes, [&](int s) {
        LabelBlockStripe(source, target, grid, StripeStart(grid.blockHeight, stripes, s),
                         StripeStart(grid.blockHeight, stripes, s + 1), blocks.get(), eq,
                         keys.get(), ranges[s]);
    });
    for (int s = 1; s < stripes; ++s)
        JoinBlockRows(source, target, grid, StripeStart(grid.blockHeight, stripes, s),
                      blocks.get(), eq);

    LabelOutcome outcome;
    outcome.blobCount = NumberSets(ranges, parent.get(), keys.get());
    if (outcome.blobCount == 0 || outcome.blobCount > kMaxBlobCount)
        return Refused(outcome, labels, source.width, source.height);

    std::vector<BlobSums> sums = SumBlobs(
        source.height, outcome.blobCount, StripeCount(source.width, source.height),
        [&](int y0, int y1, BlobSums* stripeSums) {
            NumberBlockRows(source, target, grey, grid, blocks.get(), parent.get(), y0, y1,
                            labels, stripeSums);
        });

    watch.Stop();
    outcome.milliseconds = watch.Elapsed(1);
    basic.resize(outcome.blobCount);
    for (std::uint32_t i = 0; i < outcome.blobCount; ++i)
        FinishBasic(sums[i], basic[i]);
    outcome.status = LabelStatus::Ok;
    return outcome;
}

// ---------------------------------------------------------------------------
// Equal-grey mode: pixels

// One pixel of the first pass. Neighbours are up-left (a), up (b), up-right
// (c) and left (d); a neighbour matches when its grey equals the pixel's.
// Every matching neighbour touches b when b matches, and c touches neither a
// nor d, so at most one union per pixel is needed.
template <bool HasLeft, bool HasRight>
inline void LabelPixel(int x, const unsigned char* g, const unsigned char* gUp, std::uint32_t* p,
                       const std::uint32_t* pUp, std::uint32_t& last,
                       const Equivalence& eq) noexcept
{
    const unsigned char v = g[x];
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
    p[x] = eq.NewLabel(last);
}

// First pass over rows [y0, y1), row y0 treated as a top row.
void LabelPixelStripe(const GreyView& v, int y0, int y1, std::uint32_t* prov,
                      const Equivalence& eq, LabelRange& range) noexcept
{
    const int w = v.width;
    std::uint32_t last = range.first - 1;
    {
        const unsigned char* g = v.Row(y0);
        std::uint32_t* p = prov + static_cast<std::size_t>(y0) * w;
        for (int x = 0; x < w; ++x)
            p[x] = x > 0 && g[x - 1] == g[x] ? p[x - 1] : eq.NewLabel(last);
    }
    for (int y = y0 + 1; y < y1; ++y) {
        const unsigned char* g = v.Row(y);
        const unsigned char* gUp = g - v.stride;
        std::uint32_t* p = prov + static_cast<std::size_t>(y) * w;
        const std::uint32_t* pUp = p - w;
        if (w == 1) {
            LabelPixel<false, false>(0, g, gUp, p, pUp, last, eq);
            continue;
        }
        LabelPixel<false, true>(0, g, gUp, p, pUp, last, eq);
        for (int x = 1; x < w - 1; ++x)
            LabelPixel<true, true>(x, g, gUp, p, pUp, last, eq);
        LabelPixel<true, false>(w - 1, g, gUp, p, pUp, last, eq);
    }
    range.last = last;
}

// Joins row y, the first of a stripe, to the row above it.
void JoinPixelRows(const GreyView& v, int y, const std::uint32_t* prov, const Equivalence& eq)
{
    const int w = v.width;
    const unsigned char* g = v.Row(y);
    const unsigned char* gUp = g - v.stride;
    const std::uint32_t* p = prov + static_cast<std::size_t>(y) * w;
    const std::uint32_t* pUp = p - w;
    for (int x = 0; x < w; ++x) {
        const unsigned char value = g[x];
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

LabelOutcome LabelEqualGreyBlobs(const GreyView& source, const GreyView& grey,
                                 unsigned short* labels, std::vector<_BLOBBASICFEATURE_TAG>& basic)
{
    const int w = source.width;
    const int h = source.height;
    const int stripes = StripeCount(w, h);

    // Every pixel may start a label; stripe s hands out labels from the index
    // of its first pixel on.
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (pixels >= UINT32_MAX)
        throw std::bad_alloc();  // provisional labels would not fit 32 bits
    std::vector<LabelRange> ranges(static_cast<std::size_t>(stripes));
    for (int s = 0; s < stripes; ++s)
        ranges[s].first = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(StripeStart(h, stripes, s)) * w + 1);

    std::unique_ptr<std::uint32_t[]> prov(new std::uint32_t[pixels]);
    std::unique_ptr<std::uint32_t[]> parent(new std::uint32_t[pixels + 1]);
    const Equivalence eq{parent.get()};
    parent[0] = 0;

    Stopwatch watch;
    watch.Start();

    ForEachStripe(stripes, [&](int s) {
        LabelPixelStripe(source, StripeStart(h, stripes, s), StripeStart(h, stripes, s + 1),
                         prov.get(), eq, ranges[s]);
    });
    for (int s = 1; s < stripes; ++s)
        JoinPixelRows(source, StripeStart(h, stripes, s), prov.get(), eq);

    LabelOutcome outcome;
    // Labels are made in raster order, so the smallest label of a set is
    // its first pixel's.
    outcome.blobCount = NumberSets(ranges, parent.get(), nullptr);
    if (outcome.blobCount == 0 || outcome.blobCount > kMaxBlobCount)
        return Refused(outcome, labels, source.width, source.height);

    const std::uint32_t* numberOf = parent.get();
    std::vector<BlobSums> sums =
        SumBlobs(h, outcome.blobCount, stripes, [&](int y0, int y1, BlobSums* stripeSums) {
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t* p = prov.get() + static_cast<std::size_t>(y) * w;
                unsigned short* out = labels + static_cast<std::size_t>(y) * w;
                AccumulateRow(y, w, grey.Row(y),
                              [&](int x) {
                                  const std::uint32_t number = numberOf[p[x]];
                                  out[x] = static_cast<unsigned short>(number);
                                  return number;
                              },
                              stripeSums);
            }
        });

    watch.Stop();
    outcome.milliseconds = watch.Elapsed(1);
    basic.resize(outcome.blobCount);
    for (std::uint32_t i = 0; i < outcome.blobCount; ++i)
        FinishBasic(sums[i], basic[i]);
    outcome.status = LabelStatus::Ok;
    return outcome;
}

}  // namespace

LabelOutcome LabelBlobs(const GreyView& source, LabelTarget target, const GreyView& grey,
                        unsigned short* labels, std::vector<_BLOBBASICFEATURE_TAG>& basic)
{
    return target.allPixels ? LabelEqualGreyBlobs(source, grey, labels, basic)
                            : LabelTargetBlobs(source, target.target, grey, labels, basic);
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
        SumBlobs(h, blobCount, StripeCount(w, h), [&](int y0, int y1, BlobSums* stripeSums) {
            for (int y = y0; y < y1; ++y) {
                const unsigned short* row = record.LabelMap + static_cast<std::size_t>(y) * w;
                AccumulateRow(y, w, grey.Row(y),
                              [&](int x) -> std::uint32_t { return row[x]; }, stripeSums);
            }
        });
    for (std::uint32_t i = 0; i < blobCount; ++i)
        FinishBasic(sums[i], out[i]);
}

}  // namespace veyra::detail
