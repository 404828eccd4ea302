#pragma once
// qRectangleShape: a rotated rectangle that behaves as a shape. It draws
// nothing; the rectangle gauge built on it does. Sizes passed to the
// constructors are full sizes.

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qShape.h"

class TESSELKIT_API qRectangleShape : public qRectangle, public qShape {
public:
    qRectangleShape(float cx = 0.0f, float cy = 0.0f, float width = 100.0f, float height = 100.0f,
                    float angle = 0.0f);
    // Axis-aligned, with two opposite corners.
    qRectangleShape(qPoint a, qPoint b);
    // Angle from b towards a, centre between a and c.
    qRectangleShape(qPoint a, qPoint b, qPoint c);
    qRectangleShape(const qRectangleShape& other);
    qRectangleShape& operator=(const qRectangleShape& other);
    ~qRectangleShape() override;

    INS_SHAPE_TYPES GetType() const override;
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;
    void Rescale(float factor TESSEL_RECURSE) override;

protected:
    void ArrangeDaughters() override;

public:
    // Distance from the cursor to the nearest of centre, mid-edges and
    // corners.
    void Closest() override;
    // Always 1; sets neither a handle nor the hit shape.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Does nothing.
    void Drag(int x, int y) override;

    void Set(qPoint centre, float width, float height, float angle);
    void Set(qPoint a, qPoint b);
    void Set(qPoint a, qPoint b, qPoint c);
    void SetSize(float width, float height);

    // Daughter grid: kept for callers with fixed results.
    unsigned GetNumCols() const { return 0; }
    unsigned GetNumRows() const { return 0; }
    unsigned GetRowIndex(qShape*) const { return 0; }
    unsigned GetColIndex(qShape*) const { return 0; }
    unsigned GetDaughterIndex(unsigned, unsigned) const { return 0; }
    qShape* GetDaughter(unsigned, unsigned) const { return nullptr; }
    void SetDaughter(unsigned, unsigned, qShape*) {}
    void SetIndexed(unsigned, unsigned) {}
    qShape* GetDaughter(unsigned i) const;

    static void SetFormat(char* text);
    static char* GetFormat();
};

#ifndef TESSEL_SECOND_BUILD
#include "qRectangleShape.inl"
#endif
