#pragma once
// The Picbase form of a qCImage for one engine call of the front-ends
// (qCBlob, qCOCR): the whole picture converted to grey and, when the picture
// has a region of interest, the window of it that the engine is to read.

#include "SImageDLL.h"
#include "qCImage.h"

class qPictureSource {
public:
    // Converts the picture. A null or blank picture is refused: false, and
    // nothing is changed. Otherwise true: the picture is converted whole into
    // Image and, when it has a region of interest, Region becomes that window
    // of it. When the conversion itself fails the containers are left empty,
    // so the engine reports a missing image. The records stay valid until the
    // next conversion.
    bool Convert(qCImage* picture) noexcept;

    // Calls `call` with the container the engine is to read: Region when the
    // picture had a region of interest, else Image.
    template <class Call> decltype(auto) Apply(Call&& call) const
    {
        return UseRegion ? call(Region) : call(Image);
    }

    // The record the engine reads grey values from: the region's when the
    // picture had a region of interest, else the image's.
    _IMAGE_ROI_TAG* Record() const noexcept
    {
        return UseRegion ? Region.GetROIParameter() : Image.GetParameter();
    }

private:
    SImageDLL Image;
    SROIDLL Region;
    bool UseRegion = false;
};
