#pragma once
// Labelling and basic-feature passes behind BlobAnalysisDLL.

#include "BlobTypes.h"
#include "SImageDLL.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veyra::detail {

// Largest blob count a 16-bit label map holds (label 65535 stays unused).
inline constexpr std::uint32_t kMaxBlobCount = 65534;

// Pixels of an image or region resolved from its record chain.
using GreyView = PicbaseView;

// Resolves a record and its Parent chain (see ResolveRecord).
inline bool ResolveView(const _IMAGE_ROI_TAG* record, GreyView& view) noexcept
{
    return ResolveRecord(record, view);
}

enum class LabelStatus { Ok, NoBlob, TooManyBlobs };

struct LabelOutcome {
    LabelStatus status = LabelStatus::NoBlob;
    std::uint32_t blobCount = 0;   // final blobs found (may exceed kMaxBlobCount)
    double milliseconds = 0.0;     // labelling, renumbering and feature sums
};

// Which pixels form blobs: those equal to `target`, or, with allPixels, every
// pixel with blobs of equal grey.
struct LabelTarget {
    bool allPixels = false;
    unsigned char target = 0;
};

// Labels `source` into 8-connected blobs numbered by the raster position of
// their first pixel. `labels` (width x height) may come in with any content.
// On Ok it holds the blob numbers and `basic` one record per blob measured on
// `grey` (same size as the source); on TooManyBlobs it is all zero. `basic`
// may come in with the records of an earlier analysis, whose memory is
// reused. Throws std::bad_alloc.
LabelOutcome LabelBlobs(const GreyView& source, LabelTarget target, const GreyView& grey,
                        unsigned short* labels, std::vector<_BLOBBASICFEATURE_TAG>& basic);

// Fills one basic record per blob of `record` (blob n at index n-1) from its
// label map and `grey`, which has the record's size. The map's blobs need not
// be connected (merged sets); every label must lie in 1..BlobCount. Throws
// std::bad_alloc.
void BasicFeaturePass(const _BLOBANALYSIS_TAG& record, _BLOBBASICFEATURE_TAG* out,
                      const GreyView& grey);

}  // namespace veyra::detail
