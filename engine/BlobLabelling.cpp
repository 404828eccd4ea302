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
    // Each stripe beyond the first costs blobCount partial sums.
    constexpr std::size_t kPartialBudget = std::size_t{64} << 20;
    const std::size_t perStripe = std::max<std::size_t>(1, blobCount * sizeof(BlobSums));
    stripes = static_cast<int>(
        std::clamp<std::size_t>(kPartialBudget / perStripe, 1, static_cast<std::size_t>(stripes)));
    stripes = std::min(stripes, height);

    std::vector<BlobSums> total(blobCount);
    std::vector<std::vector<BlobSums>> partial(static_cast<std::size_t>(stripes - 1));
    for (auto& p : partial)
        p.resize(blobCount);

    ForEachStripe(stripes, [&](int s) {
        BlobSums* sums = s == 0 ? total.data() : partial[s - 1].data();
        stripeFn(StripeStart(height, stripes, s), StripeStart(height, stripes, s + 1), sums);
    });

    for (const auto& p : partial)
        for (std::uint32_t i = 0; i < blobCount; ++i)
            total[i].Merge(p[i]);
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

// ---------------------------------------------------------------------------
// Target mode: 2x2 blocks

inline std::uint64_t Load64(const unsigned char* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A row of the target mask with zero padding: m[1 + x] is 1 where pixel x is
// the target. m[0] and everything past the row stay 0.
class MaskRow {
public:
    explicit MaskRow(int width) : bytes_(static_cast<std::size_t>(width) + kPad, 0), width_(width) {}

    void Fill(const unsigned char* row, unsigned char target) noexcept
    {
        unsigned char* m = bytes_.data() + 1;
        for (int x = 0; x < width_; ++x)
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

struct BlockGrid {
    int width;        // pixels
    int height;
    int blockWidth;   // (width + 1) / 2
    int blockHeight;  // (height + 1) / 2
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

// First pass over block rows [k0, k1). Block row k0 is treated as a top row;
// the stripe boundary is joined afterwards. Every new label gets its block's
// first-pixel key; a block that joins only its left neighbour lowers that
// label's key, so the smallest key of a set is its first pixel.
void LabelBlockStripe(const GreyView& v, unsigned char target, const BlockGrid& grid, int k0,
                      int k1, std::uint32_t* blocks, const Equivalence& eq, std::uint64_t* keys,
                      LabelRange& range)
{
    MaskRow up(grid.width), top(grid.width), bottom(grid.width);
    std::uint32_t last = range.first - 1;
    const int w2 = grid.blockWidth;

    for (int k = k0; k < k1; ++k) {
        const int y = 2 * k;
        if (k == k0)
            up.Clear();
        else
            std::swap(up, bottom);
        top.Fill(v.Row(y), target);
        if (y + 1 < grid.height)
            bottom.Fill(v.Row(y + 1), target);
        else
            bottom.Clear();

        std::uint32_t* blk = blocks + static_cast<std::size_t>(k) * w2;
        const std::uint32_t* blkUp = blk - w2;  // read only when a block above connects
        for (int j = 0; j < w2; ++j) {
            const int x = 2 * j;
            const unsigned char* u = up.data() + x;       // u[0] is (x - 1, y - 1)
            const unsigned char* p0 = top.data() + x;     // p0[0] is (x - 1, y)
            const unsigned char* p1 = bottom.data() + x;  // p1[0] is (x - 1, y + 1)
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
            // Which neighbouring blocks touch this one: up-left (P), up (Q),
            // up-right (R) and left (S).
            const unsigned P = a & u[0];
            const unsigned Q = (a | b) & (u[1] | u[2]);
            const unsigned R = b & u[3];
            const unsigned S = (a | c) & (p0[0] | p1[0]);
            std::uint32_t label;
            switch (P | Q << 1 | R << 2 | S << 3) {
            case 0:
                label = eq.NewLabel(last);
                keys[label] = BlockKey(grid, x, y, a, b, c);
                break;
            case 1: label = blkUp[j - 1]; break;
            case 2: label = blkUp[j]; break;
            case 3: label = eq.Union(blkUp[j - 1], blkUp[j]); break;
            case 4: label = blkUp[j + 1]; break;
            case 5: label = eq.Union(blkUp[j - 1], blkUp[j + 1]); break;
            case 6: label = eq.Union(blkUp[j], blkUp[j + 1]); break;
            case 7: label = eq.Union(eq.Union(blkUp[j - 1], blkUp[j]), blkUp[j + 1]); break;
            case 8:
                label = blk[j - 1];
                keys[label] = std::min(keys[label], BlockKey(grid, x, y, a, b, c));
                break;
            case 9: label = eq.Union(blkUp[j - 1], blk[j - 1]); break;
            case 10: label = eq.Union(blkUp[j], blk[j - 1]); break;
            case 11: label = eq.Union(eq.Union(blkUp[j - 1], blkUp[j]), blk[j - 1]); break;
            case 12: label = eq.Union(blkUp[j + 1], blk[j - 1]); break;
            case 13: label = eq.Union(eq.Union(blkUp[j - 1], blkUp[j + 1]), blk[j - 1]); break;
            case 14: label = eq.Union(eq.Union(blkUp[j], blkUp[j + 1]), blk[j - 1]); break;
            default:
                label = eq.Union(eq.Union(eq.Union(blkUp[j - 1], blkUp[j]), blkUp[j + 1]),
                                 blk[j - 1]);
                break;
            }
            blk[j] = label;
        }
    }
    range.last = last;
}

// Joins block row k, the first of a stripe, to block row k - 1 above it.
void JoinBlockRows(const GreyView& v, unsigned char target, const BlockGrid& grid, int k,
                   const std::uint32_t* blocks, const Equivalence& eq)
{
    MaskRow up(grid.width), top(grid.width);
    const int y = 2 * k;
    up.Fill(v.Row(y - 1), target);
    top.Fill(v.Row(y), target);
    const int w2 = grid.blockWidth;
    const std::uint32_t* blk = blocks + static_cast<std::size_t>(k) * w2;
    const std::uint32_t* blkUp = blk - w2;
    for (int j = 0; j < w2; ++j) {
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

// Second pass over rows [y0, y1): writes the blob numbers into the map and
// sums the features run by run. Runs come from a 64-column target mask;
// grey sums over a run come from the row's prefix sums.
void NumberBlockRows(const GreyView& v, unsigned char target, const GreyView& grey,
                     const BlockGrid& grid, const std::uint32_t* blocks,
                     const std::uint32_t* numberOf, int y0, int y1, unsigned short* labels,
                     BlobSums* sums)
{
    const int w = grid.width;
    std::vector<std::uint64_t> greyPrefix(static_cast<std::size_t>(w) + 1, 0);
    std::vector<std::uint64_t> greyXPrefix(static_cast<std::size_t>(w) + 1, 0);
    std::uint64_t* gp = greyPrefix.data();
    std::uint64_t* gxp = greyXPrefix.data();

    for (int y = y0; y < y1; ++y) {
        const unsigned char* src = v.Row(y);
        const unsigned char* gr = grey.Row(y);
        const std::uint32_t* blk = blocks + static_cast<std::size_t>(y >> 1) * grid.blockWidth;
        unsigned short* out = labels + static_cast<std::size_t>(y) * w;

        auto emit = [&](int x0, int x1) {
            sums[out[x0] - 1].AddRun(y, x0, x1, gp[x1 + 1] - gp[x0], gxp[x1 + 1] - gxp[x0]);
        };

        std::uint64_t runGrey = 0;
        std::uint64_t runGreyX = 0;
        bool open = false;  // a run is open from column `start`
        int start = 0;
        for (int base = 0; base < w; base += 64) {
            const int n = std::min(64, w - base);
            std::uint64_t mask = 0;
            for (int i = 0; i < n; ++i) {
                const int x = base + i;
                const std::uint64_t hit = src[x] == target;
                const std::uint32_t number = numberOf[blk[x >> 1]];
                out[x] = static_cast<unsigned short>(hit ? number : 0);
                const std::uint64_t g = gr[x];
                runGrey += g;
                runGreyX += g * static_cast<std::uint64_t>(x);
                gp[x + 1] = runGrey;
                gxp[x + 1] = runGreyX;
                mask |= hit << i;
            }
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
    std::unique_ptr<std::uint32_t[]> blocks(new std::uint32_t[blockCount]);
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
    if (outcome.blobCount == 0 || outcome.blobCount > kMaxBlobCount) {
        outcome.status = outcome.blobCount == 0 ? LabelStatus::NoBlob : LabelStatus::TooManyBlobs;
        return outcome;
    }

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
    if (outcome.blobCount == 0 || outcome.blobCount > kMaxBlobCount) {
        outcome.status = outcome.blobCount == 0 ? LabelStatus::NoBlob : LabelStatus::TooManyBlobs;
        return outcome;
    }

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
