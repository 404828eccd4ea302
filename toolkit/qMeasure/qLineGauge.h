#pragma once
// qLineGauge: measures a straight edge. Sample positions are taken at
// regular steps along the nominal line; across the tolerance zone at each of
// them a grey profile is sampled, one transition is chosen, and a line is
// fitted through the edge points found, in the nominal line's own frame.
//
// The zone reaches 2 x tolerance on each side of the line. A sample's
// segment runs across the zone from its -normal side to its +normal side
// (down the picture for a line at angle 0); rising and falling are meant in
// that direction. Coordinates are unscaled picture pixels; the world zoom is
// not used.
//
// A gauge that cannot sample (a line of at most one pixel, fewer than two
// planned samples, non-finite geometry, a zone reaching farther than 4 x the
// picture's diagonal, a picture it cannot read) takes its nominal line as
// the measured line and clears Found; its lists stay as they were.

#include "TesselKitExport.h"
#include "qCImage.h"
#include "qCVectorTemplate.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qLineShape.h"
#include "qMeasureTypes.h"
#include "qTransition.h"

class TESSELKIT_API qLineGauge : public qLineShape, public qTransition {
public:
    // Centre (0, 0), length 100, angle 0, tolerance 10, step 5; inactive.
    qLineGauge();
    // The line shape, every transition setting with the found transitions
    // and the valid flag, the step, the planned count, the sample index and
    // the measured line. The sample lists, the measured points, the
    // single-sample result and the error code start empty (copy) or stay as
    // they were (assignment).
    qLineGauge(const qLineGauge& other);
    qLineGauge& operator=(const qLineGauge& other);
    ~qLineGauge() override;

    INS_SHAPE_TYPES GetType() const override;
    void SetActive(int on TESSEL_RECURSE) override;
    void SetFound(int on TESSEL_RECURSE) override;
    // Modes: 1 nominal line and zone (handles when Dragable), 2 measured
    // line (when Active), 4 every sampling segment, 5 the segment of the
    // sample index, 7 crosses at the valid samples' edge points, 8 a cross
    // at the single-sample result.
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    // Handle of the first of centre (1), origin (4), end (6) and the
    // tolerance handles (10, 11) within 5 pixels of the cursor.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Only when Selected and a handle was hit.
    void Drag(int x, int y) override;
    // The line shape's (the tolerance line keeps its scale).
    using qLineShape::Rescale;

    // The nominal line becomes `line`, transforms included.
    void Set(const qLine& line);
    void Set(qPoint centre, float angle) { qLineShape::Set(centre, angle); }
    void Set(qPoint centre, float length, float angle);
    void Set(qPoint origin, qPoint end);
    // Stored as given; Measure and MeasureSample clamp it and write it back.
    float GetSamplingStep() const;
    void SetSamplingStep(float step);

    // One measurement of the whole gauge, then FitLine. Nothing happens while
    // the gauge is inactive; a null or blank image sets error code 144.
    void Measure(qCImage* image);
    // Measures the sample `index` of the sampling plan alone; fits nothing
    // and clears Found. An index past the plan's samples changes nothing
    // beyond the plan.
    void MeasureSample(qCImage* image, unsigned index);
    // Fits the measured line through the measured points and sets Found;
    // with fewer than two points or a failed fit the measured line is the
    // nominal one and Found is cleared.
    void FitLine();

    unsigned GetNumSamples() const { return m_Samples.GetNumElements(); }
    unsigned GetNumValidSamples() const { return m_validSamples.GetNumElements(); }
    int GetPlannedSamples() const { return m_plannedSamples; }
    // The edge point of the last MeasureSample; the index is not used.
    qPoint GetMeasuredPoint(unsigned index) const;
    // The measured line when Found, else the nominal line.
    qLine GetMeasuredLine() const;
    // The measured line when ActualShape and Found, else the nominal line.
    qLine GetShape() const;
    int GetErrorCode() const { return m_errorCode; }

private:
    void InitEmpty();
    void MakeEmpty();

    // The zone: unit normal, the offset 2t along it, ends, tolerance handles
    // and the zone's two long sides.
    struct Zone {
        qPoint offset;
        qPoint org, end, h1, h2;
        qLine b, c;
    };
    Zone MakeZone() const;
    // From the foot of `p` on B to its foot on C.
    static qLine SegmentAt(const Zone& zone, qPoint p);
    // Guards and sampling plan; false when the gauge cannot sample.
    bool Plan(const IplImage* picture);
    void MeasureAll(const IplImage* picture);
    void MeasureOne(const IplImage* picture, unsigned index);
    // The result of a gauge that cannot sample.
    void CannotSample();

    qVectorTemplate<qSampledPoint> m_Samples;
    float SamplingStep;
    int m_plannedSamples;
    unsigned m_sampleIndex;
    qLine m_measuredLine;
    qVectorTemplate<qSampledPoint> m_validSamples;
    qSampledPoint m_singleSample;
    qVectorTemplate<qPoint> m_measuredPoints;
    int m_errorCode;
};

#ifndef TESSEL_SECOND_BUILD
#include "qLineGauge.inl"
#endif
