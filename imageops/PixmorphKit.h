#pragma once
// PixmorphKit: image operations from one qCImage into another - linear and
// edge filters, median, grey morphology, thresholds, histogram and
// equalisation, colour planes and rotations.
//
// Calling pattern shared by the operations that take (src, dst):
//  - src is read and left as it was: its pixels, and its region of interest
//    even where an operation lifts it for the duration of the call.
//  - dst is a reference to the caller's pointer. A null pointer receives a new
//    qCImage that the caller owns from then on; an existing object, blank or
//    not, is reused as it is. src and *dst may be the same object.
//  - A region of interest on src is processed as an isolated picture (its
//    border replicated at the region's edge, nothing outside it read); the
//    result keeps src's region and the pixels outside it are src's.
//  - A refusal before the copy of src into *dst leaves *dst untouched; one
//    after it leaves *dst as that copy.
//  - Result 1 when the operation finished, 0 when it failed; the reason is in
//    qCImg_GetErrorCode(). No exception leaves the library.
//
// Error codes (qCImg_GetErrorCode):
//     0  the operation finished
//   143  started and not finished (also any failure inside OpenCV or memory)
//   144  no source image, or a blank one
//   146  a parameter is out of range
//   147  a colour-plane operation was given an 8-bit source
// The filters, the median and morphology and the rotations set 143 on entry.
// The thresholds and the colour planes do not. Histogram and Equalize set no
// code; a few threshold refusals (see there) leave the code as it was.
//
// Threads: the library keeps no working state between calls, so separate
// threads may call it at once, each on pictures of its own (one picture is
// still used by one thread at a time). The error code is kept per thread, as
// errno is: qCImg_GetErrorCode() gives the code of the calling thread's own
// most recent operation that set one, and a new thread starts at 0.

#include "qCImage.h"

#define PIXMORPHKIT_API __attribute__((visibility("default")))

namespace pixmorph {
enum : int {
    kDone = 0,
    kUnfinished = 143,
    kNoSource = 144,
    kOutOfRange = 146,
    kGreySource = 147,
};
}  // namespace pixmorph

// ---- linear filters and edge operators (8, 24 and 32 bits) ----

// Mean over a (2 kx + 1) x (2 ky + 1) window. A half-size larger than both
// 64 and the side of src's region it runs along (kx the width, ky the
// height) gives 146 after the copy: from every pixel the window would reach
// past the whole region, and the working memory grows with it.
PIXMORPHKIT_API int qCImg_ConvUniform(qCImage* src, qCImage*& dst, unsigned int kx,
                                      unsigned int ky) noexcept;
// Gaussian over the same window, sigma derived from the size; half-sizes as
// for the mean.
PIXMORPHKIT_API int qCImg_ConvGaussian(qCImage* src, qCImage*& dst, unsigned int kx,
                                       unsigned int ky) noexcept;

