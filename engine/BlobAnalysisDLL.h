#pragma once
// The engine's blob analyser: labels an 8-bit grey image or region into
// 8-connected blobs and keeps the results (the analysis set), a working copy
// that selection, sorting and merging change (the selection set), a list of
// blobs to merge and the code of its last operation.

#include "BlobTypes.h"
#include "SImageDLL.h"
#include "VeyraErrors.h"
#include "VeyraExport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CString;  // UTF-16 names (VyPlatform's CString.h)

namespace veyra::detail {
struct LabelRecord;
struct HullSet;
}  // namespace veyra::detail

// Every operation returns 1 on success and 0 on failure and keeps its code in
// the object (GetErrorCode, 0 after success). Nothing is thrown.
//
// Result arrays are reference-counted per set: copies of an analyser (by value
// or by assignment) share them, each object drops only its own reference, and
// an operation that changes a shared set in place copies it first. Pointers
// returned by the getters stay valid until this object next rebuilds or
// clears that set.
class VEYRA_API BlobAnalysisDLL {
public:
    BlobAnalysisDLL() noexcept;
    BlobAnalysisDLL(const BlobAnalysisDLL&) noexcept;
    BlobAnalysisDLL& operator=(const BlobAnalysisDLL&) noexcept;
    virtual ~BlobAnalysisDLL();

    // Drops the analysis set, the selection set and the merge list; CharType,
    // BlobAnalysisTime and ErrorCode become 0. Returns 1.
    int CleanBuffer() noexcept;
    // Drops the selection set; ErrorCode becomes 0. Returns 1.
    int CleanSelectBuffer() noexcept;
    // Cleans this object, then deep-copies the other's analysis set, its
    // selection set (if any) and its char type. The merge list is not copied.
    // Fails with 105 when the other has no analysis set.
    int CopyClass(BlobAnalysisDLL other) noexcept;

    // Labels the image (or region) into 8-connected blobs of the char type:
    // 1 the pixels of grey 0, 2 of grey 255, 3 every pixel with blobs of equal
    // grey, any other code the neutral level the container gives for it.
    // `grey` supplies the grey values for the basic features and must have the
    // size of the image or region.
    int SC_BlobAnalysis(SImageDLL image, unsigned char charType, _IMAGE_ROI_TAG* grey) noexcept;
    int SC_BlobAnalysis(SROIDLL region, unsigned char charType, _IMAGE_ROI_TAG* grey) noexcept;

    // Advanced features (codes 10 to 24) of the analysis set, or of an
    // existing selection set, measured on `grey`.
    int CalculateAdvancedFeature(_IMAGE_ROI_TAG* grey, int code) noexcept;
    int CalculateSelectBlobAdvancedFeature(_IMAGE_ROI_TAG* grey, int code) noexcept;

    // Keeps the selected blobs whose feature passes the range test (mode 1
    // value >= low, 2 value <= high, 3 low <= value <= high, 4 outside).
    int SelectBlobUsingFeature(int feature, int mode, int low, int high) noexcept;
    // Renumbers the selection by a feature (order 1 ascending, 2 descending)
    // or in reading order (3).
    int SortBlobUsingFeature(int feature, int order) noexcept;

    // Writes the blob text report: to "BlobAnalysisDLL.txt" in the working
    // folder, or to the given path (narrow paths are UTF-8; a CString path
    // goes to the wide form as the blob pictures' CString names do). A write
    // that fails gives 104 and leaves the old file as it was.
    int SaveTxt() noexcept;
    int SaveTxt(const std::wstring& path) noexcept;
    int SaveTxt(const std::string& path) noexcept;
    int SaveTxt(const CString& path) noexcept;

    // Editing and merging on the working set (the selection when there is
    // one, else the analysis set); results go to the selection set.
    // Positions are in root-image coordinates.
    int SingleBlobFree(unsigned short index) noexcept;
    int SingleBlobFree(int x, int y) noexcept;
    int AddMergeList(unsigned short index) noexcept;
    int AddMergeList(int x, int y) noexcept;
    int CleanMergeList() noexcept;
    int Merge(_IMAGE_ROI_TAG* grey) noexcept;
    int AutoMerge(_IMAGE_ROI_TAG* grey, int maxWidth, int maxHeight) noexcept;
    int MergeChar(_IMAGE_ROI_TAG* grey) noexcept;

