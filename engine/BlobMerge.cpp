// Editing of the working set (the selection when there is one, else the
// analysis set): removal of single blobs, the merge list, and the three
// merges, which build a new selection set from a relabelled map.

#include "BlobAnalysisDLL.h"
#include "BlobLabelling.h"
#include "BlobSetOps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

using veyra::detail::BlobBox;
using veyra::detail::Flags;
using veyra::detail::GreyView;
using veyra::detail::HullSet;
using veyra::detail::LabelRecord;

namespace {

using BasicArray = std::vector<_BLOBBASICFEATURE_TAG>;
using AdvancedArray = std::vector<_BLOBADVANCEDFEATURE_TAG>;

// Rewrites the pixels labelled `from` inside the blob's box as `to`. Labels
// are unique, so the box is exact; a record without a usable box falls back
// to the whole map.
void Relabel(LabelRecord& record, const _BLOBBASICFEATURE_TAG& basic, unsigned short from,
             unsigned short to) noexcept
{
    const int width = record.tag.Width;
    const int height = record.tag.Height;
    BlobBox box{};
    if (!veyra::detail::ReadBlobBox(basic, width, height, box))
        box = BlobBox{0, width - 1, 0, height - 1};
    for (int y = box.minY; y <= box.maxY; ++y) {
        unsigned short* row = record.map.get() + static_cast<std::size_t>(y) * width;
        for (int x = box.minX; x <= box.maxX; ++x)
            if (row[x] == from)
                row[x] = to;
    }
}

// Removes blob k (0-based) from a set of at least two blobs: its pixels
// become background and the last blob takes its place and number.
void RemoveBlob(std::shared_ptr<LabelRecord>& record, std::shared_ptr<BasicArray>& basic,
                std::shared_ptr<AdvancedArray>& advanced, std::shared_ptr<HullSet>& hulls,
                std::uint32_t k)
{
    // Private copies of shared pieces first: the only step that allocates.
    LabelRecord& map = veyra::detail::Own(record);
    BasicArray& b = veyra::detail::Own(basic);
    AdvancedArray* a = advanced ? &veyra::detail::Own(advanced) : nullptr;
    HullSet* h = hulls ? &veyra::detail::Own(hulls) : nullptr;

    const std::uint32_t last = map.tag.BlobCount - 1u;
    Relabel(map, b[k], static_cast<unsigned short>(k + 1), 0);
    if (k != last) {
        Relabel(map, b[last], static_cast<unsigned short>(last + 1),
                static_cast<unsigned short>(k + 1));
        b[k] = b[last];
        if (a && last < a->size())
            (*a)[k] = (*a)[last];
        if (h && last < h->xs.size() && last < h->ys.size() && last < h->counts.size()) {
            h->xs[k] = std::move(h->xs[last]);
            h->ys[k] = std::move(h->ys[last]);
            h->counts[k] = h->counts[last];
        }
    }
    b.resize(last);
    if (a && a->size() > last)
        a->resize(last);
    if (h) {
        h->xs.resize(std::min<std::size_t>(h->xs.size(), last));
        h->ys.resize(std::min<std::size_t>(h->ys.size(), last));
        h->counts.resize(std::min<std::size_t>(h->counts.size(), last));
        h->Bind();
    }
    map.tag.BlobCount = static_cast<unsigned short>(last);
}

// The working set is the selection when there is one, else the analysis set.

// Checks that the working set has blob `index` (0-based); gives the code of
// the failing check.
int CheckBlobIndex(const std::shared_ptr<LabelRecord>& analysis,
                   const std::shared_ptr<LabelRecord>& selection, unsigned short index) noexcept
{
    if (!analysis)
        return VeyraError::NothingToWorkOn;
    const LabelRecord& working = selection ? *selection : *analysis;
    return index < working.tag.BlobCount ? VeyraError::None : VeyraError::NoSuchBlob;
}

// The blob (0-based) at a root-image position of the working set, or the
// code of the failing check.
int BlobAtPosition(const std::shared_ptr<LabelRecord>& analysis,
                   const std::shared_ptr<LabelRecord>& selection, int x, int y,
                   unsigned short& index) noexcept
{
    if (x < 0 || y < 0)
        return VeyraError::BadArgument;
    if (!analysis)
        return VeyraError::NothingToWorkOn;
    const LabelRecord& working = selection ? *selection : *analysis;
    const std::int64_t px = static_cast<std::int64_t>(x) - working.tag.OriginX;
    const std::int64_t py = static_cast<std::int64_t>(y) - working.tag.OriginY;
    if (px < 0 || py < 0 || px >= working.tag.Width || py >= working.tag.Height)
        return VeyraError::BadArgument;
    const unsigned short label =
        working.map[static_cast<std::size_t>(py) * static_cast<std::size_t>(working.tag.Width) +
                    static_cast<std::size_t>(px)];
    if (label == 0)
        return VeyraError::NoSuchBlob;
    index = static_cast<unsigned short>(label - 1);
    return VeyraError::None;
}

// ---- the new set of a merge ----

using FlagMask = std::array<bool, kBlobAdvancedFlagCount>;

// The flags (entry code - 10) that computing one feature code sets; these
// are also the fields it writes (entry 13 the hulls).
FlagMask FlagsSetBy(int code) noexcept
{
    FlagMask m{};
    auto set = [&m](std::initializer_list<int> codes) {
        for (int c : codes)
            m[c - BlobFeature::SigmaX] = true;
    };
    switch (code) {
    case BlobFeature::SigmaXX: set({10, 11, 12, 13}); break;
    case BlobFeature::SigmaYY: set({10, 11, 12, 14}); break;
    case BlobFeature::EllipseHeight: set({10, 11, 12, 14, 20}); break;
    case BlobFeature::EllipseWidth: set({10, 11, 12, 13, 21}); break;
    case BlobFeature::EllipseAngle: set({10, 11, 12, 22}); break;
    case BlobFeature::AllFeatures: m.fill(true); break;
    default:
        if (code >= BlobFeature::SigmaX && code <= BlobFeature::ConvexHull)
            m[code - BlobFeature::SigmaX] = true;
        break;
    }
    return m;
}

struct NewSet {
    std::shared_ptr<LabelRecord> record;
    std::shared_ptr<BasicArray> basic;
    std::shared_ptr<AdvancedArray> advanced;
    std::shared_ptr<Flags> flags;
    std::shared_ptr<HullSet> hulls;
};

// The set whose map is `table` applied to the working map, with `count`
// blobs, basic records measured on `grey`, and, when `carried` is given,
// those flags and the features they name computed again.
NewSet BuildNewSet(const LabelRecord& working, const std::vector<unsigned short>& table,
                   std::uint32_t count, const GreyView& grey, const Flags* carried)
{
    NewSet set;
    const _BLOBANALYSIS_TAG& w = working.tag;
    set.record = LabelRecord::Make(w.Width, w.Height, w.OriginX, w.OriginY);
    set.record->tag.Reserved = w.Reserved;
    set.record->tag.BlobCount = static_cast<unsigned short>(count);
    const unsigned short* from = working.map.get();
    unsigned short* to = set.record->map.get();
    const std::size_t pixels = working.PixelCount();
    for (std::size_t i = 0; i < pixels; ++i)
        to[i] = table[from[i]];

    set.basic = std::make_shared<BasicArray>(count);
    veyra::detail::BasicFeaturePass(set.record->tag, set.basic->data(), grey);

    if (carried == nullptr)
        return set;
    set.flags = std::make_shared<Flags>(*carried);
    FlagMask wanted{};
    for (unsigned short code : *carried) {
        const FlagMask m = FlagsSetBy(code);
        for (int e = 0; e < kBlobAdvancedFlagCount; ++e)
            wanted[e] = wanted[e] || m[e];
    }
    if (std::none_of(wanted.begin(), wanted.end(), [](bool b) { return b; })) {
        set.advanced = std::make_shared<AdvancedArray>(count);
        return set;
    }
    // One pass computes exactly the wanted features (the others stay zero)
    // and sets their flags.
    Flags wantedFlags{};
    for (int e = 0; e < kBlobAdvancedFlagCount; ++e)
        if (wanted[e])
            wantedFlags[e] = static_cast<unsigned short>(BlobFeature::SigmaX + e);
    auto advanced = std::make_shared<AdvancedArray>();
    std::shared_ptr<HullSet> hulls;
    veyra::detail::AdvancedFeaturePass(set.record->tag, set.basic->data(), grey, wantedFlags,
                                       *advanced, *set.flags, hulls);
    set.advanced = std::move(advanced);
    if (wanted[BlobFeature::ConvexHull - BlobFeature::SigmaX])
        set.hulls = std::move(hulls);
    return set;
}

// ---- automatic merging by size ----

struct Extent {
    std::int64_t x0, x1, y0, y1;
};

// First-fit grouping in label order: a blob joins the first group (in the
// order groups were made) whose joint box with it is at most maxWidth wide
// and maxHeight high, counted inclusively, else it starts a new group.
// Returns each blob's group number (from 1) and the number of groups.
//
// Only groups within the limits can take a blob, and such a group can take
// a blob only when the top-left corner of its box lies within
// [x1 - maxWidth + 1, x0 + maxWidth - 1] x [y1 - maxHeight + 1, y0 + maxHeight - 1]
// of the blob's box. Groups are therefore kept in a grid of
// maxWidth x maxHeight cells by that corner, and a blob looks at the at most
// 3 x 3 cells that range covers.
std::vector<std::uint32_t> GroupBySize(const BasicArray& basic, std::uint32_t count, int mapWidth,
                                       int mapHeight, int maxWidth, int maxHeight,
                                       std::uint32_t& groupCount)
{
    const std::int64_t W = maxWidth;
    const std::int64_t H = maxHeight;
    std::vector<Extent> groups;
    groups.reserve(30);
    std::vector<std::uint32_t> groupOf(count);
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
    auto cellKey = [&](std::int64_t x, std::int64_t y) {
        return (static_cast<std::uint64_t>(x / W) << 32) | static_cast<std::uint64_t>(y / H);
    };

    for (std::uint32_t b = 0; b < count; ++b) {
        BlobBox box{};
        const bool usable = veyra::detail::ReadBlobBox(basic[b], mapWidth, mapHeight, box);
        const Extent e{box.minX, box.maxX, box.minY, box.maxY};
        if (!usable || e.x1 - e.x0 + 1 > W || e.y1 - e.y0 + 1 > H) {
            // Too large for any group: a group of its own that takes nothing.
            groupOf[b] = static_cast<std::uint32_t>(groups.size() + 1);
            groups.push_back(e);
            continue;
        }
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        const std::int64_t cx0 = std::max<std::int64_t>(0, e.x1 - W + 1) / W;
        const std::int64_t cx1 = (e.x0 + W - 1) / W;
        const std::int64_t cy0 = std::max<std::int64_t>(0, e.y1 - H + 1) / H;
        const std::int64_t cy1 = (e.y0 + H - 1) / H;
        for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
            for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
                const auto cell = cells.find((static_cast<std::uint64_t>(cx) << 32) |
                                             static_cast<std::uint64_t>(cy));
                if (cell == cells.end())
                    continue;
                for (std::uint32_t g : cell->second) {
                    if (g >= best)
                        continue;
                    const Extent& x = groups[g];
                    if (std::max(x.x1, e.x1) - std::min(x.x0, e.x0) + 1 <= W &&
                        std::max(x.y1, e.y1) - std::min(x.y0, e.y0) + 1 <= H)
                        best = g;
                }
            }
        }
        if (best == std::numeric_limits<std::uint32_t>::max()) {
            best = static_cast<std::uint32_t>(groups.size());
            groups.push_back(e);
            cells[cellKey(e.x0, e.y0)].push_back(best);
        } else {
            Extent& g = groups[best];
            const std::uint64_t before = cellKey(g.x0, g.y0);
            g = Extent{std::min(g.x0, e.x0), std::max(g.x1, e.x1), std::min(g.y0, e.y0),
                       std::max(g.y1, e.y1)};
            const std::uint64_t after = cellKey(g.x0, g.y0);
            if (after != before) {
                std::vector<std::uint32_t>& old = cells[before];
                old.erase(std::find(old.begin(), old.end(), best));
                cells[after].push_back(best);
            }
        }
        groupOf[b] = best + 1;
    }
    groupCount = static_cast<std::uint32_t>(groups.size());
    return groupOf;
}

