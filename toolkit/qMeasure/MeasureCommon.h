#pragma once
// Profile sampling, transition detection and least-squares fitting: the free
// routines every gauge measures with, and the pieces the gauges share on top
// of them (the grey working copy, the per-sample core, the local-frame line
// fit and the size guards).
//
// Pixels are addressed x to the right and y down the picture, rows as they
// are stored. Float-to-integer conversions truncate toward zero; a coordinate
// is only ever truncated when it is usable (finite, |v| < 1e6). No routine
// throws.

#include "TesselKitExport.h"
#include "qCVectorTemplate.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"

#include <opencv2/core/core_c.h>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class qTransition;

// ---------------------------------------------------------------- sampling
//
// The routines that read pixels take an 8-bit, one-channel picture without a
// region of interest. Any other picture (or none) gives an empty profile,
// AverageAcross 0 and SampleProfile 0.

// Appends the pixels of the digital line between the truncated points
// (Bresenham), from the end with the smaller major coordinate. True when the
// list then holds more than one pixel. A point that is not usable appends
// nothing and gives false.
TESSELKIT_API bool RasterizeLine(qVectorTemplate<qPoint>& pixels, qPoint from, qPoint to);

// Weighted mean grey level over the digital segment of length `thickness`
// at `angle`, centred on the centre's own pixel c (the truncated centre):
// its ends are c -/+ the rounded (thickness / 2) (cos, sin) of the angle,
// and its pixels lie symmetric about c. The centre pixel counts five times,
// every other in-picture pixel once; rounded half to even. 0 when the centre
// pixel lies outside the picture and no other pixel inside, or the centre is
// not usable; a non-finite angle averages the centre pixel alone.
// Thicknesses above 2 (width + height) are taken as that (the segment then
// crosses the whole picture).
TESSELKIT_API float AverageAcross(IplImage* image, qPoint centre, float angle, unsigned thickness);

// Appends the profile along `segment`, origin to end: one sample per pixel
// of the digital segment that lies in the picture. Odd thicknesses are
// lowered by one; from 2 on each sample is averaged across the segment
// (rectangularArea non-zero) or vertically (rectangularArea 0). Returns the
// pixel count of the whole digital segment, pixels outside the picture
// included (0 for an unusable segment or picture); `skippedBefore`, when
// given, receives the number of pixels skipped before the first sample (the
// whole count when the profile stays empty, 0 when the result is 0).
TESSELKIT_API int SampleProfile(IplImage* image, qLine segment, qVectorTemplate<qPixel_F32>* profile,
                                unsigned thickness, int rectangularArea, int* skippedBefore = nullptr);

// Empties `derivative` and fills it with the central differences of the
// profile (not halved; first value forward, last value continued linearly).
// False when the profile has fewer than 2 samples.
TESSELKIT_API bool ProfileDerivative(const qVectorTemplate<qPixel_F32>& profile,
                                     qVectorTemplate<qPixel_F32>* derivative);

// Appends the edges (types 0, 1 and 2) found in a derivative: runs of samples
// above the threshold with one sign, sample 0 excluded, a run still open at
// the end dropped. Sums are taken in doubles, so any finite samples give
// the right centre; amplitudes and areas beyond the int range are reported
// saturated. A derivative holding a value that is not finite has no edges.
// Returns 1.
TESSELKIT_API int DetectEdges(qVectorTemplate<qPixel_F32>* derivative, int threshold, unsigned minArea,
                              unsigned minAmplitude, qVectorTemplate<qPeak>* peaks,
                              GGE_TRANSITION_TYPE type);

// Appends the light (type 3) or dark (type 4) peaks found in a profile; any
// other type appends nothing. Sums, amplitudes and areas as in DetectEdges;
// a profile holding a value that is not finite has no peaks. Returns 1.
TESSELKIT_API int DetectPeaks(qVectorTemplate<qPixel_F32>* profile, int threshold, unsigned minArea,
                              unsigned minAmplitude, qVectorTemplate<qPeak>* peaks,
                              GGE_TRANSITION_TYPE type);

