/*
 * Computes the plane geometry of points, scaled rotation frames, segments, circles and rectangles.
 * A shape stores just a centre, an angle and its sizes; end points, corners and edges are worked
 * out from these on each call, so a changed field shows at the next query. Distances to lines and
 * circles are measured to the point that Project returns. The frame matrices are cached state: the
 * qFrame constructors and setters refresh them through InvalidateFrame, while the shape setters
 * here write centre, angle and size without touching them.
 */
#include "qGeometry.h"

#ifdef TESSEL_SECOND_BUILD
#include "qGeometry.inl"
#endif

#include <cmath>

namespace {

// Degrees to radians with the kit's pi, rounded once to float.
float DegreesToRadians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * qPi / 180.0);
}

bool IsFinite(float v)
{
    return std::isfinite(v);
}

}  // namespace

// ---------------------------------------------------------------- qPoint

qPoint qPoint::MidPoint(qPoint p) const
{
    return qPoint((x + p.x) / 2.0f, (y + p.y) / 2.0f);
}

qPoint qPoint::Rotate(float a) const
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Turns the x axis towards the y axis: (1, 0) by a quarter turn gives about (0, 1), which
    // looks clockwise where y grows downwards.
    return qPoint(x * c - y * s, x * s + y * c);
}

float qPoint::Square() const
{
    return x * x + y * y;
}

float qPoint::Modulus() const
{
    return std::sqrt(Square());
}

float qPoint::Argument() const
{
    // The result lies between -pi and pi, measured from the positive x axis.
    return std::atan2(y, x);
}

float qPoint::Dot(qPoint p) const
{
    return x * p.x + y * p.y;
}

float qPoint::Area(qPoint p) const
{
    // Half the cross product; fabs drops the orientation, so the order of the two vectors does not
    // matter. (4, 0) and (0, 3) give 6.
    return std::fabs(x * p.y - y * p.x) / 2.0f;
}

float qPoint::SquaredDistance(qPoint p) const
{
    const float dx = x - p.x;
    const float dy = y - p.y;
    return dx * dx + dy * dy;
}

float qPoint::Distance(qPoint p) const
{
    return std::sqrt(SquaredDistance(p));
}

qPoint qPoint::Project(const qLine& line) const
{
    const float a = line.angle;
    // A line at exactly angle 0 keeps its own y, free of the rounding that the general formula
    // brings.
    if (a == 0.0f)
        return qPoint(x, line.y);
    const float c = std::cos(a);
    const float s = std::sin(a);
    // Signed distance from the line's centre to the foot, along the line's direction. It is not
    // limited to halfLength, so the foot may lie beyond either end.
    const float k = (x - line.x) * c + (y - line.y) * s;
    return qPoint(line.x + k * c, line.y + k * s);
}

qPoint qPoint::Project(const qCircle& circle) const
{
    // A point exactly at the centre has no direction; its zero difference gives angle 0, so it
    // projects to the circle's point at centre x + radius.
    const float t = (*this - circle.GetCenter()).Argument();
    return qPoint(circle.x + circle.radius * std::cos(t), circle.y + circle.radius * std::sin(t));
}

float qPoint::Distance(const qLine& line, int segment) const
{
    if (segment != 0) {
        // Position of the foot along the segment, measured from its centre.
        const float s = (x - line.x) * std::cos(line.angle) + (y - line.y) * std::sin(line.angle);
        // Past an end, the end point itself is nearest. With centre (10, 0), angle 0 and
        // halfLength 5, the point (18, 4) has s = 8, so its distance is taken to (15, 0) and is 5.
        if (s > line.halfLength)
            return Distance(line.GetEnd());
        if (s < -line.halfLength)
            return Distance(line.GetOrg());
    }
    return Distance(Project(line));
}

float qPoint::Distance(const qCircle& circle, int /*arc*/) const
{
    // Not negative for a point inside: with centre (0, 0) and radius 5, the point (2, 0) gives 3.
    // The sweep is not consulted, so an arc is measured as its whole circle.
    return Distance(Project(circle));
}