// ---- joining character fragments ----

struct CharBlob {
    bool usable = false;
    BlobBox box{};
    std::uint32_t area = 0;
    float centreX = 0.0f;
    int height = 0;
};

// Fragment i joins target j (i != j) when
//   Area(i) < Area(j) / 3,
//   MinY(j) < MaxY(i) + LimitHeight(j) / 2 < MaxY(j), and
//   MinX(j) < LimitCenterX(i) < MaxX(j).
bool Joins(const CharBlob& i, const CharBlob& j) noexcept
{
    if (!i.usable || !j.usable || !(i.area < j.area / 3))
        return false;
    const std::int64_t y = static_cast<std::int64_t>(i.box.maxY) + j.height / 2;
    return j.box.minY < y && y < j.box.maxY && static_cast<float>(j.box.minX) < i.centreX &&
           i.centreX < static_cast<float>(j.box.maxX);
}

// New 32-bit label of every blob after the joins: for each blob i in label
// order that is not done, every target j it joins (in label order) gets a
// new label g, and i with it (keeping the last); a blob that joins nothing
// gets a label of its own. Targets are marked done.
//
// Which targets a fragment joins depends on the records only, so candidates
// come from a segment tree over the doubled centre column: target j is
// stored at the nodes covering [2 MinX(j), 2 MaxX(j) - 1], each node's list
// by decreasing area, and fragment i walks the path of floor(2 LimitCenterX(i))
// while the areas are large enough.
std::vector<std::uint32_t> JoinFragments(const BasicArray& basic, std::uint32_t count,
                                         int mapWidth, int mapHeight)
{
    std::vector<CharBlob> blobs(count);
    for (std::uint32_t b = 0; b < count; ++b) {
        CharBlob& c = blobs[b];
        c.usable = veyra::detail::ReadBlobBox(basic[b], mapWidth, mapHeight, c.box);
        c.area = basic[b].Area;
        c.centreX = basic[b].LimitCenterX;
        c.height = basic[b].LimitHeight;
    }

    const std::size_t domain = 2 * static_cast<std::size_t>(mapWidth);
    const std::size_t leaves = std::bit_ceil(domain);
    auto forEachNode = [leaves](std::size_t lo, std::size_t hi, auto&& visit) {
        for (std::size_t l = lo + leaves, r = hi + leaves + 1; l < r; l >>= 1, r >>= 1) {
            if (l & 1)
                visit(l++);
            if (r & 1)
                visit(--r);
        }
    };
    auto isTarget = [](const CharBlob& c) { return c.usable && c.box.maxX > c.box.minX && c.area >= 3; };
    std::vector<std::uint32_t> start(2 * leaves + 1, 0);
    for (std::uint32_t j = 0; j < count; ++j)
        if (isTarget(blobs[j]))
            forEachNode(2 * static_cast<std::size_t>(blobs[j].box.minX),
                        2 * static_cast<std::size_t>(blobs[j].box.maxX) - 1,
                        [&](std::size_t node) { ++start[node + 1]; });
    for (std::size_t node = 1; node < start.size(); ++node)
        start[node] += start[node - 1];
    std::vector<std::uint32_t> entries(start.back());
    {
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t j = 0; j < count; ++j)
            if (isTarget(blobs[j]))
                forEachNode(2 * static_cast<std::size_t>(blobs[j].box.minX),
                            2 * static_cast<std::size_t>(blobs[j].box.maxX) - 1,
                            [&](std::size_t node) { entries[fill[node]++] = j; });
    }
    for (std::size_t node = 0; node + 1 < start.size(); ++node)
        std::sort(entries.begin() + start[node], entries.begin() + start[node + 1],
                  [&](std::uint32_t a, std::uint32_t b) { return blobs[a].area > blobs[b].area; });

    std::vector<std::uint32_t> label(count, 0);
    std::vector<char> done(count, 0);
    std::vector<std::uint32_t> targets;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (done[i])
            continue;
        targets.clear();
        const CharBlob& fragment = blobs[i];
        const float doubled = 2.0f * fragment.centreX;
        if (fragment.usable && doubled >= 0.0f && doubled < static_cast<float>(domain)) {
            const std::uint64_t least = 3 * static_cast<std::uint64_t>(fragment.area) + 3;
            const auto point = static_cast<std::size_t>(doubled);
            for (std::size_t node = point + leaves; node >= 1; node >>= 1) {
                for (std::uint32_t e = start[node]; e < start[node + 1]; ++e) {
                    const std::uint32_t j = entries[e];
                    if (blobs[j].area < least)
                        break;
                    if (j != i && Joins(fragment, blobs[j]))
                        targets.push_back(j);
                }
            }
            std::sort(targets.begin(), targets.end());
        }
        if (targets.empty()) {
            label[i] = ++n;
            done[i] = 1;
            continue;
        }
        for (std::uint32_t j : targets) {
            const std::uint32_t g = ++n;
            label[j] = g;
            label[i] = g;
            done[j] = 1;
        }
    }
    return label;
}

