#pragma once
// Conversions between the kit's image (qCImage: rows padded to 4 bytes) and
// the engine's Picbase containers (SImageDLL / SROIDLL: 8-bit grey, rows of
// exactly Width bytes, row 0 first). Rows are copied in memory order in both
// directions, whatever the picture's origin.

#include "SImageDLL.h"
#include "TesselKitExport.h"
#include "qCImage.h"

// Copies the whole of `source` (its region of interest is ignored for the
// copy and left as it is) into `target` as packed 8-bit grey. A colour
// picture is converted with OpenCV's weighted grey (BGR2GRAY, or BGRA2GRAY
// for 32 bits). Returns false, with `target` unchanged, for a null or blank
// source, a picture that is not 8-bit with 1, 3 or 4 channels, a null target
// or when memory runs out.
TESSELKIT_API bool VyConvert(qCImage* source, SImageDLL* target);

// Makes `target` an 8-bit single-channel picture (origin 0, no region,
// BorderValid clear) of the Picbase image's pixels. A picture the target
// already holds that is 8-bit, single-channel and of the image's width and
// height is kept and written in place (the IplImage stays the same object);
// any other is replaced by a new one. Returns false, with `target`
// unchanged, for a null target, an empty image or an image whose width or
// height lies outside 1..9999.
//
// Writes the pixels of `region` into `target` at `rect`, replacing exactly
// the pixels of rect, and leaves rect as the target's region of interest.
// Does nothing unless the target holds an 8-bit single-channel picture, rect
// is a region the picture accepts (qCImage::SetROI), the region has a valid
// record and rect has the region's width and height.
//
// libTesselKit takes the target by pointer, libTesselLib by reference to the
// caller's pointer.
#ifdef TESSEL_SECOND_BUILD
TESSELKIT_API bool VyConvert(SImageDLL source, qCImage*& target);
TESSELKIT_API void VyROI(qCImage*& target, SROIDLL region, tag_REC rect);
#else
TESSELKIT_API bool VyConvert(SImageDLL source, qCImage* target);
TESSELKIT_API void VyROI(qCImage* target, SROIDLL region, tag_REC rect);
#endif
