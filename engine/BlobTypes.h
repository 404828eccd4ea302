#pragma once
// Result records of the blob analyser, read in place by callers, with the
// feature codes shared by selection, sorting and feature calculation.

#include <cstddef>
#include <cstdint>

// Label map and blob count of one analysed image or region.
struct _BLOBANALYSIS_TAG {
    unsigned short* LabelMap;  // Width x Height labels, row-major; 0 background, 1..BlobCount blobs
    int Reserved;              // always 0
    int OriginX;               // x of the analysed region in the root image (0 for a whole image)
    int OriginY;
    int Width;
    int Height;
    unsigned short BlobCount;
};

// Basic features of one blob; coordinates are columns and rows of the label map.
struct _BLOBBASICFEATURE_TAG {
    unsigned int Area;
    float LimitCenterX, LimitCenterY;    // centre of the bounding box
    int LimitHeight, LimitWidth;         // maxY - minY, maxX - minX
    float GravityCenterX, GravityCenterY;    // mean column and row
    float CentroidCenterX, CentroidCenterY;  // grey-weighted mean; -1 when the grey sum is 0
    float LeftBottomX, LeftBottomY;      // minX, maxY
    float LeftTopX, LeftTopY;            // minX, minY
    float RightBottomX, RightBottomY;    // maxX, maxY
    float RightTopX, RightTopY;          // maxX, minY
};

// Advanced features of one blob; a field is meaningful only when its
// feature's flag is set. The two grey sums are 64-bit so that they hold
// the sums of large blobs exactly.
struct _BLOBADVANCEDFEATURE_TAG {
    float SigmaX, SigmaY, SigmaXY, SigmaXX, SigmaYY;
    float PixelGrayAverage;
    unsigned char PixelGrayMin, PixelGrayMax;
    float EllipseHeight, EllipseWidth, EllipseAngle;
    std::uint64_t SumPixelGray;
    std::uint64_t SumPixelGraySquare;
};

// Convex hulls of every blob of a set; each per-blob array holds exactly
// HullCount entries.
struct _CONVEXHULL_TAG {
    short** HullX;
    short** HullY;
    unsigned short* HullCount;
};

// Field order is part of the interface: pin it.
static_assert(offsetof(_BLOBANALYSIS_TAG, LabelMap) < offsetof(_BLOBANALYSIS_TAG, Reserved) &&
              offsetof(_BLOBANALYSIS_TAG, Reserved) < offsetof(_BLOBANALYSIS_TAG, OriginX) &&
              offsetof(_BLOBANALYSIS_TAG, OriginX) < offsetof(_BLOBANALYSIS_TAG, OriginY) &&
              offsetof(_BLOBANALYSIS_TAG, OriginY) < offsetof(_BLOBANALYSIS_TAG, Width) &&
              offsetof(_BLOBANALYSIS_TAG, Width) < offsetof(_BLOBANALYSIS_TAG, Height) &&
              offsetof(_BLOBANALYSIS_TAG, Height) < offsetof(_BLOBANALYSIS_TAG, BlobCount));

static_assert(sizeof(_BLOBBASICFEATURE_TAG) == 68);
static_assert(offsetof(_BLOBBASICFEATURE_TAG, Area) == 0 &&
              offsetof(_BLOBBASICFEATURE_TAG, LimitCenterX) == 4 &&
              offsetof(_BLOBBASICFEATURE_TAG, LimitCenterY) == 8 &&
              offsetof(_BLOBBASICFEATURE_TAG, LimitHeight) == 12 &&
              offsetof(_BLOBBASICFEATURE_TAG, LimitWidth) == 16 &&
              offsetof(_BLOBBASICFEATURE_TAG, GravityCenterX) == 20 &&
              offsetof(_BLOBBASICFEATURE_TAG, GravityCenterY) == 24 &&
              offsetof(_BLOBBASICFEATURE_TAG, CentroidCenterX) == 28 &&
              offsetof(_BLOBBASICFEATURE_TAG, CentroidCenterY) == 32 &&
              offsetof(_BLOBBASICFEATURE_TAG, LeftBottomX) == 36 &&
              offsetof(_BLOBBASICFEATURE_TAG, LeftBottomY) == 40 &&
              offsetof(_BLOBBASICFEATURE_TAG, LeftTopX) == 44 &&
              offsetof(_BLOBBASICFEATURE_TAG, LeftTopY) == 48 &&
              offsetof(_BLOBBASICFEATURE_TAG, RightBottomX) == 52 &&
              offsetof(_BLOBBASICFEATURE_TAG, RightBottomY) == 56 &&
              offsetof(_BLOBBASICFEATURE_TAG, RightTopX) == 60 &&
              offsetof(_BLOBBASICFEATURE_TAG, RightTopY) == 64);

static_assert(offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaX) < offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaY) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaY) < offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaXY) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaXY) < offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaXX) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaXX) < offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaYY) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, SigmaYY) < offsetof(_BLOBADVANCEDFEATURE_TAG, PixelGrayAverage) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, PixelGrayAverage) < offsetof(_BLOBADVANCEDFEATURE_TAG, PixelGrayMin) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, PixelGrayMin) < offsetof(_BLOBADVANCEDFEATURE_TAG, PixelGrayMax) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, PixelGrayMax) < offsetof(_BLOBADVANCEDFEATURE_TAG, EllipseHeight) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, EllipseHeight) < offsetof(_BLOBADVANCEDFEATURE_TAG, EllipseWidth) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, EllipseWidth) < offsetof(_BLOBADVANCEDFEATURE_TAG, EllipseAngle) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, EllipseAngle) < offsetof(_BLOBADVANCEDFEATURE_TAG, SumPixelGray) &&
              offsetof(_BLOBADVANCEDFEATURE_TAG, SumPixelGray) < offsetof(_BLOBADVANCEDFEATURE_TAG, SumPixelGraySquare));

static_assert(offsetof(_CONVEXHULL_TAG, HullX) < offsetof(_CONVEXHULL_TAG, HullY) &&
              offsetof(_CONVEXHULL_TAG, HullY) < offsetof(_CONVEXHULL_TAG, HullCount));

// Feature codes: selection and sorting take 1 to 22, feature calculation
// 10 to 24 (23 the convex hull, 24 every advanced feature).
namespace BlobFeature {
enum : int {
    Area = 1,
    LimitCenterX = 2,
    LimitCenterY = 3,
    LimitHeight = 4,
    LimitWidth = 5,
    GravityCenterX = 6,
    GravityCenterY = 7,
    CentroidCenterX = 8,
    CentroidCenterY = 9,
    SigmaX = 10,
    SigmaY = 11,
    SigmaXY = 12,
    SigmaXX = 13,
    SigmaYY = 14,
    PixelGrayAverage = 15,
    PixelGrayMin = 16,
    PixelGrayMax = 17,
    SumPixelGray = 18,
    SumPixelGraySquare = 19,
    EllipseHeight = 20,
    EllipseWidth = 21,
    EllipseAngle = 22,
    ConvexHull = 23,
    AllFeatures = 24,
};
}  // namespace BlobFeature

// Number of advanced-feature flags: one per feature code 10 to 23.
inline constexpr int kBlobAdvancedFlagCount = 14;
