#pragma once
// Region labelling and filtering: a lightweight alternative to the engine's
// blob analysis that works on qCImage pixels directly.
//
// ConnectComponent labels the dark pixels (value below 128) of an 8-bit
// picture inside a window into 8-connected regions. The window is the
// rectangle clipped to the picture, less its one-pixel outer ring, which is
// never labelled. Regions are numbered in the raster order of their first
// pixel; every region of more than minArea pixels becomes an entry, numbered
// 1..n in that order, with its area, mean position (truncated) and inclusive
// extents.
//
// None of the functions throws.

#include "TesselKitExport.h"
#include "qCImage.h"

#include <cstddef>
#include <vector>

struct REGION_ENTRY {
    int label;     // 1..n in the order of each region's first pixel
    int area;      // pixel count
    int centerX;   // sum of x / area
    int centerY;   // sum of y / area
    int minX;      // inclusive extents, whole-picture pixels
    int maxX;
    int minY;
    int maxY;
    unsigned char kept;  // 1 when written or kept, 0 when RegionFiltering rejected it
};
static_assert(offsetof(REGION_ENTRY, label) == 0);
static_assert(offsetof(REGION_ENTRY, area) == 4);
static_assert(offsetof(REGION_ENTRY, centerX) == 8);
static_assert(offsetof(REGION_ENTRY, centerY) == 12);
static_assert(offsetof(REGION_ENTRY, minX) == 16);
static_assert(offsetof(REGION_ENTRY, maxX) == 20);
static_assert(offsetof(REGION_ENTRY, minY) == 24);
static_assert(offsetof(REGION_ENTRY, maxY) == 28);
static_assert(offsetof(REGION_ENTRY, kept) == 32);
static_assert(sizeof(REGION_ENTRY) == 36);

// Writes at most `capacity` entries (the first ones in label order) to out and
// returns how many it wrote. -1 for a null or blank picture, a picture that
// is not 8 bits per pixel, a negative capacity, or a null out with a
// positive capacity.
TESSELKIT_API int ConnectComponent(qCImage* picture, REGION_ENTRY* out, int capacity, int minArea,
                                   tag_REC rect) noexcept;

// As above, with every entry written to out (replacing its contents).
// Returns the entry count, or -1 (out emptied) for a null, blank or not
// 8-bit picture.
TESSELKIT_API int ConnectComponent(qCImage* picture, std::vector<REGION_ENTRY>& out, int minArea,
                                   tag_REC rect) noexcept;

// Keeps the entries whose area lies in minArea..maxArea (inclusive), whose
// side ratio min(w, h) / max(w, h) reaches minSideRatio and whose fill ratio
// area / (w * h) reaches minFillRatio, with w = maxX - minX and h = maxY - minY
// (no + 1). A side ratio is 1 when w and h are both 0 and 0 when only one is;
// the fill ratio is 1 when w * h is 0. Kept entries are copied, in order, to
// the front of the array; the others are flagged kept = 0. Returns the kept
// count; 0 for null entries or count <= 0. The fifth and sixth arguments are
// not used.
TESSELKIT_API int RegionFiltering(REGION_ENTRY* entries, int count, int maxArea, int minArea, int,
                                  int, double minSideRatio, double minFillRatio) noexcept;
