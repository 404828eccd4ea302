#pragma once
// Geometry values of the measurement classes: a point, a frame (a point with
// an angle, a scale and their 2 x 2 transforms), and three frames with a
// size: a segment, a circle or arc, and a rotated rectangle.
//
// Every value is a float and every computation runs in float: std::cos and
// std::sin are evaluated on the float angle, so a coordinate is rounded to
// float before anyone truncates it to a pixel. Angles are radians unless a
// parameter says degrees. The classes own nothing, have no virtual functions
// and are copied by value.

#include "TesselKitExport.h"

// The kit's fixed angles.
inline constexpr double qPi = 3.14159265359;
inline constexpr double qHalfPi = 1.570796326795;
inline constexpr double qTwoPi = 6.28318530718;
inline constexpr float qPiF = static_cast<float>(qPi);
inline constexpr float qHalfPiF = static_cast<float>(qHalfPi);
inline constexpr float qTwoPiF = static_cast<float>(qTwoPi);  // 6.2831855f
static_assert(qTwoPiF == 6.2831855f);

class qLine;
class qCircle;

// A point or a vector.
class TESSELKIT_API qPoint {
public:
    float x;
    float y;

    qPoint() : x(0.0f), y(0.0f) {}
    qPoint(float px, float py) : x(px), y(py) {}
    qPoint(const qPoint&) = default;
    qPoint& operator=(const qPoint&) = default;

    void Set(float px, float py) { x = px; y = py; }
    void SetCenter(float px, float py) { x = px; y = py; }
    void SetCenter(qPoint p) { x = p.x; y = p.y; }
    float GetX() const { return x; }
    float GetY() const { return y; }
    qPoint GetCenter() const { return *this; }

    qPoint operator+(qPoint p) const { return qPoint(x + p.x, y + p.y); }
    qPoint operator-(qPoint p) const { return qPoint(x - p.x, y - p.y); }
    qPoint operator*(float f) const { return qPoint(x * f, y * f); }
    qPoint operator/(float f) const { return qPoint(x / f, y / f); }
    // Exact comparison of both coordinates: 1 or 0.
    int operator==(qPoint p) const { return (x == p.x && y == p.y) ? 1 : 0; }
    int operator!=(qPoint p) const { return (x == p.x && y == p.y) ? 0 : 1; }

    qPoint MidPoint(qPoint p) const;
    // Rotation about the origin by `angle` radians.
    qPoint Rotate(float angle) const;
    float Square() const;
    float Modulus() const;
    float Argument() const;
    float Dot(qPoint p) const;
    // Area of the triangle spanned by the two vectors.
    float Area(qPoint p) const;
    float SquaredDistance(qPoint p) const;
    float Distance(qPoint p) const;

    // Foot of the perpendicular on the infinite line through the segment.
    qPoint Project(const qLine& line) const;
    // Point of the circle on the ray from its centre through this point.
    qPoint Project(const qCircle& circle) const;
    // segment 0: distance to Project(line). segment non-zero: distance to the
    // segment itself, that is, to the nearer end point when the foot falls
    // outside the segment.
    float Distance(const qLine& line, int segment) const;
    // Distance to Project(circle); the flag changes nothing.
    float Distance(const qCircle& circle, int arc) const;
};

// A point with an angle, a scale and the transforms they make.
class TESSELKIT_API qFrame : public qPoint {
public:
    float angle;  // radians
    float scale;
    // Direct transform (scaled rotation).
    float m11, m12, m21, m22;
    // Inverse transform.
    float i11, i12, i21, i22;
    // Both hold the centre's x as of the last recomputation of the transforms.
    float cached1, cached2;

    qFrame();
    qFrame(float cx, float cy, float degrees, float frameScale);
    qFrame(const qFrame&) = default;
    qFrame& operator=(const qFrame&) = default;

    void Set(qPoint centre, float degrees, float frameScale);
    void SetAngle(float radians);
    void SetScale(float frameScale);
    // Recomputes the transforms and the cached floats from angle and scale.
    void InvalidateFrame();

    float GetCenterX() const { return x; }
    float GetCenterY() const { return y; }
    float GetAngle() const { return angle; }
    float GetScale() const { return scale; }

    // Inverse transform, no translation.
    qPoint LocalToGlobal(qPoint p) const;
    // Direct transform, no translation.
    qPoint GlobalToLocal(qPoint p) const;
    // Placeholders: default-constructed results.
    qFrame LocalToGlobal(const qFrame& f) const;
    qLine LocalToGlobal(const qLine& l) const;
    qCircle LocalToGlobal(const qCircle& c) const;
    qFrame GlobalToLocal(const qFrame& f) const;

    // Placeholders kept for callers.
    float GetDirect() const { return 0.0f; }
    void ValidateFrame(qFrame*) {}
    void ResetFit() {}
    void AccumulateFit(qPoint, qPoint) {}
    void Fit(unsigned) {}
    void InverseTransform() {}
    qFrame* GetValidFrame(qFrame*) { return nullptr; }
    qFrame* GetInvalidFrame(qFrame*) { return nullptr; }
    static qFrame* StaticGetValidFrame(qFrame*, qFrame*) { return nullptr; }
    static qFrame* StaticGetInvalidFrame(qFrame*, qFrame*) { return nullptr; }
    int ValidFrame() const { return 0; }
};

// A segment: centre, angle and half length. Its constructors and setters
// write centre, angle and size only; the transforms keep their values.
class TESSELKIT_API qLine : public qFrame {
public:
    float halfLength;

