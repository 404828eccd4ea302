#pragma once
// qPointGauge: finds the grey-level transitions along one short segment, the
// tolerance segment: centred on the gauge's centre, 2 x tolerance long, at
// the tolerance angle, from its origin to its end. It reports the picture
// pixel of every transition it keeps.
//
// With TransitionChoice 5 (the gauge's default) every transition found is
// kept; with choices 0 to 4 one transition is chosen, and its pixel also
// becomes the measured point. The gauge never changes its own Found flag.
//
// Drawing and hit testing scale the tolerance segment and the centre by the
// world zoom; dragging divides the cursor by it.

#include "TesselKitExport.h"
#include "qCImage.h"
#include "qCVectorTemplate.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qPointShape.h"
#include "qTransition.h"

class TESSELKIT_API qPointGauge : public qPointShape, public qTransition {
public:
    // Centre (x, y), tolerance 10 at angle 0, dragging mode 0, choice 5;
    // inactive.
    qPointGauge(float x = 0.0f, float y = 0.0f);
    // The point shape, every transition setting with the found transitions
    // and the valid flag, the measured point and the measured points. The
    // error code starts at 0 (copy) or stays as it was (assignment).
    qPointGauge(const qPointGauge& other);
    qPointGauge& operator=(const qPointGauge& other);
    ~qPointGauge() override;

    INS_SHAPE_TYPES GetType() const override;
    // Modes: 1 the tolerance segment as a band Thickness high (handles when
    // Dragable), 2 crosses at the measured points (choice 5) or at the
    // measured point (other choices, unscaled).
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    // Also moves the tolerance segment's centre.
    void SetCenter(float x, float y) override;
    void SetCenter(qPoint centre) override;
    // Multiplies the frame's scale; the tolerance segment stays.
    void Rescale(float factor TESSEL_RECURSE) override;
    // Handle of the first of centre (1), origin (4) and end (6) of the
    // zoomed gauge within 5 pixels of the cursor.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Only when Selected, a handle was hit and the zoom is positive.
    void Drag(int x, int y) override;
    void SetActive(int on TESSEL_RECURSE) override;

    // One measurement along the tolerance segment. Nothing happens while the
    // gauge is inactive; a null or blank image sets error code 144.
    void Measure(qCImage* image);
    // Does nothing.
    void Process(qCImage* image TESSEL_IGNORED_INT);

    // The index-th measured point; (0, 0) when there is none.
    qPoint GetMeasuredPoint(unsigned index) const;
    int GetErrorCode() const { return m_errorCode; }
    // The centre; the measured point when ActualShape and Found are set.
    qPoint GetShape() const;

private:
    void InitEmpty();
    void MakeEmpty();

    void MeasureOn(const IplImage* picture);
    // The result of a measurement that found nothing.
    void FoundNothing();

    qFrame m_measuredPoint;
    qVectorTemplate<qPoint> m_measuredPoints;
    int m_errorCode;
};

#ifndef TESSEL_SECOND_BUILD
#include "qPointGauge.inl"
#endif
