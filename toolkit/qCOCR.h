#pragma once
// Character recognition of qCImage pictures: forwards to the engine's
// recogniser, converting the picture (or its region of interest) into
// Picbase containers and reading the blobs of a qCBlob's last analysis.

#include "OCRDLL.h"
#include "SImageDLL.h"
#include "TesselKitExport.h"
#include "qCBlob.h"
#include "qCImage.h"
#include "qPictureSource.h"

#include <string>

class TESSELKIT_API qCOCR {
public:
    // The engine's recogniser; it holds the database and the results.
    ::OCRDLL OCRDLL;
    // 144 once a picture was refused as null or blank; never cleared.
    int ErrorCode;

    // The recogniser starts without results, so GetErrorCode reads 106.
    qCOCR() noexcept;
    ~qCOCR();
    qCOCR(const qCOCR&) = delete;
    qCOCR& operator=(const qCOCR&) = delete;

    int SetDataBaseCharacterType(unsigned char type) noexcept;
    // See tessel::FileName (qCBlob.h) for the name types.
    int DistanceTransformDataBase(const tessel::FileName& folder) noexcept;
#ifndef TESSEL_SECOND_BUILD
    int DistanceTransformDataBase(const std::wstring& folder) noexcept;
#endif

    // Recognises the blobs of `blobs`' last analysis (or of its selection)
    // on the picture, or on its region of interest when one is set; centres
    // are then in region coordinates. A null or blank picture gives 0 with
    // ErrorCode 144 and leaves the previous results in place. Otherwise the
    // engine's result.
    int DistanceTransformRecognition(qCImage* picture, const qCBlob& blobs) noexcept;
    int SelectDistanceTransformRecognition(qCImage* picture, const qCBlob& blobs) noexcept;

    PRecognition* GetSortResult() noexcept;
    unsigned short GetRecognitionCount() noexcept;
    double GetOCRTime() noexcept;  // milliseconds
    int CleanBuffer() noexcept;
    int CleanDataBaseBuffer() noexcept;
    int SaveTxt() noexcept;
    int SaveTxt(const tessel::FileName& path) noexcept;

    // Replaces this object's results with copies of other's (the engine's
    // CopyClass): 1, or 0 with 105 when other has none. other is not changed.
    int CopyClass(const qCOCR& other) noexcept;

    // 144 while the last operation that reached a result was this object's
    // refusal of a blank picture; otherwise the recogniser's last code.
    int GetErrorCode() noexcept;

private:
    // As qCBlob's conversion: a null or blank picture is refused (ErrorCode
    // 144, false, nothing converted); otherwise the picture is converted into
    // Source (see qPictureSource::Convert) and the refused state ends.
    bool ConvertPicture(qCImage* picture) noexcept;
    int Recognise(qCImage* picture, const qCBlob& blobs, bool selection) noexcept;

    qPictureSource Source;
    bool Refused = false;  // the last result-setting operation was a refusal
};
