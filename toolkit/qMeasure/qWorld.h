#pragma once
// qWorld: a coordinate frame with the parameters of a camera calibration
// model. Most calibration operations are kept for callers with fixed results.
//
// qWorldShape: a world frame as a shape. It is the root to which other shapes
// belong, holds the display zoom that all its shapes share and draws its two
// axes. VyWorld is the library's world shape and the world of every shape
// that is not attached to another one, on every thread: its zoom is read and
// written atomically, the last zoom set being the one every shape sees, and
// its daughter array is guarded as every shape's is (qShape.h).

#include "TesselKitExport.h"
#include "qDeviceContext.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"
#include "qShape.h"

#include <atomic>

class qCImage;

class TESSELKIT_API qWorld : public qFrame {
public:
    qWorld();
    // Centre, angle (radians) and scale stored as given; the transforms stay
    // those of the default frame.
    qWorld(float cx, float cy, float worldAngle, float worldScale);
    qWorld(const qWorld&) = default;
    qWorld& operator=(const qWorld&) = default;

    // Stores both only when both are positive.
    void SetSensorSize(int width, int height);
    int GetSensorWidth() const;
    int GetSensorHeight() const;
    void SetRatio(float ratio);
    float GetRatio() const;
    void SetOpticalCenter(float cx, float cy);
    float GetOpticalCenterX() const;
    float GetOpticalCenterY() const;
    void SetPerspective(float tiltX, float tiltY, float strength);
    float GetTiltXAngle() const;
    float GetTiltYAngle() const;
    float GetPerspectiveStrength() const;
    void SetDistortion(float strength, float strength2);
    float GetDistortionStrength() const;
    float GetDistortionStrength2() const;
    void SetCalibrationModes(unsigned modes);
    // Only stores the modes.
    void Calibrate(unsigned modes);
    unsigned GetCalibrationModes() const;
    int CalibrationSucceeded() const;

    // qWorld's SetAngle(float, int) does nothing; the frame's stays usable.
    using qFrame::SetAngle;
    void SetAngle(float, int);
#ifdef TESSEL_SECOND_BUILD
    // The frame's angle (radians); the int is not used. The frame's
    // GetAngle() stays usable.
    using qFrame::GetAngle;
    float GetAngle(int) const;
#endif

    // Placeholders that do nothing.
    void SetSensor(int, int, float, float, float, float, float, float, float, float, float, float,
                   float, float, unsigned);
    void SetFieldSize(float, float);
    void SetResolution(float, float);
    void EmptyLandmarks();
    void AddPoint(qPoint);
    void AddLandmark(qPoint, qPoint);
    void RemoveLandmark(unsigned);
    void AutoCalibrateDotGrid(qCImage*, float, float, int);
    void ComputeCalibrationQualityIndicators();
    void SetGridPointsMeanVariationThreshold(float);
    void SetGridPointsMaxVariationThreshold(float);
    void Unwarp(qCImage*, qCImage*, int);

    // Placeholders with a fixed result: 0, or a default point with the
    // outputs untouched.
    float GetFieldWidth() const;
    float GetFieldHeight() const;
    float GetXResolution() const;
    float GetYResolution() const;
    float GetGridPointsMeanVariation() const;
    float GetGridPointsMaxVariation() const;
    float GetGridPointsMeanVariationThreshold() const;
    float GetGridPointsMaxVariationThreshold() const;
    int AutoCalibrate(int);
    int AutoCalibrateLandmarks(int);
    int RebuildGrid(float, float, unsigned, qPoint, int);
    qPoint SensorPointsGravityCenter();
    qPoint WorldPointsGravityCenter();
    qPoint SensorPointsMoments(float&, float&, float&);
    qPoint WorldPointsMoments(float&, float&, float&);

protected:
    float m_tiltXAngle;
    float m_tiltYAngle;
    float m_perspectiveStrength;
    float m_distortionStrength;
    float m_distortionStrength2;
    unsigned m_calibrationModes;
    float m_gridMeanVariationThreshold;  // 5.0, read by nothing
    float m_gridMaxVariationThreshold;   // 5.0, read by nothing
    int m_sensorWidth;
    int m_sensorHeight;
    float m_opticalCenterX;
    float m_opticalCenterY;
    float m_ratio;
};

class TESSELKIT_API qWorldShape : public qWorld, public qShape {
public:
    // Centre, angle (radians) and scale stored as in qWorld's constructor;
    // zoom 1, 1.
    qWorldShape(float cx = 0.0f, float cy = 0.0f, float worldAngle = 0.0f, float worldScale = 1.0f,
                float sizeX = 100.0f, float sizeY = 100.0f);
    // Copies the world, the shape state (hit handle included), size and zoom.
    qWorldShape(const qWorldShape& other);
    qWorldShape& operator=(const qWorldShape& other);

    INS_SHAPE_TYPES GetType() const override;
    // Multiplies the frame's scale; the transforms keep their values.
    void Rescale(float factor TESSEL_RECURSE) override;
    void Closest() override;
    // 1 when active; sets neither the hit handle nor the hit shape.
    int HitTest(TESSEL_IGNORED_INT_ONLY) override;
    // Moves the centre to (x, y) when active and the hit handle is the centre.
    void Drag(int x, int y) override;
    // The X axis (size x long, along the angle) and the Y axis (size y long,
    // a quarter turn on) from the centre, pen 2, red, in every mode.
    void Draw(HDC deviceContext, INS_DRAWING_MODES mode TESSEL_RECURSE) override;

protected:
    void ArrangeDaughters() override;

public:
    // Shapes whose world this was move to VyWorld (or to none when this is
    // VyWorld).
    ~qWorldShape() override;

    // A world shape is never attached: both do nothing.
    void Attach(qShape*) {}
    void Detach() {}

    void SetSize(float sx, float sy);
    // Each factor is stored atomically: a reader on another thread gets a
    // factor that some SetZoom wrote (x and y may come from two calls).
    void SetZoom(float zx, float zy);
    float GetZoomX() const;
    float GetZoomY() const;
    // No pan is kept: the getters give 0 and SetPan stores nothing.
    void SetPan(float, float) {}
    float GetPanX() const { return 0.0f; }
    float GetPanY() const { return 0.0f; }

    // As Drag.
    void DragLandmark(int x, int y);

    // Placeholders that do nothing, and one fixed result.
    void DrawGrid(HDC);
    void DrawLandmarks(HDC);
    void DrawCrossGrid(HDC, float, float, float, float, unsigned, unsigned);
    void HitLandmark();
    int GetHitLandmark() const;
    void HalveSegment(HDC, qPoint, qPoint, unsigned);
    void HalveCircle(HDC, qCircle, unsigned);
    void HalveArc(HDC, qCircle, float, float, unsigned);
#ifndef TESSEL_SECOND_BUILD
    void DrawGridEdge(HDC, unsigned, unsigned);
    void DrawGridEdge_HeapStack(HDC, unsigned, unsigned);
#endif

protected:
    float m_sizeX;
    float m_sizeY;
    // Atomic floats, laid out as plain ones (qShape.h asserts it).
    std::atomic<float> m_zoomX;
    std::atomic<float> m_zoomY;
};

// The library's world shape: centre (0, 0), angle 0, scale 1, size 100 x 100,
// zoom 1, 1. No static initialiser of the library uses it.
TESSELKIT_API extern qWorldShape VyWorld;

#ifndef TESSEL_SECOND_BUILD
#include "qWorld.inl"
#endif
