// qLineShape's accessors: inline in libTesselKit (included by
// qLineShape.h), exported functions in libTesselLib (included by qLineShape.cpp).

TESSEL_INLINE void qLineShape::Set(qPoint centre, float length, float angle)
{
    qLine::Set(centre, length, angle);
}

TESSEL_INLINE void qLineShape::Set(qPoint origin, qPoint end) { qLine::Set(origin, end); }
TESSEL_INLINE void qLineShape::SetLength(float length) { qLine::SetLength(length); }
