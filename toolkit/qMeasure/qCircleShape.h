#pragma once
// qCircleShape: a circle or arc that behaves as a shape, with the angles of
// its middle and end handles. It draws nothing; the circle gauge built on it
// does.

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qShape.h"

class TESSELKIT_API qCircleShape : public qCircle, public qShape {
public:
    // Multiplies the frame's scale; the transforms keep their values.
    void Rescale(float factor TESSEL_RECURSE) override;

    // Full circle (amplitude +2 pi when direct is non-zero, else -2 pi);
    // handle angles amplitude / 3 and 2 amplitude / 3.
    qCircleShape(float cx = 0.0f, float cy = 0.0f, float diameter = 100.0f, float orgAngle = 0.0f,
                 int direct = 1);
    // A full circle (|amplitude| >= 2 pi) takes the handle angles above; an
    // arc takes orgAngle + amplitude / 2 and orgAngle + amplitude.
    qCircleShape(qPoint centre, float diameter, float orgAngle, float amplitude);
    // The circle through three points, handles towards p2 and p3. Points
    // that span no circle give the circle on the longest chord.
    qCircleShape(qPoint p1, qPoint p2, qPoint p3, int direct);
    // Centre, radius and origin angle towards `point`, full circle; handle
    // angles amplitude / 3 and 2 amplitude / 3.
    qCircleShape(qPoint centre, qPoint point, int direct);
    qCircleShape(const qCircleShape& other);
    qCircleShape& operator=(const qCircleShape& other);
    ~qCircleShape() override;

    INS_SHAPE_TYPES GetType() const override;

protected:
    void ArrangeDaughters() override;

public:
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    // Distance from the cursor to the nearest of centre and the three handles.
    void Closest() override;
    // 1 when active; sets no handle.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Moves the centre when active and the hit handle is the centre.
    void Drag(int x, int y) override;

    // As the constructors with the same arguments, handle angles included.
    void Set(qPoint centre, float diameter, float orgAngle, int direct);
    void Set(qPoint centre, float diameter, float orgAngle, float amplitude);
    // Points that span no circle leave the shape, handle angles included,
    // unchanged.
    void Set(qPoint p1, qPoint p2, qPoint p3, int direct);
    // As the constructor, but the handle angles stay.
    void Set(qPoint centre, qPoint point, int direct);
    void SetIndexed(unsigned) {}

    float GetMidHandleAngle() const { return m_midHandleAngle; }
    float GetEndHandleAngle() const { return m_endHandleAngle; }

    static void SetFormat(char* text);
    static char* GetFormat();

protected:
    // centre + radius (cos, sin) of the frame angle, the middle-handle angle
    // and the end-handle angle.
    qPoint GetOrgHandle() const;
    qPoint GetMidHandle() const;
    qPoint GetEndHandle() const;

    float m_midHandleAngle;
    float m_endHandleAngle;

private:
    void FullCircleHandles();
    // Handle angles towards p2 and p3 from the current centre.
    void ThroughHandles(qPoint p2, qPoint p3);
};
