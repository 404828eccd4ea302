// Selection of blobs by the range of one feature.

#include "BlobAnalysisDLL.h"
#include "BlobSetOps.h"

#include <cstdint>
#include <vector>

namespace {

// The limits belong to the range in mode 3 and not in the default case, which serves mode 4. With
// low 10 and high 20, mode 3 keeps 10 and 20, while mode 4 keeps 9 and 21 but neither 10 nor 20.
// Mode 1 ignores high and mode 2 ignores low. A NaN value fails every comparison, so it passes in
// no mode.
template <class T>
bool InRange(T value, T low, T high, int mode) noexcept
{
    switch (mode) {
    case 1: return value >= low;
    case 2: return value <= high;
    case 3: return low <= value && value <= high;
    default: return value < low || value > high;
    }
}

// Serves the features that Passes does not compare as integers. The default case stands for
// EllipseAngle, which holds only because SelectBlobUsingFeature has already refused codes outside
// the feature range. From SigmaX on, a must not be null.
float FloatFeature(const _BLOBBASICFEATURE_TAG& b, const _BLOBADVANCEDFEATURE_TAG* a,
                   int feature) noexcept
{
    switch (feature) {
    case BlobFeature::LimitCenterX: return b.LimitCenterX;
    case BlobFeature::LimitCenterY: return b.LimitCenterY;
    case BlobFeature::GravityCenterX: return b.GravityCenterX;
    case BlobFeature::GravityCenterY: return b.GravityCenterY;
    case BlobFeature::CentroidCenterX: return b.CentroidCenterX;
    case BlobFeature::CentroidCenterY: return b.CentroidCenterY;
    case BlobFeature::SigmaX: return a->SigmaX;
    case BlobFeature::SigmaY: return a->SigmaY;
    case BlobFeature::SigmaXY: return a->SigmaXY;
    case BlobFeature::SigmaXX: return a->SigmaXX;
    case BlobFeature::SigmaYY: return a->SigmaYY;
    case BlobFeature::PixelGrayAverage: return a->PixelGrayAverage;
    case BlobFeature::EllipseHeight: return a->EllipseHeight;
    case BlobFeature::EllipseWidth: return a->EllipseWidth;
    default: return a->EllipseAngle;
    }
}

// Whether a blob passes the test. Area compares as uint32 and the grey sums
// as uint64 against the limits read as uint32; the two extents and the two
// grey extremes compare as int; everything else as float.
bool Passes(const _BLOBBASICFEATURE_TAG& b, const _BLOBADVANCEDFEATURE_TAG* a, int feature,
            int mode, int low, int high) noexcept
{
    // The cast wraps negative limits: -1 becomes 4294967295. For the grey sums the limits are then
    // widened to 64 bits, so no limit can exceed that value.
    const auto ulow = static_cast<std::uint32_t>(low);
    const auto uhigh = static_cast<std::uint32_t>(high);
    switch (feature) {
    case BlobFeature::Area: return InRange<std::uint32_t>(b.Area, ulow, uhigh, mode);
    case BlobFeature::LimitHeight: return InRange(b.LimitHeight, low, high, mode);
    case BlobFeature::LimitWidth: return InRange(b.LimitWidth, low, high, mode);
    case BlobFeature::PixelGrayMin: return InRange<int>(a->PixelGrayMin, low, high, mode);
    case BlobFeature::PixelGrayMax: return InRange<int>(a->PixelGrayMax, low, high, mode);
    case BlobFeature::SumPixelGray:
        return InRange<std::uint64_t>(a->SumPixelGray, ulow, uhigh, mode);
    case BlobFeature::SumPixelGraySquare:
        return InRange<std::uint64_t>(a->SumPixelGraySquare, ulow, uhigh, mode);
    default:
        // Fractions count here: with high 20 a centre at 20.5 fails mode 3, since the value is not
        // rounded before the test.
        return InRange(FloatFeature(b, a, feature), static_cast<float>(low),
                       static_cast<float>(high), mode);
    }
}

}  // namespace

// Returns an error code without storing it. A missing advanced feature is reported before an empty
// set, and the flags are indexed from SigmaX, so SigmaX itself is entry 0.
int BlobAnalysisDLL::CheckFeatureReady(int feature) const noexcept
{
    // Advanced features must have been computed for the selection itself
    // (or copied into it when it was made), so they are looked up before
    // the selection is made.
    if (feature >= BlobFeature::SigmaX &&
        (!SelectBlobAdvancedFeatureIsRun || !SelectBlobAdvancedFeature ||
         (*SelectBlobAdvancedFeatureIsRun)[feature - BlobFeature::SigmaX] == 0))
        return VeyraError::FeatureNotComputed;
    const veyra::detail::LabelRecord* working =
        SelectBlobParameter ? SelectBlobParameter.get() : BlobParameter.get();
    return working->tag.BlobCount == 0 ? VeyraError::NoBlob : VeyraError::None;
}

// Narrows the current selection, or starts one from the analysis set, by keeping the blobs that
// pass. Arguments are checked before anything changes, so a refused call leaves the selection as
// it was.
int BlobAnalysisDLL::SelectBlobUsingFeature(int feature, int mode, int low, int high) noexcept
{
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    if (feature < BlobFeature::Area || feature > BlobFeature::EllipseAngle) {
        ErrorCode = VeyraError::BadFeatureCode;
        return 0;
    }
    if (mode < 1 || mode > 4) {
        ErrorCode = VeyraError::BadSelectMode;
        return 0;
    }
    // Equal limits are refused too, so mode 3 cannot ask for a single value such as 5 to 5. Modes
    // 1 and 2 use one limit and skip this test.
    if ((mode == 3 || mode == 4) && low >= high) {
        ErrorCode = VeyraError::BadLimits;
        return 0;
    }
    ErrorCode = CheckFeatureReady(feature);
    if (ErrorCode != VeyraError::None)
        return 0;

    const bool advancedFeature = feature >= BlobFeature::SigmaX;
    // Must be read before MakeSelectionSet, because the catch block uses it to tell a selection
    // begun by this call from an earlier one.
    const bool made = !SelectBlobParameter;
    try {
        MakeSelectionSet();
        const std::vector<_BLOBBASICFEATURE_TAG>& basic = *SelectBlobBasicFeature;
        const std::vector<_BLOBADVANCEDFEATURE_TAG>* advanced = SelectBlobAdvancedFeature.get();
        const std::uint32_t count = SelectBlobParameter->tag.BlobCount;

        std::vector<std::uint32_t> kept;
        kept.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Stays null for basic features, whose cases in Passes do not touch it.
            const _BLOBADVANCEDFEATURE_TAG* a = advancedFeature ? &(*advanced)[i] : nullptr;
            if (Passes(basic[i], a, feature, mode, low, high))
                kept.push_back(i);
        }
        // An empty result counts as success: the return value is 1, and only ErrorCode tells the
        // caller that the selection was dropped.
        if (kept.empty()) {
            CleanSelectBuffer();
            ErrorCode = VeyraError::SelectionEmptied;
            return 1;
        }
        veyra::detail::ReorderSet(SelectBlobParameter, SelectBlobBasicFeature,
                                  SelectBlobAdvancedFeature, SelectBlobConvexHull, kept);
    } catch (...) {
        // A selection that existed before the call is kept after a failure.
        if (made)
            CleanSelectBuffer();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}
