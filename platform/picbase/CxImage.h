#pragma once
// Picbase's picture codec: a picture in memory (8, 24 or 32 bits per pixel,
// rows top first, each GetEffWidth() bytes apart) that reads and writes the
// kit's picture formats by format number.

#include "PicbaseExport.h"

#include <cstdint>
#include <vector>

// Format numbers, as chosen from a lower-case file extension.
namespace CxFormat {
enum : unsigned {
    Unknown = 0,
    Bmp = 1,
    Gif = 2,
    Jpg = 3,
    Png = 4,
    Ico = 5,
    Tif = 6,
    Tga = 7,
    Pcx = 8,
    Wbmp = 9,
    Wmf = 10,  // wmf and emf: vector formats, never written nor read
    Jp2 = 11,  // JPEG 2000 in its container (jp2, j2k)
    Jpc = 12,  // bare JPEG 2000 code-stream (jpc, j2c)
    Pgx = 13,
    Pnm = 14,
    Ras = 15,
};
}  // namespace CxFormat

class PICBASE_API CxImage {
public:
    // An empty picture.
    explicit CxImage(unsigned type = 0);
    // A black picture of width x height at bpp 8, 24 or 32 bits (type is
    // unused); empty when a size is 0 or the depth is another.
    CxImage(unsigned width, unsigned height, unsigned bpp, unsigned type);
    // The picture of a file (UTF-8 path), by the reader the toolkit's image
    // class shares; empty when it cannot be decoded or a side is 10000 or
    // more.
    CxImage(const char* path, unsigned format);
    CxImage(const CxImage&) = delete;
    CxImage& operator=(const CxImage&) = delete;
    virtual ~CxImage();

    // First byte of a row; row 0 is the top row. Null when empty, out of range,
    // or when the file's samples are not 8-bit (those pictures are described
    // by size and GetBpp only).
    unsigned char* GetBits(unsigned row = 0);
    unsigned GetEffWidth() const noexcept;  // bytes from one row to the next
    unsigned GetWidth() const noexcept;
    unsigned GetHeight() const noexcept;
    // 8, 24 or 32 for 8-bit channels, else the real bit count; 0 when empty.
    unsigned GetBpp() const noexcept;

    // Copies width x height pixels of bpp bits from rows bytesPerRow apart.
    // With flip the first buffer row becomes the top row; without, the rows
    // are reversed.
    bool CreateFromArray(const unsigned char* bits, unsigned width, unsigned height, unsigned bpp,
                         unsigned bytesPerRow, bool flip);

    // Writes the picture (UTF-8 path) in the given format, through a new file
    // renamed over the old one once complete. On failure the result is false
    // and the old file is left as it was (or no file where there was none).
    // Links are followed and kept; a target that is not a regular file is
    // refused. Nothing throws.
    bool Save(const char* path, unsigned format);

private:
    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned bpp_ = 0;       // as GetBpp reports it
    unsigned stride_ = 0;
    std::vector<unsigned char> pixels_;  // 8-bit data rows; other depths are not held
};
