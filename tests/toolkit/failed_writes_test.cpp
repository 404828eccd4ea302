// qCImage::Save when the write fails: the old file stays byte for byte and
// nothing is left beside it, links are written through and kept, and a pipe
// is refused at once, all with 119.

#include "picture_support.h"
#include "qCImage.h"

#include "../platform/write_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using writetest::Writer;

class ImageWrites : public testing::TestWithParam<writetest::Kind> {
protected:
    ImageWrites()
    {
        cv::Mat noise(33, 47, CV_8UC3);
        cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
        picture_ = Picture(noise);
    }

    writetest::Outcome Result(int result) const
    {
        return writetest::Reported(result, static_cast<int>(picture_->GetErrorCode()), 119);
    }

    std::vector<Writer> Writers()
    {
        return {
            {"Save narrow", "precious.jpg",
             [this](const std::string&, const std::string& path) { return Result(picture_->Save(path.c_str())); }},
            // Picbase's own PAM writer rather than OpenCV's encoder.
            {"Save narrow pam", "old.pam",
             [this](const std::string&, const std::string& path) { return Result(picture_->Save(path.c_str())); }},
            {"Save wide", "old.png",
             [this](const std::string&, const std::string& path) {
                 const std::wstring wide(path.begin(), path.end());  // the paths here are ASCII
                 return Result(picture_->Save(wide.c_str()));
             }},
        };
    }

    std::unique_ptr<qCImage> picture_;
};

TEST_P(ImageWrites, FailedWriteKeepsTheOldFile) { writetest::ExpectKeepsOldFile(Writers(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kinds, ImageWrites, testing::ValuesIn(writetest::kKinds), writetest::ParamName);

}  // namespace
