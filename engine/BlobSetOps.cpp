/*
 * Rebuilds a labelled blob set so that it holds only chosen blobs in a chosen order, and reads
 * blob boxes out of float records. ReorderSet prepares new record arrays and a label table first,
 * then rewrites the label map through RenumberMap and swaps the arrays in, so map labels and
 * record positions stay in step: label n belongs to record n-1.
 */
#include "BlobSetOps.h"

#include <cmath>

namespace veyra::detail {

namespace {
// The range is tested before the cast, since converting a NaN or an out-of-range float to int is
// undefined. With limit 640, 639.0 is accepted, while 640.0 and 12.5 are refused.
bool WholeIn(float v, int limit, int& out) noexcept
{
    if (!std::isfinite(v) || v < 0.0f || v >= static_cast<float>(limit) || v != std::trunc(v))
        return false;
    out = static_cast<int>(v);
    return true;
}
}  // namespace

// Both ends of the box are inclusive, and Y grows from top to bottom. On false, box may be partly
// filled and must not be used.
bool ReadBlobBox(const _BLOBBASICFEATURE_TAG& basic, int width, int height, BlobBox& box) noexcept
{
    return WholeIn(basic.LeftBottomX, width, box.minX) && WholeIn(basic.RightBottomX, width, box.maxX) &&
           WholeIn(basic.LeftTopY, height, box.minY) && WholeIn(basic.LeftBottomY, height, box.maxY) &&
           box.minX <= box.maxX && box.minY <= box.maxY;
}

// Each pixel is looked up once by its old label, so a table can swap two labels without a clash.
// The table needs an entry for every label in the map.
void RenumberMap(LabelRecord& record, const unsigned short* table) noexcept
{
    unsigned short* map = record.map.get();
    const std::size_t count = record.PixelCount();
    for (std::size_t i = 0; i < count; ++i)
        map[i] = table[map[i]];
}

}  // namespace veyra::detail

namespace veyra::detail {

// The indices in order must be distinct and within basic, which is read unchecked.
void ReorderSet(std::shared_ptr<LabelRecord>& record,
                std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>>& basic,
                std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>>& advanced,
                std::shared_ptr<HullSet>& hulls, const std::vector<std::uint32_t>& order)
{
    const std::size_t k = order.size();

    // Everything that allocates comes first, so that a failure changes nothing.
    std::vector<unsigned short> table(65536, 0);
    // With order {1, 3}, label 2 becomes 1 and label 4 becomes 2; all other labels, and 0, map to
    // 0.
    for (std::size_t q = 0; q < k; ++q)
        table[order[q] + 1] = static_cast<unsigned short>(q + 1);

    auto newBasic = std::make_shared<std::vector<_BLOBBASICFEATURE_TAG>>(k);
    for (std::size_t q = 0; q < k; ++q)
        (*newBasic)[q] = (*basic)[order[q]];

    std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>> newAdvanced;
    if (advanced) {
        newAdvanced = std::make_shared<std::vector<_BLOBADVANCEDFEATURE_TAG>>(k);
        for (std::size_t q = 0; q < k; ++q)
            if (order[q] < advanced->size())
                (*newAdvanced)[q] = (*advanced)[order[q]];
    }

    // Hull vertex arrays are moved when no one else holds the hulls, else copied.
    std::shared_ptr<HullSet> newHulls;
    // Moving empties the source arrays, which another holder would notice.
    const bool moveHulls = hulls && hulls.use_count() == 1;
    if (hulls) {
        newHulls = std::make_shared<HullSet>();
        newHulls->xs.resize(k);
        newHulls->ys.resize(k);
        newHulls->counts.assign(k, 0);
        newHulls->xPointers.reserve(k);
        newHulls->yPointers.reserve(k);
        for (std::size_t q = 0; q < k; ++q) {
            const std::size_t o = order[q];
            if (o < hulls->counts.size())
                newHulls->counts[q] = hulls->counts[o];
            if (!moveHulls && o < hulls->xs.size() && o < hulls->ys.size()) {
                newHulls->xs[q] = hulls->xs[o];
                newHulls->ys[q] = hulls->ys[o];
            }
        }
    }

    // Taken before the hulls are moved, so a failure here still finds them whole.
    LabelRecord& map = Own(record);

    // From here on nothing allocates.
    if (moveHulls) {
        for (std::size_t q = 0; q < k; ++q) {
            const std::size_t o = order[q];
            if (o < hulls->xs.size() && o < hulls->ys.size()) {
                newHulls->xs[q] = std::move(hulls->xs[o]);
                newHulls->ys[q] = std::move(hulls->ys[o]);
            }
        }
    }
    if (newHulls)
        newHulls->Bind();
    RenumberMap(map, table.data());
    map.tag.BlobCount = static_cast<unsigned short>(k);
    basic = std::move(newBasic);
    advanced = std::move(newAdvanced);
    hulls = std::move(newHulls);
}

}  // namespace veyra::detail
