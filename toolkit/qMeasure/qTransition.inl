// qTransition's getters and setters: inline in libTesselKit (included by
// qTransition.h), exported functions in libTesselLib (included by
// qTransition.cpp).

TESSEL_INLINE int qTransition::GetTransitionRectangularSamplingArea() const
{
    return TransitionRectangularSamplingArea;
}

TESSEL_INLINE void qTransition::SetTransitionRectangularSamplingArea(int on)
{
    TransitionRectangularSamplingArea = on;
}

TESSEL_INLINE unsigned qTransition::GetThickness() const { return Thickness; }
TESSEL_INLINE void qTransition::SetThickness(unsigned v) { Thickness = v; }
TESSEL_INLINE unsigned qTransition::GetSmoothing() const { return Smoothing; }
TESSEL_INLINE void qTransition::SetSmoothing(unsigned v) { Smoothing = v; }
TESSEL_INLINE GGE_TRANSITION_TYPE qTransition::GetTransitionType() const { return TransitionType; }
TESSEL_INLINE void qTransition::SetTransitionType(GGE_TRANSITION_TYPE v) { TransitionType = v; }
TESSEL_INLINE GGE_TRANSITION_CHOICE qTransition::GetTransitionChoice() const { return TransitionChoice; }
TESSEL_INLINE void qTransition::SetTransitionChoice(GGE_TRANSITION_CHOICE v) { TransitionChoice = v; }
TESSEL_INLINE unsigned qTransition::GetTransitionIndex() const { return TransitionIndex; }
TESSEL_INLINE void qTransition::SetTransitionIndex(unsigned v) { TransitionIndex = v; }
TESSEL_INLINE unsigned qTransition::GetThreshold() const { return Threshold; }
TESSEL_INLINE void qTransition::SetThreshold(unsigned v) { Threshold = v; }
TESSEL_INLINE unsigned qTransition::GetMinAmplitude() const { return MinAmplitude; }
TESSEL_INLINE void qTransition::SetMinAmplitude(unsigned v) { MinAmplitude = v; }
TESSEL_INLINE unsigned qTransition::GetMinArea() const { return MinArea; }
TESSEL_INLINE void qTransition::SetMinArea(unsigned v) { MinArea = v; }
