// The geometry accessors that libTesselLib exports as functions: inline in
// libTesselKit (included by qGeometry.h), exported functions in libTesselLib
// (included by qGeometry.cpp).

TESSEL_INLINE void qCircle::SetAmplitude(float sweep) { amplitude = sweep; }
