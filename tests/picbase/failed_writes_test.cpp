// Picbase's writers when the write fails: the old file stays byte for byte,
// nothing is left beside it, links are followed and kept, and a pipe is
// refused at once.

#include "CxImage.h"
#include "CxVariants.h"

#include "../platform/write_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using writetest::Outcome;
using writetest::Reported;
using writetest::Writer;

// The fixed seed gives the same pixels on every run. The upper bound 256 is exclusive, so bytes
// span 0 to 255. A row takes 59 * 3 = 177 bytes, not a multiple of four, so BMP has to pad it.
cv::Mat Noise()
{
    cv::Mat picture(41, 59, CV_8UC3);
    cv::RNG(11).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

class PicbaseWrites : public testing::TestWithParam<writetest::Kind> {
protected:
    // Runs after the member initialisers, so picture_ is already filled. Three channels make 24
    // bits per pixel. A failed EXPECT_TRUE is recorded but does not stop the test body from
    // running.
    PicbaseWrites()
    {
        const unsigned bpp = static_cast<unsigned>(picture_.channels() * 8);
        EXPECT_TRUE(image_.CreateFromArray(picture_.data, static_cast<unsigned>(picture_.cols),
                                           static_cast<unsigned>(picture_.rows), bpp,
                                           static_cast<unsigned>(picture_.step), true));
    }

    // The callables capture this, so they must not outlive the fixture. They ignore their first
    // string and write only to path.
    std::vector<Writer> Writers()
    {
        // The inner lambda copies format because it is called after this outer call has returned;
        // a reference would dangle.
        const auto save = [this](unsigned format) {
            return [this, format](const std::string&, const std::string& path) {
                return Reported(image_.Save(path.c_str(), format));
            };
        };
        return {
            {"CxImage::Save jpg", "precious.jpg", save(CxFormat::Jpg)},
            {"CxImage::Save bmp", "old.bmp", save(CxFormat::Bmp)},
            {"WritePictureFile pam", "old.pam",
             [this](const std::string&, const std::string& path) {
                 return Reported(picbase::WritePictureFile(path.c_str(), picbase::Writer::Pam, picture_));
             }},
            {"WriteFileBytes", "old.bin",
             [this](const std::string&, const std::string& path) {
                 return Reported(picbase::WriteFileBytes(path.c_str(), bytes_));
             }},
        };
    }

    cv::Mat picture_ = Noise();
    CxImage image_{0};
    std::vector<unsigned char> bytes_ = std::vector<unsigned char>(1000, 'n');
};

// Runs once per kind, and each run gets a fresh fixture with all four writers.
TEST_P(PicbaseWrites, FailedWriteKeepsTheOldFile) { writetest::ExpectKeepsOldFile(Writers(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kinds, PicbaseWrites, testing::ValuesIn(writetest::kKinds), writetest::ParamName);

}  // namespace
