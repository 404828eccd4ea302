// Renumbering of the selection set by a feature or in reading order.
//
// Orders 1 and 2 reproduce, ties included, the order of an adjacent-swap
// bubble sort that also swaps equal neighbours (for i = n-1 down to 1, for
// j < i: swap j and j+1 when key[j] >= key[j+1], or <= for descending), in
// O(n log n):
//   - groups of equal keys come out in sorted order;
//   - within a group with indices i0 < ... < i(m-1), start with an empty
//     queue; for each j push i_j at the back, then move c_j mod (queue size)
//     elements from the front to the back, where c_j counts the keys that
//     sort after the group's (greater for ascending) whose index lies
//     strictly between i_j and i_(j+1), with i_m = n;
//   - the group's order is the final queue read from back to front.
// The counts come from a Fenwick tree over the indices, filled group by group
// from the last group down. The queue is a cyclic order with a cut at its
// front: a rotation moves the cut and a push inserts at the cut, so only the
// insertion ranks are recorded and the final cyclic order is rebuilt from
// them with a second Fenwick tree, in reverse.

#include "BlobAnalysisDLL.h"
#include "BlobSetOps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Fenwick tree of counts over positions 0..n-1.
class Fenwick {
public:
    explicit Fenwick(std::size_t n = 0) : tree_(n + 1, 0) {}

    // All counts 1, in linear time.
    void ResetToOnes(std::size_t n)
    {
        tree_.assign(n + 1, 0);
        for (std::size_t i = 1; i <= n; ++i)
            tree_[i] = static_cast<std::uint32_t>(i & (~i + 1));
    }

    void Add(std::size_t position, std::uint32_t delta) noexcept
    {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1))
            tree_[i] += delta;  // modular: a delta of -1 wraps back exactly
    }

    // Sum over positions [0, end).
    std::uint32_t Prefix(std::size_t end) const noexcept
    {
        std::uint32_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1))
            sum += tree_[i];
        return sum;
    }

    // For counts of 0 and 1: the position of the k-th 1 (k from 0).
    std::size_t FindKth(std::uint32_t k) const noexcept
    {
        const std::size_t n = tree_.size() - 1;
        std::size_t position = 0;
        for (std::size_t step = std::bit_floor(n); step != 0; step >>= 1) {
            if (position + step <= n && tree_[position + step] <= k) {
                position += step;
                k -= tree_[position];
            }
        }
        return position;
    }

private:
    std::vector<std::uint32_t> tree_;
};

// Indices sorted stably by key: an LSD radix sort over the bits in which
// the keys differ from the least key (none when all keys are equal).
std::vector<std::uint32_t> IndicesByKey(const std::vector<std::uint64_t>& keys)
{
    const std::size_t n = keys.size();
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    if (n < 2)
        return order;
    const auto [lowest, highest] = std::minmax_element(keys.begin(), keys.end());
    const std::uint64_t least = *lowest;
    const int bits = std::bit_width(*highest - least);
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    std::vector<std::uint32_t> other(n);
    std::vector<std::size_t> start(kBuckets);
    for (int shift = 0; shift < bits; shift += kDigitBits) {
        std::fill(start.begin(), start.end(), 0);
        for (std::uint32_t i : order)
            ++start[((keys[i] - least) >> shift) & (kBuckets - 1)];
        std::size_t sum = 0;
        for (std::size_t& s : start)
            sum += std::exchange(s, sum);
        for (std::uint32_t i : order)
            other[start[((keys[i] - least) >> shift) & (kBuckets - 1)]++] = i;
        order.swap(other);
    }
    return order;
}

// Bubble-sort order (new position -> old index) of keys sorted ascending.
std::vector<std::uint32_t> BubbleSortOrder(const std::vector<std::uint64_t>& keys)
{
    const std::size_t n = keys.size();
    const std::vector<std::uint32_t> byKey = IndicesByKey(keys);

    std::vector<std::uint32_t> order(n);
    Fenwick greater(n);  // indices of the groups already placed (greater keys)
    Fenwick freeSlots;
    std::vector<std::uint32_t> ranks;
    std::vector<std::uint32_t> cyclic;
    std::size_t end = n;
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && keys[byKey[begin - 1]] == keys[byKey[end - 1]])
            --begin;
        const std::size_t m = end - begin;
        const std::uint32_t* members = byKey.data() + begin;

        // The queue: each push's insertion rank and the final cut.
        // No member is in the tree yet, so the count strictly between two
        // members is the difference of the prefix counts up to each.
        ranks.resize(m);
        std::uint64_t cut = 0;
        std::uint32_t before = greater.Prefix(members[0]);
        for (std::size_t j = 0; j < m; ++j) {
            ranks[j] = static_cast<std::uint32_t>(cut);
            const std::uint64_t size = j + 1;
            const std::uint32_t upToNext = greater.Prefix(j + 1 < m ? members[j + 1] : n);
            const std::uint64_t between = upToNext - before;
            before = upToNext;
            cut = (cut + 1 + between % size) % size;
        }

        // The cyclic order, rebuilt from the ranks in reverse.
        freeSlots.ResetToOnes(m);
        cyclic.resize(m);
        for (std::size_t j = m; j-- > 0;) {
            const std::size_t slot = freeSlots.FindKth(ranks[j]);
            freeSlots.Add(slot, static_cast<std::uint32_t>(-1));
            cyclic[slot] = members[j];
        }

        // The queue read from back to front.
        for (std::size_t t = 0; t < m; ++t)
            order[begin + (m - 1 - t)] = cyclic[(cut + t) % m];

        for (std::size_t j = 0; j < m; ++j)
            greater.Add(members[j], 1);
        end = begin;
    }
    return order;
}

