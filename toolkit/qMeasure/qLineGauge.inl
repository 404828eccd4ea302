// qLineGauge's accessors: inline in libTesselKit (included by
// qLineGauge.h), exported functions in libTesselLib (included by qLineGauge.cpp).

TESSEL_INLINE void qLineGauge::Set(qPoint centre, float length, float angle)
{
    qLineShape::Set(centre, length, angle);
}

TESSEL_INLINE void qLineGauge::Set(qPoint origin, qPoint end) { qLineShape::Set(origin, end); }

TESSEL_INLINE float qLineGauge::GetSamplingStep() const { return SamplingStep; }
TESSEL_INLINE void qLineGauge::SetSamplingStep(float step) { SamplingStep = step; }

TESSEL_INLINE qLine qLineGauge::GetMeasuredLine() const
{
    return GetFound() != 0 ? m_measuredLine : static_cast<const qLine&>(*this);
}

TESSEL_INLINE qLine qLineGauge::GetShape() const
{
    return GetActualShape() != 0 && GetFound() != 0 ? m_measuredLine : static_cast<const qLine&>(*this);
}
