/*
 * Builds and copies the buffers behind a result set, keeping the raw pointers in each tag aimed at
 * memory that the same record owns.
 */
#include "BlobStore.h"

#include <algorithm>
#include <new>

namespace veyra::detail {

std::shared_ptr<LabelRecord> LabelRecord::Make(int width, int height, int originX, int originY,
                                               std::shared_ptr<LabelRecord> recycle)
{
    auto record = std::make_shared<LabelRecord>();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // `recycle` is taken by value, so its count is 1 only if the caller moved its reference in; a
    // caller that keeps one gets a fresh map.
    if (recycle && recycle.use_count() == 1 && recycle->map && recycle->PixelCount() == count)
        record->map = std::move(recycle->map);
    else
        record->map.reset(
            static_cast<unsigned short*>(std::malloc((count ? count : 1) * sizeof(unsigned short))));
    if (!record->map)
        throw std::bad_alloc();
    record->tag = _BLOBANALYSIS_TAG{record->map.get(), 0, originX, originY, width, height, 0};
    return record;
}

std::size_t LabelRecord::PixelCount() const noexcept
{
    return static_cast<std::size_t>(tag.Width) * static_cast<std::size_t>(tag.Height);
}

std::shared_ptr<LabelRecord> LabelRecord::Clone() const
{
    auto copy = std::make_shared<LabelRecord>();
    const std::size_t count = PixelCount();
    // At least one element is requested, because malloc(0) may return null and would look like
    // exhausted memory.
    copy->map.reset(static_cast<unsigned short*>(std::malloc((count ? count : 1) * sizeof(unsigned short))));
    if (!copy->map)
        throw std::bad_alloc();
    std::copy_n(map.get(), count, copy->map.get());
    copy->tag = tag;
    // The copied tag still points at the source's map, which may be freed first.
    copy->tag.LabelMap = copy->map.get();
    return copy;
}

// Call again after resizing `xs`, `ys`, `counts` or an inner array, since reallocation leaves the
// stored pointers dangling.
void HullSet::Bind()
{
    xPointers.resize(xs.size());
    yPointers.resize(ys.size());
    for (std::size_t i = 0; i < xs.size(); ++i)
        xPointers[i] = xs[i].data();
    for (std::size_t i = 0; i < ys.size(); ++i)
        yPointers[i] = ys[i].data();
    tag.HullX = xPointers.empty() ? nullptr : xPointers.data();
    tag.HullY = yPointers.empty() ? nullptr : yPointers.data();
    tag.HullCount = counts.empty() ? nullptr : counts.data();
}

std::shared_ptr<HullSet> HullSet::Clone() const
{
    auto copy = std::make_shared<HullSet>();
    copy->xs = xs;
    copy->ys = ys;
    copy->counts = counts;
    // Must follow all three copies, whose storage has new addresses.
    copy->Bind();
    return copy;
}

}  // namespace veyra::detail
