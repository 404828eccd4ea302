#pragma once
// qPointShape: a frame (centre, angle, scale) that behaves as a shape. It
// draws nothing; the point gauge built on it does.

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qShape.h"

class TESSELKIT_API qPointShape : public qFrame, public qShape {
public:
    qPointShape(float x = 0.0f, float y = 0.0f);
    // The frame, the shape state (hit handle 0) and nothing else.
    qPointShape(const qPointShape& other);
    // As the copy; the hit handle stays. Self-assignment changes nothing.
    qPointShape& operator=(const qPointShape& other);
    ~qPointShape() override;

    INS_SHAPE_TYPES GetType() const override;
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    virtual void SetCenter(float x, float y);
    virtual void SetCenter(qPoint centre);
    // Multiplies the frame's scale; the transforms keep their values.
    void Rescale(float factor TESSEL_RECURSE) override;
    // Distance from the cursor to the centre.
    void Closest() override;
    // 1 when active; sets no handle.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Moves the centre when active and the hit handle is the centre.
    void Drag(int x, int y) override;

protected:
    void ArrangeDaughters() override;

public:
    // The class-wide format text (null while no point shape lives).
    static void SetFormat(char* text);
    static char* GetFormat();
};
