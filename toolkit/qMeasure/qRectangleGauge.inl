// qRectangleGauge's accessors: inline in libTesselKit (included by
// qRectangleGauge.h), exported functions in libTesselLib (included by qRectangleGauge.cpp).

TESSEL_INLINE void qRectangleGauge::Set(qPoint centre, float sizeX, float sizeY, float angle)
{
    qRectangle::Set(centre, sizeX, sizeY, angle);
}

TESSEL_INLINE void qRectangleGauge::Set(qPoint corner, qPoint opposite) { qRectangle::Set(corner, opposite); }
TESSEL_INLINE void qRectangleGauge::Set(qPoint p1, qPoint p2, qPoint p3) { qRectangle::Set(p1, p2, p3); }

TESSEL_INLINE float qRectangleGauge::GetSamplingStep() const { return SamplingStep; }
TESSEL_INLINE void qRectangleGauge::SetSamplingStep(float step) { SamplingStep = step; }

TESSEL_INLINE qRectangle qRectangleGauge::GetMeasuredRectangle() const
{
    return GetFound() != 0 ? m_measuredRectangle : static_cast<const qRectangle&>(*this);
}

TESSEL_INLINE qRectangle qRectangleGauge::GetShape() const
{
    return GetActualShape() != 0 && GetFound() != 0 ? m_measuredRectangle
                                                     : static_cast<const qRectangle&>(*this);
}
