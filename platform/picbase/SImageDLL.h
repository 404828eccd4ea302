#pragma once
// Picbase image containers: an 8-bit grey image buffer (SImageDLL) and a
// rectangular window onto one (SROIDLL), both described by _IMAGE_ROI_TAG.

#include "PicbaseExport.h"

#include <cstddef>
#include <memory>

// Describes an image or a region of one. Rows are packed one byte a pixel,
// so the root's Width is the row stride. Data is the root image's buffer in
// every record of a chain; pixel (x, y) of a region lies at
//   Data + (y + sum of OffsetY up the chain) * root Width + x + sum of OffsetX.
struct _IMAGE_ROI_TAG {
    unsigned char* Data;
    _IMAGE_ROI_TAG* Parent;  // null at the root
    int OffsetX;             // origin inside the parent
    int OffsetY;
    int Width;
    int Height;
};

// A record resolved through its Parent chain to the root's packed buffer.
struct PicbaseView {
    const unsigned char* origin = nullptr;  // pixel (0, 0) of the record
    std::ptrdiff_t stride = 0;              // the root's width
    int width = 0;
    int height = 0;
    int originX = 0;                        // position in the root image
    int originY = 0;
    const _IMAGE_ROI_TAG* root = nullptr;

    const unsigned char* Row(int y) const noexcept { return origin + stride * y; }
};

// Resolves `record` and its Parent chain. Every level must have a positive
// size, lie inside its parent and carry the root's buffer; the root must have
// no offset and a buffer. Fails for null, malformed or cyclic chains.
PICBASE_API bool ResolveRecord(const _IMAGE_ROI_TAG* record, PicbaseView& view) noexcept;

namespace picbase::detail {
struct ImageStore;
struct RegionStore;
}  // namespace picbase::detail

// An 8-bit grey image. Copies share one record and one pixel buffer: a write
// through a copy's Data reaches the original, and the last owner frees them.
class PICBASE_API SImageDLL {
public:
    SImageDLL() noexcept;
    SImageDLL(const SImageDLL&) noexcept;
    SImageDLL& operator=(const SImageDLL&) noexcept;
    virtual ~SImageDLL();

    // Copies width x height packed bytes into a buffer of this object's own
    // (the caller may free `bits` at once). Returns 1, or 0 and leaves no
    // image when bits is null, a size is not positive or memory runs out.
    int SetImageParameter(unsigned char* bits, int width, int height) noexcept;
    // As above, from `height` rows of `width` bytes lying `stride` bytes
    // apart (stride >= width).
    int SetImageParameter(const unsigned char* bits, int width, int height, int stride) noexcept;

    // Record of the whole image (Parent null, offsets 0); null when empty.
    _IMAGE_ROI_TAG* GetParameter() const noexcept;

    // Grey level of a neutral code: 1 -> 0, 2 -> 255, 4 -> 0, 5 -> 128,
    // 6 -> 255; -1 for any other code.
    short GetNeutral(unsigned char code) const noexcept;

private:
    friend class SROIDLL;
    std::shared_ptr<picbase::detail::ImageStore> store_;
};

// A window onto an SImageDLL. It keeps the image's storage alive and gives a
// record only when the window lies wholly inside the image.
class PICBASE_API SROIDLL {
public:
    SROIDLL() noexcept;
    SROIDLL(const SROIDLL&) noexcept;
    SROIDLL& operator=(const SROIDLL&) noexcept;
    virtual ~SROIDLL();

    // Makes this the window at (x, y) of the given size inside `image`.
    // Returns 1, or 0 and leaves no record when the image is empty or the
    // window is empty or does not lie inside it.
    int SetROIParameter(SImageDLL image, int x, int y, int width, int height) noexcept;

    // Record of the window (Parent = the image's record); null when unset.
    _IMAGE_ROI_TAG* GetROIParameter() const noexcept;

    short GetNeutral(unsigned char code) const noexcept;

private:
    std::shared_ptr<picbase::detail::RegionStore> store_;
};