// ---------------------------------------------------------------- qFrame

qFrame::qFrame() : qPoint(), angle(0.0f), scale(1.0f)
{
    // Angle 0 and scale 1 make both matrices the identity.
    InvalidateFrame();
}

qFrame::qFrame(float cx, float cy, float degrees, float frameScale)
    : qPoint(cx, cy), angle(DegreesToRadians(degrees)), scale(frameScale)
{
    InvalidateFrame();
}

void qFrame::Set(qPoint centre, float degrees, float frameScale)
{
    x = centre.x;
    y = centre.y;
    angle = DegreesToRadians(degrees);
    scale = frameScale;
    InvalidateFrame();
}

void qFrame::SetAngle(float radians)
{
    angle = radians;
    InvalidateFrame();
}

void qFrame::SetScale(float frameScale)
{
    scale = frameScale;
    InvalidateFrame();
}

void qFrame::InvalidateFrame()
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    m11 = scale * c;
    m12 = -scale * s;
    m21 = scale * s;
    m22 = scale * c;
    // A zero scale leaves d at 0 and the inverse entries infinite or NaN.
    const float d = m22 * m11 - m12 * m21;
    // The inverse is the adjugate over the determinant d, which equals scale squared. Scale 2 at
    // angle 0 gives m11 = m22 = 2, d = 4 and i11 = i22 = 0.5.
    i11 = m22 / d;
    i12 = -m12 / d;
    i21 = -m21 / d;
    i22 = m11 / d;
    cached1 = x;
    cached2 = x;
}

qPoint qFrame::LocalToGlobal(qPoint p) const
{
    return qPoint(i11 * p.x + i12 * p.y, i21 * p.x + i22 * p.y);
}

qPoint qFrame::GlobalToLocal(qPoint p) const
{
    return qPoint(m11 * p.x + m12 * p.y, m21 * p.x + m22 * p.y);
}

qFrame qFrame::LocalToGlobal(const qFrame&) const
{
    return qFrame();
}

qLine qFrame::LocalToGlobal(const qLine&) const
{
    return qLine();
}

qCircle qFrame::LocalToGlobal(const qCircle&) const
{
    return qCircle();
}

qFrame qFrame::GlobalToLocal(const qFrame&) const
{
    return qFrame();
}

// ---------------------------------------------------------------- qLine

qLine::qLine() : qFrame(), halfLength(0.0f) {}

qLine::qLine(qPoint centre, float length, float lineAngle) : qFrame(), halfLength(0.0f)
{
    Set(centre, length, lineAngle);
}

qLine::qLine(qPoint org, qPoint end) : qFrame(), halfLength(0.0f)
{
    Set(org, end);
}

void qLine::Set(qPoint centre, float length, float lineAngle)
{
    x = centre.x;
    y = centre.y;
    // The sign is kept: a negative length swaps what GetOrg and GetEnd return.
    halfLength = length / 2.0f;
    angle = lineAngle;
}

void qLine::Set(qPoint org, qPoint end)
{
    // The ends (0, 0) and (6, 8) give centre (3, 4) and halfLength 5. Two equal ends give length 0
    // and angle 0.
    const qPoint mid = org.MidPoint(end);
    x = mid.x;
    y = mid.y;
    halfLength = org.Distance(end) / 2.0f;
    angle = std::atan2(end.y - org.y, end.x - org.x);
}

qPoint qLine::GetOrg() const
{
    return qPoint(x - halfLength * std::cos(angle), y - halfLength * std::sin(angle));
}

qPoint qLine::GetEnd() const
{
    return qPoint(x + halfLength * std::cos(angle), y + halfLength * std::sin(angle));
}

