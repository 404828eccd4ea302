#include "qCBlob.h"

#include "qConvert.h"

qCBlob::qCBlob() noexcept : ErrorCode(0)
{
    BlobAnalysisDLL.CleanBuffer();
}

qCBlob::~qCBlob()
{
    BlobAnalysisDLL.CleanBuffer();
}

bool qCBlob::ConvertPicture(qCImage* picture) noexcept
{
    try {
        if (picture == nullptr || picture->IsBlank()) {
            ErrorCode = qBlobError::BlankPicture;
            Refused = true;
            return false;
        }
        Refused = false;
        Region = SROIDLL();
        UseRegion = false;
        // The engine only reads the pixels it labels, so one conversion
        // serves as the labelled image and as the grey source.
        if (!VyConvert(picture, &Conversion)) {
            Conversion = SImageDLL();
            GreySource = SImageDLL();
            return true;
        }
        GreySource = Conversion;
        if (picture->ROIActive != 0) {
            const tag_REC rect = picture->GetROI();
            Region.SetROIParameter(GreySource, rect.x, rect.y, rect.width, rect.height);
            UseRegion = true;
        }
        return true;
    } catch (...) {
        // Nothing below throws by contract; keep the engine's view consistent
        // (a missing image) if something does.
        Conversion = SImageDLL();
        GreySource = SImageDLL();
        Region = SROIDLL();
        UseRegion = false;
        return true;
    }
}

int qCBlob::DoBlobAnalysis(qCImage* picture, unsigned char charType) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    if (UseRegion)
        return BlobAnalysisDLL.SC_BlobAnalysis(Region, charType, Region.GetROIParameter());
    return BlobAnalysisDLL.SC_BlobAnalysis(Conversion, charType, GreySource.GetParameter());
}

_BLOBANALYSIS_TAG* qCBlob::GetBlobParameter() noexcept
{
    return BlobAnalysisDLL.GetBlobParameter();
}

_BLOBANALYSIS_TAG* qCBlob::GetSelectBlobParameter() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobParameter();
}

_BLOBBASICFEATURE_TAG* qCBlob::GetBlobBasicFeature() noexcept
{
    return BlobAnalysisDLL.GetBlobBasicFeature();
}

_BLOBBASICFEATURE_TAG* qCBlob::GetSelectBlobBasicFeature() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobBasicFeature();
}

_BLOBADVANCEDFEATURE_TAG* qCBlob::GetBlobAdvancedFeature() noexcept
{
    return BlobAnalysisDLL.GetBlobAdvancedFeature();
}

_BLOBADVANCEDFEATURE_TAG* qCBlob::GetSelectBlobAdvancedFeature() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobAdvancedFeature();
}

_CONVEXHULL_TAG* qCBlob::GetBlobConvexHull() noexcept
{
    return BlobAnalysisDLL.GetBlobConvexHull();
}

_CONVEXHULL_TAG* qCBlob::GetSelectBlobConvexHull() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobConvexHull();
}

double qCBlob::GetBlobAnalysisTime() noexcept
{
    return BlobAnalysisDLL.GetBlobAnalysisTime();
}

int qCBlob::CleanBuffer() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.CleanBuffer();
}

int qCBlob::CleanSelectBuffer() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.CleanSelectBuffer();
}

int qCBlob::GetErrorCode() noexcept
{
    return Refused ? static_cast<int>(qBlobError::BlankPicture) : BlobAnalysisDLL.GetErrorCode();
}
