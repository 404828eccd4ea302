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
//
// Work that grows with the number of blobs is kept to a few flat arrays
// indexed by label or blob number: no sorting, and partial sums only for the
// blobs that cross a stripe boundary.
//
// The basic-feature pass over a finished map (after merges, a blob may be
// pieces far apart) cannot tell crossing blobs from the boundary rows: each
// of its stripes sums every blob it meets into records of its own, added up
// once every stripe is done.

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

// Where one stripe of the labelling's summing pass adds its runs. A blob that
// lies in one stripe only is summed straight into its total; a blob that
// crosses a stripe boundary has a slot in each stripe's own partial sums
// instead, merged when every stripe is done (see SumConnectedBlobs). With
// no slots at all it sums every blob into its total: the one-stripe case.
class StripeSums {
public:
    static constexpr std::uint32_t kNoSlot = UINT32_MAX;

    // slotOf (per blob number - 1) and partial may be null when no blob
    // crosses into another stripe.
    StripeSums(BlobSums* totals, const std::uint32_t* slotOf, BlobSums* partial) noexcept
        : totals_(totals), slotOf_(slotOf), partial_(partial)
    {
    }

    void AddRun(std::uint32_t number, int y, int x0, int x1, std::uint64_t grey,
                std::uint64_t greyX) noexcept
    {
        BlobSums* sums = &totals_[number - 1];
        if (slotOf_ != nullptr && slotOf_[number - 1] != kNoSlot)
            sums = &partial_[slotOf_[number - 1]];
        sums->AddRun(y, x0, x1, grey, greyX);
    }

private:
    BlobSums* totals_;
    const std::uint32_t* slotOf_;
    BlobSums* partial_;
};

// Where one stripe of a pass over a map of any shape adds its runs: a record
// of the stripe's own for every blob it meets, in the order it meets them.
// Nothing is shared with other stripes, so the stripes need not know which
// blobs reach into others.
class StripeRecords {
public:
    static constexpr std::uint32_t kNoSlot = StripeSums::kNoSlot;

    // Takes every allocation, for up to `blobCount` blobs; Start readies
    // the records on the stripe's own thread.
    explicit StripeRecords(std::uint32_t blobCount)
        : slotOf_(std::make_unique_for_overwrite<std::uint32_t[]>(blobCount)), blobCount_(blobCount)
    {
        sums_.reserve(blobCount);
        numbers_.reserve(blobCount);
    }

    void Start() noexcept { std::fill_n(slotOf_.get(), blobCount_, kNoSlot); }

    void AddRun(std::uint32_t number, int y, int x0, int x1, std::uint64_t grey,
                std::uint64_t greyX) noexcept
    {
        std::uint32_t& slot = slotOf_[number - 1];
        if (slot == kNoSlot) {
            // Within the reserved capacity: never reallocates.
            slot = static_cast<std::uint32_t>(sums_.size());
            sums_.emplace_back();
            numbers_.push_back(number);
        }
        sums_[slot].AddRun(y, x0, x1, grey, greyX);
    }

    // Adds the records into the totals (blob n at index n - 1).
    void AddTo(BlobSums* totals) const noexcept
    {
        for (std::size_t i = 0; i < sums_.size(); ++i)
            totals[numbers_[i] - 1].Merge(sums_[i]);
    }

private:
    std::unique_ptr<std::uint32_t[]> slotOf_;  // per blob number - 1
    std::uint32_t blobCount_;
    std::vector<BlobSums> sums_;
    std::vector<std::uint32_t> numbers_;  // blob number of each record
};

// Adds one row to the sums (StripeSums or StripeRecords), one run of equal
// labels at a time. labelAt(x) gives the final label of column x (0 for
// background) and is called once per column, left to right.
template <class LabelAt, class Sums>
inline void AccumulateRow(int y, int width, const unsigned char* grey, LabelAt labelAt,
                          Sums& sums) noexcept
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
                sums.AddRun(current, y, runStart, x - 1, runGrey, runGreyX);
            current = label;
            runStart = x;
            runGrey = 0;
            runGreyX = 0;
        }
        runGrey += g;
        runGreyX += g * static_cast<std::uint64_t>(x);
    }
    if (current != 0)
        sums.AddRun(current, y, runStart, width - 1, runGrey, runGreyX);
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