qPoint qLine::GetPoint(float t) const
{
    // k runs from +halfLength at t = 0 (the origin) through 0 at t = 0.5 (the centre) to
    // -halfLength at t = 1 (the end). Values of t outside 0 to 1 continue along the same line.
    const float k = (1.0f - 2.0f * t) * halfLength;
    return qPoint(x - k * std::cos(angle), y - k * std::sin(angle));
}

// ---------------------------------------------------------------- qCircle

qCircle::qCircle() : qFrame(), radius(50.0f), amplitude(qTwoPiF) {}

// Set leaves the transforms alone, so a new circle keeps the identity matrices of the default
// frame whatever orgAngle is.
qCircle::qCircle(qPoint centre, float diameter, float orgAngle, int direct) : qCircle()
{
    Set(centre, diameter, orgAngle, direct);
}

qCircle::qCircle(qPoint centre, float diameter, float orgAngle, float sweep) : qCircle()
{
    Set(centre, diameter, orgAngle, sweep);
}

qCircle::qCircle(qPoint centre, qPoint point, int direct) : qCircle()
{
    Set(centre, point, direct);
}

qCircle::qCircle(qPoint p1, qPoint p2, qPoint p3, int full) : qCircle()
{
    if (SetThrough(p1, p2, p3, full))
        return;

    // No circle passes through the three points: take the longest chord as
    // a diameter (the first of the longest on ties).
    auto squared = [](qPoint a, qPoint b) {
        // Differences and squares are taken in double, because the square of a large float would
        // overflow to infinity and spoil the comparison of chords.
        const double dx = static_cast<double>(a.x) - b.x;
        const double dy = static_cast<double>(a.y) - b.y;
        return dx * dx + dy * dy;
    };
    const double d12 = squared(p1, p2);
    const double d23 = squared(p2, p3);
    const double d13 = squared(p1, p3);
    qPoint a = p1;
    qPoint b = p2;
    // The mix of > and >= settles ties in the order p1p2, p2p3, p1p3. When p1 equals p2, d23 and
    // d13 are the same and p2p3 is taken.
    if (d23 > d12 && d23 >= d13) {
        a = p2;
        b = p3;
    } else if (d13 > d12 && d13 > d23) {
        a = p1;
        b = p3;
    }
    const qPoint centre = a.MidPoint(b);
    x = centre.x;
    y = centre.y;
    // Three equal points end here with radius 0, centred on that point.
    radius = a.Distance(b) / 2.0f;
    angle = std::atan2(p1.y - y, p1.x - x);
    // For (0, 0), (4, 0), (10, 0) the chord p1p3 wins: centre (5, 0), radius 5, origin angle pi
    // and t3 = 0. The sweep is then -pi, a half circle from p1 to p3, or +2 pi when full is set.
    const float t3 = std::atan2(p3.y - y, p3.x - x);
    if (full != 0)
        amplitude = t3 >= 0.0f ? qTwoPiF : -qTwoPiF;
    else
        amplitude = t3 - angle;
}

void qCircle::Set(qPoint centre, float diameter, float orgAngle, int direct)
{
    x = centre.x;
    y = centre.y;
    radius = diameter / 2.0f;
    angle = orgAngle;
    amplitude = direct != 0 ? qTwoPiF : -qTwoPiF;
}

void qCircle::Set(qPoint centre, float diameter, float orgAngle, float sweep)
{
    x = centre.x;
    y = centre.y;
    radius = diameter / 2.0f;
    angle = orgAngle;
    amplitude = sweep;
}

void qCircle::Set(qPoint centre, qPoint point, int direct)
{
    x = centre.x;
    y = centre.y;
    radius = centre.Distance(point);
    // The origin angle aims at the given point, so GetOrg returns that point up to rounding.
    angle = std::atan2(point.y - centre.y, point.x - centre.x);
    amplitude = direct != 0 ? qTwoPiF : -qTwoPiF;
}

void qCircle::Set(qPoint p1, qPoint p2, qPoint p3, int full)
{
    SetThrough(p1, p2, p3, full);
}