// One 3 x 3 kernel each, results saturated.
PIXMORPHKIT_API int qCImg_ConvLowPass1(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvLowPass2(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvLowPass3(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvHighPass1(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvHighPass2(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvHighPass3(qCImage* src, qCImage*& dst) noexcept;

// Directional edges of both signs: filter(K) + filter(-K), saturated.
PIXMORPHKIT_API int qCImg_ConvGradientX(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvGradientY(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvPrewittX(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvPrewittY(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvSobelX(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvSobelY(qCImage* src, qCImage*& dst) noexcept;

// The X and Y edges of one pair added, saturated.
PIXMORPHKIT_API int qCImg_ConvGradient(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvPrewitt(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_ConvSobel(qCImage* src, qCImage*& dst) noexcept;

// ---- median and grey morphology ----

// Median over a size x size window; an even size gives 146 before the source
// is looked at.
PIXMORPHKIT_API int qCImg_Median(qCImage* src, qCImage*& dst, unsigned char size) noexcept;

// Rectangular element (2 hx + 1) x (2 hy + 1), applied `iterations` times.
// Iterations 0 gives 146 before the source is looked at, except for OpenBox,
// which checks the source and copies it first.
PIXMORPHKIT_API int qCImg_ErodeBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                                   unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_DilateBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                                    unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_OpenBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                                  unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_CloseBox(qCImage* src, qCImage*& dst, unsigned int hx, unsigned int hy,
                                   unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_MorphGradientBox(qCImage* src, qCImage*& dst, unsigned int hx,
                                           unsigned int hy, unsigned char iterations) noexcept;

// Elliptic element (2 r + 1) x (2 r + 1).
PIXMORPHKIT_API int qCImg_ErodeDisk(qCImage* src, qCImage*& dst, unsigned int r,
                                    unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_DilateDisk(qCImage* src, qCImage*& dst, unsigned int r,
                                     unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_OpenDisk(qCImage* src, qCImage*& dst, unsigned int r,
                                   unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_CloseDisk(qCImage* src, qCImage*& dst, unsigned int r,
                                    unsigned char iterations) noexcept;
PIXMORPHKIT_API int qCImg_MorphGradientDisk(qCImage* src, qCImage*& dst, unsigned int r,
                                            unsigned char iterations) noexcept;

// ---- thresholds ----

// 255 where a channel is above t, else 0. t above 255: 0, code unchanged.
PIXMORPHKIT_API int qCImg_AbsoluteThreshold(qCImage* src, qCImage*& dst, unsigned int t) noexcept;
// The level below which `fraction` of the region's grey pixels lie (255 is
// not counted), then as the absolute threshold. A fraction outside 0..1 or
// NaN: 0, code unchanged, *dst the copy.
PIXMORPHKIT_API int qCImg_RelativeThreshold(qCImage* src, qCImage*& dst, float fraction) noexcept;
// Iterated ISOData level of the region's grey histogram (255 not counted),
// then as the absolute threshold.
PIXMORPHKIT_API int qCImg_IsodataThreshold(qCImage* src, qCImage*& dst) noexcept;

// The engine's thresholds. The result is 8-bit grey: the grey copy of src,
// thresholded inside src's region (which it keeps), or whole without one.
// Double: 0 below min(t1, t2), 255 above max(t1, t2), else 128; a level above
// 255 gives 0 with the code unchanged.
PIXMORPHKIT_API int qCImg_DoubleThreshold(qCImage* src, qCImage*& dst, unsigned int t1,
                                          unsigned int t2) noexcept;
PIXMORPHKIT_API int qCImg_MomentThreshold(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_MaxEntropyThreshold(qCImage* src, qCImage*& dst) noexcept;
// Does nothing: no effect on its arguments or on the code.
PIXMORPHKIT_API void qCImg_MinResidueThreshold(qCImage* src, qCImage*& dst) noexcept;

// ---- histogram, equalisation, colour planes ----

// 256 counts over src's region, index v holding the count of value v. Grey:
// every non-null array gets the same counts. Colour: h0, h1, h2 get blue,
// green and red. Sets no code.
PIXMORPHKIT_API void qCImg_Histogram(qCImage* src, int* h0, int* h1, int* h2) noexcept;
// Histogram equalisation of each channel inside src's region. Sets no code.
PIXMORPHKIT_API void qCImg_Equalize(qCImage* src, qCImage*& dst) noexcept;

// 8-bit planes of a colour source, written inside src's region (which the
// result keeps) and 0 outside it. An 8-bit source: 147, *dst the copy.
PIXMORPHKIT_API int qCImg_RGB2GRAY(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_RGB2Red(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_RGB2Green(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_RGB2Blue(qCImage* src, qCImage*& dst) noexcept;
// Planes of OpenCV's 8-bit HSV: hue 0..179, saturation, value = max(B, G, R).
PIXMORPHKIT_API int qCImg_RGB2HSI_H(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_RGB2HSI_S(qCImage* src, qCImage*& dst) noexcept;
PIXMORPHKIT_API int qCImg_RGB2HSI_I(qCImage* src, qCImage*& dst) noexcept;

// ---- rotations about the centre, degrees counter-clockwise on screen ----
// The whole picture is rotated; the result has no region. A non-finite angle
// gives 146.

// Same size, uncovered pixels 0.
PIXMORPHKIT_API int qCImg_Rotation1(qCImage* src, qCImage*& dst, float angle) noexcept;
// Enlarged to hold the rotated picture, uncovered pixels 0. A result of 10000
// pixels or more across gives 146.
PIXMORPHKIT_API int qCImg_Rotation2(qCImage* src, qCImage*& dst, float angle) noexcept;
// Same size, edge pixels repeated.
PIXMORPHKIT_API int qCImg_Rotation3(qCImage* src, qCImage*& dst, float angle) noexcept;
// Enlarged, edge pixels repeated.
PIXMORPHKIT_API int qCImg_Rotation4(qCImage* src, qCImage*& dst, float angle) noexcept;

// Code of the calling thread's most recent operation that set one (0 before
// any on this thread).
PIXMORPHKIT_API int qCImg_GetErrorCode() noexcept;