    qLine();
    qLine(qPoint centre, float length, float lineAngle);
    qLine(qPoint org, qPoint end);
    qLine(const qLine&) = default;
    qLine& operator=(const qLine&) = default;

    void Set(qPoint centre, float length, float lineAngle);
    void Set(qPoint org, qPoint end);
    void SetLength(float length) { halfLength = length / 2.0f; }
    float GetLength() const { return 2.0f * halfLength; }

    qPoint GetOrg() const;
    qPoint GetEnd() const;
    // org + t (end - org).
    qPoint GetPoint(float t) const;

    // Placeholders.
    float Angle(const qLine&) const { return 0.0f; }
    qPoint Intersection(const qLine&) const { return qPoint(); }
};

// A circle or an arc: centre, origin angle (the frame angle), radius and a
// signed sweep (positive counter-clockwise in the mathematical sense).
class TESSELKIT_API qCircle : public qFrame {
public:
    float radius;
    float amplitude;

    qCircle();
    // direct non-zero: amplitude +2 pi, else -2 pi.
    qCircle(qPoint centre, float diameter, float orgAngle, int direct);
    qCircle(qPoint centre, float diameter, float orgAngle, float sweep);
    qCircle(qPoint centre, qPoint point, int direct);
    // Circle through three points. Points that span no circle (two equal, or
    // all three on a line) give a finite circle all the same: the one whose
    // diameter is the longest of the three chords.
    qCircle(qPoint p1, qPoint p2, qPoint p3, int full);
    qCircle(const qCircle&) = default;
    qCircle& operator=(const qCircle&) = default;

    void Set(qPoint centre, float diameter, float orgAngle, int direct);
    void Set(qPoint centre, float diameter, float orgAngle, float sweep);
    void Set(qPoint centre, qPoint point, int direct);
    // As SetThrough; points that span no circle leave the circle unchanged.
    void Set(qPoint p1, qPoint p2, qPoint p3, int full);

    // Circle through three points: the origin angle points at p1, the end
    // angle at p3; full non-zero makes a full circle (+2 pi when the end
    // angle is not negative, else -2 pi). Returns false and changes nothing
    // when two points are equal, when the points are collinear (|cross| of
    // the chords at most 1e-6 of the largest squared chord), or when centre
    // or radius would not be a finite float.
    bool SetThrough(qPoint p1, qPoint p2, qPoint p3, int full);

    void SetRadius(float r) { radius = r; }
    void SetDiameter(float d) { radius = d / 2.0f; }
    float GetRadius() const { return radius; }
    float GetDiameter() const { return 2.0f * radius; }
    void SetAmplitude(float sweep);
    float GetAmplitude() const { return amplitude; }
    float GetOrgAngle() const { return angle; }
    float GetEndAngle() const { return angle + amplitude; }
    float GetArcLength() const;

    qPoint GetOrg() const;
    qPoint GetEnd() const;
    // The point at origin angle + t x amplitude.
    qPoint GetPoint(float t) const;
    qPoint GetApex() const { return qPoint(); }
    float GetApexAngle() const { return 0.0f; }
    // 1 when the sweep covers the whole circle.
    int GetFull() const;
    // 1 when the sweep is counter-clockwise (positive).
    int GetDirect() const;

    using qPoint::Distance;
    // Distance between the two centres.
    float Distance(const qCircle& other) const;
};

// A rotated rectangle: centre, angle and half sizes along the frame's axes.
// "Top" and "bottom" are named for image coordinates (y grows downwards).
class TESSELKIT_API qRectangle : public qFrame {
public:
    float halfSizeX;
    float halfSizeY;

    qRectangle();
    qRectangle(qPoint centre, float sizeX, float sizeY, float rectAngle);
    // Axis-aligned rectangle with two opposite corners.
    qRectangle(qPoint corner, qPoint opposite);
    // Angle from p2 towards p1, centre between p1 and p3, half sizes from the
    // axis differences of p1 and p3.
    qRectangle(qPoint p1, qPoint p2, qPoint p3);
    qRectangle(const qRectangle&) = default;
    qRectangle& operator=(const qRectangle&) = default;

    void Set(qPoint centre, float sizeX, float sizeY, float rectAngle);
    void Set(qPoint corner, qPoint opposite);
    void Set(qPoint p1, qPoint p2, qPoint p3);
    void SetSize(float sizeX, float sizeY) { halfSizeX = sizeX / 2.0f; halfSizeY = sizeY / 2.0f; }
    float GetSizeX() const { return 2.0f * halfSizeX; }
    float GetSizeY() const { return 2.0f * halfSizeY; }

    void GetMidEdges(qPoint& left, qPoint& right, qPoint& top, qPoint& bottom) const;
    void GetCorners(qPoint& topLeft, qPoint& topRight, qPoint& bottomLeft, qPoint& bottomRight) const;
    // Left and right edges run at angle + pi/2, top and bottom at angle.
    void GetEdges(qLine& left, qLine& right, qLine& top, qLine& bottom) const;
    // (cx - sin a (1 - 2u) hx, cy - cos a (1 - 2v) hy).
    qPoint GetPoint(float u, float v) const;
};

static_assert(sizeof(qPoint) == 2 * sizeof(float));
static_assert(sizeof(qFrame) == 14 * sizeof(float));
static_assert(sizeof(qLine) == 15 * sizeof(float));
static_assert(sizeof(qCircle) == 16 * sizeof(float));
static_assert(sizeof(qRectangle) == 16 * sizeof(float));

#ifndef TESSEL_SECOND_BUILD
#include "qGeometry.inl"
#endif