bool qCircle::SetThrough(qPoint p1, qPoint p2, qPoint p3, int full)
{
    if (p1 == p2 || p2 == p3 || p1 == p3)
        return false;

    // Circumcentre relative to p1, in double.
    const double bx = static_cast<double>(p2.x) - p1.x;
    const double by = static_cast<double>(p2.y) - p1.y;
    const double cx = static_cast<double>(p3.x) - p1.x;
    const double cy = static_cast<double>(p3.y) - p1.y;
    // Twice the signed area of the triangle. Both it and the squared chord grow with the square of
    // the size, so their ratio depends on the triangle's shape and not on its scale.
    const double cross = bx * cy - by * cx;
    const double b2 = bx * bx + by * by;
    const double c2 = cx * cx + cy * cy;
    const double ex = static_cast<double>(p3.x) - p2.x;
    const double ey = static_cast<double>(p3.y) - p2.y;
    double chord = b2;
    if (c2 > chord)
        chord = c2;
    if (ex * ex + ey * ey > chord)
        chord = ex * ex + ey * ey;
    // Also refuses NaN input: every comparison with NaN is false.
    if (!(std::fabs(cross) > 1e-6 * chord))
        return false;

    const double d = 2.0 * cross;
    // For (0, 0), (2, 0), (0, 2): cross = 4, b2 = c2 = 4 and d = 8, so the centre is (8 / 8, 8 /
    // 8) = (1, 1). Nearly straight points can push the centre beyond the float range, hence the
    // checks that follow.
    const float ux = static_cast<float>(p1.x + (cy * b2 - by * c2) / d);
    const float uy = static_cast<float>(p1.y + (bx * c2 - cx * b2) / d);
    if (!IsFinite(ux) || !IsFinite(uy))
        return false;
    const qPoint centre(ux, uy);
    const float r = centre.Distance(p2);
    if (!IsFinite(r))
        return false;

    // The first write to the circle comes after the last refusal. Moving an assignment above one
    // of the checks would leave a half-changed circle when SetThrough returns false.
    x = ux;
    y = uy;
    radius = r;
    angle = std::atan2(p1.y - uy, p1.x - ux);
    // In the example above the origin angle is -3 pi / 4 and t3 is 3 pi / 4, so the arc sweeps 3
    // pi / 2. Both angles lie within -pi to pi, which keeps the sweep within one turn either way.
    const float t3 = std::atan2(p3.y - uy, p3.x - ux);
    if (full != 0)
        amplitude = t3 >= 0.0f ? qTwoPiF : -qTwoPiF;
    else
        amplitude = t3 - angle;
    return true;
}

float qCircle::GetArcLength() const
{
    return std::fabs(amplitude) * radius;
}

qPoint qCircle::GetOrg() const
{
    return GetPoint(0.0f);
}

qPoint qCircle::GetEnd() const
{
    const float u = angle + amplitude;
    return qPoint(x + radius * std::cos(u), y + radius * std::sin(u));
}

qPoint qCircle::GetPoint(float t) const
{
    const float u = angle + t * amplitude;
    return qPoint(x + radius * std::cos(u), y + radius * std::sin(u));
}

int qCircle::GetFull() const
{
    // The full-circle setters store this same float constant, so the comparison holds exactly for
    // them. A longer sweep also counts as full.
    return std::fabs(amplitude) >= qTwoPiF ? 1 : 0;
}

int qCircle::GetDirect() const
{
    // A sweep of 0 counts as not direct.
    return amplitude > 0.0f ? 1 : 0;
}

float qCircle::Distance(const qCircle& other) const
{
    return qPoint::Distance(other.GetCenter());
}

// ---------------------------------------------------------------- qRectangle

qRectangle::qRectangle() : qFrame(), halfSizeX(0.0f), halfSizeY(0.0f) {}

qRectangle::qRectangle(qPoint centre, float sizeX, float sizeY, float rectAngle) : qRectangle()
{
    Set(centre, sizeX, sizeY, rectAngle);
}

