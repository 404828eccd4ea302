#pragma once
// Internal helpers shared by the operations that change a result set.

#include "BlobLabelling.h"
#include "BlobStore.h"
#include "BlobTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace veyra::detail {

using Flags = std::array<unsigned short, kBlobAdvancedFlagCount>;

// Copy-on-write: makes `p` this owner's private copy when another owner
// shares it, and returns it. `p` must not be null.
inline LabelRecord& Own(std::shared_ptr<LabelRecord>& p)
{
    if (p.use_count() > 1)
        p = p->Clone();
    return *p;
}
inline HullSet& Own(std::shared_ptr<HullSet>& p)
{
    if (p.use_count() > 1)
        p = p->Clone();
    return *p;
}
template <class T>
T& Own(std::shared_ptr<T>& p)
{
    if (p.use_count() > 1)
        p = std::make_shared<T>(*p);
    return *p;
}

// Bounding box of a blob read from its basic record (MinX = LeftBottomX,
// MaxX = RightBottomX, MinY = LeftTopY, MaxY = LeftBottomY), clipped to
// nothing: false when a value is not finite, not whole, or outside the map.
struct BlobBox {
    int minX, maxX, minY, maxY;
};
bool ReadBlobBox(const _BLOBBASICFEATURE_TAG& basic, int width, int height, BlobBox& box) noexcept;

// Rewrites every label l of the map as table[l] in one pass (table has 65536
// entries; table[0] must be 0).
void RenumberMap(LabelRecord& record, const unsigned short* table) noexcept;

// Computes the advanced features of `code` (10 to 24) for every blob of
// `record` from `grey` (same size as the record): fills `advanced` (one per
// blob, created zeroed when empty), sets the flags the code covers, and for
// 23 and 24 replaces `hulls`. Throws std::bad_alloc, or std::logic_error when
// the map, records or grey source do not agree; nothing has changed then.
void AdvancedFeaturePass(const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic,
                         const GreyView& grey, int code,
                         std::vector<_BLOBADVANCEDFEATURE_TAG>& advanced, Flags& flags,
                         std::shared_ptr<HullSet>& hulls);

// The same for every feature whose entry in `wanted` is set (entry code-10 of
// a set's flags), all in one pass: recomputes the features a set's flags
// name, for example after its blobs were merged.
void AdvancedFeaturePass(const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic,
                         const GreyView& grey, const Flags& wanted,
                         std::vector<_BLOBADVANCEDFEATURE_TAG>& advanced, Flags& flags,
                         std::shared_ptr<HullSet>& hulls);

// Puts a set's blobs in a new order: entry q becomes old entry order[q]
// (0-based, distinct, below the blob count) and blobs not listed are dropped.
// Basic records, advanced records (when present) and hulls (when present)
// become new arrays in that order, BlobCount becomes order.size(), and the
// map is made this owner's own and rewritten in one table pass. Changes
// nothing when it throws (std::bad_alloc).
void ReorderSet(std::shared_ptr<LabelRecord>& record,
                std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>>& basic,
                std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>>& advanced,
                std::shared_ptr<HullSet>& hulls, const std::vector<std::uint32_t>& order);

}  // namespace veyra::detail
