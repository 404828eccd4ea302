/*
 * Holds the tolerance and the measured peaks behind a gauge. The tolerance has no field of its
 * own: it is the length of the tolerance line, doubled on the way in and halved on the way out.
 * The peak list and valid flag start empty and zero and are only read here.
 */
#include "qTransition.h"

#ifdef TESSEL_SECOND_BUILD
#include "qTransition.inl"
#endif

qTransition::qTransition(float tolerance, float toleranceAngle)
    : m_floatList1(),
      m_floatList2(),
      m_measuredPeaks(),
      m_valid(0),
      TransitionRectangularSamplingArea(1),
      Thickness(1),
      Smoothing(1),
      m_toleranceLine(qPoint(), 2.0f * tolerance, toleranceAngle),
      TransitionType(GGE_EITHER),
      TransitionChoice(GGE_ALL),
      TransitionIndex(0),
      Threshold(10),
      MinAmplitude(20),
      MinArea(10)
{
}

void qTransition::SetTolerance(float tolerance, float toleranceAngle)
{
    // The centre is read back and passed in again, so it survives the change.
    m_toleranceLine.Set(m_toleranceLine.GetCenter(), 2.0f * tolerance, toleranceAngle);
}

float qTransition::GetTolerance() const
{
    return m_toleranceLine.GetLength() / 2.0f;
}

float qTransition::GetToleranceAngle() const
{
    return m_toleranceLine.GetAngle();
}

void qTransition::Rescale(float factor)
{
    m_toleranceLine.scale *= factor;
}

unsigned qTransition::GetNumMeasuredPoints() const
{
    return m_measuredPeaks.GetNumElements();
}

qPeak qTransition::GetMeasuredPeak(unsigned index) const
{
    // The index is unsigned, so this one test is enough; an empty list fails it for every index.
    if (index >= m_measuredPeaks.GetNumElements())
        return qPeak{};
    return m_measuredPeaks[index];
}

qPoint qTransition::GetMeasuredPoint(unsigned) const
{
    return qPoint(0.0f, 0.0f);
}

int qTransition::GetValid() const
{
    return m_valid;
}
