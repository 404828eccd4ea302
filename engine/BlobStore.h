#pragma once
// Storage behind the analyser's result sets. Each piece is held through a
// shared_ptr so that copies of an analyser share it; Clone makes the private
// copy that copy-on-write and CopyClass need.

#include "BlobTypes.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace veyra::detail {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A label record with the label map it points to.
struct LabelRecord {
    _BLOBANALYSIS_TAG tag{};
    std::unique_ptr<unsigned short[], FreeDeleter> map;

    LabelRecord() = default;
    LabelRecord(const LabelRecord&) = delete;
    LabelRecord& operator=(const LabelRecord&) = delete;

    // A record of the given size and origin whose map is left unwritten. The
    // map of `recycle` is reused when nothing else holds that record and it
    // has as many labels.
    static std::shared_ptr<LabelRecord> Make(int width, int height, int originX, int originY,
                                             std::shared_ptr<LabelRecord> recycle = nullptr);
    std::shared_ptr<LabelRecord> Clone() const;
    std::size_t PixelCount() const noexcept;
};

// Convex hulls of a set's blobs with the pointer tables the record exposes.
struct HullSet {
    _CONVEXHULL_TAG tag{};
    std::vector<std::vector<short>> xs, ys;
    std::vector<short*> xPointers, yPointers;
    std::vector<unsigned short> counts;

    HullSet() = default;
    HullSet(const HullSet&) = delete;
    HullSet& operator=(const HullSet&) = delete;

    // Points the record's tables at the per-blob arrays.
    void Bind();
    std::shared_ptr<HullSet> Clone() const;
};

template <class T>
std::shared_ptr<std::vector<T>> CloneArray(const std::shared_ptr<std::vector<T>>& source)
{
    return source ? std::make_shared<std::vector<T>>(*source) : nullptr;
}

}  // namespace veyra::detail