// An order-preserving image of a float: equal floats (-0 and +0 included)
// give equal keys. NaN, which the feature passes never store, goes above
// everything so that the order stays total.
std::uint64_t FloatKey(float v) noexcept
{
    if (std::isnan(v))
        return std::numeric_limits<std::uint64_t>::max();
    if (v == 0.0f)
        v = 0.0f;
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) ? static_cast<std::uint32_t>(~bits) : (bits | 0x80000000u);
}

// The sort key of a feature, as an order-preserving unsigned value: Area as
// uint32, the two extents by their low 16 bits, the grey extremes as bytes,
// the grey sums as uint64, every other feature as its float.
std::uint64_t SortKey(const _BLOBBASICFEATURE_TAG& b, const _BLOBADVANCEDFEATURE_TAG* a,
                      int feature) noexcept
{
    switch (feature) {
    case BlobFeature::Area: return b.Area;
    case BlobFeature::LimitCenterX: return FloatKey(b.LimitCenterX);
    case BlobFeature::LimitCenterY: return FloatKey(b.LimitCenterY);
    case BlobFeature::LimitHeight: return static_cast<std::uint16_t>(b.LimitHeight);
    case BlobFeature::LimitWidth: return static_cast<std::uint16_t>(b.LimitWidth);
    case BlobFeature::GravityCenterX: return FloatKey(b.GravityCenterX);
    case BlobFeature::GravityCenterY: return FloatKey(b.GravityCenterY);
    case BlobFeature::CentroidCenterX: return FloatKey(b.CentroidCenterX);
    case BlobFeature::CentroidCenterY: return FloatKey(b.CentroidCenterY);
    case BlobFeature::SigmaX: return FloatKey(a->SigmaX);
    case BlobFeature::SigmaY: return FloatKey(a->SigmaY);
    case BlobFeature::SigmaXY: return FloatKey(a->SigmaXY);
    case BlobFeature::SigmaXX: return FloatKey(a->SigmaXX);
    case BlobFeature::SigmaYY: return FloatKey(a->SigmaYY);
    case BlobFeature::PixelGrayAverage: return FloatKey(a->PixelGrayAverage);
    case BlobFeature::PixelGrayMin: return a->PixelGrayMin;
    case BlobFeature::PixelGrayMax: return a->PixelGrayMax;
    case BlobFeature::SumPixelGray: return a->SumPixelGray;
    case BlobFeature::SumPixelGraySquare: return a->SumPixelGraySquare;
    case BlobFeature::EllipseHeight: return FloatKey(a->EllipseHeight);
    case BlobFeature::EllipseWidth: return FloatKey(a->EllipseWidth);
    default: return FloatKey(a->EllipseAngle);
    }
}

// A centre truncated toward zero; false when it is not a finite value that
// an int holds.
bool TruncatedCentre(float v, double& out) noexcept
{
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return false;
    out = static_cast<double>(static_cast<int>(v));
    return true;
}

