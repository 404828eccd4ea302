// qRectangleShape's accessors: inline in libTesselKit (included by
// qRectangleShape.h), exported functions in libTesselLib (included by qRectangleShape.cpp).

TESSEL_INLINE void qRectangleShape::Set(qPoint centre, float width, float height, float angle)
{
    qRectangle::Set(centre, width, height, angle);
}

TESSEL_INLINE void qRectangleShape::Set(qPoint a, qPoint b) { qRectangle::Set(a, b); }
TESSEL_INLINE void qRectangleShape::Set(qPoint a, qPoint b, qPoint c) { qRectangle::Set(a, b, c); }
TESSEL_INLINE void qRectangleShape::SetSize(float width, float height) { qRectangle::SetSize(width, height); }
TESSEL_INLINE qShape* qRectangleShape::GetDaughter(unsigned i) const { return qShape::GetDaughter(i); }
