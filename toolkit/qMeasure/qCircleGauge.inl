// qCircleGauge's accessors: inline in libTesselKit (included by
// qCircleGauge.h), exported functions in libTesselLib (included by qCircleGauge.cpp).

TESSEL_INLINE void qCircleGauge::Set(qPoint p1, qPoint p2, qPoint p3, int direct)
{
    qCircleShape::Set(p1, p2, p3, direct);
}

TESSEL_INLINE void qCircleGauge::Set(qPoint centre, qPoint point, int direct)
{
    qCircleShape::Set(centre, point, direct);
}

TESSEL_INLINE void qCircleGauge::Set(qPoint centre, float diameter, float orgAngle, int direct)
{
    qCircleShape::Set(centre, diameter, orgAngle, direct);
}

TESSEL_INLINE void qCircleGauge::Set(qPoint centre, float diameter, float orgAngle, float amplitude)
{
    qCircleShape::Set(centre, diameter, orgAngle, amplitude);
}

TESSEL_INLINE float qCircleGauge::GetSamplingStep() const { return SamplingStep; }
TESSEL_INLINE void qCircleGauge::SetSamplingStep(float step) { SamplingStep = step; }

TESSEL_INLINE qCircle qCircleGauge::GetMeasuredCircle() const
{
    return GetFound() != 0 ? m_measuredCircle : static_cast<const qCircle&>(*this);
}

TESSEL_INLINE qCircle qCircleGauge::GetShape() const
{
    return GetActualShape() != 0 && GetFound() != 0 ? m_measuredCircle : static_cast<const qCircle&>(*this);
}