// Picks one transition into `chosen`. False, with `chosen` untouched, when
// the list is empty or null; choices 0 and 1 also fail on an index past the
// list. Choices 2 and 3 and any other value succeed, with an all-zero record
// when nothing qualifies. Choice 4 takes the centre closest to profileLength
// / 2, centres counted from the first pixel of the whole segment: a profile
// whose first `skippedBefore` pixels lay outside the picture is shifted by
// that many.
TESSELKIT_API bool ChooseTransition(GGE_TRANSITION_CHOICE choice, const qVectorTemplate<qPeak>* peaks,
                                    unsigned index, unsigned profileLength, qPeak* chosen,
                                    unsigned skippedBefore = 0);

// ---------------------------------------------------------------- fitting

// Fits y = intercept + slope x (vertical distances). Both outputs are 0 when
// the fit fails (|det| of the normal matrix below 0.5); a slope of exactly 0
// comes out as 1e-6.
TESSELKIT_API bool FitLineLeastSquares(qVectorTemplate<qPoint> points, float* slope, float* intercept);

// Fits x^2 + y^2 + a x + b y + c = 0. The sums are taken about the mean
// point, so that circles far from the origin keep their precision; a, b and
// c are those of the original coordinates. All three are 0 on failure.
TESSELKIT_API bool FitCircleLeastSquares(qVectorTemplate<qPoint> points, double* a, double* b, double* c);

// Inverse through the adjugate; false, with `inverse` untouched, when
// |det| < 0.5.
TESSELKIT_API bool Inverse2x2(double** m, double** inverse);
TESSELKIT_API bool Inverse3x3(double** m, double** inverse);

// out += m v.
TESSELKIT_API void MultiplyMatVec3(double** m, const double* v, double* out);

// ---------------------------------------------------------------- gauge core
//
// What every gauge measures with: a grey view of the picture that holds only
// the window the gauge reads, the per-sample chain from segment to edge
// point, the line fit in a gauge's own frame, and the size guards.

namespace tessel::measure {

// Coordinates the sampler and the drawing primitives accept.
inline constexpr float kCoordinateLimit = 1e6f;
TESSELKIT_API bool Usable(float v) noexcept;
TESSELKIT_API bool Usable(qPoint p) noexcept;

// A gauge whose extent (the farthest its zone reaches from its centre) is
// not finite or exceeds 4 x the picture's diagonal cannot measure.
TESSELKIT_API bool ExtentFits(double extent, int width, int height) noexcept;

// The averaging thickness the sampler uses: odd values lowered by one, then
// capped at 2 (width + height).
TESSELKIT_API unsigned SamplingThickness(unsigned thickness, int width, int height) noexcept;

// Read access to the grey levels of a picture through a window of it.
// Coordinates and the inside test are those of the whole picture; only the
// window's pixels are held. Debug builds stop on a read outside the window.
class TESSELKIT_API GreyView {
public:
    GreyView() = default;
    // The whole of an 8-bit one-channel picture without a region; an empty
    // view (nothing inside) for anything else.
    static GreyView OfPicture(const IplImage* picture) noexcept;
    // Window [x0, x0 + w) x [y0, y0 + h) of a picture of the given size, held
    // at `data` (row stride `stride`).
    GreyView(int pictureWidth, int pictureHeight, const std::uint8_t* data, std::size_t stride, int x0,
             int y0, int w, int h) noexcept;

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    bool Inside(long long x, long long y) const noexcept
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    std::uint8_t At(int x, int y) const noexcept
    {
#ifndef NDEBUG
        CheckWindow(x, y);
#endif
        return data_[static_cast<std::size_t>(y - y0_) * stride_ + static_cast<std::size_t>(x - x0_)];
    }

private:
    void CheckWindow(int x, int y) const noexcept;

    int width_ = 0;
    int height_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t stride_ = 0;
    int x0_ = 0;
    int y0_ = 0;
    int w_ = 0;
    int h_ = 0;
};

// A sampling segment as the sampler reads it: the origin, end and angle of a
// qLine, computed once.
struct TESSELKIT_API SegmentEnds {
    qPoint org;
    qPoint end;
    float angle = 0.0f;

