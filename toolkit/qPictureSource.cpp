#include "qPictureSource.h"

#include "qConvert.h"

bool qPictureSource::Convert(qCImage* picture) noexcept
{
    try {
        if (picture == nullptr || picture->IsBlank())
            return false;
        Region = SROIDLL();
        UseRegion = false;
        if (!VyConvert(picture, &Image)) {
            Image = SImageDLL();
            return true;
        }
        if (picture->ROIActive != 0) {
            const tag_REC rect = picture->GetROI();
            Region.SetROIParameter(Image, rect.x, rect.y, rect.width, rect.height);
            UseRegion = true;
        }
        return true;
    } catch (...) {
        // Nothing above throws by contract; keep the engine's view consistent
        // (a missing image) if something does.
        Image = SImageDLL();
        Region = SROIDLL();
        UseRegion = false;
        return true;
    }
}
