#pragma once
// The engine's thresholder of 8-bit grey images and regions: a level given by
// the caller (manual, double) or computed from the source's histogram
// (moment, maximum entropy, ISOData).

#include "SImageDLL.h"
#include "VeyraErrors.h"
#include "VeyraExport.h"

#include <array>

// Every operation returns 1 on success and 0 on failure and keeps its code in
// the object (GetErrorCode): 0 after success, 105 for a missing, empty or
// malformed record or a destination too small for the result. A failed
// operation writes no pixel and keeps AutoThresholdValue. Nothing is thrown.
//
// Image form: the source's Width x Height packed pixels map to the same
// packed positions of the destination, whose Width x Height must hold at
// least as many pixels.
//
// Region form: the source region lies at the sum of the offsets up its Parent
// chain, rows one root width apart. The result goes to the destination's
// buffer at the same position, computed with the source's root width; the
// destination region's own position and size play no part. The destination's
// root must have the source root's width and reach the region's bottom row.
//
// Two-level output: low where the value is below the level, else high; the
// moment threshold also makes a value equal to its level low.
class VEYRA_API ThresholdDLL {
public:
    ThresholdDLL() noexcept = default;
    ThresholdDLL(const ThresholdDLL&) noexcept = default;
    ThresholdDLL& operator=(const ThresholdDLL&) noexcept = default;
    ~ThresholdDLL() = default;

    // low where v < threshold, else high. Leaves AutoThresholdValue alone.
    int SC_ImageManualThreshold(SImageDLL src, SImageDLL dst, unsigned char threshold,
                                unsigned char low, unsigned char high) noexcept;
    int SC_ImageManualThreshold(SROIDLL src, SROIDLL dst, unsigned char threshold,
                                unsigned char low, unsigned char high) noexcept;

    // low where v < threshold1, else high where v > threshold2, else mid
    // (with threshold1 > threshold2 no pixel is mid). Leaves
    // AutoThresholdValue alone.
    int SC_ImageDoubleThreshold(SImageDLL src, SImageDLL& dst, unsigned char threshold1,
                                unsigned char threshold2, unsigned char low, unsigned char mid,
                                unsigned char high) noexcept;
    int SC_ImageDoubleThreshold(SROIDLL src, SROIDLL dst, unsigned char threshold1,
                                unsigned char threshold2, unsigned char low, unsigned char mid,
                                unsigned char high) noexcept;

    // Level maximising |w (1 - w) (m0 - m1)| over the splits "level and below"
    // from 1 up; low where v <= level. Fails (105) when every pixel is 0 or 1.
    int SC_ImageMomentThreshold(SImageDLL src, SImageDLL dst, unsigned char low,
                                unsigned char high) noexcept;
    int SC_ImageMomentThreshold(SROIDLL src, SROIDLL dst, unsigned char low,
                                unsigned char high) noexcept;

    // First split t (classes 0..t and t+1..255) with the largest sum of the
    // two classes' entropies; low where v < t.
    int SC_ImageMaxEntropyThreshold(SImageDLL src, SImageDLL dst, unsigned char low,
                                    unsigned char high) noexcept;
    int SC_ImageMaxEntropyThreshold(SROIDLL src, SROIDLL dst, unsigned char low,
                                    unsigned char high) noexcept;

    // Iterated mean of the two class means, from the middle of the occupied
    // range; low where v < level.
    int SC_ImageISODataThreshold(SImageDLL src, SImageDLL dst, unsigned char low,
                                 unsigned char high) noexcept;
    int SC_ImageISODataThreshold(SROIDLL src, SROIDLL dst, unsigned char low,
                                 unsigned char high) noexcept;

    // Level of the last successful automatic threshold (0 before any).
    unsigned char GetAutoThresholdValue() const noexcept;
    int GetErrorCode() const noexcept;

private:
    enum class Method { Moment, MaxEntropy, ISOData };

    int Automatic(Method method, const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst,
                  bool region, unsigned char low, unsigned char high) noexcept;
    // Maps every source pixel through `table`.
    int Fixed(const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst, bool region,
              const std::array<unsigned char, 256>& table) noexcept;

    unsigned char AutoThresholdValue = 0;
    int ErrorCode = VeyraError::None;
};
