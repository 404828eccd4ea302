#pragma once
// qTransition: the edge-detection settings of one gauge (or one side of a
// rectangle gauge) and the transitions its last measurement found along one
// profile. The point, line and circle gauges derive from it; the rectangle
// gauge holds four.
//
// The setters store their argument as given. Copies are deep: the copy's
// lists are its own.

#include "TesselKitExport.h"
#include "qCVectorTemplate.h"
#include "qGeometry.h"
#include "qMeasureTypes.h"

class TESSELKIT_API qTransition {
public:
    // The tolerance line gets length 2 x tolerance and the angle (radians).
    qTransition(float tolerance = 10.0f, float toleranceAngle = 0.0f);

    void SetTolerance(float tolerance, float toleranceAngle);
    // Half the length of the tolerance line.
    float GetTolerance() const;
    float GetToleranceAngle() const;
    // Multiplies the tolerance line's frame scale; nothing else changes.
    void Rescale(float factor);

    int GetTransitionRectangularSamplingArea() const;
    void SetTransitionRectangularSamplingArea(int on);
    unsigned GetThickness() const;
    void SetThickness(unsigned v);
    unsigned GetSmoothing() const;
    void SetSmoothing(unsigned v);
    GGE_TRANSITION_TYPE GetTransitionType() const;
    void SetTransitionType(GGE_TRANSITION_TYPE v);
    GGE_TRANSITION_CHOICE GetTransitionChoice() const;
    void SetTransitionChoice(GGE_TRANSITION_CHOICE v);
    unsigned GetTransitionIndex() const;
    void SetTransitionIndex(unsigned v);
    unsigned GetThreshold() const;
    void SetThreshold(unsigned v);
    unsigned GetMinAmplitude() const;
    void SetMinAmplitude(unsigned v);
    unsigned GetMinArea() const;
    void SetMinArea(unsigned v);

    // The number of transitions found by the last measurement.
    unsigned GetNumMeasuredPoints() const;
    // A copy of the index-th transition found; all zero when index is not
    // below GetNumMeasuredPoints().
    qPeak GetMeasuredPeak(unsigned index) const;
    // Always (0, 0): the gauges give the points of their transitions.
    qPoint GetMeasuredPoint(unsigned index) const;
    int GetValid() const;

protected:
    qVectorTemplate<float> m_floatList1;  // kept empty
    qVectorTemplate<float> m_floatList2;  // kept empty
    qVectorTemplate<qPeak> m_measuredPeaks;
    int m_valid;
    int TransitionRectangularSamplingArea;
    unsigned Thickness;
    unsigned Smoothing;  // stored only
    qLine m_toleranceLine;
    GGE_TRANSITION_TYPE TransitionType;
    GGE_TRANSITION_CHOICE TransitionChoice;
    unsigned TransitionIndex;
    unsigned Threshold;
    unsigned MinAmplitude;
    unsigned MinArea;
};

#ifndef TESSEL_SECOND_BUILD
#include "qTransition.inl"
#endif
