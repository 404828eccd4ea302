// qPointGauge's accessors: inline in libTesselKit (included by
// qPointGauge.h), exported functions in libTesselLib (included by qPointGauge.cpp).

TESSEL_INLINE qPoint qPointGauge::GetShape() const
{
    return GetActualShape() != 0 && GetFound() != 0 ? m_measuredPoint.GetCenter() : qPoint(x, y);
}