    // Blob pictures, written in the codec format that the (ASCII lower-cased)
    // file extension names. Wide names are converted to UTF-8; narrow names
    // are UTF-8 and reach the file system unchanged. A write that fails gives
    // 104 and leaves the old file as it was (vy::ReplaceFile). A CString
    // name goes to the wide form with its surrogate pairs combined and any
    // lone surrogate kept, which the wide form refuses as it refuses every
    // name it cannot encode.
    //
    // The label map of the analysis (or selection) set as a 24-bit picture,
    // each blob in a colour of its label, the background black.
    int SaveBlobImage(const std::wstring& path) noexcept;
    int SaveBlobImage(const std::string& path) noexcept;
    int SaveSelectBlobImage(const std::wstring& path) noexcept;
    int SaveSelectBlobImage(const std::string& path) noexcept;
    int SaveBlobImage(const CString& path) noexcept;
    int SaveSelectBlobImage(const CString& path) noexcept;

    // One blob's cut-out (its bounding box plus a margin of 3 pixels, grey in
    // three equal channels; pixels outside the blob are 255 - the reference
    // grey). The image or region is the one the set was analysed from. The
    // blob is the one at root-image position (x, y), or blob `index`
    // (0-based). Value mode 1: the reference grey is the image's grey at
    // (x, y), or the grey of the blob's first pixel; 2: 255 when the blob's
    // mean grey is at least 128, else 0.
    int SaveSingleBlob(SImageDLL image, int x, int y, const std::wstring& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SImageDLL image, int x, int y, const std::string& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SROIDLL region, int x, int y, const std::wstring& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SROIDLL region, int x, int y, const std::string& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SImageDLL image, unsigned short index, const std::wstring& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SImageDLL image, unsigned short index, const std::string& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SROIDLL region, unsigned short index, const std::wstring& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SROIDLL region, unsigned short index, const std::string& path,
                       unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SImageDLL image, int x, int y, const std::wstring& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SImageDLL image, int x, int y, const std::string& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SROIDLL region, int x, int y, const std::wstring& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SROIDLL region, int x, int y, const std::string& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SImageDLL image, unsigned short index, const std::wstring& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SImageDLL image, unsigned short index, const std::string& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SROIDLL region, unsigned short index, const std::wstring& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SROIDLL region, unsigned short index, const std::string& path,
                             unsigned char mode) noexcept;
    int SaveSingleBlob(SImageDLL image, int x, int y, const CString& path, unsigned char mode) noexcept;
    int SaveSingleBlob(SROIDLL region, int x, int y, const CString& path, unsigned char mode) noexcept;
    int SaveSingleBlob(SImageDLL image, unsigned short index, const CString& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(SROIDLL region, unsigned short index, const CString& path,
                       unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SImageDLL image, int x, int y, const CString& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SROIDLL region, int x, int y, const CString& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SImageDLL image, unsigned short index, const CString& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(SROIDLL region, unsigned short index, const CString& path,
                             unsigned char mode) noexcept;

    // Every blob's cut-out, blob n (0-based) as folder + "/" + n printed
    // like "%2d" + "." + extension: " 0.bmp" ... " 9.bmp", "10.bmp", ...
    // Stops at the first file that cannot be written (104); the files
    // written before it stay.
    int SaveAllBlob(SImageDLL image, const std::wstring& folder, const std::wstring& extension,
                    unsigned char mode) noexcept;
    int SaveAllBlob(SImageDLL image, const std::wstring& folder, const std::string& extension,
                    unsigned char mode) noexcept;
    int SaveAllBlob(SImageDLL image, const std::string& folder, const std::string& extension,
                    unsigned char mode) noexcept;
    int SaveAllBlob(SROIDLL region, const std::wstring& folder, const std::wstring& extension,
                    unsigned char mode) noexcept;
    int SaveAllBlob(SROIDLL region, const std::wstring& folder, const std::string& extension,
                    unsigned char mode) noexcept;
    int SaveAllBlob(SROIDLL region, const std::string& folder, const std::string& extension,
                    unsigned char mode) noexcept;
    int SaveAllSelectBlob(SImageDLL image, const std::wstring& folder,
                          const std::wstring& extension, unsigned char mode) noexcept;
    int SaveAllSelectBlob(SImageDLL image, const std::wstring& folder,
                          const std::string& extension, unsigned char mode) noexcept;
    int SaveAllSelectBlob(SImageDLL image, const std::string& folder, const std::string& extension,
                          unsigned char mode) noexcept;
    int SaveAllSelectBlob(SROIDLL region, const std::wstring& folder,
                          const std::wstring& extension, unsigned char mode) noexcept;
    int SaveAllSelectBlob(SROIDLL region, const std::wstring& folder,
                          const std::string& extension, unsigned char mode) noexcept;
    int SaveAllSelectBlob(SROIDLL region, const std::string& folder, const std::string& extension,
                          unsigned char mode) noexcept;
    int SaveAllBlob(SImageDLL image, const CString& folder, const CString& extension,
                    unsigned char mode) noexcept;
    int SaveAllBlob(SROIDLL region, const CString& folder, const CString& extension,
                    unsigned char mode) noexcept;
    int SaveAllSelectBlob(SImageDLL image, const CString& folder, const CString& extension,
                          unsigned char mode) noexcept;
    int SaveAllSelectBlob(SROIDLL region, const CString& folder, const CString& extension,
                          unsigned char mode) noexcept;

    _BLOBANALYSIS_TAG* GetBlobParameter() const noexcept;
    _BLOBBASICFEATURE_TAG* GetBlobBasicFeature() const noexcept;
    _BLOBADVANCEDFEATURE_TAG* GetBlobAdvancedFeature() const noexcept;
    _CONVEXHULL_TAG* GetBlobConvexHull() const noexcept;
    unsigned short* GetBlobAdvancedFeatureIsRun() const noexcept;
    _BLOBANALYSIS_TAG* GetSelectBlobParameter() const noexcept;
    _BLOBBASICFEATURE_TAG* GetSelectBlobBasicFeature() const noexcept;
    _BLOBADVANCEDFEATURE_TAG* GetSelectBlobAdvancedFeature() const noexcept;
    _CONVEXHULL_TAG* GetSelectBlobConvexHull() const noexcept;
    unsigned short* GetSelectBlobAdvancedFeatureIsRun() const noexcept;
    unsigned char GetCharType() const noexcept;
    double GetBlobAnalysisTime() const noexcept;
    int GetErrorCode() const noexcept;

private:
    using Flags = std::array<unsigned short, kBlobAdvancedFlagCount>;

    int Analyse(const _IMAGE_ROI_TAG* source, short neutral, unsigned char charType,
                const _IMAGE_ROI_TAG* grey) noexcept;
    // Makes the selection set from the analysis set when there is none yet.
    void MakeSelectionSet();
    // The checks that selection and sorting make once the feature code and
    // mode are valid: an advanced feature must have been computed for the
    // selection set itself, and the working set must hold a blob. Gives the
    // code of the failing check. The analysis set must exist.
    int CheckFeatureReady(int feature) const noexcept;
    // Replaces the selection set with `working` relabelled through `table`
    // (old label to new, `count` blobs), basic features measured on `grey`
    // and the selection's computed advanced features measured again.
    // Changes nothing when it throws (std::bad_alloc).
    void ReplaceSelection(const veyra::detail::LabelRecord& working,
                          const std::vector<unsigned short>& table, std::uint32_t count,
                          const PicbaseView& grey);

    std::shared_ptr<veyra::detail::LabelRecord> BlobParameter;
    std::shared_ptr<veyra::detail::LabelRecord> SelectBlobParameter;
    std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>> BlobBasicFeature;
    std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>> SelectBlobBasicFeature;
    std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>> BlobAdvancedFeature;
    std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>> SelectBlobAdvancedFeature;
    std::shared_ptr<veyra::detail::HullSet> BlobConvexHull;
    std::shared_ptr<veyra::detail::HullSet> SelectBlobConvexHull;
    unsigned char CharType = 0;
    double BlobAnalysisTime = 0.0;
    std::vector<unsigned short> MergeList;  // its size is the merge count
    int ErrorCode = 0;
    std::shared_ptr<Flags> BlobAdvancedFeatureIsRun;
    std::shared_ptr<Flags> SelectBlobAdvancedFeatureIsRun;
};
