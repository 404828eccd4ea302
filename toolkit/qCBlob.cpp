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

_IMAGE_ROI_TAG* qCBlob::ConvertedRecord() const noexcept
{
    return UseRegion ? Region.GetROIParameter() : GreySource.GetParameter();
}

// ---------------------------------------------------------------------------
// Further operations. Every forwarder that reaches the analyser ends the
// refused state, since the analyser's code is then the current one.

int qCBlob::CalculateAdvancedFeature(qCImage* picture, int code) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.CalculateAdvancedFeature(ConvertedRecord(), code) == 1 ? 1 : 0;
}

int qCBlob::CalculateSelectBlobAdvancedFeature(qCImage* picture, int code) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.CalculateSelectBlobAdvancedFeature(ConvertedRecord(), code) == 1 ? 1 : 0;
}

int qCBlob::SelectBlobUsingFeature(int feature, int mode, int low, int high) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SelectBlobUsingFeature(feature, mode, low, high);
}

int qCBlob::SortBlobUsingFeature(int feature, int order) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SortBlobUsingFeature(feature, order);
}

int qCBlob::SaveTxt() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveTxt();
}

int qCBlob::SaveTxt(const tessel::FileName& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveTxt(path);
}

int qCBlob::SaveBlobImage(const tessel::FileName& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveBlobImage(path);
}

int qCBlob::SaveSelectBlobImage(const tessel::FileName& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveSelectBlobImage(path);
}

int qCBlob::SaveSingleBlob(qCImage* picture, int x, int y, const tessel::FileName& path,
                           unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleBlob(Region, x, y, path, mode)
                     : BlobAnalysisDLL.SaveSingleBlob(Conversion, x, y, path, mode);
}

int qCBlob::SaveSingleBlob(qCImage* picture, unsigned short index, const tessel::FileName& path,
                           unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleBlob(Region, index, path, mode)
                     : BlobAnalysisDLL.SaveSingleBlob(Conversion, index, path, mode);
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, int x, int y, const tessel::FileName& path,
                                 unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleSelectBlob(Region, x, y, path, mode)
                     : BlobAnalysisDLL.SaveSingleSelectBlob(Conversion, x, y, path, mode);
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, unsigned short index, const tessel::FileName& path,
                                 unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleSelectBlob(Region, index, path, mode)
                     : BlobAnalysisDLL.SaveSingleSelectBlob(Conversion, index, path, mode);
}

int qCBlob::SaveAllBlob(qCImage* picture, const tessel::FileName& folder,
                        const tessel::FileName& extension, unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveAllBlob(Region, folder, extension, mode)
                     : BlobAnalysisDLL.SaveAllBlob(Conversion, folder, extension, mode);
}

int qCBlob::SaveAllSelectBlob(qCImage* picture, const tessel::FileName& folder,
                              const tessel::FileName& extension, unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveAllSelectBlob(Region, folder, extension, mode)
                     : BlobAnalysisDLL.SaveAllSelectBlob(Conversion, folder, extension, mode);
}

#ifndef TESSEL_SECOND_BUILD

int qCBlob::SaveBlobImage(const std::wstring& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveBlobImage(path);
}

int qCBlob::SaveSelectBlobImage(const std::wstring& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveSelectBlobImage(path);
}

int qCBlob::SaveSingleBlob(qCImage* picture, int x, int y, const std::wstring& path,
                           unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleBlob(Region, x, y, path, mode)
                     : BlobAnalysisDLL.SaveSingleBlob(Conversion, x, y, path, mode);
}

int qCBlob::SaveSingleBlob(qCImage* picture, unsigned short index, const std::wstring& path,
                           unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleBlob(Region, index, path, mode)
                     : BlobAnalysisDLL.SaveSingleBlob(Conversion, index, path, mode);
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, int x, int y, const std::wstring& path,
                                 unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleSelectBlob(Region, x, y, path, mode)
                     : BlobAnalysisDLL.SaveSingleSelectBlob(Conversion, x, y, path, mode);
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, unsigned short index, const std::wstring& path,
                                 unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveSingleSelectBlob(Region, index, path, mode)
                     : BlobAnalysisDLL.SaveSingleSelectBlob(Conversion, index, path, mode);
}

int qCBlob::SaveAllBlob(qCImage* picture, const std::wstring& folder, const std::string& extension,
                        unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveAllBlob(Region, folder, extension, mode)
                     : BlobAnalysisDLL.SaveAllBlob(Conversion, folder, extension, mode);
}

int qCBlob::SaveAllSelectBlob(qCImage* picture, const std::wstring& folder,
                              const std::string& extension, unsigned char mode) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return UseRegion ? BlobAnalysisDLL.SaveAllSelectBlob(Region, folder, extension, mode)
                     : BlobAnalysisDLL.SaveAllSelectBlob(Conversion, folder, extension, mode);
}

#endif

int qCBlob::Merge(qCImage* picture) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.Merge(ConvertedRecord());
}

int qCBlob::AutoMerge(qCImage* picture, int maxWidth, int maxHeight) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.AutoMerge(ConvertedRecord(), maxWidth, maxHeight);
}

int qCBlob::AddMergeList(unsigned short index) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.AddMergeList(index);
}

int qCBlob::AddMergeList(int x, int y) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.AddMergeList(x, y);
}

int qCBlob::SingleBlobFree(unsigned short index) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SingleBlobFree(index);
}

int qCBlob::SingleBlobFree(unsigned short x, unsigned short y) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SingleBlobFree(static_cast<int>(x), static_cast<int>(y));
}

int qCBlob::CleanMergeList() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.CleanMergeList();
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
