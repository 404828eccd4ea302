/*
 * Stores the parameters of a world frame and ties the lifetime of world shapes to the one global
 * world. The calibration part is mostly plain storage: parameters go in and come out, and no
 * transform is computed from them. The shape part draws, drags and rescales the frame by writing
 * its fields directly. A file-level flag follows the construction and destruction of VyWorld, and
 * the destructor reads it to decide which world the shapes of a dying one are handed to.
 */
#include "qWorld.h"

#ifdef TESSEL_SECOND_BUILD
#include "qWorld.inl"
#endif

#include "qDraw.h"

#include <cmath>

namespace {

// True while VyWorld is constructed and not yet destroyed.
bool g_vyWorldLive = false;

// The low byte is the red channel, so this value is pure red.
constexpr PENCOLOR kAxisColour = 0x0000FF;
constexpr unsigned kAxisPen = 2;

}  // namespace

// ---------------------------------------------------------------- qWorld

qWorld::qWorld()
    : qFrame(),
      m_tiltXAngle(0.0f),
      m_tiltYAngle(0.0f),
      m_perspectiveStrength(0.0f),
      m_distortionStrength(0.0f),
      m_distortionStrength2(0.0f),
      m_calibrationModes(0),
      m_gridMeanVariationThreshold(5.0f),
      m_gridMaxVariationThreshold(5.0f),
      m_sensorWidth(640),
      m_sensorHeight(480),
      m_opticalCenterX(0.0f),
      m_opticalCenterY(0.0f),
      m_ratio(1.0f)
{
}

// Delegating first gives every other parameter its default, such as the 640 x 480 sensor and ratio
// 1; the body then overwrites the four frame fields.
qWorld::qWorld(float cx, float cy, float worldAngle, float worldScale) : qWorld()
{
    x = cx;
    y = cy;
    angle = worldAngle;
    scale = worldScale;
}

void qWorld::SetSensorSize(int width, int height)
{
    // The size changes as a pair or not at all: on a new world, a call with 800 and 0 leaves 640 x
    // 480.
    if (width > 0 && height > 0) {
        m_sensorWidth = width;
        m_sensorHeight = height;
    }
}

int qWorld::GetSensorWidth() const { return m_sensorWidth; }
int qWorld::GetSensorHeight() const { return m_sensorHeight; }
void qWorld::SetRatio(float ratio) { m_ratio = ratio; }
float qWorld::GetRatio() const { return m_ratio; }

void qWorld::SetOpticalCenter(float cx, float cy)
{
    m_opticalCenterX = cx;
    m_opticalCenterY = cy;
}

float qWorld::GetOpticalCenterX() const { return m_opticalCenterX; }
float qWorld::GetOpticalCenterY() const { return m_opticalCenterY; }

void qWorld::SetPerspective(float tiltX, float tiltY, float strength)
{
    m_tiltXAngle = tiltX;
    m_tiltYAngle = tiltY;
    m_perspectiveStrength = strength;
}

float qWorld::GetTiltXAngle() const { return m_tiltXAngle; }
float qWorld::GetTiltYAngle() const { return m_tiltYAngle; }

void qWorld::SetDistortion(float strength, float strength2)
{
    m_distortionStrength = strength;
    m_distortionStrength2 = strength2;
}

void qWorld::SetCalibrationModes(unsigned modes) { m_calibrationModes = modes; }
void qWorld::Calibrate(unsigned modes) { m_calibrationModes = modes; }
// The result is constant and does not depend on the stored modes.
int qWorld::CalibrationSucceeded() const { return 1; }