qRectangle::qRectangle(qPoint corner, qPoint opposite) : qRectangle()
{
    Set(corner, opposite);
}

qRectangle::qRectangle(qPoint p1, qPoint p2, qPoint p3) : qRectangle()
{
    Set(p1, p2, p3);
}

void qRectangle::Set(qPoint centre, float sizeX, float sizeY, float rectAngle)
{
    x = centre.x;
    y = centre.y;
    halfSizeX = sizeX / 2.0f;
    halfSizeY = sizeY / 2.0f;
    angle = rectAngle;
}

void qRectangle::Set(qPoint corner, qPoint opposite)
{
    const qPoint mid = corner.MidPoint(opposite);
    x = mid.x;
    y = mid.y;
    angle = 0.0f;
    // fabs lets the two corners come in either order and from either diagonal.
    halfSizeX = std::fabs(opposite.x - corner.x) / 2.0f;
    halfSizeY = std::fabs(opposite.y - corner.y) / 2.0f;
}

void qRectangle::Set(qPoint p1, qPoint p2, qPoint p3)
{
    angle = std::atan2(p1.y - p2.y, p1.x - p2.x);
    const qPoint mid = p1.MidPoint(p3);
    x = mid.x;
    y = mid.y;
    halfSizeX = std::fabs(p1.x - p3.x) / 2.0f;
    halfSizeY = std::fabs(p1.y - p3.y) / 2.0f;
}

void qRectangle::GetMidEdges(qPoint& left, qPoint& right, qPoint& top, qPoint& bottom) const
{
    // The width runs along (c, s) and the height along (-s, c). With centre (10, 10), angle 0 and
    // half sizes 4 and 3: left (6, 10), right (14, 10), top (10, 7), bottom (10, 13).
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    left = qPoint(x - halfSizeX * c, y - halfSizeX * s);
    right = qPoint(x + halfSizeX * c, y + halfSizeX * s);
    top = qPoint(x + halfSizeY * s, y - halfSizeY * c);
    bottom = qPoint(x - halfSizeY * s, y + halfSizeY * c);
}

void qRectangle::GetCorners(qPoint& topLeft, qPoint& topRight, qPoint& bottomLeft,
                            qPoint& bottomRight) const
{
    // r is half the diagonal and d its angle from the width axis; the corners lie at plus or minus
    // d around both ends of that axis. Half sizes 4 and 3 around (10, 10) give r = 5, bottomRight
    // (14, 13) and topLeft (6, 7).
    const float r = std::sqrt(halfSizeX * halfSizeX + halfSizeY * halfSizeY);
    const float d = std::atan2(halfSizeY, halfSizeX);
    auto at = [&](float u) { return qPoint(x + r * std::cos(u), y + r * std::sin(u)); };
    bottomRight = at(angle + d);
    bottomLeft = at(angle + qPiF - d);
    topLeft = at(angle + d - qPiF);
    topRight = at(angle - d);
}

void qRectangle::GetEdges(qLine& left, qLine& right, qLine& top, qLine& bottom) const
{
    qPoint l, r, t, b;
    GetMidEdges(l, r, t, b);
    // Each edge is centred on its mid point. With positive sizes, left and right run from top to
    // bottom, and top and bottom run from left to right. The output lines are replaced whole,
    // transforms included.
    const float across = angle + qHalfPiF;
    left = qLine(l, 2.0f * halfSizeY, across);
    right = qLine(r, 2.0f * halfSizeY, across);
    top = qLine(t, 2.0f * halfSizeX, angle);
    bottom = qLine(b, 2.0f * halfSizeX, angle);
}

qPoint qRectangle::GetPoint(float u, float v) const
{
    return qPoint(x - std::sin(angle) * (1.0f - 2.0f * u) * halfSizeX,
                  y - std::cos(angle) * (1.0f - 2.0f * v) * halfSizeY);
}
