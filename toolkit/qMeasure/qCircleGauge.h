#pragma once
// qCircleGauge: measures a circular edge. Sample positions are taken round
// the whole circle (an arc's amplitude does not limit them); at each, a grey
// profile is sampled along the radius across the ring between the inner
// circle (radius r - t) and the outer circle (r + t), one transition is
// chosen, and a circle is fitted through the edge points found.
//
// The ring reaches t on each side of the circle. A sample's segment runs
// from the inner circle outwards; rising and falling are meant in that
// direction (a negative tolerance reverses it). Ring radii below 0 are taken
// as 0 for sampling. Coordinates are unscaled picture pixels; the world zoom
// is not used.
//
// A gauge that cannot sample (non-finite geometry or step, a centre at 1e6
// or farther, a ring reaching farther than 4 x the picture's diagonal, a
// picture it cannot read) takes
// its nominal circle as the measured circle and clears Found; its lists stay
// as they were.

#include "TesselKitExport.h"
#include "qCImage.h"
#include "qCVectorTemplate.h"
#include "qCircleShape.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qTransition.h"

namespace tessel::measure {

// Appends the pixel list of a circle of integer radius R about `centre`:
// the offsets (X, Y), X from R down to 0 and Y rising, with |X^2 + Y^2 -
// R^2| <= R, as centre + (X, Y), then the same offsets in reverse order as
// centre + (-X, Y), in order as centre + (-X, -Y), and in reverse order as
// centre + (X, -Y). The list starts right of the centre and runs round with
// rising picture angle; points on the axes appear twice. A negative R
// appends nothing. The work is proportional to the list's length. False,
// with nothing appended, for R above 2^16 (farther than any gauge reaches
// on a picture the kit can hold).
TESSELKIT_API bool CirclePixelList(qPoint centre, long long radius, qVectorTemplate<qPoint>* pixels);

}  // namespace tessel::measure

class TESSELKIT_API qCircleGauge : public qCircleShape, public qTransition {
public:
    // Centre (0, 0), diameter 100, origin angle 0, full circle; tolerance
    // 10, step 60; inactive.
    qCircleGauge();
    // The circle shape, every transition setting with the found transitions
    // and the valid flag, the step, the planned count, the sample index and
    // the measured circle. The sample lists, the measured points, the
    // single-sample result and the error code start empty (copy) or stay as
    // they were (assignment).
    qCircleGauge(const qCircleGauge& other);
    qCircleGauge& operator=(const qCircleGauge& other);
    ~qCircleGauge() override;

    INS_SHAPE_TYPES GetType() const override;
    void SetActive(int on TESSEL_RECURSE) override;
    void SetFound(int on TESSEL_RECURSE) override;
    // Modes: 1 the nominal, inner and outer circles (handles when Dragable),
    // 2 the measured circle (when Active), 4 every sampling segment, 5 the
    // segment of the sample index, 7 crosses at the valid samples' edge
    // points, 8 a cross at the single-sample result.
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    // Handle of the first of centre (1), origin (4), end (6), middle (5),
    // outer tolerance (10) and inner tolerance (11) handles within 5 pixels
    // of the cursor.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Only when Selected and a handle was hit; the dragging mode is not
    // used. A drag of the origin, middle or end handle through which no
    // circle passes changes nothing.
    void Drag(int x, int y) override;
    // The circle shape's (the tolerance line keeps its scale).
    using qCircleShape::Rescale;

    // The nominal circle becomes `circle`, transforms included; the handle
    // angles stay.
    void Set(const qCircle& circle);
    void Set(qPoint p1, qPoint p2, qPoint p3, int direct);
    void Set(qPoint centre, qPoint point, int direct);
    void Set(qPoint centre, float diameter, float orgAngle, int direct);
    void Set(qPoint centre, float diameter, float orgAngle, float amplitude);
    // Stored as given; Measure and MeasureSample clamp it to [1, 360] and
    // write it back.
    float GetSamplingStep() const;
    void SetSamplingStep(float step);

    // One measurement of the whole gauge, then FitCircle. Nothing happens
    // while the gauge is inactive; a null or blank image sets error code 144.
    void Measure(qCImage* image);
    // Measures the sample `index` of the sampling plan alone; fits nothing
    // and clears Found. An index past the plan's samples changes nothing
    // beyond the plan.
    void MeasureSample(qCImage* image, unsigned index);
    // Fits the measured circle through the measured points and sets Found;
    // with fewer than three points or a failed fit the measured circle is
    // the nominal one and Found is cleared.
    void FitCircle();

    unsigned GetNumSamples() const { return m_Samples.GetNumElements(); }
    unsigned GetNumValidSamples() const { return m_validSamples.GetNumElements(); }
    unsigned GetPlannedSamples() const { return m_plannedSamples; }
    // The index-th sample record of the last plan; a default record when
    // there is none.
    qSampledPoint GetSample(unsigned index) const;
    // The edge point of the last MeasureSample; the index is not used.
    qPoint GetMeasuredPoint(unsigned index) const;
    // The measured circle when Found, else the nominal circle.
    qCircle GetMeasuredCircle() const;
    // The measured circle when ActualShape and Found, else the nominal one.
    qCircle GetShape() const;
    int GetErrorCode() const { return m_errorCode; }

private:
    void InitEmpty();
    void MakeEmpty();

    // The ring: inner and outer circles with radii clamped at 0, for
    // sampling.
    struct Ring {
        qCircle inner;
        qCircle outer;
        qLine line;  // the frame every sampling segment starts from
    };
    Ring MakeRing() const;
    // From the projection of `p` on the inner circle to its projection on the
    // outer one.
    static qLine SegmentAt(const Ring& ring, qPoint p);
    // False when no pixel of any sampling segment can lie in a picture of
    // the given size.
    static bool RingMayReach(const Ring& ring, int width, int height);
    // Guards and sampling plan; false when the gauge cannot sample.
    bool Plan(const IplImage* picture);
    void MeasureAll(const IplImage* picture);
    void MeasureOne(const IplImage* picture, unsigned index);
    // The nominal circle as a full circle, as FitCircle takes it.
    qCircle NominalCircle() const;
    // The result of a gauge that cannot sample.
    void CannotSample();

    qVectorTemplate<qSampledPoint> m_Samples;
    float SamplingStep;
    unsigned m_plannedSamples;
    unsigned m_sampleIndex;
    qCircle m_measuredCircle;
    qVectorTemplate<qSampledPoint> m_validSamples;
    qSampledPoint m_singleSample;
    qVectorTemplate<qPoint> m_measuredPoints;
    int m_errorCode;
};

#ifndef TESSEL_SECOND_BUILD
#include "qCircleGauge.inl"
#endif
