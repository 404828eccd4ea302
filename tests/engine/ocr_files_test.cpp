// A character folder converted by another program: the same glyphs as PNG
// files and as the run-length coded bitmaps ImageMagick makes of them with a
// plain `mogrify -format bmp` must give the same database.

#include "CxImage.h"
#include "OCRDLL.h"

#include "../picbase/magick_support.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A character of OpenCV's simplex font, anti-aliased as a rendered font is,
// bright on dark, cropped to its box plus a margin of 3 pixels.
cv::Mat Glyph(char c)
{
    cv::Mat canvas(90, 90, CV_8UC1, cv::Scalar(0));
    cv::putText(canvas, std::string(1, c), {20, 60}, cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(255), 2, cv::LINE_AA);
    const cv::Rect box = cv::boundingRect(canvas);
    return canvas(cv::Rect(box.x - 3, box.y - 3, box.width + 6, box.height + 6)).clone();
}

struct Database {
    std::vector<std::string> maps;
    std::vector<std::wstring> labels;
};

Database Learn(const std::string& folder)
{
    OCRDLL ocr;
    Database database;
    EXPECT_EQ(ocr.SetDataBaseCharacterType(2), 1);
    EXPECT_EQ(ocr.DistanceTransformDataBase(folder), 1) << "code " << ocr.GetErrorCode();
    for (int i = 0; i < ocr.GetTemplateCount(); ++i) {
        database.maps.emplace_back(reinterpret_cast<const char*>(ocr.GetTemplates()[i].DistanceMap), 760);
        database.labels.emplace_back(ocr.GetTemplates()[i].Label);
    }
    ocr.CleanDataBaseBuffer();
    return database;
}

TEST(OcrGlyphFolder, RunLengthBitmapsLearnAsTheirPngOriginals)
{
    magick::Folder folder;
    ASSERT_TRUE(folder.ok());
    const std::string png = folder.File("png");
    const std::string bmp = folder.File("bmp");
    std::filesystem::create_directories(png);
    std::filesystem::create_directories(bmp);
    for (std::size_t i = 0; i < kCharacters.size(); ++i) {
        const cv::Mat glyph = Glyph(kCharacters[i]);
        CxImage image;
        ASSERT_TRUE(image.CreateFromArray(glyph.data, static_cast<unsigned>(glyph.cols),
                                          static_cast<unsigned>(glyph.rows), 8, static_cast<unsigned>(glyph.step),
                                          true));
        const std::string name = (i < 10 ? "0" : "") + std::to_string(i) + "_" + kCharacters[i];
        ASSERT_TRUE(image.Save((png + "/" + name + ".png").c_str(), CxFormat::Png));
    }
    const std::string command = "mogrify -path " + magick::Quoted(bmp) + " -format bmp " + magick::Quoted(png) +
                                "/*.png 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // ImageMagick chose run-length coding (compression 1 at byte 30).
    std::size_t runLength = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bmp)) {
        const magick::Bytes file = magick::ReadBytes(entry.path().string());
        runLength += file.size() > 30 && file[30] == 1;
    }
    EXPECT_EQ(runLength, kCharacters.size());

    const Database fromPng = Learn(png);
    const Database fromBmp = Learn(bmp);
    ASSERT_EQ(fromPng.labels.size(), kCharacters.size());
    EXPECT_EQ(fromBmp.labels, fromPng.labels);
    ASSERT_EQ(fromBmp.maps.size(), fromPng.maps.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < fromPng.maps.size(); ++i)
        differing += fromBmp.maps[i] != fromPng.maps[i];
    EXPECT_EQ(differing, 0u) << "templates that differ";
}

}  // namespace
