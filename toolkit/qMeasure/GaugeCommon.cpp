/*
 * Draws the marks of the measuring gauges, lays out sample positions along a pixel path, and runs
 * many samples in parallel. RunSamplesInWindows groups the segments into short runs; each run
 * builds one grey working copy for the window around its segments, then samples them one by one.
 * Results are stored by sample index, so their order does not depend on the threads, which share
 * only a failure flag for reporting errors.
 */
#include "GaugeCommon.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tessel::measure {

namespace {

// Reach of a cross from its centre in pixels; the strokes span 8 pixels each way.
constexpr float kCrossHalf = 4.0f;

}  // namespace

void DrawGaugeSegment(HDC deviceContext, qPoint from, qPoint to, PENCOLOR colour)
{
    qDraw_Line(deviceContext, from.x, to.x, from.y, to.y, 1, colour);
}

void DrawGaugeCross(HDC deviceContext, qPoint p, PENCOLOR colour)
{
    qDraw_Line(deviceContext, p.x + kCrossHalf, p.x - kCrossHalf, p.y - kCrossHalf, p.y + kCrossHalf, 1, colour);
    qDraw_Line(deviceContext, p.x - kCrossHalf, p.x + kCrossHalf, p.y - kCrossHalf, p.y + kCrossHalf, 1, colour);
}

void DrawValidSampleCrosses(HDC deviceContext, const qVectorTemplate<qSampledPoint>& samples,
                            const qVectorTemplate<qSampledPoint>& validSamples)
{
    // Pairs the n-th sample marked valid with entry n of validSamples, so both lists must be in
    // the same order. Flags 1, 0, 1 use entries 0 and 1; the break guards against a shorter second
    // list.
    unsigned j = 0;
    for (unsigned i = 0; i < samples.GetNumElements(); ++i) {
        if (samples[i].valid != 1) continue;
        if (j >= validSamples.GetNumElements()) break;
        DrawGaugeCross(deviceContext, validSamples[j].position, kGaugeGreen);
        ++j;
    }
}

void DrawHandleSquare(HDC deviceContext, qPoint centre, unsigned pen, PENCOLOR colour)
{
    // kHandleSize is half the side, so the square is twice that wide and centred on the point.
    qDraw_Rectangle(deviceContext, centre.x - kHandleSize, centre.x + kHandleSize, centre.y - kHandleSize,
                    centre.y + kHandleSize, pen, colour, 0, 0);
}

void DrawHandleCircle(HDC deviceContext, qPoint centre, unsigned pen, PENCOLOR colour)
{
    qDraw_Circle(deviceContext, centre.x, centre.y, kHandleSize, pen, colour, 0, 0);
}

unsigned PlanSamplesAlong(const qVectorTemplate<qPoint>& pixels, unsigned spacing,
                          qVectorTemplate<qSampledPoint>* samples)
{
    const unsigned count = pixels.GetNumElements();
    unsigned added = 0;
    // spacing must be at least 1, or i would not advance. New samples go behind those already in
    // the list, and only the new ones are counted.
    for (unsigned i = 0; i < count; i += spacing) {
        qSampledPoint sample;
        sample.position = pixels[i];
        sample.valid = 0;
        samples->AddElement(sample);
        ++added;
        // Stops before i could pass count, so the unsigned addition cannot wrap round for a huge
        // spacing. With 10 pixels and spacing 4, the samples are 0, 4 and 8, and 10 - 8 <= 4 ends
        // the loop.
        if (count - i <= spacing) break;
    }
    return added;
}

bool SegmentMayReach(const SegmentEnds& segment, int width, int height) noexcept
{
    if (!Usable(segment.org) || !Usable(segment.end)) return false;
    // The digital line's pixels lie in the box of the truncated ends, within
    // a pixel of the segment's own box.
    const double x0 = std::min(segment.org.x, segment.end.x) - 2.0;
    const double x1 = std::max(segment.org.x, segment.end.x) + 2.0;
    const double y0 = std::min(segment.org.y, segment.end.y) - 2.0;
    const double y1 = std::max(segment.org.y, segment.end.y) + 2.0;
    // A box test, so a slanted segment may pass and still miss the picture. A segment ending at x
    // = -1 gives x1 = 1 and passes; one ending at x = -3 gives x1 = -1 and is skipped.
    return x1 >= 0.0 && y1 >= 0.0 && x0 < width && y0 < height;
}

