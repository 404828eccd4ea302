#pragma once
// Blob analysis of qCImage pictures: converts the picture (or its region of
// interest) into Picbase containers and forwards to the engine's blob
// analyser, which keeps the results.

#include "BlobAnalysisDLL.h"
#include "SImageDLL.h"
#include "TesselKitExport.h"
#include "qCImage.h"
#include "qPictureSource.h"

#include <string>

#ifdef TESSEL_SECOND_BUILD
#include "CString.h"
#endif

namespace tessel {
// The name type of the front-ends' file operations: a UTF-8 std::string in
// libTesselKit, which also has std::wstring overloads, and a CString in
// libTesselLib, which has no other. Names reach the engine unchanged.
#ifdef TESSEL_SECOND_BUILD
using FileName = CString;
#else
using FileName = std::string;
#endif
}  // namespace tessel

// Error code of the front-end itself (toolkit numbering).
namespace qBlobError {
enum : int {
    BlankPicture = 144,  // the picture is null or blank
};
}  // namespace qBlobError

class TESSELKIT_API qCBlob {
public:
    // 144 once a picture was refused as null or blank; never cleared.
    int ErrorCode;
    // The engine's analyser; it holds the results until CleanBuffer.
    ::BlobAnalysisDLL BlobAnalysisDLL;

    qCBlob() noexcept;
    // Frees the analyser's results.
    ~qCBlob();
    qCBlob(const qCBlob&) = delete;
    qCBlob& operator=(const qCBlob&) = delete;

    // Labels the picture, or only its region of interest when one is set,
    // into blobs of the char type (engine codes). A null or blank picture
    // gives 0 with ErrorCode 144 and leaves the results of the previous
    // analysis in place. Otherwise the engine's result.
    int DoBlobAnalysis(qCImage* picture, unsigned char charType) noexcept;

    _BLOBANALYSIS_TAG* GetBlobParameter() noexcept;
    _BLOBANALYSIS_TAG* GetSelectBlobParameter() noexcept;
    _BLOBBASICFEATURE_TAG* GetBlobBasicFeature() noexcept;
    _BLOBBASICFEATURE_TAG* GetSelectBlobBasicFeature() noexcept;
    _BLOBADVANCEDFEATURE_TAG* GetBlobAdvancedFeature() noexcept;
    _BLOBADVANCEDFEATURE_TAG* GetSelectBlobAdvancedFeature() noexcept;
    _CONVEXHULL_TAG* GetBlobConvexHull() noexcept;
    _CONVEXHULL_TAG* GetSelectBlobConvexHull() noexcept;
    double GetBlobAnalysisTime() noexcept;  // milliseconds
    int CleanBuffer() noexcept;
    int CleanSelectBuffer() noexcept;

    // Further operations, forwarded to the analyser's member of the same
    // name. Those that take a picture convert it as DoBlobAnalysis does (the
    // whole picture, or its region of interest) and refuse a null or blank
    // picture with 0 and ErrorCode 144, without calling the analyser; the
    // others always reach the analyser. Results are the analyser's.

    // Advanced features (codes 10 to 24) measured on the picture; 1 or 0.
    int CalculateAdvancedFeature(qCImage* picture, int code) noexcept;
    int CalculateSelectBlobAdvancedFeature(qCImage* picture, int code) noexcept;

    int SelectBlobUsingFeature(int feature, int mode, int low, int high) noexcept;
    int SortBlobUsingFeature(int feature, int order) noexcept;

    // The text report (see tessel::FileName for the name types).
    int SaveTxt() noexcept;
    int SaveTxt(const tessel::FileName& path) noexcept;

    // Blob pictures: the label picture of a set, one blob's cut-out by
    // position (x, y in the picture) or by index, and every blob's cut-out
    // into a folder. The picture is the one that was analysed.
    int SaveBlobImage(const tessel::FileName& path) noexcept;
    int SaveSelectBlobImage(const tessel::FileName& path) noexcept;
    int SaveSingleBlob(qCImage* picture, int x, int y, const tessel::FileName& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(qCImage* picture, unsigned short index, const tessel::FileName& path,
                       unsigned char mode) noexcept;
    int SaveSingleSelectBlob(qCImage* picture, int x, int y, const tessel::FileName& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(qCImage* picture, unsigned short index, const tessel::FileName& path,
                             unsigned char mode) noexcept;
    // The extension is a FileName in both builds (narrow in libTesselKit).
    int SaveAllBlob(qCImage* picture, const tessel::FileName& folder,
                    const tessel::FileName& extension, unsigned char mode) noexcept;
    int SaveAllSelectBlob(qCImage* picture, const tessel::FileName& folder,
                          const tessel::FileName& extension, unsigned char mode) noexcept;
#ifndef TESSEL_SECOND_BUILD
    int SaveBlobImage(const std::wstring& path) noexcept;
    int SaveSelectBlobImage(const std::wstring& path) noexcept;
    int SaveSingleBlob(qCImage* picture, int x, int y, const std::wstring& path,
                       unsigned char mode) noexcept;
    int SaveSingleBlob(qCImage* picture, unsigned short index, const std::wstring& path,
                       unsigned char mode) noexcept;
    int SaveSingleSelectBlob(qCImage* picture, int x, int y, const std::wstring& path,
                             unsigned char mode) noexcept;
    int SaveSingleSelectBlob(qCImage* picture, unsigned short index, const std::wstring& path,
                             unsigned char mode) noexcept;
    int SaveAllBlob(qCImage* picture, const std::wstring& folder, const std::string& extension,
                    unsigned char mode) noexcept;
    int SaveAllSelectBlob(qCImage* picture, const std::wstring& folder,
                          const std::string& extension, unsigned char mode) noexcept;
#endif

    // Editing and merging (positions in picture coordinates).
    int Merge(qCImage* picture) noexcept;
    int AutoMerge(qCImage* picture, int maxWidth, int maxHeight) noexcept;
    int AddMergeList(unsigned short index) noexcept;
    int AddMergeList(int x, int y) noexcept;
    int SingleBlobFree(unsigned short index) noexcept;
    int SingleBlobFree(unsigned short x, unsigned short y) noexcept;
    int CleanMergeList() noexcept;

    // 144 while the last operation that reached a result was this object's
    // refusal of a blank picture; otherwise the analyser's last code.
    int GetErrorCode() noexcept;

private:
    // Converts the picture for an engine call (see qPictureSource::Convert):
    // a null or blank picture is refused (ErrorCode 144, false, nothing
    // converted). A conversion that goes ahead ends the refused state, since
    // an engine call follows it.
    bool ConvertPicture(qCImage* picture) noexcept;
    // Converts the picture and, unless it was refused (0), returns
    // call(container) for the container the engine is to read.
    template <class Call> int OnPicture(qCImage* picture, const Call& call) noexcept;

    qPictureSource Source;
    bool Refused = false;  // the last result-setting operation was a refusal
};
