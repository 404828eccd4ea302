#pragma once
// Shared helpers of the blob analyser tests: containers from OpenCV images,
// an independent expected partition built from OpenCV's connected components,
// and snapshots of an analyser's results.

#include "BlobAnalysisDLL.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace blobtest {

// Puts OpenCV back to its default thread count when the scope ends.
struct DefaultThreadsOnExit {
    DefaultThreadsOnExit() = default;
    DefaultThreadsOnExit(const DefaultThreadsOnExit&) = delete;
    DefaultThreadsOnExit& operator=(const DefaultThreadsOnExit&) = delete;
    ~DefaultThreadsOnExit();
};

// An SImageDLL holding a copy of an 8-bit single-channel picture.
SImageDLL ToImage(const cv::Mat& picture);

// The pixels a record chain resolves to, copied into a Mat (for checking the
// test's own hand-built chains).
cv::Mat Resolve(const _IMAGE_ROI_TAG& record);

// A CV_16U view of a record's label map (no copy).
cv::Mat LabelMapView(const _BLOBANALYSIS_TAG& record);

// Grey level that forms blobs for char types 1, 2, 4, 5, 6.
int TargetLevel(int charType);

// One expected blob: OpenCV's statistics plus 64-bit grey sums.
struct ExpectedBlob {
    int left = 0, top = 0, width = 0, height = 0;
    int area = 0;
    cv::Point2d centroid;                  // OpenCV's mean column and row
    std::uint64_t sumG = 0, sumXG = 0, sumYG = 0;  // grey, grey * x, grey * y
};

struct Expected {
    cv::Mat labels;  // CV_32S; 0 background, blob n = n-th by raster position of its first pixel
    std::vector<ExpectedBlob> blobs;
};

// The partition of `picture` for a char type in 1..6 (3: each grey level on
// its own), from cv::connectedComponentsWithStats (8-connected, CCL_WU) per
// level, merged and renumbered by first appearance. Grey sums come from
// `grey`, which has the picture's size.
Expected ExpectedBlobs(const cv::Mat& picture, int charType, const cv::Mat& grey);

// A picture drawn with characters: '.' 0, '#' 255, 'm' 128, 'a' 60, 'b' 120,
// 'c' 180, 'o' 1. Rows must have equal lengths.
cv::Mat Picture(std::initializer_list<std::string_view> rows);

// A label map drawn with characters: '.' 0, '1'..'9' 1..9, 'A'..'Z' 10..35.
cv::Mat LabelPicture(std::initializer_list<std::string_view> rows);

// "" when two single-channel Mats of equal size hold equal values (compared
// as int), else where they first differ.
std::string FirstDifference(const cv::Mat& actual, const cv::Mat& expected);

// A copy of everything an analysis produced, with the pointers the getters
// gave, to prove later that nothing changed.
struct Snapshot {
    const _BLOBANALYSIS_TAG* record = nullptr;
    const unsigned short* map = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    _BLOBANALYSIS_TAG tag{};
    std::vector<unsigned short> mapValues;
    std::vector<_BLOBBASICFEATURE_TAG> basicValues;
    unsigned char charType = 0;
    double time = 0.0;
};

Snapshot Take(const BlobAnalysisDLL& analyser);

// Checks that the analyser exposes the same values and char type, behind any pointers.
void ExpectSameContents(const Snapshot& before, const BlobAnalysisDLL& analyser);

// Checks that the analyser still exposes the same pointers and values.
void ExpectUnchanged(const Snapshot& before, const BlobAnalysisDLL& analyser);

// Checks that the analyser exposes equal contents behind other pointers.
void ExpectEqualContentsElsewhere(const Snapshot& source, const BlobAnalysisDLL& copy);

// Checks that every result getter gives null.
void ExpectNoResults(const BlobAnalysisDLL& analyser);

bool SameBasic(const _BLOBBASICFEATURE_TAG& a, const _BLOBBASICFEATURE_TAG& b);

}  // namespace blobtest
