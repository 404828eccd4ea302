#pragma once
// Shared helpers of the blob analyser tests: containers from OpenCV images,
// an independent expected partition built from OpenCV's connected components,
// and snapshots of an analyser's results.

#include "BlobAnalysisDLL.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace blobtest {

// A fresh folder under the temporary folder, its name starting with
// `prefix`, removed with its contents at the end.
class TempDir {
public:
    explicit TempDir(std::string_view prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(std::string_view name) const { return (path_ / name).string(); }
    // The path of `name` in this folder as a wide string.
    std::wstring Wide(std::wstring_view name) const;
    // Entry names, sorted.
    std::vector<std::string> Entries() const { return EntriesOf(path_); }
    static std::vector<std::string> EntriesOf(const std::filesystem::path& folder);

private:
    std::filesystem::path path_;
};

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

// A deep copy of one result set (analysis or selection), to compare with
// after an operation changed or replaced it.
struct SetCopy {
    bool present = false;
    _BLOBANALYSIS_TAG tag{};
    cv::Mat map;  // CV_16U copy of the label map
    std::vector<_BLOBBASICFEATURE_TAG> basic;
    bool hasAdvanced = false;
    std::vector<_BLOBADVANCEDFEATURE_TAG> advanced;
    bool hasFlags = false;
    std::vector<unsigned short> flags;
    bool hasHulls = false;
    std::vector<std::vector<short>> hullX, hullY;
};

SetCopy CopyAnalysisSet(const BlobAnalysisDLL& analyser);
SetCopy CopySelectionSet(const BlobAnalysisDLL& analyser);

bool SameAdvanced(const _BLOBADVANCEDFEATURE_TAG& a, const _BLOBADVANCEDFEATURE_TAG& b);

// Checks that the selection holds the blobs of `before` in the given order
// (order[q] = old 0-based index of new blob q; blobs not listed dropped):
// its records, advanced records and hulls are the old ones in that order,
// its flags are the old flags, and its map is the old map with each old
// label l replaced by its new number (0 for a dropped blob).
void ExpectSelectionInOrder(const SetCopy& before, const BlobAnalysisDLL& analyser,
                            const std::vector<int>& order);

// Checks that a set equals its earlier copy (values only).
void ExpectSameSet(const SetCopy& before, const SetCopy& after);

// The merged-set fixture: a white picture with a black square of kSquare x
// kSquare px every kPitch px, kPerSide x kPerSide blobs of kSquare^2 px.
namespace squares {
constexpr int kSide = 1024;
constexpr int kPitch = 16;
constexpr int kSquare = 8;
constexpr int kPerSide = kSide / kPitch;
}  // namespace squares
cv::Mat SquareGrid();
// Merges the squares of column `col` of the current set into one blob:
// CleanMergeList, AddMergeList inside every square of the column, Merge.
bool MergeSquareColumn(BlobAnalysisDLL& analyser, int col, _IMAGE_ROI_TAG* grey);
// Checks the merged column `col` of a set (its map and basic records): every
// square of it under one label, kPerSide * kSquare^2 px, its box and centre
// in closed form. Returns its label, 0 when the column holds none.
int ExpectMergedSquareColumn(const cv::Mat& map, const _BLOBBASICFEATURE_TAG* basic, int col);

}  // namespace blobtest
