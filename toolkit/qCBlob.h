#pragma once
// Blob analysis of qCImage pictures: converts the picture (or its region of
// interest) into Picbase containers and forwards to the engine's blob
// analyser, which keeps the results.

#include "BlobAnalysisDLL.h"
#include "SImageDLL.h"
#include "TesselKitExport.h"
#include "qCImage.h"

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

    // 144 while the last operation that reached a result was this object's
    // refusal of a blank picture; otherwise the analyser's last code.
    int GetErrorCode() noexcept;

private:
    // Converts the picture for an engine call: a null or blank picture is
    // refused (ErrorCode 144, false, nothing converted). Otherwise the
    // picture is converted whole into Conversion (GreySource shares it) and,
    // when it has a region of interest, Region becomes that window of it.
    // When the conversion itself fails the containers are left empty, so the
    // engine reports a missing image. A conversion that goes ahead ends the
    // refused state, since an engine call follows it. The records stay valid
    // until the next conversion of this object.
    bool ConvertPicture(qCImage* picture) noexcept;

    SImageDLL Conversion;
    SImageDLL GreySource;
    SROIDLL Region;
    bool UseRegion = false;
    bool Refused = false;  // the last result-setting operation was a refusal
};