// Sizes `basic` for n records, keeping the memory it holds unless that is
// more than twice what they need. FinishBasic writes every field.
void SizeBasic(std::vector<_BLOBBASICFEATURE_TAG>& basic, std::uint32_t n)
{
    if (basic.capacity() / 2 > n)
        std::vector<_BLOBBASICFEATURE_TAG>().swap(basic);
    basic.resize(n);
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

// Rows [y0, y1) of stripe s when `rows` rows are cut into `stripes` stripes:
// starts[s] = y0, starts[s + 1] = y1.
std::vector<int> StripeStarts(int rows, int stripes)
{
    std::vector<int> starts(static_cast<std::size_t>(stripes) + 1);
    for (int s = 0; s <= stripes; ++s)
        starts[s] = StripeStart(rows, stripes, s);
    return starts;
}

// Stripes of a summing pass over `blobCount` blobs: one per thread at most,
// and no more than the partial sums could hold if every blob crossed a
// boundary.
int SumStripeCount(int width, int height, std::uint32_t blobCount) noexcept
{
    constexpr std::size_t kPartialBudget = std::size_t{64} << 20;
    const std::size_t perStripe = std::max<std::size_t>(1, blobCount * sizeof(BlobSums));
    const int stripes = std::min(StripeCount(width, height), std::max(1, cv::getNumThreads()));
    return static_cast<int>(
        std::clamp<std::size_t>(kPartialBudget / perStripe, 1, static_cast<std::size_t>(stripes)));
}

// The per-blob sums of the last summing pass on this thread, kept for the
// next: fresh pages from the system cost as much as summing thousands of
// tiny blobs. With at most 65535 blobs, what is kept stays small.
std::vector<BlobSums>& ThreadBlobSums()
{
    thread_local std::vector<BlobSums> sums;
    return sums;
}

// Empties `totals` to blobCount records. When `starts` holds one stripe,
// also sums it straight into them (no partial sums are needed) and returns
// true.
template <class StripeFn>
bool SumSingleStripe(const std::vector<int>& starts, std::uint32_t blobCount, StripeFn& stripeFn,
                     std::vector<BlobSums>& totals)
{
    totals.assign(blobCount, BlobSums{});
    if (starts.size() != 2)
        return false;
    StripeSums sums(totals.data(), nullptr, nullptr);
    stripeFn(starts[0], starts[1], sums);
    return true;
}

// Sums every blob of a connected labelling over the rows of `starts` (see
// StripeStarts), one stripe per task on OpenCV's pool; stripeFn(y0, y1,
// sums) adds rows [y0, y1). Returns the sums of blob n at index n - 1, valid
// until the next call on this thread.
//
// Only for a map this file's labelling has just made, whose blobs are all
// 8-connected: only blobs that cross a stripe boundary get partial sums, and
// a connected blob crosses the boundary above row y only when it has pixels
// in rows y - 1 and y, since every path between the two stripes passes
// there. A blob whose pieces lie in two stripes with a gap at the boundary
// would be summed by both stripes into one total at once: maps of any other
// origin go through SumAnyBlobs. numbersInRow(y, fn) calls fn(number) for
// every blob with a pixel in row y, and may also name other blobs of y's
// stripe, or name a blob more than once.
template <class NumbersInRow, class StripeFn>
const std::vector<BlobSums>& SumConnectedBlobs(const std::vector<int>& starts,
                                               std::uint32_t blobCount, NumbersInRow numbersInRow,
                                               StripeFn stripeFn)
{
    const int stripes = static_cast<int>(starts.size()) - 1;
    std::vector<BlobSums>& totals = ThreadBlobSums();
    if (SumSingleStripe(starts, blobCount, stripeFn, totals))
        return totals;

    std::vector<std::uint32_t> slotOf(blobCount, StripeSums::kNoSlot);
    std::vector<int> aboveBoundary(blobCount, 0);  // last boundary seen above the blob
    std::uint32_t slots = 0;
    for (int s = 1; s < stripes; ++s) {
        numbersInRow(starts[s] - 1, [&](std::uint32_t n) { aboveBoundary[n - 1] = s; });
        numbersInRow(starts[s], [&](std::uint32_t n) {
            if (aboveBoundary[n - 1] == s && slotOf[n - 1] == StripeSums::kNoSlot)
                slotOf[n - 1] = slots++;
        });
    }

    std::vector<BlobSums> partial(static_cast<std::size_t>(stripes) * slots);
    ForEachStripe(stripes, [&](int s) {
        StripeSums sums(totals.data(), slotOf.data(),
                        partial.data() + static_cast<std::size_t>(s) * slots);
        stripeFn(starts[s], starts[s + 1], sums);
    });
    for (std::uint32_t i = 0; i < blobCount; ++i) {
        if (slotOf[i] == StripeSums::kNoSlot)
            continue;
        for (int s = 0; s < stripes; ++s)
            totals[i].Merge(partial[static_cast<std::size_t>(s) * slots + slotOf[i]]);
    }
    return totals;
}

// Sums every blob of a map of any shape (blobs in pieces, blob numbers in
// any order) over the rows of `starts`, one stripe per task on OpenCV's
// pool; stripeFn(y0, y1, sums) adds rows [y0, y1) to a StripeSums (one
// stripe) or a StripeRecords. Each stripe sums into records of its own; the
// records are added up in stripe order once every stripe is done. Returns
// the sums of blob n at index n - 1, valid until the next call on this
// thread.
template <class StripeFn>
const std::vector<BlobSums>& SumAnyBlobs(const std::vector<int>& starts, std::uint32_t blobCount,
                                         StripeFn stripeFn)
{
    const int stripes = static_cast<int>(starts.size()) - 1;
    std::vector<BlobSums>& totals = ThreadBlobSums();
    if (SumSingleStripe(starts, blobCount, stripeFn, totals))
        return totals;

    std::vector<StripeRecords> records;
    records.reserve(static_cast<std::size_t>(stripes));
    for (int s = 0; s < stripes; ++s)
        records.emplace_back(blobCount);
    ForEachStripe(stripes, [&](int s) {
        StripeRecords& own = records[static_cast<std::size_t>(s)];
        own.Start();
        stripeFn(starts[s], starts[s + 1], own);
    });
    for (const StripeRecords& r : records)
        r.AddTo(totals.data());
    return totals;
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

// Points every provisional label of `ranges` at its set's root, the set's
// smallest label: a parent is smaller than its child, so it already points
// at its root when the child is reached. Calls onRoot(root) for every root
// and returns the number of roots in each range.
template <class OnRoot>
std::vector<std::uint32_t> FlattenSets(const std::vector<LabelRange>& ranges, std::uint32_t* parent,
                                       OnRoot onRoot)
{
    std::vector<std::uint32_t> roots(ranges.size(), 0);
    for (std::size_t s = 0; s < ranges.size(); ++s) {
        for (std::uint32_t l = ranges[s].first; l <= ranges[s].last; ++l) {
            const std::uint32_t p = parent[l];
            if (p == l) {
                ++roots[s];
                onRoot(l);
            } else {
                parent[l] = parent[p];
            }
        }
    }
    return roots;
}

// Numbers the sets by their smallest label and replaces every provisional
// label's entry by its blob number. Returns the number of sets; above
// kMaxBlobCount nothing is numbered.
std::uint32_t NumberSetsInLabelOrder(const std::vector<LabelRange>& ranges, std::uint32_t* parent)
{
    std::uint32_t sets = 0;
    for (std::uint32_t roots : FlattenSets(ranges, parent, [](std::uint32_t) {}))
        sets += roots;
    if (sets == 0 || sets > kMaxBlobCount)
        return sets;
    // A root comes before its members, so its entry holds its number already
    // when they are reached.
    std::uint32_t number = 0;
    for (const LabelRange& r : ranges)
        for (std::uint32_t l = r.first; l <= r.last; ++l)
            parent[l] = parent[l] == l ? ++number : parent[parent[l]];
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

// Labels one block row. A block joins the blocks up-left (P), up (Q),
// up-right (R) and left (S) that have a target pixel next to one of its own.
// Candidates are picked without branches; only real merges and new labels
// branch.
template <bool HasUp>
void LabelBlockRow(const BlockGrid& grid, const unsigned char* up, const unsigned char* top,
                   const unsigned char* bottom, std::uint32_t* blk, const std::uint32_t* blkUp,
                   const Equivalence& eq, std::uint32_t& last) noexcept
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
        if (label == 0)
            label = ls != 0 ? ls : eq.NewLabel(last);
        else if (ls != 0 && ls != label)
            label = eq.Union(label, ls);
        blk[j] = label;
    }
}

// First pass over block rows [k0, k1). Block row k0 is treated as a top row;
// the stripe boundary is joined afterwards.
void LabelBlockStripe(const GreyView& v, unsigned char target, const BlockGrid& grid, int k0,
                      int k1, std::uint32_t* blocks, const Equivalence& eq, LabelRange& range)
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
            LabelBlockRow<false>(grid, nullptr, top.data(), bottom.data(), blk, nullptr, eq, last);
        else
            LabelBlockRow<true>(grid, up.data(), top.data(), bottom.data(), blk,
                                grid.Row(blocks, k - 1), eq, last);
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

// Calls run(x0, x1) for every run of target pixels in one row, left to
// right. Runs are found 64 columns at a time from a bit mask.
template <class Run>
inline void ForEachRun(const unsigned char* row, int width, unsigned char target, Run run) noexcept
{
    bool open = false;  // a run is open from column `start`
    int start = 0;
    for (int base = 0; base < width; base += 64) {
        const int n = std::min(64, width - base);
        const std::uint64_t mask = TargetBits(row + base, n, target);
        if (!open && mask == 0)
            continue;
        if (open && !(mask & 1)) {
            run(start, base - 1);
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
            run(start, base + __builtin_ctzll(ends));
            ends &= ends - 1;
            open = false;
        }
    }
    if (open)
        run(start, width - 1);
}

// Blob numbers of the target mode, kept per root label (0 until given).
//
// Numbers follow the raster order of each blob's first pixel. A set's root,
// its smallest label, was made by the stripe that holds the set's top rows,
// so a raster scan of that stripe's runs meets the set first at its first
// pixel. With one stripe the second pass hands out the numbers as it meets
// the sets; with several, NumberStripe does so for every stripe at once
// before the second pass, each stripe numbering the sets whose root it made,
// after the sets of the stripes above.
using BlobNumber = std::uint16_t;  // kMaxBlobCount fits

// Numbers, in raster order, the `count` sets of block rows [k0, k1) whose
// root lies in `own`, from first + 1 on. The scan stops once every one of
// them has its number.
void NumberStripe(const GreyView& v, unsigned char target, const BlockGrid& grid,
                  const std::uint32_t* blocks, const std::uint32_t* parent, LabelRange own,
                  int k0, int k1, std::uint32_t first, std::uint32_t count,
                  BlobNumber* numberOf) noexcept
{
    std::uint32_t next = first;
    const std::uint32_t last = first + count;
    const int y1 = std::min(2 * k1, grid.height);
    for (int y = 2 * k0; y < y1 && next < last; ++y) {
        const std::uint32_t* blk = grid.Row(blocks, y >> 1);
        ForEachRun(v.Row(y), grid.width, target, [&](int x0, int) {
            // All blocks of a run belong to one set.
            const std::uint32_t root = parent[blk[x0 >> 1]];
            if (root >= own.first && numberOf[root] == 0)
                numberOf[root] = static_cast<BlobNumber>(++next);
        });
    }
}

// Second pass over rows [y0, y1): clears each row of the map, writes each run
// of target pixels with its blob number and adds the run to the sums. With
// Numbering, a set met for the first time gets number ++next (one stripe
// only: see BlobNumber).
template <bool Numbering>
void NumberBlockRows(const GreyView& v, unsigned char target, const GreyView& grey,
                     const BlockGrid& grid, const std::uint32_t* blocks,
                     const std::uint32_t* parent, BlobNumber* numberOf, std::uint32_t& next,
                     int y0, int y1, unsigned short* labels, StripeSums& sums) noexcept
{
    const int w = grid.width;
    for (int y = y0; y < y1; ++y) {
        const unsigned char* gr = grey.Row(y);
        const std::uint32_t* blk = grid.Row(blocks, y >> 1);
        unsigned short* out = labels + static_cast<std::size_t>(y) * w;
        std::memset(out, 0, static_cast<std::size_t>(w) * sizeof(unsigned short));
        ForEachRun(v.Row(y), w, target, [&](int x0, int x1) {
            const std::uint32_t root = parent[blk[x0 >> 1]];
            std::uint32_t number = numberOf[root];
            if (Numbering && number == 0) {
                number = ++next;
                numberOf[root] = static_cast<BlobNumber>(number);
            }
            std::uint64_t g = 0;
            std::uint64_t gx = 0;
            for (int x = x0; x <= x1; ++x) {
                out[x] = static_cast<unsigned short>(number);
                const std::uint64_t value = gr[x];
                g += value;
                gx += value * static_cast<std::uint64_t>(x);
            }
            sums.AddRun(number, y, x0, x1, g, gx);
        });
    }
}

LabelOutcome LabelTargetBlobs(const GreyView& source, unsigned char target, const GreyView& grey,
                              unsigned short* labels, std::vector<_BLOBBASICFEATURE_TAG>& basic)
{
    const BlockGrid grid{source.width, source.height, (source.width + 1) / 2,
                         (source.height + 1) / 2};
    const int stripes = std::min(StripeCount(source.width, source.height), grid.blockHeight);
    const std::vector<int> blockStarts = StripeStarts(grid.blockHeight, stripes);

    // One label at most per block; stripe s hands out labels from the index
    // of its first block on.
    const std::uint64_t blockCount =
        static_cast<std::uint64_t>(grid.blockWidth) * static_cast<std::uint64_t>(grid.blockHeight);
    if (blockCount >= UINT32_MAX)
        throw std::bad_alloc();  // provisional labels would not fit 32 bits
    std::vector<LabelRange> ranges(static_cast<std::size_t>(stripes));
    for (int s = 0; s < stripes; ++s)
        ranges[s].first = static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(blockStarts[s]) * grid.blockWidth + 1);

    // Working memory; every entry read is written first.
    std::unique_ptr<std::uint32_t[]> blocks(new std::uint32_t[grid.Stride() * grid.blockHeight]);
    std::unique_ptr<std::uint32_t[]> parent(new std::uint32_t[blockCount + 1]);
    std::unique_ptr<BlobNumber[]> numberOf(new BlobNumber[blockCount + 1]);
    const Equivalence eq{parent.get()};
    parent[0] = 0;  // background: block label 0 stays number 0

    Stopwatch watch;
    watch.Start();

    ForEachStripe(stripes, [&](int s) {
        LabelBlockStripe(source, target, grid, blockStarts[s], blockStarts[s + 1], blocks.get(),
                         eq, ranges[s]);
    });
    for (int s = 1; s < stripes; ++s)
        JoinBlockRows(source, target, grid, blockStarts[s], blocks.get(), eq);

    const std::vector<std::uint32_t> roots =
        FlattenSets(ranges, parent.get(), [&](std::uint32_t root) { numberOf[root] = 0; });
    LabelOutcome outcome;
    for (std::uint32_t n : roots)
        outcome.blobCount += n;
    if (outcome.blobCount == 0 || outcome.blobCount > kMaxBlobCount)
        return Refused(outcome, labels, source.width, source.height);

    std::uint32_t numbered = 0;  // numbers handed out
    if (stripes > 1) {
        std::vector<std::uint32_t> first(static_cast<std::size_t>(stripes));
        for (int s = 0; s < stripes; ++s) {
            first[s] = numbered;
            numbered += roots[s];
        }
        ForEachStripe(stripes, [&](int s) {
            NumberStripe(source, target, grid, blocks.get(), parent.get(), ranges[s],
                         blockStarts[s], blockStarts[s + 1], first[s], roots[s], numberOf.get());
        });
    }

    // Second-pass stripes start on block rows; one pass-1 stripe keeps one.
    const int sumStripes = stripes == 1 ? 1
        : std::min(stripes, SumStripeCount(source.width, source.height, outcome.blobCount));
    std::vector<int> rowStarts = StripeStarts(grid.blockHeight, sumStripes);
    for (int& start : rowStarts)
        start *= 2;
    rowStarts.back() = source.height;

    const auto numbersInRow = [&](int y, auto fn) {
        const std::uint32_t* blk = grid.Row(blocks.get(), y >> 1);
        for (int j = 0; j < grid.blockWidth; ++j)
            if (blk[j] != 0)
                fn(numberOf[parent[blk[j]]]);
    };
    const std::vector<BlobSums>& sums = SumConnectedBlobs(
        rowStarts, outcome.blobCount, numbersInRow, [&](int y0, int y1, StripeSums& stripeSums) {
            if (sumStripes == 1)
                NumberBlockRows<true>(source, target, grey, grid, blocks.get(), parent.get(),
                                      numberOf.get(), numbered, y0, y1, labels, stripeSums);
            else
                NumberBlockRows<false>(source, target, grey, grid, blocks.get(), parent.get(),
                                       numberOf.get(), numbered, y0, y1, labels, stripeSums);
        });

    watch.Stop();
    outcome.milliseconds = watch.Elapsed(1);
    SizeBasic(basic, outcome.blobCount);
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
    outcome.blobCount = NumberSetsInLabelOrder(ranges, parent.get());
    if (outcome.blobCount == 0 || outcome.blobCount > kMaxBlobCount)
        return Refused(outcome, labels, source.width, source.height);

    const std::uint32_t* numberOf = parent.get();
    const auto numbersInRow = [&](int y, auto fn) {
        const std::uint32_t* p = prov.get() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            fn(numberOf[p[x]]);
    };
    const std::vector<BlobSums>& sums = SumConnectedBlobs(
        StripeStarts(h, SumStripeCount(w, h, outcome.blobCount)), outcome.blobCount, numbersInRow,
        [&](int y0, int y1, StripeSums& stripeSums) {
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
    SizeBasic(basic, outcome.blobCount);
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
    // The map may come from a merge: blobs in pieces, not connected.
    const std::vector<BlobSums>& sums = SumAnyBlobs(
        StripeStarts(h, SumStripeCount(w, h, blobCount)), blobCount,
        [&](int y0, int y1, auto& stripeSums) {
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
