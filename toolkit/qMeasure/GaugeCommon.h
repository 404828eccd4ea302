#pragma once
// Pieces the gauges draw and measure with: the colours and marks of their
// drawings, the frame of a measurement, the sampling plan along a pixel
// list, the test of whether a sampling segment can reach the picture, and
// the per-sample core run on many samples through small grey windows of the
// picture.

#include "MeasureCommon.h"
#include "TesselKitExport.h"
#include "qCImage.h"
#include "qCVectorTemplate.h"
#include "qDeviceContext.h"
#include "qDraw.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"

#include <functional>
#include <vector>

namespace tessel::measure {

inline constexpr PENCOLOR kGaugeBlue = 0xFF0000;     // nominal shape, zone and handles
inline constexpr PENCOLOR kGaugeGreen = 0x00FF00;    // results and valid samples
inline constexpr PENCOLOR kGaugeCyan = 0xFFFF00;     // sampling segments
inline constexpr PENCOLOR kGaugeMagenta = 0xFF00FF;  // the current sample
inline constexpr PENCOLOR kGaugeYellow = 0x00FFFF;   // the single-sample result
inline constexpr PENCOLOR kGaugeWhite = 0xFFFFFF;

// Handles are hit within this distance of the cursor and drawn with this
// radius (and as squares this far from their centre on each side).
inline constexpr float kHandleReach = 5.0f;
inline constexpr float kHandleSize = 5.0f;

// Segment of pen 1.
TESSELKIT_API void DrawGaugeSegment(HDC deviceContext, qPoint from, qPoint to, PENCOLOR colour);

// Diagonal cross of pen 1 at p: (x + 4, y - 4) to (x - 4, y + 4), then
// (x - 4, y - 4) to (x + 4, y + 4).
TESSELKIT_API void DrawGaugeCross(HDC deviceContext, qPoint p, PENCOLOR colour);

// The crosses of the valid samples (green): the j-th valid record's point
// for the j-th sample record whose valid flag is 1.
TESSELKIT_API void DrawValidSampleCrosses(HDC deviceContext, const qVectorTemplate<qSampledPoint>& samples,
                                          const qVectorTemplate<qSampledPoint>& validSamples);

// Square outline of pen `pen` from centre - 5 to centre + 5, unfilled.
TESSELKIT_API void DrawHandleSquare(HDC deviceContext, qPoint centre, unsigned pen, PENCOLOR colour);

// The declarations below without TESSELKIT_API are internal to the library.

// Circle outline of pen `pen` and radius 5 about `centre`, unfilled.
void DrawHandleCircle(HDC deviceContext, qPoint centre, unsigned pen, PENCOLOR colour);

// The error code of a measurement asked of a null or blank image.
inline constexpr int kErrorNoImage = 144;

// The frame of every measurement a gauge offers: nothing while the gauge is
// inactive; a null or blank image sets `errorCode` to kErrorNoImage and
// changes nothing else; otherwise the error code is cleared and
// `measure(picture)` runs, `cannotMeasure()` taking over when it throws.
template <typename Measure, typename Fallback>
void MeasureFramed(int active, qCImage* image, int& errorCode, Measure&& measure, Fallback&& cannotMeasure)
{
    if (active == 0) return;
    if (image == nullptr || image->IsBlank()) {
        errorCode = kErrorNoImage;
        return;
    }
    errorCode = 0;
    try {
        measure(image->Image);
    } catch (...) {
        cannotMeasure();
    }
}

// Appends the sampling plan along a pixel list to `samples`: records (not
// valid) at the pixels 0, spacing, 2 spacing, ..., the last one being the
// first within `spacing` of the list's end. Returns the number appended.
unsigned PlanSamplesAlong(const qVectorTemplate<qPoint>& pixels, unsigned spacing,
                          qVectorTemplate<qSampledPoint>* samples);

// True when a pixel of the segment's digital line can lie in a picture of
// the given size: its bounding box, widened by 2 pixels, meets the picture.
TESSELKIT_API bool SegmentMayReach(const SegmentEnds& segment, int width, int height) noexcept;

// The per-sample core on samples 0 .. count - 1 of a gauge, as RunSamples,
// reading `picture` (8 bits, 1, 3 or 4 channels, its region ignored) through
// grey working copies of small windows: each run of up to 16 consecutive
// samples converts only the box of its own segments that may reach the
// picture, widened by WindowMargin of the largest thickness among them.
// Consecutive samples of a gauge lie side by side, so the windows together
// hold far fewer pixels than the box of the whole zone; the values read are
// those of a whole-picture conversion. Sample i is measured along
// segmentOf(i) with settingsOf(i); both may be called concurrently and must
// only read shared data. Runs are spread over OpenCV's worker threads when
// there are enough of them. `lastDetected`, when given, receives the
// transitions detected along the last segment. False when a working copy
// could not be made or a sample could not be run; the results are then
// incomplete.
TESSELKIT_API bool RunSamplesInWindows(const IplImage* picture, unsigned count,
                                       const std::function<const SampleSettings&(unsigned)>& settingsOf,
                                       const std::function<SegmentEnds(unsigned)>& segmentOf,
                                       std::vector<SampleResult>* results,
                                       qVectorTemplate<qPeak>* lastDetected = nullptr);

}  // namespace tessel::measure