// Reading order (new position -> old index): rows from top to bottom, blobs
// from left to right within a row.
//   - The tolerance is t = max(m + 1, 6), m the integer mean LimitHeight.
//   - Each round seeds a row with the unassigned blob of least LimitCenterX
//     (the lowest index on a tie) and r = its LimitCenterY. The unassigned
//     blobs are then scanned in index order; one whose truncated
//     LimitCenterY lies in [r - t, r + t] joins the row and r moves to its
//     LimitCenterY. The seed joins only when the scan reaches it in range,
//     which it always is when no blob before it joined.
//   - Rows are sorted stably by LimitCenterX and emitted stably by the seed's
//     LimitCenterY.
std::vector<std::uint32_t> ReadingOrder(const std::vector<_BLOBBASICFEATURE_TAG>& basic,
                                        std::uint32_t count)
{
    std::int64_t heightSum = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        heightSum += basic[i].LimitHeight;
    const std::int64_t meanHeight = heightSum / static_cast<std::int64_t>(count);
    const double t = static_cast<double>(std::max<std::int64_t>(meanHeight + 1, 6));

    std::vector<std::uint64_t> xKey(count);
    for (std::uint32_t i = 0; i < count; ++i)
        xKey[i] = FloatKey(basic[i].LimitCenterX);

    // Seeds in order of least LimitCenterX, the lower index first.
    std::vector<std::uint32_t> byX(count);
    for (std::uint32_t i = 0; i < count; ++i)
        byX[i] = i;
    std::stable_sort(byX.begin(), byX.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return xKey[a] < xKey[b]; });

    struct Row {
        std::uint64_t seedKey;
        std::size_t begin, end;  // range in `members`
    };
    std::vector<Row> rows;
    std::vector<std::uint32_t> members;
    members.reserve(count);
    std::vector<std::uint32_t> unassigned(count);
    for (std::uint32_t i = 0; i < count; ++i)
        unassigned[i] = i;
    std::vector<std::uint32_t> left;
    left.reserve(count);
    std::vector<char> assigned(count, 0);
    std::size_t nextSeed = 0;

    while (!unassigned.empty()) {
        while (assigned[byX[nextSeed]])
            ++nextSeed;
        const std::uint32_t seed = byX[nextSeed];
        const std::size_t rowBegin = members.size();
        double r = basic[seed].LimitCenterY;
        left.clear();
        for (std::uint32_t i : unassigned) {
            double y = 0.0;
            if (TruncatedCentre(basic[i].LimitCenterY, y) && y >= r - t && y <= r + t) {
                members.push_back(i);
                assigned[i] = 1;
                r = basic[i].LimitCenterY;
            } else {
                left.push_back(i);
            }
        }
        if (members.size() == rowBegin) {
            // Only a centre that is not a finite number gets here; the seed
            // then forms a row of its own so that every round assigns a blob.
            members.push_back(seed);
            assigned[seed] = 1;
            left.erase(std::find(left.begin(), left.end(), seed));
        }
        std::stable_sort(members.begin() + static_cast<std::ptrdiff_t>(rowBegin), members.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return xKey[a] < xKey[b]; });
        rows.push_back({FloatKey(basic[seed].LimitCenterY), rowBegin, members.size()});
        unassigned.swap(left);
    }

    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.seedKey < b.seedKey; });
    std::vector<std::uint32_t> order;
    order.reserve(count);
    for (const Row& row : rows)
        order.insert(order.end(), members.begin() + static_cast<std::ptrdiff_t>(row.begin),
                     members.begin() + static_cast<std::ptrdiff_t>(row.end));
    return order;
}

}  // namespace

int BlobAnalysisDLL::SortBlobUsingFeature(int feature, int order) noexcept
{
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    if (feature < BlobFeature::Area || feature > BlobFeature::EllipseAngle) {
        ErrorCode = VeyraError::BadFeatureCode;
        return 0;
    }
    if (order < 1 || order > 3) {
        ErrorCode = VeyraError::BadSortOrder;
        return 0;
    }
    // As for selection; an advanced feature must be computed even for the
    // reading order.
    ErrorCode = CheckFeatureReady(feature);
    if (ErrorCode != VeyraError::None)
        return 0;

    const bool advancedFeature = feature >= BlobFeature::SigmaX;
    const bool made = !SelectBlobParameter;
    try {
        MakeSelectionSet();
        const std::vector<_BLOBBASICFEATURE_TAG>& basic = *SelectBlobBasicFeature;
        const std::uint32_t count = SelectBlobParameter->tag.BlobCount;
        std::vector<std::uint32_t> newOrder;
        if (order == 3) {
            newOrder = ReadingOrder(basic, count);
        } else {
            const _BLOBADVANCEDFEATURE_TAG* advanced =
                advancedFeature ? SelectBlobAdvancedFeature->data() : nullptr;
            std::vector<std::uint64_t> keys(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint64_t key =
                    SortKey(basic[i], advanced ? advanced + i : nullptr, feature);
                // Descending is ascending on the reversed keys.
                keys[i] = order == 1 ? key : ~key;
            }
            newOrder = BubbleSortOrder(keys);
        }
        veyra::detail::ReorderSet(SelectBlobParameter, SelectBlobBasicFeature,
                                  SelectBlobAdvancedFeature, SelectBlobConvexHull, newOrder);
    } catch (...) {
        if (made)
            CleanSelectBuffer();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}