// Sets the working set's (0-based) blob numbers' new labels from 32-bit
// labels: the labels that some blob keeps, renumbered 1..k in increasing
// order. Returns k.
std::uint32_t CompactLabels(const std::vector<std::uint32_t>& label,
                            std::vector<unsigned short>& table)
{
    std::vector<std::uint32_t> used(label);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (std::size_t b = 0; b < label.size(); ++b)
        table[b + 1] = static_cast<unsigned short>(
            std::lower_bound(used.begin(), used.end(), label[b]) - used.begin() + 1);
    return static_cast<std::uint32_t>(used.size());
}

}  // namespace

// ---- members ----

void BlobAnalysisDLL::ReplaceSelection(const LabelRecord& working,
                                       const std::vector<unsigned short>& table,
                                       std::uint32_t count, const GreyView& grey)
{
    // Only the selection's own computed features are carried over.
    const Flags* carried = SelectBlobParameter ? SelectBlobAdvancedFeatureIsRun.get() : nullptr;
    NewSet set = BuildNewSet(working, table, count, grey, carried);
    CleanSelectBuffer();
    SelectBlobParameter = std::move(set.record);
    SelectBlobBasicFeature = std::move(set.basic);
    SelectBlobAdvancedFeature = std::move(set.advanced);
    SelectBlobAdvancedFeatureIsRun = std::move(set.flags);
    SelectBlobConvexHull = std::move(set.hulls);
}

