#pragma once
// Stateless image routines of the engine: file names and formats, blob
// cut-outs, grey-plane copies, and the character-map pipeline of the OCR.
// Pictures are 8-bit grey buffers with packed rows (stride = width), row 0
// at the top, unless a row stride is given.

#include "BlobTypes.h"
#include "SImageDLL.h"
#include "VeyraExport.h"

#include <string>

// Result of CharBoundingBox.
struct CharBox {
    int Count;
    int MeanX, MeanY;
    int MinX, MaxX, MinY, MaxY;
    int Found;
};

class VEYRA_API ImageUtility {
public:
    ImageUtility() noexcept = default;

    // ---- File names, blob cut-outs and grey planes -------------------------

    // The text after the last '.' of the whole path, found from the end
    // without regard to folder separators ("dir.v2/blob" gives "v2/blob");
    // empty when the path holds no '.'. The case is kept.
    std::string FileExtension(const std::string& path) const noexcept;
    std::wstring FileExtension(const std::wstring& path) const noexcept;

    // The codec format number (CxFormat) of an extension given without its
    // dot, compared exactly (callers lower-case first): bmp 1, gif 2,
    // jpg/jpeg 3, png 4, ico 5, tif/tiff 6, tga 7, pcx 8, wbmp 9, wmf/emf 10,
    // jp2/j2k 11, jpc/j2c 12, pgx 13, pnm/pgm/ppm 14, ras 15; 0 for anything
    // else, also the empty string.
    int FormatFromExtension(const std::string& extension) const noexcept;
    int FormatFromExtension(const std::wstring& extension) const noexcept;

    // The blob routines below read blob `index` (label index + 1) of a result
    // set. Map position (x, y) takes its grey from the root image `root` at
    // (OriginX + x, OriginY + y), with the root's Width as row stride. They
    // refuse (see each) a null argument, an index not below BlobCount, a box
    // in the blob's basic record that is not whole, not ordered or not inside
    // the map, and a root that does not cover the analysed area.

    // The grey of the blob's first pixel in raster order over its box, or -1
    // when refused or when no pixel of the box carries the blob's label.
    int BlobFirstGray(const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic, int index,
                      const _IMAGE_ROI_TAG* root) const noexcept;
    // 255 when the mean grey of the blob's pixels (those of its box that
    // carry its label) is at least 128, else 0; -1 when refused or when no
    // pixel carries the label.
    int BlobPolarity(const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic, int index,
                     const _IMAGE_ROI_TAG* root) const noexcept;
    // Writes the blob's cut-out to `path` (UTF-8) in codec format `format`:
    // a 24-bit picture with three equal channels, of the box's size plus a
    // margin of 3 pixels on every side, where the blob's pixels keep their
    // grey and every other pixel is 255 - value. False when refused or when
    // the picture could not be written (the old file is left as it was).
    bool SaveBlobCrop(unsigned char value, const std::string& path, int format,
                      const _BLOBANALYSIS_TAG* set, const _BLOBBASICFEATURE_TAG* basic, int index,
                      const _IMAGE_ROI_TAG* root) const noexcept;

    // Grey-plane copies. Each returns false and writes nothing when a pointer
    // is null, a size is not positive, bitsPerPixel is not a positive
    // multiple of 8, or a row stride is shorter than a row.

    // The first byte of every pixel's (bitsPerPixel / 8)-byte group, from
    // rows `stride` bytes apart into `destination` (width x height, packed).
    bool ExtractFirstChannel(const unsigned char* source, int width, int height, int stride,
                             unsigned char* destination, int bitsPerPixel) const noexcept;
    // `width` bytes of every row, from rows `stride` bytes apart into
    // `destination` (packed).
    bool CopyGreyRows(const unsigned char* source, int stride, int width, int height,
                      unsigned char* destination) const noexcept;
    // Every grey byte of `grey` (width x height, packed) into each byte of
    // its pixel's (bitsPerPixel / 8)-byte group, rows `stride` bytes apart.
    bool ExpandGreyPixels(const unsigned char* grey, int width, int height, int stride,
                          unsigned char* destination, int bitsPerPixel) const noexcept;

    // ---- Character maps ----------------------------------------------------
    // A character is cropped to its box, scaled to kCharWidth x kCharHeight,
    // padded with kCharPad columns and rows of 0 on every side and turned into
    // a kMapWidth x kMapHeight distance map (kMapSize bytes, row by row).

