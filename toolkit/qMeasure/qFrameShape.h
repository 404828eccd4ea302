#pragma once
// qFrameShape: a frame with two axes of given lengths that behaves as a
// shape: it draws its axes, and its centre and axis ends can be hit and
// dragged.

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qShape.h"

class TESSELKIT_API qFrameShape : public qFrame, public qShape {
public:
    // Centre, angle (radians) and scale are stored as given; the transforms
    // stay those of the default frame. The last argument is not used.
    qFrameShape(float cx = 0.0f, float cy = 0.0f, float angle = 0.0f, float scale = 1.0f,
                float sizeX = 100.0f, float sizeY = 100.0f, int unused = 0);
    qFrameShape(const qFrameShape& other);
    qFrameShape& operator=(const qFrameShape& other);
    ~qFrameShape() override;

    INS_SHAPE_TYPES GetType() const override;
    void Rescale(float factor TESSEL_RECURSE) override;
    // Distance from the cursor to the nearest of centre and axis ends.
    void Closest() override;
    // Handle 1 (centre), 4 (X-axis end) or 6 (Y-axis end), the first within
    // 5 pixels of the cursor; the flags are not consulted.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // When active: moves the centre (handle 1) or turns the frame so that
    // the dragged axis points at the cursor (handles 4 and 6).
    void Drag(int x, int y) override;
    // Mode 1 only: both axes in red, pen 2 when active, else 1; with
    // Dragable also a square around the centre and circles at the axis ends.
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;

protected:
    void ArrangeDaughters() override;

public:
    // Stores the five values; the transforms keep their values.
    void SetAxis(qPoint centre, float angle, float scale, float sizeX, float sizeY);
    void SetCenter(qPoint centre);
    void SetCenter(float x, float y);
    void SetSize(float sizeX, float sizeY);
    float GetSizeX() const;
    float GetSizeY() const;
    void Set(qPoint centre, float degrees, float frameScale);
    void SetAngle(float radians);
    void SetScale(float frameScale);
    void DrawCrossGrid(HDC, float, float, float, float, unsigned, unsigned) {}

    // centre + size (cos, sin) of the angle, and of the angle + pi / 2.
    qPoint GetXAxisEnd() const;
    qPoint GetYAxisEnd() const;

    static void SetFormat(char* text);
    static char* GetFormat();

protected:
    float m_sizeX;
    float m_sizeY;
};

#ifndef TESSEL_SECOND_BUILD
#include "qFrameShape.inl"
#endif