int BlobAnalysisDLL::SingleBlobFree(unsigned short index) noexcept
{
    ErrorCode = CheckBlobIndex(BlobParameter, SelectBlobParameter, index);
    if (ErrorCode != VeyraError::None)
        return 0;
    const bool made = !SelectBlobParameter;
    try {
        MakeSelectionSet();
        if (SelectBlobParameter->tag.BlobCount == 1) {
            CleanSelectBuffer();
            ErrorCode = VeyraError::SelectionEmptied;
            return 1;
        }
        RemoveBlob(SelectBlobParameter, SelectBlobBasicFeature, SelectBlobAdvancedFeature,
                   SelectBlobConvexHull, index);
    } catch (...) {
        if (made)
            CleanSelectBuffer();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

int BlobAnalysisDLL::SingleBlobFree(int x, int y) noexcept
{
    unsigned short index = 0;
    ErrorCode = BlobAtPosition(BlobParameter, SelectBlobParameter, x, y, index);
    return ErrorCode == VeyraError::None ? SingleBlobFree(index) : 0;
}

int BlobAnalysisDLL::AddMergeList(unsigned short index) noexcept
{
    ErrorCode = CheckBlobIndex(BlobParameter, SelectBlobParameter, index);
    if (ErrorCode != VeyraError::None)
        return 0;
    const auto label = static_cast<unsigned short>(index + 1);
    if (std::find(MergeList.begin(), MergeList.end(), label) != MergeList.end()) {
        ErrorCode = VeyraError::AlreadyListed;
        return 0;
    }
    try {
        MergeList.push_back(label);
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

int BlobAnalysisDLL::AddMergeList(int x, int y) noexcept
{
    unsigned short index = 0;
    ErrorCode = BlobAtPosition(BlobParameter, SelectBlobParameter, x, y, index);
    return ErrorCode == VeyraError::None ? AddMergeList(index) : 0;
}

int BlobAnalysisDLL::CleanMergeList() noexcept
{
    std::vector<unsigned short>().swap(MergeList);
    ErrorCode = VeyraError::None;
    return 1;
}

int BlobAnalysisDLL::Merge(_IMAGE_ROI_TAG* grey) noexcept
{
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    GreyView view;
    if (grey == nullptr || !veyra::detail::ResolveView(grey, view)) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    if (MergeList.size() < 2) {
        ErrorCode = VeyraError::TooFewToMerge;
        return 0;
    }
    const LabelRecord& working = SelectBlobParameter ? *SelectBlobParameter : *BlobParameter;
    const std::uint32_t count = working.tag.BlobCount;
    // The list may hold labels of an earlier, larger set; it is kept then.
    for (unsigned short label : MergeList) {
        if (label == 0 || label > count) {
            ErrorCode = VeyraError::NoSuchBlob;
            return 0;
        }
    }
    if (view.width != working.tag.Width || view.height != working.tag.Height) {
        ErrorCode = VeyraError::SizeMismatch;
        return 0;
    }
    try {
        // Listed blobs become 1, the others 2, 3, ... in label order.
        std::vector<unsigned short> table(65536, 0);
        for (unsigned short label : MergeList)
            table[label] = 1;
        std::uint32_t next = 1;
        for (std::uint32_t label = 1; label <= count; ++label)
            if (table[label] == 0)
                table[label] = static_cast<unsigned short>(++next);
        ReplaceSelection(working, table, next, view);
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    std::vector<unsigned short>().swap(MergeList);
    ErrorCode = VeyraError::None;
    return 1;
}

int BlobAnalysisDLL::AutoMerge(_IMAGE_ROI_TAG* grey, int maxWidth, int maxHeight) noexcept
{
    GreyView view;
    if (grey == nullptr || !veyra::detail::ResolveView(grey, view) || maxWidth < 1 ||
        maxHeight < 1 || maxWidth > view.width || maxHeight > view.height) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    const bool fromSelection = static_cast<bool>(SelectBlobParameter);
    const LabelRecord& working = fromSelection ? *SelectBlobParameter : *BlobParameter;
    const std::uint32_t count = working.tag.BlobCount;
    if (count == 0) {
        ErrorCode = VeyraError::NoBlob;
        return 0;
    }
    if (view.width != working.tag.Width || view.height != working.tag.Height) {
        ErrorCode = VeyraError::SizeMismatch;
        return 0;
    }
    try {
        const BasicArray& basic = fromSelection ? *SelectBlobBasicFeature : *BlobBasicFeature;
        std::uint32_t groups = 0;
        const std::vector<std::uint32_t> groupOf = GroupBySize(
            basic, count, working.tag.Width, working.tag.Height, maxWidth, maxHeight, groups);
        std::vector<unsigned short> table(65536, 0);
        for (std::uint32_t b = 0; b < count; ++b)
            table[b + 1] = static_cast<unsigned short>(groupOf[b]);
        ReplaceSelection(working, table, groups, view);
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

int BlobAnalysisDLL::MergeChar(_IMAGE_ROI_TAG* grey) noexcept
{
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    GreyView view;
    if (grey == nullptr || !veyra::detail::ResolveView(grey, view)) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    const bool fromSelection = static_cast<bool>(SelectBlobParameter);
    const LabelRecord& working = fromSelection ? *SelectBlobParameter : *BlobParameter;
    const std::uint32_t count = working.tag.BlobCount;
    if (count == 0) {
        ErrorCode = VeyraError::NoBlob;
        return 0;
    }
    if (view.width != working.tag.Width || view.height != working.tag.Height) {
        ErrorCode = VeyraError::SizeMismatch;
        return 0;
    }
    try {
        const BasicArray& basic = fromSelection ? *SelectBlobBasicFeature : *BlobBasicFeature;
        const std::vector<std::uint32_t> label =
            JoinFragments(basic, count, working.tag.Width, working.tag.Height);
        std::vector<unsigned short> table(65536, 0);
        const std::uint32_t blobs = CompactLabels(label, table);
        ReplaceSelection(working, table, blobs, view);
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}