void qWorld::SetAngle(float, int) {}
#ifdef TESSEL_SECOND_BUILD
// The guard matches the one around the declaration in the header, so both must change together.
float qWorld::GetAngle(int) const { return angle; }
#endif
void qWorld::SetSensor(int, int, float, float, float, float, float, float, float, float, float,
                       float, float, float, unsigned)
{
}
void qWorld::SetFieldSize(float, float) {}
void qWorld::SetResolution(float, float) {}
void qWorld::EmptyLandmarks() {}
void qWorld::AddPoint(qPoint) {}
void qWorld::AddLandmark(qPoint, qPoint) {}
void qWorld::RemoveLandmark(unsigned) {}
void qWorld::AutoCalibrateDotGrid(qCImage*, float, float, int) {}
void qWorld::ComputeCalibrationQualityIndicators() {}
void qWorld::SetGridPointsMeanVariationThreshold(float) {}
void qWorld::SetGridPointsMaxVariationThreshold(float) {}
void qWorld::Unwarp(qCImage*, qCImage*, int) {}

float qWorld::GetFieldWidth() const { return 0.0f; }
float qWorld::GetFieldHeight() const { return 0.0f; }
float qWorld::GetXResolution() const { return 0.0f; }
float qWorld::GetYResolution() const { return 0.0f; }
float qWorld::GetGridPointsMeanVariation() const { return 0.0f; }
float qWorld::GetGridPointsMaxVariation() const { return 0.0f; }
float qWorld::GetGridPointsMeanVariationThreshold() const { return 0.0f; }
float qWorld::GetGridPointsMaxVariationThreshold() const { return 0.0f; }
int qWorld::AutoCalibrate(int) { return 0; }
int qWorld::AutoCalibrateLandmarks(int) { return 0; }
int qWorld::RebuildGrid(float, float, unsigned, qPoint, int) { return 0; }
qPoint qWorld::SensorPointsGravityCenter() { return qPoint(); }
qPoint qWorld::WorldPointsGravityCenter() { return qPoint(); }
qPoint qWorld::SensorPointsMoments(float&, float&, float&) { return qPoint(); }
qPoint qWorld::WorldPointsMoments(float&, float&, float&) { return qPoint(); }

// ---------------------------------------------------------------- qWorldShape

qWorldShape::qWorldShape(float cx, float cy, float worldAngle, float worldScale, float sizeX,
                         float sizeY)
    : qWorld(cx, cy, worldAngle, worldScale),
      qShape(),
      m_sizeX(sizeX),
      m_sizeY(sizeY),
      m_zoomX(1.0f),
      m_zoomY(1.0f)
{
    // The global object is recognised by its address. The body runs after the bases and members
    // are built, so the flag turns true only when size and zoom are ready. The flag itself is
    // constant-initialised and therefore reads false even before the dynamic initialisers run.
    if (this == &VyWorld)
        g_vyWorldLive = true;
}

// Written out because std::atomic cannot be copied, which would delete a defaulted copy
// constructor; each zoom factor is loaded from the source instead. A new member has to be added
// here and in the assignment operator by hand.
qWorldShape::qWorldShape(const qWorldShape& other)
    : qWorld(other),
      qShape(other),
      m_sizeX(other.m_sizeX),
      m_sizeY(other.m_sizeY),
      m_zoomX(other.GetZoomX()),
      m_zoomY(other.GetZoomY())
{
    m_hitHandle = other.m_hitHandle;
}

qWorldShape& qWorldShape::operator=(const qWorldShape& other)
{
    // Self-assignment skips all the copying.
    if (this != &other) {
        qWorld::operator=(other);
        qShape::operator=(other);
        m_hitHandle = other.m_hitHandle;
        m_sizeX = other.m_sizeX;
        m_sizeY = other.m_sizeY;
        SetZoom(other.GetZoomX(), other.GetZoomY());
    }
    return *this;
}

qWorldShape::~qWorldShape()
{
    // Shapes must not keep a pointer to a world that is gone. The global world lowers its flag
    // first and leaves its shapes with none. Another world offers VyWorld as the replacement only
    // while that is alive: a static world constructed before VyWorld is destroyed after it, and
    // then has to pass null.
    if (this == &VyWorld) {
        g_vyWorldLive = false;
        ReplaceWorld(this, nullptr);
    } else {
        ReplaceWorld(this, g_vyWorldLive ? &VyWorld : nullptr);
    }
}

