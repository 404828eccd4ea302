// The engine's writers when the write fails: blob pictures, cut-outs and the
// blob report keep the old file byte for byte and leave nothing beside it,
// write through links and keep them, and refuse a pipe at once with 104.

#include "BlobAnalysisDLL.h"
#include "CxImage.h"
#include "ImageUtility.h"
#include "blob_test_support.h"

#include "../platform/write_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using writetest::Outcome;
using writetest::Writer;

constexpr unsigned char kWhite = 2;  // char type: blobs of grey 255

class EngineWrites : public testing::TestWithParam<writetest::Kind> {
protected:
    EngineWrites()
    {
        // One blob, so that SaveAllBlob writes the one file " 0.bmp".
        cv::Mat pixels(30, 40, CV_8UC1, cv::Scalar(0));
        pixels(cv::Rect(7, 5, 9, 6)).setTo(255);
        image_ = blobtest::ToImage(pixels);
        EXPECT_EQ(analyser_.SC_BlobAnalysis(image_, kWhite, image_.GetParameter()), 1);
        EXPECT_EQ(analyser_.SelectBlobUsingFeature(BlobFeature::Area, 1, 1, 0), 1);
    }

    Outcome Result(int result) const
    {
        return writetest::Reported(result, analyser_.GetErrorCode(), VeyraError::NothingToWorkOn);
    }

    std::vector<Writer> Writers()
    {
        const auto byPath = [this](int (*call)(BlobAnalysisDLL&, SImageDLL&, const std::string&)) {
            return [this, call](const std::string&, const std::string& path) {
                return Result(call(analyser_, image_, path));
            };
        };
        return {
            {"SaveBlobImage", "old.bmp",
             byPath([](BlobAnalysisDLL& a, SImageDLL&, const std::string& p) { return a.SaveBlobImage(p); })},
            {"SaveSelectBlobImage", "old.png",
             byPath([](BlobAnalysisDLL& a, SImageDLL&, const std::string& p) { return a.SaveSelectBlobImage(p); })},
            {"SaveSingleBlob", "old.tga",
             byPath([](BlobAnalysisDLL& a, SImageDLL& i, const std::string& p) {
                 return a.SaveSingleBlob(i, static_cast<unsigned short>(0), p, 1);
             })},
            {"SaveAllSelectBlob", " 0.bmp",
             [this](const std::string& folder, const std::string&) {
                 // A folder that is not there has its own code.
                 const int result = analyser_.SaveAllSelectBlob(image_, folder, std::string("bmp"), 1);
                 return std::filesystem::is_directory(folder)
                            ? Result(result)
                            : writetest::Reported(result, analyser_.GetErrorCode(), VeyraError::FolderNotListed);
             }},
            {"ImageUtility::SaveBlobCrop", "old.jpg",
             [this](const std::string&, const std::string& path) {
                 return writetest::Reported(ImageUtility().SaveBlobCrop(
                     0, path, CxFormat::Jpg, analyser_.GetBlobParameter(), analyser_.GetBlobBasicFeature(), 0,
                     image_.GetParameter()));
             }},
            {"SaveTxt", "old.txt",
             byPath([](BlobAnalysisDLL& a, SImageDLL&, const std::string& p) { return a.SaveTxt(p); })},
        };
    }

    SImageDLL image_;
    BlobAnalysisDLL analyser_;
};

TEST_P(EngineWrites, FailedWriteKeepsTheOldFile) { writetest::ExpectKeepsOldFile(Writers(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kinds, EngineWrites, testing::ValuesIn(writetest::kKinds), writetest::ParamName);

}  // namespace
