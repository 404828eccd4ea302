#pragma once
// Records and enumerations shared by the shapes, the transitions and the
// gauges.
//
// Every enumeration has the underlying type int: values without a name (for
// example the 508 of qShape::GetType) pass through unchanged.

#include "qGeometry.h"

#include <cstddef>

// The added last argument of the shape operations in libTesselLib. There the
// flag setters, SetActive, SetFound, Draw and Rescale take a last int
// `recurse` (default 0): when it is non-zero the call is repeated on every
// shape below (see TESSEL_REPEAT_BELOW in qShape.h). HitTest,
// SetDraggingMode, Select and qPointGauge::Process take a last int that they
// do not use. In libTesselKit every one of these macros is empty. The _DEF
// forms are for the definitions, which repeat no default.
#ifdef TESSEL_SECOND_BUILD
#define TESSEL_RECURSE , int recurse = 0
#define TESSEL_RECURSE_DEF , int recurse
#define TESSEL_IGNORED_INT , int = 0
#define TESSEL_IGNORED_INT_DEF , int
#define TESSEL_IGNORED_INT_ONLY int = 0
#define TESSEL_IGNORED_INT_ONLY_DEF int
#else
#define TESSEL_RECURSE
#define TESSEL_RECURSE_DEF
#define TESSEL_IGNORED_INT
#define TESSEL_IGNORED_INT_DEF
#define TESSEL_IGNORED_INT_ONLY
#define TESSEL_IGNORED_INT_ONLY_DEF
#endif

// The result of GetType.
enum INS_SHAPE_TYPES : int {
    INS_POINT_SHAPE = 4,
    INS_LINE_SHAPE = 8,
    INS_CIRCLE_SHAPE = 16,
    INS_RECTANGLE_SHAPE = 64,
    INS_FRAME_SHAPE = 128,
    INS_WORLD_SHAPE = 256,
    INS_POINT_GAUGE = 512,
    INS_LINE_GAUGE = 1024,
    INS_CIRCLE_GAUGE = 2048,
    INS_RECTANGLE_GAUGE = 4096,
};

// What Draw draws.
enum INS_DRAWING_MODES : int {
    INS_DRAW_NOMINAL = 1,         // the nominal shape, tolerance zone and handles
    INS_DRAW_ACTUAL = 2,          // the measured result
    INS_DRAW_SAMPLING = 4,        // the sampling segments
    INS_DRAW_CURRENT_SAMPLE = 5,  // the current sample
    INS_DRAW_VALID_SAMPLES = 7,   // the samples that found a transition
    INS_DRAW_SAMPLE_RESULT = 8,   // the result of a single sample
};

// How a drag is applied. Shapes start with INS_DRAG_STANDARD. The point gauge
// holds its centre in INS_DRAG_ALTERNATE; the rectangle gauge offers its side
// handles in INS_DRAG_ALTERNATE and its corner handles in INS_DRAG_STANDARD.
enum INS_DRAGGING_MODES : int {
    INS_DRAG_ALTERNATE = 0,
    INS_DRAG_STANDARD = 1,
};

// The handle found by the last hit test.
enum INS_HANDLES : int {
    INS_HANDLE_NONE = 0,
    INS_HANDLE_CENTER = 1,
    INS_HANDLE_ORIGIN = 4,
    INS_HANDLE_MIDDLE = 5,
    INS_HANDLE_END = 6,
    INS_HANDLE_X_AXIS = 4,        // frame shape: end of the X axis
    INS_HANDLE_Y_AXIS = 6,        // frame shape: end of the Y axis
    INS_HANDLE_TOP_RIGHT = 4,     // rectangle gauge corners
    INS_HANDLE_TOP_LEFT = 5,
    INS_HANDLE_BOTTOM_LEFT = 6,
    INS_HANDLE_TOLERANCE_ORG = 10,  // the two ends of a tolerance segment
    INS_HANDLE_TOLERANCE_END = 11,
    INS_HANDLE_OUTER_LEFT = 12,   // rectangle gauge tolerance bands
    INS_HANDLE_INNER_LEFT = 13,
    INS_HANDLE_OUTER_TOP = 14,
    INS_HANDLE_INNER_TOP = 15,
    INS_HANDLE_OUTER_RIGHT = 16,
    INS_HANDLE_INNER_RIGHT = 17,
    INS_HANDLE_OUTER_BOTTOM = 18,
    INS_HANDLE_INNER_BOTTOM = 19,
    INS_HANDLE_LEFT = 256,        // rectangle gauge nominal mid-edges
    INS_HANDLE_RIGHT = 512,
    INS_HANDLE_TOP = 1024,
    INS_HANDLE_BOTTOM = 2048,
};

// The kind of transition a gauge looks for.
enum GGE_TRANSITION_TYPE : int {
    GGE_RISING = 0,      // dark to light along the profile
    GGE_FALLING = 1,     // light to dark
    GGE_EITHER = 2,
    GGE_LIGHT_PEAK = 3,  // a run of samples above the threshold
    GGE_DARK_PEAK = 4,   // a run of samples below the threshold
};

// Which of the transitions found a gauge takes.
enum GGE_TRANSITION_CHOICE : int {
    GGE_FROM_BEGIN = 0,         // the TransitionIndex-th from the start
    GGE_FROM_END = 1,           // the TransitionIndex-th from the end
    GGE_LARGEST_AMPLITUDE = 2,  // the largest absolute amplitude
    GGE_LARGEST_AREA = 3,       // the largest (signed) area
    GGE_CLOSEST = 4,            // the centre closest to the middle of the profile
    GGE_ALL = 5,                // all of them
};

// One transition found in a profile.
struct qPeak {
    int start = 0;      // profile index of the first sample of the run
    int length = 0;     // number of samples in the run
    float centre = 0;   // position in profile samples
    int amplitude = 0;  // signed strength
    int area = 0;       // summed strength, same sign as the amplitude
};

// One sample of a grey profile or of its derivative.
struct qPixel_F32 {
    qPoint position;  // pixel position in the image
    float value = 0;
};

// One sample position of a gauge.
struct qSampledPoint {
    qPoint position;       // where on the nominal shape the profile is taken
    int unused1[3] = {0, 0, 0};
    int valid = 0;         // 1 once a transition was found for this sample
    int unused2[2] = {0, 0};
};

static_assert(sizeof(qPeak) == 20);
static_assert(offsetof(qPeak, start) == 0);
static_assert(offsetof(qPeak, length) == 4);
static_assert(offsetof(qPeak, centre) == 8);
static_assert(offsetof(qPeak, amplitude) == 12);
static_assert(offsetof(qPeak, area) == 16);

static_assert(sizeof(qPixel_F32) == 12);
static_assert(offsetof(qPixel_F32, position) == 0);
static_assert(offsetof(qPixel_F32, value) == 8);

static_assert(sizeof(qSampledPoint) == 32);
static_assert(offsetof(qSampledPoint, position) == 0);
static_assert(offsetof(qSampledPoint, unused1) == 8);
static_assert(offsetof(qSampledPoint, valid) == 20);
static_assert(offsetof(qSampledPoint, unused2) == 24);