    static constexpr int kCharWidth = 16;
    static constexpr int kCharHeight = 34;
    static constexpr int kCharPad = 2;
    static constexpr int kMapWidth = kCharWidth + 2 * kCharPad;    // 20
    static constexpr int kMapHeight = kCharHeight + 2 * kCharPad;  // 38
    static constexpr int kMapSize = kMapWidth * kMapHeight;        // 760
    static constexpr int kBinaryLevel = 128;
    static constexpr int kDistanceStart = 100;
    static constexpr int kDistanceDiagonal = 120;
    static constexpr int kDistanceOrthogonal = 20;

    // In place: v > level becomes 255, everything else 0. False for a null
    // picture or a size that is not positive.
    bool Binarize(unsigned char* picture, int width, int height, int level) const noexcept;
    // In place: v becomes 255 - v. False as Binarize.
    bool InvertGrey(unsigned char* picture, int width, int height) const noexcept;

    // Box of the pixels equal to `value` that belong to 8-connected groups of
    // more than `minimumSize` pixels. Only rows 1..height-1 and columns
    // 1..width-2 are looked at: row 0 and the first and last columns never
    // count, the last row does. Before the scan the box is empty (Count 0,
    // MinX = width, MinY = height, MaxX = MaxY = 0, Found 0); the means are
    // the integer means of the counted pixels. Returns -1 when the picture or
    // the box is null, else 1 (also for a picture with nothing to count).
    int CharBoundingBox(const unsigned char* picture, int width, int height, CharBox* box,
                        int minimumSize, unsigned char value) const noexcept;

    // Crops box (inclusive bounds; pixel (x, y) is the first byte of its
    // bitsPerPixel / 8 byte group at picture + y * stride), scales the crop
    // to 16 x 34 (ResizeBilinear), pads it to 20 x 38 (PadTemplate) and
    // writes its distance map (ChamferDistance with 100, 120, 20) into the
    // kMapSize bytes at `map`. False, with the map left alone, for a null
    // pointer, an empty or negative box, a depth that is not a whole number
    // of bytes, a box wider than the row stride, a box of more than INT_MAX
    // rows or no memory.
    bool NormaliseCharacter(const unsigned char* picture, int stride, const CharBox& box,
                            unsigned char* map, int bitsPerPixel) const noexcept;

    // Bilinear scaling of a packed sourceWidth x sourceHeight picture to
    // width x height. Destination (j, i) samples the source at (j / sx, i / sy)
    // with sx = width / sourceWidth, sy = height / sourceHeight: the grid
    // starts on the top-left source pixel with no half-pixel offset, and a
    // sample that falls in the last source column or row is extrapolated from
    // the pair before it. Values are truncated toward zero and saturated to
    // 0..255. A source one pixel wide (or high) repeats its only column (or
    // row).
    // False for a null pointer or a size that is not positive.
    bool ResizeBilinear(const unsigned char* source, int sourceWidth, int sourceHeight,
                        unsigned char* destination, int width, int height) const noexcept;

    // Copies the packed (width - 4) x (height - 4) source into the middle of
    // the width x height destination, whose outer 2 rows and 2 columns become
    // 0. False for a null pointer or a side below 4.
    bool PadTemplate(unsigned char* destination, const unsigned char* source, int width,
                     int height) const noexcept;

    // Two-pass chamfer distance: the map starts at 255 where source <= start
    // level and 0 elsewhere; a forward pass (rows 1..height-2, columns
    // 1..width-2) and a backward pass then lower every inner entry to the
    // least of itself and its neighbours plus the orthogonal or diagonal
    // step. The outer frame keeps its start values. A step of 255 or more
    // lowers nothing. False for a null pointer, a size that is not positive
    // or a negative step. `map` may be `source`.
    bool ChamferDistance(const unsigned char* source, int width, int height, unsigned char* map,
                         int startLevel, int diagonalStep, int orthogonalStep) const noexcept;

    // Distance between two kMapSize-byte maps: half of (the sum of b where a
    // is 0 plus the sum of a where b is 0). Symmetric; 0 when both cover the
    // same pixels. -1 when a map is null.
    double TemplateDistance(const unsigned char* a, const unsigned char* b) const noexcept;

    // Twice TemplateDistance, as an exact integer sum. The sum stops early
    // once it reaches `limit` and then returns a value >= limit, so a caller
    // looking for a smaller score can skip maps that cannot give one.
    // -1 when a map is null.
    int TemplateDistanceSum(const unsigned char* a, const unsigned char* b,
                            int limit) const noexcept;

private:
    int reserved_ = 0;
};
