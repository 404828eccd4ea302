#pragma once
// qRectangleGauge: measures a rotated rectangle. Sample positions are taken
// at regular steps along each side of the nominal rectangle; across the
// side's band at each of them a grey profile is sampled (never averaged),
// one transition is chosen with the side's settings, a line is fitted
// through each side's edge points in that side's own frame, and the
// measured rectangle is built from the corners where neighbouring lines
// cross.
//
// The sides are taken in the order left, top, right, bottom, each with its
// own transition settings; the setters write all four alike. A band reaches
// the tolerance t (that of the right side) on both sides of its side: the
// inner rectangle is (Sx - 2t) x (Sy - 2t), the outer (Sx + 2t) x (Sy + 2t),
// with half sizes below 0 taken as 0 for sampling. A sample's segment runs
// from the outer edge to the inner one; rising and falling are meant in that
// direction. Each segment is clipped to its side's sector, the part of the
// plane between the gauge's two diagonals that holds the side and lies no
// nearer either neighbouring side's line than its own side's line, so that
// no sample near a corner reads the neighbouring side's edge. Coordinates
// are unscaled picture pixels; the world zoom is not used.
//
// A gauge that cannot sample (a side of at most one pixel, a width or
// height below one pixel, a tolerance reaching the centre, that is |t| at
// least the smaller half size, non-finite geometry or step, a centre at 1e6
// or farther, an outer rectangle reaching farther than 4 x the picture's
// diagonal, a picture it cannot read) takes its nominal rectangle as the
// measured rectangle and clears Found; its lists stay as they were.

#include "MeasureCommon.h"
#include "TesselKitExport.h"
#include "qCImage.h"
#include "qCVectorTemplate.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qRectangleShape.h"
#include "qTransition.h"

class TESSELKIT_API qRectangleGauge : public qRectangleShape {
public:
    enum Side : unsigned { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    // Centre (0, 0), 100 x 100, angle 0; tolerance 10 at angle 0, either
    // edge, choice 5 on every side; step 5; inactive.
    qRectangleGauge();
    // The rectangle shape, the four side settings with their found
    // transitions and valid flags, the step, the side counts and the
    // measured rectangle. The sample lists, the side points, the
    // single-sample result, the gauge's valid flag and the error code start
    // empty and 0 (copy) or stay as they were (assignment).
    qRectangleGauge(const qRectangleGauge& other);
    qRectangleGauge& operator=(const qRectangleGauge& other);
    ~qRectangleGauge() override;

    INS_SHAPE_TYPES GetType() const override;
    // Modes: 1 the nominal, inner and outer outlines (handles when
    // Dragable), 2 the measured rectangle's edges, 4 every sampling
    // segment, 7 crosses at the valid samples' edge points.
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    // Handle of the first of centre (1), the band handles (12 to 19), with
    // dragging mode 0 the mid-edges (256, 512, 1024, 2048) and with dragging
    // mode 1 the corners TR (4), TL (5) and BL (6), within 5 pixels of the
    // cursor.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Only when Selected and a handle was hit.
    void Drag(int x, int y) override;
    void SetFound(int on TESSEL_RECURSE) override;
    void SetActive(int on TESSEL_RECURSE) override;

    // The nominal rectangle takes r's centre, angle and sizes; the scale
    // stays.
    void Set(const qRectangle& r);
    void Set(qPoint centre, float sizeX, float sizeY, float angle);
    void Set(qPoint corner, qPoint opposite);
    void Set(qPoint p1, qPoint p2, qPoint p3);
    // Stored as given; Measure and MeasureSample clamp it and write it back.
    float GetSamplingStep() const;
    void SetSamplingStep(float step);

    // Tolerance t at angle 0 on every side; read from the right side.
    void SetTolerance(float tolerance);
    float GetTolerance() const;
    // Written to every side; read from the left side.
    void SetTransitionType(GGE_TRANSITION_TYPE type);
    void SetTransitionChoice(GGE_TRANSITION_CHOICE choice);
    void SetThreshold(unsigned threshold);
    void SetMinAmplitude(unsigned amplitude);
    void SetMinArea(unsigned area);
    GGE_TRANSITION_TYPE GetTransitionType() const { return m_sides[kLeft].GetTransitionType(); }
    GGE_TRANSITION_CHOICE GetTransitionChoice() const { return m_sides[kLeft].GetTransitionChoice(); }
    unsigned GetThreshold() const { return m_sides[kLeft].GetThreshold(); }
    unsigned GetMinAmplitude() const { return m_sides[kLeft].GetMinAmplitude(); }
    unsigned GetMinArea() const { return m_sides[kLeft].GetMinArea(); }
    // Profiles are never averaged: the setter does nothing, the getter
    // gives 0.
    void SetThickness(unsigned) {}
    unsigned GetThickness() const { return 0; }
    // The settings of one side (the right one for a side past the bottom).
    const qTransition& GetSideSettings(unsigned side) const { return m_sides[side < 4 ? side : kRight]; }

