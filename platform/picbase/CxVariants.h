#pragma once
// The picture-file reader that CxImage and the toolkit's image class share,
// so that both give the same pixels for the same file and refuse the same
// files; the variants Picbase decodes with its own code because OpenCV gets
// them wrong (run-length coded and OS/2 bitmaps, Sun rasters, PAM, and
// 8-bit RGB TIFF files with an alpha channel, which are refused); and the
// writers the toolkit's image class borrows.

#include "PicbaseExport.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <vector>

namespace picbase {

// Pictures read from files stay below this on each side. A file whose
// header declares a side of this or more is refused before its picture (or
// anything of its size) is allocated. (The reader fuzzer builds Picbase's
// readers with a lower limit, so that every picture they may make fits in
// its allocation bound.)
#ifndef PICBASE_MAX_READ_SIDE
#define PICBASE_MAX_READ_SIDE 10000
#endif
constexpr unsigned kMaxReadSide = PICBASE_MAX_READ_SIDE;

enum class OwnRead {
    NotOurs,   // another variant: OpenCV (or another reader) decodes it
    Decoded,   // the picture: 8-bit (16-bit for deep files), 1, 3 or 4 channels, B, G, R order, top row first
    Refused,   // malformed, of a kind that is refused, or not a picture file at all: no picture
    TooLarge,  // declares a side of kMaxReadSide or more: no picture
};

// The variants above from the file's bytes. Nothing throws.
PICBASE_API OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& picture) noexcept;

// The picture of any file Picbase reads (UTF-8 path): Decoded, Refused or
// TooLarge, never NotOurs. The reader follows the file's signature; TGA and
// WBMP files, which have none, are read as such only when `format` (a
// CxFormat number) names them. A path that is not a regular file that can be
// read is Refused. Nothing throws.
PICBASE_API OwnRead ReadPictureFile(const char* path, unsigned format, cv::Mat& picture) noexcept;

// The formats Picbase writes for the toolkit's image class, from an 8-bit
// picture of 1, 3 or 4 channels (B, G, R order).
enum class Writer {
    Pam,        // GRAYSCALE, RGB or RGB_ALPHA
    Jpeg2000,   // lossless, in its JP2 container, at any size: grey, R, G, B, or R, G, B and alpha
    SunRaster,  // grey through a grey map, or 24-bit colour; alpha dropped
    Pfm,        // grey or colour (not alpha), level / 255
    Radiance,   // grey or colour (not alpha), level / 255 as linear radiance
};

// Encodes the picture in memory and writes the whole file (UTF-8 path) as
// WriteFileBytes does; false for a picture the format cannot hold. Nothing
// throws.
PICBASE_API bool WritePictureFile(const char* path, Writer writer, const cv::Mat& picture) noexcept;

// Writes the bytes as the whole file at a UTF-8 path, through a new file
// renamed over the old one once complete: on failure the old file is left
// byte for byte (or no file where there was none). Links are followed and
// kept; a target that is not a regular file (a device, a pipe) is refused
// without being opened. Nothing throws.
PICBASE_API bool WriteFileBytes(const char* path, const std::vector<unsigned char>& bytes) noexcept;

}  // namespace picbase