INS_SHAPE_TYPES qWorldShape::GetType() const
{
    return INS_WORLD_SHAPE;
}

void qWorldShape::Rescale(float factor TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Rescale(factor));
    // Factors accumulate: 2 followed by 0.5 brings the scale back to where it was.
    scale *= factor;
}

void qWorldShape::Closest() {}

int qWorldShape::HitTest(TESSEL_IGNORED_INT_ONLY_DEF)
{
    // The answer follows the active state alone; no cursor position takes part.
    return GetActive();
}

void qWorldShape::Drag(int px, int py)
{
    // Both conditions are needed, and since HitTest of this class leaves the hit handle alone, it
    // must have been set to the centre by other means. The arguments are the new absolute
    // position, not an offset, and are stored without dividing by the zoom.
    if (GetActive() != 0 && m_hitHandle == INS_HANDLE_CENTER) {
        x = static_cast<float>(px);
        y = static_cast<float>(py);
    }
}

void qWorldShape::DragLandmark(int px, int py)
{
    Drag(px, py);
}

void qWorldShape::Draw(HDC deviceContext, [[maybe_unused]] INS_DRAWING_MODES mode TESSEL_RECURSE_DEF)
{
    TESSEL_REPEAT_BELOW(Draw(deviceContext, mode));
    // A quarter turn in radians gives the direction of the second axis. With centre (0, 0), angle
    // 0 and sizes 100, the axes end at about (100, 0) and (0, 100).
    const float across = angle + qHalfPiF;
    // The line takes both x values first and then both y values. Neither the frame's scale nor the
    // zoom is applied to the lengths here.
    qDraw_Line(deviceContext, x, x + std::cos(angle) * m_sizeX, y, y + std::sin(angle) * m_sizeX,
               kAxisPen, kAxisColour);
    qDraw_Line(deviceContext, x, x + std::cos(across) * m_sizeY, y, y + std::sin(across) * m_sizeY,
               kAxisPen, kAxisColour);
}

void qWorldShape::ArrangeDaughters() {}

void qWorldShape::SetSize(float sx, float sy)
{
    m_sizeX = sx;
    m_sizeY = sy;
}

// The zoom factors are independent values that order no other memory, so
// relaxed atomics suffice.
void qWorldShape::SetZoom(float zx, float zy)
{
    m_zoomX.store(zx, std::memory_order_relaxed);
    m_zoomY.store(zy, std::memory_order_relaxed);
}

float qWorldShape::GetZoomX() const { return m_zoomX.load(std::memory_order_relaxed); }
float qWorldShape::GetZoomY() const { return m_zoomY.load(std::memory_order_relaxed); }

void qWorldShape::DrawGrid(HDC) {}
void qWorldShape::DrawLandmarks(HDC) {}
void qWorldShape::DrawCrossGrid(HDC, float, float, float, float, unsigned, unsigned) {}
void qWorldShape::HitLandmark() {}
int qWorldShape::GetHitLandmark() const { return 0; }
void qWorldShape::HalveSegment(HDC, qPoint, qPoint, unsigned) {}
void qWorldShape::HalveCircle(HDC, qCircle, unsigned) {}
void qWorldShape::HalveArc(HDC, qCircle, float, float, unsigned) {}
#ifndef TESSEL_SECOND_BUILD
void qWorldShape::DrawGridEdge(HDC, unsigned, unsigned) {}
void qWorldShape::DrawGridEdge_HeapStack(HDC, unsigned, unsigned) {}
#endif

// This definition makes the address test in the constructor true. The order of dynamic
// initialisation between source files is not fixed, so a static initialiser elsewhere may run
// before this object exists.
qWorldShape VyWorld(0.0f, 0.0f, 0.0f, 1.0f, 100.0f, 100.0f);
