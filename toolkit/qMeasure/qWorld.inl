// qWorld's accessors: inline in libTesselKit (included by
// qWorld.h), exported functions in libTesselLib (included by qWorld.cpp).

TESSEL_INLINE float qWorld::GetPerspectiveStrength() const { return m_perspectiveStrength; }
TESSEL_INLINE float qWorld::GetDistortionStrength() const { return m_distortionStrength; }
TESSEL_INLINE float qWorld::GetDistortionStrength2() const { return m_distortionStrength2; }
TESSEL_INLINE unsigned qWorld::GetCalibrationModes() const { return m_calibrationModes; }
