/*
 * Forwards recognition, database and result calls to the engine object, adding one state of its
 * own: whether the last picture was refused. Both recognition calls go through Recognise, which
 * converts the picture into Source before the engine sees it. Operations that set a new result
 * clear Refused first, so GetErrorCode then reports the engine's code.
 */
#include "qCOCR.h"

qCOCR::qCOCR() noexcept : ErrorCode(0)
{
    OCRDLL.CleanBuffer();
}

qCOCR::~qCOCR() = default;

bool qCOCR::ConvertPicture(qCImage* picture) noexcept
{
    Refused = !Source.Convert(picture);
    if (Refused)
        ErrorCode = qBlobError::BlankPicture;
    return !Refused;
}

int qCOCR::Recognise(qCImage* picture, const qCBlob& blobs, bool selection) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    // The lambda takes its argument as auto so that one body serves whichever container Source
    // passes in.
    return Source.Apply([&](const auto& source) {
        return selection ? OCRDLL.SelectDistanceTransformRecognition(source, blobs.BlobAnalysisDLL)
                         : OCRDLL.DistanceTransformRecognition(source, blobs.BlobAnalysisDLL);
    });
}

int qCOCR::DistanceTransformRecognition(qCImage* picture, const qCBlob& blobs) noexcept
{
    return Recognise(picture, blobs, false);
}

int qCOCR::SelectDistanceTransformRecognition(qCImage* picture, const qCBlob& blobs) noexcept
{
    return Recognise(picture, blobs, true);
}

int qCOCR::SetDataBaseCharacterType(unsigned char type) noexcept
{
    Refused = false;
    return OCRDLL.SetDataBaseCharacterType(type);
}

int qCOCR::DistanceTransformDataBase(const tessel::FileName& folder) noexcept
{
    Refused = false;
    return OCRDLL.DistanceTransformDataBase(folder);
}

#ifndef TESSEL_SECOND_BUILD
int qCOCR::DistanceTransformDataBase(const std::wstring& folder) noexcept
{
    Refused = false;
    return OCRDLL.DistanceTransformDataBase(folder);
}
#endif

PRecognition* qCOCR::GetSortResult() noexcept
{
    // Reading results leaves Refused alone, so after a blank picture the earlier results can be
    // read while GetErrorCode still gives 144.
    return OCRDLL.GetSortResult();
}

unsigned short qCOCR::GetRecognitionCount() noexcept
{
    return OCRDLL.GetRecognitionCount();
}

double qCOCR::GetOCRTime() noexcept
{
    return OCRDLL.GetOCRTime();
}

int qCOCR::CleanBuffer() noexcept
{
    Refused = false;
    return OCRDLL.CleanBuffer();
}

int qCOCR::CleanDataBaseBuffer() noexcept
{
    Refused = false;
    return OCRDLL.CleanDataBaseBuffer();
}

int qCOCR::SaveTxt() noexcept
{
    Refused = false;
    return OCRDLL.SaveTxt();
}

int qCOCR::SaveTxt(const tessel::FileName& path) noexcept
{
    Refused = false;
    return OCRDLL.SaveTxt(path);
}

int qCOCR::CopyClass(const qCOCR& other) noexcept
{
    // Only this object's refusal ends; other.Refused is neither consulted nor copied.
    Refused = false;
    return OCRDLL.CopyClass(other.OCRDLL);
}

int qCOCR::GetErrorCode() noexcept
{
    // For example, a null picture makes this 144, and a following SaveTxt makes it the engine's
    // code again.
    return Refused ? static_cast<int>(qBlobError::BlankPicture) : OCRDLL.GetErrorCode();
}
