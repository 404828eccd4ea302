// qFrameShape's accessors: inline in libTesselKit (included by
// qFrameShape.h), exported functions in libTesselLib (included by qFrameShape.cpp).

TESSEL_INLINE void qFrameShape::SetCenter(float x, float y) { SetCenter(qPoint(x, y)); }
TESSEL_INLINE float qFrameShape::GetSizeX() const { return m_sizeX; }
TESSEL_INLINE float qFrameShape::GetSizeY() const { return m_sizeY; }

TESSEL_INLINE void qFrameShape::Set(qPoint centre, float degrees, float frameScale)
{
    qFrame::Set(centre, degrees, frameScale);
}

TESSEL_INLINE void qFrameShape::SetAngle(float radians) { qFrame::SetAngle(radians); }
TESSEL_INLINE void qFrameShape::SetScale(float frameScale) { qFrame::SetScale(frameScale); }
