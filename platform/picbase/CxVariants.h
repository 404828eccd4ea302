#pragma once
// The picture-file variants that Picbase reads (and, for PAM, writes) with
// its own code because OpenCV gets them wrong: run-length coded and OS/2
// bitmaps, Sun rasters, PAM, and 8-bit RGB TIFF files with an alpha
// channel, which are refused. CxImage reads through these, and so does the toolkit's
// image class before it hands a file to OpenCV, so both give the same pixels
// for the same file.

#include "PicbaseExport.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>

namespace picbase {

enum class OwnRead {
    NotOurs,  // another variant: OpenCV (or another reader) decodes it
    Decoded,  // the picture: 8-bit (16-bit for deep PAM), 1, 3 or 4 channels, B, G, R order, top row first
    Refused,  // one of ours, but malformed or of a kind that is refused: no picture
};

// The file's bytes. Nothing throws.
PICBASE_API OwnRead ReadOwnVariant(const unsigned char* data, std::size_t size, cv::Mat& picture) noexcept;
// The file at a UTF-8 path; NotOurs when it is not a regular file that can be read.
PICBASE_API OwnRead ReadOwnVariant(const char* path, cv::Mat& picture) noexcept;

// Writes an 8-bit picture of 1, 3 or 4 channels (B, G, R order) as a PAM file
// (GRAYSCALE, RGB or RGB_ALPHA). On failure no partial file is left. Nothing
// throws.
PICBASE_API bool WritePamFile(const char* path, const cv::Mat& picture) noexcept;

}  // namespace picbase