    static SegmentEnds Of(const qLine& segment) noexcept;
};

// The pixel box a measurement reads: grown point by point, then widened and
// clipped to the picture.
class TESSELKIT_API PixelWindow {
public:
    // Unusable points are left out.
    void Add(qPoint p) noexcept;
    // The ends of a sampling segment, as the sampler rasterises it.
    void AddSegment(const SegmentEnds& segment) noexcept;
    void AddSegment(const qLine& segment) noexcept { AddSegment(SegmentEnds::Of(segment)); }
    // Widens the box by `margin` pixels on every side and clips it to the
    // picture; empty when nothing was added or nothing is left.
    void Finish(int margin, int width, int height) noexcept;

    bool Empty() const noexcept { return empty_ || x1_ <= x0_ || y1_ <= y0_; }
    int X() const noexcept { return static_cast<int>(x0_); }
    int Y() const noexcept { return static_cast<int>(y0_); }
    int W() const noexcept { return Empty() ? 0 : static_cast<int>(x1_ - x0_); }
    int H() const noexcept { return Empty() ? 0 : static_cast<int>(y1_ - y0_); }

private:
    bool empty_ = true;
    // [x0, x1) x [y0, y1) once finished; the float bounds' floors before.
    long long x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

// The margin by which a gauge widens the bounding box of its zone (the ends
// of its sampling segments) into its window: a segment's pixels lie within
// 2 pixels of the box (its ends are feet of pixel positions, found within
// about 1.5 pixels of the zone's sides, and then truncated), and averaging
// reaches half the sampling thickness further.
// Saturated at INT_MAX.
TESSELKIT_API int WindowMargin(unsigned thickness, int width, int height) noexcept;

// The grey working copy of a gauge: the window of an 8-bit picture of 1, 3
// or 4 channels converted to grey (BGR2GRAY, BGRA2GRAY) and held at its
// offset, with the values a whole-picture conversion gives. A one-channel
// picture is read in place. The picture's region of interest is ignored and
// left as it is.
class TESSELKIT_API GreyWorkingCopy {
public:
    // False for a picture of another depth or channel count, or when the
    // copy cannot be made.
    bool Make(const IplImage* picture, const PixelWindow& window);
    const GreyView& View() const noexcept { return view_; }

private:
    cv::Mat grey_;
    GreyView view_;
};

// The transition settings a sample is measured with.
struct TESSELKIT_API SampleSettings {
    GGE_TRANSITION_TYPE type = GGE_EITHER;
    GGE_TRANSITION_CHOICE choice = GGE_ALL;
    unsigned index = 0;
    int threshold = 10;
    unsigned minArea = 10;
    unsigned minAmplitude = 20;
    unsigned thickness = 1;
    int rectangularArea = 1;

    static SampleSettings Of(const qTransition& transition) noexcept;
};

// The per-sample chain: SampleProfile -> ProfileDerivative -> DetectEdges or
// DetectPeaks -> ChooseTransition -> the profile pixel at trunc(centre). A
// chosen record of length 0 is no transition (choice 5, choice 3 without a
// positive area, choice 2 without a non-zero amplitude). Choice 4 measures
// its middle on the whole segment. The working arrays are kept between
// samples, so one core serves any number of samples (of one thread).
class TESSELKIT_API SampleCore {
public:
    // Samples and detects along `segment` into `detected` (emptied first).
    // Returns the number of transitions detected.
    unsigned Detect(const GreyView& grey, const SegmentEnds& segment, const SampleSettings& settings,
                    qVectorTemplate<qPeak>* detected);
    unsigned Detect(const GreyView& grey, const qLine& segment, const SampleSettings& settings,
                    qVectorTemplate<qPeak>* detected)
    {
        return Detect(grey, SegmentEnds::Of(segment), settings, detected);
    }
    // Chooses from `detected` for the profile of the last Detect. True when
    // a real transition was chosen; `chosen` is written whenever
    // ChooseTransition writes it.
    bool Choose(const SampleSettings& settings, const qVectorTemplate<qPeak>& detected,
                qPeak* chosen) const;
    // The profile pixel at trunc(centre) of a transition of the last Detect;
    // false when the centre indexes no sample.
    bool EdgePoint(const qPeak& transition, qPoint* point) const;
    // All three. True with `chosen` and `edgePoint` set when the sample found
    // its transition.
    bool Run(const GreyView& grey, const SegmentEnds& segment, const SampleSettings& settings,
             qVectorTemplate<qPeak>* detected, qPeak* chosen, qPoint* edgePoint);
    bool Run(const GreyView& grey, const qLine& segment, const SampleSettings& settings,
             qVectorTemplate<qPeak>* detected, qPeak* chosen, qPoint* edgePoint)
    {
        return Run(grey, SegmentEnds::Of(segment), settings, detected, chosen, edgePoint);
    }