namespace {

// Samples per run: each run converts the box of its own segments. Short
// runs keep the boxes of curved or slanted zones small; each run costs one
// conversion call.
constexpr unsigned kSamplesPerRun = 16;
// Samples per stripe of the parallel loop: enough work to be worth waking a
// worker thread. A run over a colour picture converts its window before it
// samples, several times the work of a run over a grey picture, which only
// samples. Below 1.5 stripes OpenCV runs the loop on the calling thread.
constexpr double kColourSamplesPerStripe = 128.0;
constexpr double kGreySamplesPerStripe = 1024.0;

// Loop body that OpenCV may call from several threads at once, so both callbacks must tolerate
// concurrent calls. It keeps references to its arguments and must not outlive them.
class WindowedRuns : public cv::ParallelLoopBody {
public:
    WindowedRuns(const IplImage* picture, unsigned count,
                 const std::function<const SampleSettings&(unsigned)>& settingsOf,
                 const std::function<SegmentEnds(unsigned)>& segmentOf, std::vector<SampleResult>& results,
                 qVectorTemplate<qPeak>* lastDetected, std::atomic<bool>& failed)
        : picture_(picture),
          count_(count),
          settingsOf_(settingsOf),
          segmentOf_(segmentOf),
          results_(results),
          lastDetected_(lastDetected),
          failed_(failed)
    {}

    void operator()(const cv::Range& range) const override
    {
        try {
            const int width = picture_->width;
            const int height = picture_->height;
            // These work objects are local to the call, so no two threads share them, and they are
            // reused from run to run.
            SampleCore core;
            GreyWorkingCopy grey;
            qVectorTemplate<qPeak> detected;
            std::vector<SegmentEnds> segments;
            segments.reserve(kSamplesPerRun);
            for (int run = range.start; run < range.end; ++run) {
                const unsigned first = static_cast<unsigned>(run) * kSamplesPerRun;
                const unsigned end = std::min(count_, first + kSamplesPerRun);
                segments.clear();
                PixelWindow window;
                unsigned thickness = 0;
                for (unsigned i = first; i < end; ++i) {
                    // Stored even when the segment misses the picture, because the sampling loop
                    // looks it up by i - first. Such a segment just does not widen the window.
                    segments.push_back(segmentOf_(i));
                    if (!SegmentMayReach(segments.back(), width, height)) continue;
                    window.AddSegment(segments.back());
                    // The largest thickness in the run sets the margin for all its segments.
                    thickness = std::max(thickness, settingsOf_(i).thickness);
                }
                window.Finish(WindowMargin(thickness, width, height), width, height);
                if (!grey.Make(picture_, window)) {
                    // Ends this range only; other ranges may still run and fill their results.
                    failed_.store(true);
                    return;
                }
                for (unsigned i = first; i < end; ++i) {
                    SampleResult& out = results_[i];
                    // Only the very last sample writes to the caller's list, so a single thread
                    // touches it. With 20 samples, that is i = 19 in the second run.
                    qVectorTemplate<qPeak>* list =
                        i + 1 == count_ && lastDetected_ != nullptr ? lastDetected_ : &detected;
                    out.found =
                        core.Run(grey.View(), segments[i - first], settingsOf_(i), list, &out.chosen, &out.edge);
                }
            }
        } catch (...) {
            // An exception is turned into the flag here, so that none leaves the loop body.
            failed_.store(true);
        }
    }

private:
    const IplImage* picture_;
    unsigned count_;
    const std::function<const SampleSettings&(unsigned)>& settingsOf_;
    const std::function<SegmentEnds(unsigned)>& segmentOf_;
    std::vector<SampleResult>& results_;
    qVectorTemplate<qPeak>* lastDetected_;
    std::atomic<bool>& failed_;
};

}  // namespace

bool RunSamplesInWindows(const IplImage* picture, unsigned count,
                         const std::function<const SampleSettings&(unsigned)>& settingsOf,
                         const std::function<SegmentEnds(unsigned)>& segmentOf, std::vector<SampleResult>* results,
                         qVectorTemplate<qPeak>* lastDetected)
{
    if (results == nullptr || picture == nullptr) return false;
    try {
        // Sized before the loop starts, since the workers write by index and a resize would move
        // the elements under them.
        results->assign(count, SampleResult{});
        if (lastDetected != nullptr) lastDetected->RemoveAll();
        if (count == 0) return true;
        std::atomic<bool> failed(false);
        // Rounds up, so a partial run counts: 20 samples make 35 / 16 = 2 runs.
        const int runs = static_cast<int>((count + kSamplesPerRun - 1) / kSamplesPerRun);
        const WindowedRuns body(picture, count, settingsOf, segmentOf, *results, lastDetected, failed);
        const double perStripe = picture->nChannels == 1 ? kGreySamplesPerStripe : kColourSamplesPerStripe;
        // The call returns after all stripes are done, which keeps the references to locals valid.
        // 2048 samples ask for 2 stripes on a grey picture and 16 on a colour one.
        cv::parallel_for_(cv::Range(0, runs), body, count / perStripe);
        return !failed.load();
    } catch (...) {
        return false;
    }
}

}  // namespace tessel::measure