    // One measurement of the whole gauge, then FitRectangle. Nothing happens
    // while the gauge is inactive; a null or blank image sets error code 144.
    void Measure(qCImage* image);
    // Measures the sample `index` of the plan alone; fits nothing and leaves
    // Found as it was. An index past the plan's samples changes nothing
    // beyond the plan.
    void MeasureSample(qCImage* image, unsigned index);
    // Fits each side's line through its points and builds the measured
    // rectangle from their crossings; sets Found. A side with fewer than two
    // points, a failed fit or neighbouring sides without a crossing give the
    // nominal rectangle and clear Found.
    void FitRectangle();

    unsigned GetNumSamples() const { return m_Samples.GetNumElements(); }
    unsigned GetNumValidSamples() const { return m_validSamples.GetNumElements(); }
    unsigned GetNumSamplesx() const { return 0; }
    unsigned GetNumSamplesy() const { return 0; }
    unsigned GetNumSamplesX() const { return 0; }
    unsigned GetNumSamplesY() const { return 0; }
    // The number of samples of one side in the sample list (0 past the
    // bottom side).
    unsigned GetSideSamples(unsigned side) const { return side < 4 ? m_sideCounts[side] : 0; }
    // The number of edge points of one side in the last measurement.
    unsigned GetSidePoints(unsigned side) const { return side < 4 ? m_sidePoints[side].GetNumElements() : 0; }
    // The index-th sample record of the last plan; a default record when
    // there is none.
    qSampledPoint GetSample(unsigned index) const;
    // The sampling segment of the index-th sample record for the gauge as it
    // is now, clipped to its side's sector. False, with `segment` untouched,
    // when there is no such record or nothing of the segment lies in the
    // sector.
    bool GetSamplingSegment(unsigned index, qLine* segment) const;
    // The edge point of the last MeasureSample; the index is not used.
    qPoint GetMeasuredPoint(unsigned index) const;
    int GetValid() const { return m_valid; }
    // The measured rectangle when Found, else the nominal rectangle.
    qRectangle GetMeasuredRectangle() const;
    // The measured rectangle when ActualShape and Found, else the nominal
    // one.
    qRectangle GetShape() const;
    int GetErrorCode() const { return m_errorCode; }

private:
    void InitEmpty();
    void MakeEmpty();

    // The edges of the nominal, inner and outer rectangles in side order;
    // `clamped` takes inner and outer half sizes below 0 as 0. With them the
    // gauge's frame that SegmentAt clips in, made once for all samples: the
    // centre, the cosine and sine of the nominal angle and the nominal half
    // sizes.
    struct Bands {
        qPoint centre;
        qLine nominal[4];
        qLine inner[4];
        qLine outer[4];
        double cosAngle = 1.0;
        double sinAngle = 0.0;
        double halfX = 0.0;
        double halfY = 0.0;
    };
    Bands MakeBands(bool clamped) const;
    // The side of the index-th sample record.
    unsigned SideOf(unsigned index) const;
    // The ends of a sample's segment: from the foot of `p` on the side's
    // outer edge line to its foot on the inner one, clipped to the side's
    // sector: within the cone from the centre through the side's two corners
    // and no nearer either neighbouring side's line than its own. False when
    // nothing of it lies in the sector; both ends are then the outer foot.
    static bool SegmentAt(const Bands& bands, unsigned side, qPoint p, qPoint* org, qPoint* end);
    // The same segment as a line, as the sampler takes it.
    static qLine SamplingLine(const Bands& bands, unsigned side, qPoint p, bool* inSector);
    // Guards and sampling plan; false when the gauge cannot sample.
    bool Plan(const IplImage* picture);
    void MeasureAll(const IplImage* picture);
    void MeasureOne(const IplImage* picture, unsigned index);
    // The result of a gauge that cannot sample.
    void CannotSample();
    // The sampler's settings for one side.
    tessel::measure::SampleSettings SampleSettingsOf(unsigned side) const;

    qTransition m_sides[4];
    qVectorTemplate<qSampledPoint> m_Samples;
    unsigned thickness;
    float SamplingStep;
    unsigned m_sideCounts[4];
    qRectangle m_measuredRectangle;
    int m_valid;
    int m_errorCode;
    qVectorTemplate<qSampledPoint> m_validSamples;
    qSampledPoint m_singleSample;
    qVectorTemplate<qPoint> m_sidePoints[4];
};

#ifndef TESSEL_SECOND_BUILD
#include "qRectangleGauge.inl"
#endif