    // The profile of the last Detect.
    unsigned ProfileSize() const noexcept { return size_; }
    // Positions and values of the samples i < ProfileSize().
    qPoint ProfilePosition(unsigned i) const { return i < size_ ? positions_[i] : qPoint(); }
    float ProfileValue(unsigned i) const { return i < size_ ? values_[i] : 0.0f; }
    // The pixel count of the last segment and the pixels skipped before its
    // first sample.
    int ProfileLength() const noexcept { return length_; }
    int SkippedBefore() const noexcept { return skipped_; }

private:
    // Plain arrays, sized for the longest segment so far: the core runs the
    // same routines as the list-based ones without the lists' per-element
    // bookkeeping.
    std::vector<qPoint> positions_;
    std::vector<float> values_;
    std::vector<float> derivative_;
    unsigned size_ = 0;
    int length_ = 0;
    int skipped_ = 0;
};

// The outcome of one sample of a gauge.
struct SampleResult {
    bool found = false;  // a real transition was chosen
    qPeak chosen;        // written whenever ChooseTransition wrote it
    qPoint edge;         // the profile pixel at trunc(chosen.centre) when found
};

// Runs the per-sample core on samples 0 .. count - 1, sample i along
// segmentOf(i), into (*results)[i] (resized to count). Hundreds of samples
// run on the calling thread; larger counts are spread over OpenCV's worker
// threads. Each sample is independent, so the results do not depend on the
// number of threads. segmentOf may be called concurrently and must only read
// shared data. When `lastDetected` is given it receives the transitions
// detected along the last segment. False when a sample could not be run (out
// of memory); the results are then incomplete.
TESSELKIT_API bool RunSamples(const GreyView& grey, const SampleSettings& settings, unsigned count,
                              const std::function<SegmentEnds(unsigned)>& segmentOf,
                              std::vector<SampleResult>* results, qVectorTemplate<qPeak>* lastDetected = nullptr);

// Line fit in the frame of a nominal line: each point p is mapped to
// p' = R(-angle)(p - centre) and y' = slope x' + intercept is fitted with
// FitLineLeastSquares. `first` and `last` are the mapped first and last
// points. False with fewer than 2 points or when the fit fails.
struct LocalLineFit {
    float slope = 0.0f;
    float intercept = 0.0f;
    qPoint first;
    qPoint last;
};
TESSELKIT_API bool FitLineInFrame(const qVectorTemplate<qPoint>& points, qPoint centre, float angle,
                                  LocalLineFit* fit);

// The measured line of a straight edge: the fitted line in the nominal
// line's frame, centred on the foot of the midpoint of the first and last
// points, as long as the nominal line, at the nominal angle + atan(slope)
// (so within a quarter turn of it). False, with `measured` untouched, when
// FitLineInFrame fails or the result is not finite.
TESSELKIT_API bool FitLineAlong(const qVectorTemplate<qPoint>& points, const qLine& nominal,
                                qLine* measured);

// The class-wide format text of a shape class: a 100-char buffer, empty when
// the first instance of the class is constructed and out of reach (Get gives
// null) once the last one is destroyed. Nothing in the kit interprets the
// text. Instances come and go on any thread: a lock guards the count and the
// buffer, which is made once and kept for the process, so a text that Get
// handed out is never freed under its reader. Writing the text (Set, or a
// first instance clearing a text left from before) while another thread
// reads it is the callers' race: the text is one per class.
class TESSELKIT_API ShapeFormat {
public:
    static constexpr unsigned kChars = 100;

    void Acquire() noexcept;
    void Release() noexcept;
    // Texts of 1 to 99 chars replace the buffer's contents (all 100 chars
    // cleared first); a null text, an empty one, a longer one and a call
    // while no instance lives change nothing.
    void Set(const char* text) noexcept;
    // Null while no instance lives.
    char* Get() noexcept;

private:
    std::mutex mutex_;
    char* buffer_ = nullptr;
    unsigned long instances_ = 0;
};

}  // namespace tessel::measure
