#pragma once
// qLineShape: a segment that behaves as a shape. It draws nothing; the line
// gauge built on it does.

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qShape.h"

class TESSELKIT_API qLineShape : public qLine, public qShape {
public:
    qLineShape(float cx = 0.0f, float cy = 0.0f, float length = 100.0f, float angle = 0.0f);
    qLineShape(const qLineShape& other);
    qLineShape& operator=(const qLineShape& other);
    ~qLineShape() override;

    INS_SHAPE_TYPES GetType() const override;

protected:
    void ArrangeDaughters() override;

public:
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    void Rescale(float factor TESSEL_RECURSE) override;
    // Distance from the cursor to the nearest of centre, origin and end.
    void Closest() override;
    // 1 when active; sets no handle.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Moves the centre when active and the hit handle is the centre.
    void Drag(int x, int y) override;

    // Centre and angle; the length stays.
    void Set(qPoint centre, float angle);
    void Set(qPoint centre, float length, float angle);
    void Set(qPoint origin, qPoint end);
    void SetLength(float length);

    static void SetFormat(char* text);
    static char* GetFormat();
};

#ifndef TESSEL_SECOND_BUILD
#include "qLineShape.inl"
#endif
