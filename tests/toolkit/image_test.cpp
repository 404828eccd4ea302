// qCImage: lifecycle, creation, getters, regions, pixel access, copies,
// resizing, camera input and files. Oracles are OpenCV's own functions on
// cv::Mat headers over the picture's memory, and hand-built fixtures.

#include <gtest/gtest.h>

#include "qCImage.h"
#include "vyMessage.h"
#include "picture_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- helpers ----

struct Message {
    std::string caption;
    std::string text;
    vy::MessageIcon icon;
};

// Records every message box for the lifetime of the object and puts the
// previous handler back afterwards.
class MessageLog {
public:
    // The handler installed here captures this, so the object must stay at one address for as long
    // as it is installed. That is why copying is deleted below, which also rules out moving.
    MessageLog()
    {
        previous_ = vy::SetMessageHandler(
            [this](const std::string& caption, const std::string& text, vy::MessageIcon icon) {
                messages.push_back({caption, text, icon});
            });
    }
    // The handler has to go before the object does, since it writes into messages. When two logs
    // are nested, the inner one must end first, or the wrong handler is left in place.
    ~MessageLog() { vy::SetMessageHandler(std::move(previous_)); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Boxes in the order they were shown, so tests can check both how many there were and what the
    // first one said.
    std::vector<Message> messages;

private:
    vy::MessageHandler previous_;
};

// A private folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        // The clock count goes into the folder name to keep folders made one after another apart.
        // File then only joins names onto that path and creates nothing on disk.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() / ("qcimage_test_" + std::to_string(stamp));
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        // With an error_code, remove_all reports a failure of the file system instead of throwing
        // it. An exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Deterministic pixels with no zeros, different in every channel.
cv::Mat Pattern(int width, int height, int channels, unsigned seed = 7)
{
    // cv::Mat takes rows before columns, hence height first. The upper bound of a uniform fill is
    // exclusive, so 1 and 256 give bytes from 1 to 255. The same seed gives the same pixels on
    // each call.
    cv::Mat m(height, width, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);
    return m;
}

// Writes through a header over the picture's own memory. The size and type checks are needed
// because copyTo reallocates a destination that does not fit: view would then get memory of its
// own and the picture would stay unchanged. A failed ASSERT leaves only this function, so the
// calling test goes on.
void Fill(qCImage& image, const cv::Mat& pixels)
{
    cv::Mat view = Rows(image);
    ASSERT_EQ(view.size(), pixels.size());
    ASSERT_EQ(view.type(), pixels.type());
    pixels.copyTo(view);
}

// Exact equality. Size and type are compared first because cv::norm throws on arrays that do not
// match; after that a largest difference of 0 means that no byte differs. Padding at the row ends
// takes no part.
bool Same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

// Reads the region from the IplImage header itself, so that GetROI can be checked against it.
// Without a region it gives the whole picture. Image must not be null.
tag_REC RoiOf(const qCImage& image)
{
    const IplROI* r = image.Image->roi;
    if (r == nullptr) return {0, 0, image.Image->width, image.Image->height};
    return {r->xOffset, r->yOffset, r->width, r->height};
}

// Every test records the message boxes; the "ROI Error" check in ResetROI
// can never fire.
class ImageTest : public ::testing::Test {
protected:
    // Runs after each test, also for the file tests, whose fixture derives from this one and does
    // not override it.
    void TearDown() override
    {
        for (const Message& m : log_.messages) EXPECT_NE(m.text, "ROI Error");
    }

    // Built before the test body starts and destroyed after TearDown, so boxes shown anywhere in a
    // test end up here.
    MessageLog log_;
};

// ---- lifecycle and creation ----

TEST_F(ImageTest, DefaultObjectIsBlankAndConstructed)
{
    qCImage image;
    EXPECT_EQ(image.BorderImage, nullptr);
    EXPECT_EQ(image.Created, 1);
    EXPECT_EQ(image.ErrorCode, 0u);
    EXPECT_EQ(image.Image, nullptr);
    EXPECT_EQ(image.ROIActive, 0);
    EXPECT_EQ(image.BorderValid, 0);
    EXPECT_TRUE(image.IsBlank());
    // There is nothing to release, so the call returns 0 and leaves 112, the same code the getters
    // give on a blank picture.
    EXPECT_EQ(image.Release(), 0);
    EXPECT_EQ(image.ErrorCode, 112u);
}

TEST_F(ImageTest, SizedConstructorPadsRowsToFourBytes)
{
    qCImage image(5, 3, 24, 1);
    ASSERT_NE(image.Image, nullptr);
    EXPECT_EQ(image.Image->width, 5);
    EXPECT_EQ(image.Image->height, 3);
    EXPECT_EQ(image.Image->nChannels, 3);
    EXPECT_EQ(image.Image->depth, IPL_DEPTH_8U);
    EXPECT_EQ(image.Image->widthStep, 16);  // 15 bytes padded
    EXPECT_EQ(image.GetOrigin(), 1);

    // A constructor cannot return a result, so a refused size shows as a null Image together with
    // code 110, as from a refused Create.
    qCImage refused(0, 3, 8, 0);
    EXPECT_EQ(refused.Image, nullptr);
    EXPECT_EQ(refused.ErrorCode, 110u);
}

// The table pins the limits from both sides: each side from 1 to 9999, 8, 24 or 32 bits per pixel,
// origin 0 or 1. The limit applies to each side by itself, as 9999 x 1 and 1 x 9999 both pass.
TEST_F(ImageTest, CreateAcceptsOnlyHoldablePictures)
{
    struct Case {
        int w, h, bpp;
        unsigned origin;
        int result;
    };
    const Case cases[] = {
        {1, 1, 8, 0, 1},       {9999, 1, 24, 1, 1},  {1, 9999, 32, 0, 1},
        {0, 10, 8, 0, 0},      {10, 0, 8, 0, 0},     {10000, 1, 8, 0, 0},
        {1, 10000, 8, 0, 0},   {-1, 5, 8, 0, 0},     {5, -1, 8, 0, 0},
        {5, 5, 16, 0, 0},      {5, 5, 0, 0, 0},      {5, 5, 8, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " bpp " << c.bpp << " origin " << c.origin);
        // Each case starts from a picture with known pixels, so a refusal can be shown to leave
        // both the memory and its content alone. A Create that released first and checked
        // afterwards would fail here.
        qCImage image(7, 6, 8, 0);
        const cv::Mat before = Pattern(7, 6, 1);
        Fill(image, before);
        IplImage* const held = image.Image;

        ASSERT_EQ(image.Create(c.w, c.h, static_cast<unsigned char>(c.bpp), c.origin), c.result);
        if (c.result == 1) {
            EXPECT_EQ(image.ErrorCode, 0u);
            EXPECT_EQ(image.GetWidth(), c.w);
            EXPECT_EQ(image.GetHeight(), c.h);
            EXPECT_EQ(image.GetBitsPerPixel(), c.bpp);
            EXPECT_EQ(image.GetOrigin(), static_cast<int>(c.origin));
        } else {
            EXPECT_EQ(image.ErrorCode, 110u);
            EXPECT_EQ(image.Image, held);
            EXPECT_TRUE(Same(Rows(image), before));
        }
    }
}

// A Create with the size and depth already held reuses the memory, pixels included. Callers
// therefore must not expect a cleared picture. What belongs to the earlier use, the region and
// BorderValid, is reset, and the origin is taken from the call.
TEST_F(ImageTest, CreateKeepsPixelsOfSameLayoutAndDropsRegion)
{
    qCImage image(8, 8, 24, 0);
    const cv::Mat pixels = Pattern(8, 8, 3);
    Fill(image, pixels);
    ASSERT_EQ(image.SetROI(1, 1, 3, 3), 1);
    image.BorderValid = 1;
    // Comparing this pointer after Create shows reuse of the same IplImage, which equal pixels
    // alone would not prove.
    IplImage* const held = image.Image;

    ASSERT_EQ(image.Create(8, 8, 24, 1), 1);
    EXPECT_EQ(image.Image, held);
    EXPECT_TRUE(Same(Rows(image), pixels));
    EXPECT_EQ(image.Image->roi, nullptr);
    EXPECT_EQ(image.ROIActive, 0);
    EXPECT_EQ(image.BorderValid, 0);
    EXPECT_EQ(image.GetOrigin(), 1);

    ASSERT_EQ(image.Create(8, 8, 8, 0), 1);  // another layout: a new picture
    EXPECT_EQ(image.GetPlanes(), 1);
}

// IsBlank is not a pure query: it writes ErrorCode each time. A stale 118 becomes 0 when there is
// a picture, so an error has to be read before asking.
TEST_F(ImageTest, IsBlankClearsErrorOrReportsNeverConstructed)
{
    qCImage image(4, 4, 8, 0);
    image.ErrorCode = 118;
    EXPECT_FALSE(image.IsBlank());
    EXPECT_EQ(image.ErrorCode, 0u);

    // The picture is still held at this point, yet IsBlank answers true: Created is decisive, and
    // 111 tells this state from an ordinary blank with 112.
    image.Created = 0;  // as raw memory would look
    EXPECT_TRUE(image.IsBlank());
    EXPECT_EQ(image.ErrorCode, 111u);
    // Restored so that Release below sees a constructed object and gives the picture back.
    image.Created = 1;

    ASSERT_EQ(image.Release(), 1);
    EXPECT_EQ(image.Image, nullptr);
    EXPECT_EQ(image.ROIActive, 0);
    EXPECT_TRUE(image.IsBlank());
    EXPECT_EQ(image.Create(3, 3, 8, 0), 1);  // still usable
}

// ---- getters ----

TEST_F(ImageTest, GettersOfPictureAndOfBlank)
{
    qCImage image(10, 7, 24, 1);
    // An old error is planted to tell the getters that reset ErrorCode from those that do not. The
    // row length is 10 pixels x 24 bits = 240 bits, and padding is not counted.
    image.ErrorCode = 118;
    EXPECT_EQ(image.GetBitsPerRow(), 240);  // bits, not bytes
    EXPECT_EQ(image.ErrorCode, 0u);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetSize(), 70);
    EXPECT_EQ(image.GetPlanes(), 3);
    EXPECT_EQ(image.GetOrigin(), 1);

    // Width, height and the pointer leave the error alone.
    image.ErrorCode = 118;
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_EQ(image.GetHeight(), 7);
    EXPECT_EQ(image.GetImagePtr(), reinterpret_cast<unsigned char*>(image.Image->imageData));
    EXPECT_EQ(image.GetErrorCode(), 118);

    qCImage blank;
    // Pointers to member functions let one loop check all these getters on a blank picture. The
    // failure values differ: GetBitsPerPixel gives 0 where the others give -1, so a caller cannot
    // test for -1 throughout.
    struct Getter {
        const char* name;
        int (qCImage::*get)();
        int failure;
    };
    const Getter getters[] = {
        {"GetBitsPerPixel", &qCImage::GetBitsPerPixel, 0}, {"GetBitsPerRow", &qCImage::GetBitsPerRow, -1},
        {"GetSize", &qCImage::GetSize, -1},                {"GetWidth", &qCImage::GetWidth, -1},
        {"GetHeight", &qCImage::GetHeight, -1},            {"GetPlanes", &qCImage::GetPlanes, -1},
        {"GetOrigin", &qCImage::GetOrigin, -1},
    };
    for (const Getter& g : getters) {
        SCOPED_TRACE(g.name);
        // Cleared in each round, so that the 112 must come from the getter under test and not from
        // the one before.
        blank.ErrorCode = 0;
        EXPECT_EQ((blank.*g.get)(), g.failure);
        EXPECT_EQ(blank.ErrorCode, 112u);
    }
    // An arbitrary marker: GetImagePtr returns null for a blank picture without recording an
    // error, so the 5 must survive.
    blank.ErrorCode = 5;
    EXPECT_EQ(blank.GetImagePtr(), nullptr);
    EXPECT_EQ(blank.ErrorCode, 5u);
}

// The origin says how the rows are to be read. Changing it does not move them, so the same memory
// then stands for the picture turned upside down. Values other than 0 and 1 are refused with 115.
TEST_F(ImageTest, SetOriginChangesOnlyTheField)
{
    qCImage image(6, 4, 8, 0);
    const cv::Mat pixels = Pattern(6, 4, 1);
    Fill(image, pixels);
    EXPECT_EQ(image.SetOrigin(2), 0);
    EXPECT_EQ(image.ErrorCode, 115u);
    EXPECT_EQ(image.SetOrigin(-1), 0);
    EXPECT_EQ(image.ErrorCode, 115u);
    ASSERT_EQ(image.SetOrigin(1), 1);
    EXPECT_EQ(image.GetOrigin(), 1);
    EXPECT_TRUE(Same(Rows(image), pixels));

    qCImage blank;
    EXPECT_EQ(blank.SetOrigin(1), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
}

// ---- regions ----

TEST_F(ImageTest, SetROIRules)
{
    // A region must start inside the picture, have positive sides and end within it, and it must
    // be smaller than the picture in both directions. With W = 20, {1, 5, 19, 10} passes, since 1
    // + 19 = 20 and 19 < 20, while {16, 0, 5, 5} ends at 21 and {0, 5, 20, 10} is as wide as the
    // picture.
    constexpr int W = 20, H = 16;
    struct Case {
        tag_REC rect;
        int result;
    };
    const Case cases[] = {
        {{0, 0, W, H}, 0},            // the whole picture
        {{0, 5, W, 10}, 0},           // a band as wide as the picture
        {{3, 0, 5, H}, 0},            // a band as high as the picture
        {{1, 5, W - 1, 10}, 1},
        {{0, 0, W - 1, H - 1}, 1},
        {{19, 15, 1, 1}, 1},
        {{-1, 0, 5, 5}, 0},
        {{0, -1, 5, 5}, 0},
        {{0, 0, 0, 5}, 0},
        {{0, 0, 5, -2}, 0},
        {{16, 0, 5, 5}, 0},           // past the right edge
        {{0, 12, 5, 5}, 0},           // past the bottom
        {{INT_MAX, 0, 5, 5}, 0},      // x + width overflows int
        {{1, 1, INT_MAX, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rect);
        qCImage image(W, H, 8, 0);
        ASSERT_EQ(image.SetROI(2, 2, 4, 4), 1);  // a region to replace or remove
        // A refused call does more than fail: it also removes the region set just before. Code
        // that tries a new region and gets 0 works on the whole picture from then on.
        EXPECT_EQ(image.SetROI(c.rect), c.result);
        // The two forms behave alike.
        qCImage other(W, H, 8, 0);
        // This picture had no region beforehand, so an equal result also shows that the answer
        // does not depend on an earlier region.
        EXPECT_EQ(other.SetROI(c.rect.x, c.rect.y, c.rect.width, c.rect.height), c.result);
        if (c.result == 1) {
            EXPECT_EQ(image.ErrorCode, 0u);
            EXPECT_EQ(image.ROIActive, 1);
            ASSERT_NE(image.Image->roi, nullptr);
            EXPECT_EQ(RoiOf(image), c.rect);
            EXPECT_EQ(image.GetROI(), c.rect);
        } else {
            EXPECT_EQ(image.ErrorCode, 118u);
            EXPECT_EQ(image.ROIActive, 0);
            EXPECT_EQ(image.Image->roi, nullptr);
            // GetROI falls back to the full rectangle when no region is set, so its result alone
            // does not tell whether one is active.
            EXPECT_EQ(image.GetROI(), (tag_REC{0, 0, W, H}));
        }
    }
}

TEST_F(ImageTest, ResetAndGetROI)
{
    qCImage image(12, 9, 24, 0);
    ASSERT_EQ(image.SetROI(1, 2, 3, 4), 1);
    ASSERT_EQ(image.ResetROI(), 1);
    EXPECT_EQ(image.ROIActive, 0);
    EXPECT_EQ(image.Image->roi, nullptr);
    EXPECT_EQ(image.GetROI(), (tag_REC{0, 0, 12, 9}));

    // On a blank picture SetROI and ResetROI fail silently with 112, whereas GetROI also shows a
    // warning box. The log is checked as empty first, so the single box afterwards must be from
    // GetROI.
    qCImage blank;
    EXPECT_EQ(blank.SetROI(1, 1, 2, 2), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
    EXPECT_EQ(blank.ResetROI(), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
    EXPECT_TRUE(log_.messages.empty());

    EXPECT_EQ(blank.GetROI(), (tag_REC{0, 0, 0, 0}));
    EXPECT_EQ(blank.ErrorCode, 112u);
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].caption, "WARNING");
    EXPECT_EQ(log_.messages[0].text, "ERROR_QCIMAGE_IS_NULL");
    EXPECT_EQ(log_.messages[0].icon, vy::MessageIcon::Warning);
}

// ---- pixel access ----

TEST_F(ImageTest, ColourGreyIsPlainMeanWhileGrayCopyIsWeighted)
{
    qCImage colour(3, 2, 24, 0);
    Rows(colour).setTo(cv::Scalar(0, 0, 0));
    // Mat indexes are row then column, while the picture's methods take x then y: at(1, 2) is
    // pixel (2, 1). The bytes lie in the order blue, green, red.
    Rows(colour).at<cv::Vec3b>(1, 2) = cv::Vec3b(10, 20, 31);
    EXPECT_EQ(colour.GetPixelGray(2, 1), 20);  // trunc(61 / 3)
    EXPECT_EQ(colour.GetPixelBlue(2, 1), 10);
    EXPECT_EQ(colour.GetPixelGreen(2, 1), 20);
    EXPECT_EQ(colour.GetPixelRed(2, 1), 31);

    cv::Mat expected;
    cv::cvtColor(Rows(colour), expected, cv::COLOR_BGR2GRAY);
    // The weighted value is 0.114 x 10 + 0.587 x 20 + 0.299 x 31 = 22.1, so 22, against 20 for the
    // plain mean. The values were picked so that the two formulas cannot be confused, and this
    // line guards that.
    ASSERT_EQ(expected.at<uchar>(1, 2), 22);
    qCImage grey;
    ASSERT_EQ(grey.GetGrayCopy(&colour), 1);
    EXPECT_EQ(grey.GetBitsPerPixel(), 8);
    EXPECT_EQ(grey.GetPixelGray(2, 1), 22);
    EXPECT_TRUE(Same(Rows(grey), expected));

    // With a single channel there is nothing to average or select, so each getter returns the one
    // stored byte.
    qCImage eight(2, 2, 8, 0);
    Rows(eight).setTo(200);
    for (auto get : {&qCImage::GetPixelGray, &qCImage::GetPixelRed, &qCImage::GetPixelGreen,
                     &qCImage::GetPixelBlue})
        EXPECT_EQ((eight.*get)(1, 1), 200);
}

// Coordinates count from the corner of the whole picture, not of the region. For (5, 4) a relative
// reading with the region at (4, 3) would hit (9, 7), which also exists in a 10 x 8 picture, so a
// mix-up would raise no error and show only in the pixels.
TEST_F(ImageTest, PixelAccessUsesWholePictureCoordinatesAndKeepsTheRegion)
{
    qCImage image(10, 8, 32, 0);
    const cv::Mat pixels = Pattern(10, 8, 4);
    Fill(image, pixels);
    ASSERT_EQ(image.SetROI(4, 3, 5, 4), 1);
    image.BorderValid = 1;
    image.ErrorCode = 118;

    const cv::Vec4b p = pixels.at<cv::Vec4b>(1, 2);  // outside the region
    EXPECT_EQ(image.GetPixelBlue(2, 1), p[0]);
    EXPECT_EQ(image.ErrorCode, 0u);
    EXPECT_EQ(image.GetPixelGray(2, 1), (p[0] + p[1] + p[2]) / 3);

    // The region does not limit writing either. A write also clears BorderValid, since the pixels
    // have changed, while a read just resets ErrorCode.
    ASSERT_EQ(image.SetPixelGray(2, 1, 77), 1);
    EXPECT_EQ(Rows(image).at<cv::Vec4b>(1, 2), cv::Vec4b(77, 77, 77, p[3]));  // 4th channel kept
    EXPECT_EQ(image.BorderValid, 0);

    ASSERT_EQ(image.SetPixelRed(5, 4, 9), 1);  // inside the region
    const cv::Vec4b q = pixels.at<cv::Vec4b>(4, 5);
    EXPECT_EQ(Rows(image).at<cv::Vec4b>(4, 5), cv::Vec4b(q[0], q[1], 9, q[3]));
    // Two setters on one pixel: each may touch its own channel only, so the red and fourth bytes
    // must still be those of the pattern.
    ASSERT_EQ(image.SetPixelGreen(0, 0, 1), 1);
    ASSERT_EQ(image.SetPixelBlue(0, 0, 2), 1);
    EXPECT_EQ(Rows(image).at<cv::Vec4b>(0, 0), cv::Vec4b(2, 1, pixels.at<cv::Vec4b>(0, 0)[2],
                                                         pixels.at<cv::Vec4b>(0, 0)[3]));

    EXPECT_EQ(image.ROIActive, 1);
    EXPECT_EQ(RoiOf(image), (tag_REC{4, 3, 5, 4}));

    qCImage grey(4, 4, 8, 0);
    Rows(grey).setTo(0);
    for (auto set : {&qCImage::SetPixelRed, &qCImage::SetPixelGreen, &qCImage::SetPixelBlue,
                     &qCImage::SetPixelGray}) {
        ASSERT_EQ((grey.*set)(3, 2, 250), 1);
        EXPECT_EQ(Rows(grey).at<uchar>(2, 3), 250);
        // Back to 0, so that the next setter cannot pass on the value left by the previous one.
        Rows(grey).at<uchar>(2, 3) = 0;
    }
}

// Valid coordinates run from 0 to width - 1 and height - 1, so 5 and 4 are the first ones outside.
// The getters answer -1, which no pixel of 0 to 255 can have, and the setters answer 0.
TEST_F(ImageTest, PixelAccessRefusals)
{
    qCImage image(5, 4, 24, 0);
    const cv::Point outside[] = {{-1, 0}, {0, -1}, {5, 0}, {0, 4}, {INT_MIN, INT_MAX}};
    for (const cv::Point& p : outside) {
        SCOPED_TRACE(::testing::Message() << p);
        EXPECT_EQ(image.GetPixelGray(p.x, p.y), -1);
        EXPECT_EQ(image.ErrorCode, 115u);
        EXPECT_EQ(image.SetPixelRed(p.x, p.y, 1), 0);
        EXPECT_EQ(image.ErrorCode, 115u);
    }
    // Values outside 0 to 255 are refused, not clamped or cut to a byte; otherwise 256 would be
    // stored as 255 or 0.
    for (const int value : {-1, 256, INT_MAX}) {
        EXPECT_EQ(image.SetPixelGray(1, 1, value), 0);
        EXPECT_EQ(image.ErrorCode, 115u);
    }
    qCImage blank;
    EXPECT_EQ(blank.GetPixelGreen(0, 0), -1);
    EXPECT_EQ(blank.ErrorCode, 112u);
    EXPECT_EQ(blank.SetPixelBlue(0, 0, 1), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
}

// ---- copies ----

TEST_F(ImageTest, GetCopyGivesOriginZeroRowsAsTheyLieAndTheSourceRegion)
{
    qCImage source(9, 7, 24, 1);
    const cv::Mat pixels = Pattern(9, 7, 3);
    Fill(source, pixels);
    ASSERT_EQ(source.SetROI(2, 1, 4, 3), 1);

    // The target starts with another size, depth and origin, and with BorderValid set, so whatever
    // is right afterwards must come from the copy.
    qCImage copy(3, 3, 8, 1);
    copy.BorderValid = 1;
    ASSERT_EQ(copy.GetCopy(&source), 1);
    EXPECT_EQ(copy.ErrorCode, 0u);
    EXPECT_EQ(copy.GetOrigin(), 0);
    // The rows keep their order in memory although the origin goes from 1 to 0. Taken by its own
    // origin, the copy therefore stands for the source upside down.
    EXPECT_TRUE(Same(Rows(copy), pixels));
    EXPECT_NE(copy.Image->imageData, source.Image->imageData);
    EXPECT_EQ(copy.ROIActive, 1);
    EXPECT_EQ(RoiOf(copy), (tag_REC{2, 1, 4, 3}));
    EXPECT_EQ(copy.BorderValid, 0);
    // The source is as it was.
    EXPECT_EQ(source.GetOrigin(), 1);
    EXPECT_EQ(source.ROIActive, 1);
    EXPECT_EQ(RoiOf(source), (tag_REC{2, 1, 4, 3}));
    EXPECT_TRUE(Same(Rows(source), pixels));

    // Without a region the copy has none.
    ASSERT_EQ(source.ResetROI(), 1);
    // The region is copied even when there is none: the one set here on the target must be gone
    // afterwards.
    ASSERT_EQ(copy.SetROI(1, 1, 2, 2), 1);
    ASSERT_EQ(copy.GetCopy(&source), 1);
    EXPECT_EQ(copy.ROIActive, 0);
    EXPECT_EQ(copy.Image->roi, nullptr);
}

TEST_F(ImageTest, CopyRefusesMissingOrBlankSource)
{
    qCImage target(4, 4, 8, 0);
    const cv::Mat pixels = Pattern(4, 4, 1);
    Fill(target, pixels);
    qCImage blank;
    // The cast gives both list entries the type qCImage*; with a bare nullptr the element type
    // could not be deduced.
    for (qCImage* source : {static_cast<qCImage*>(nullptr), &blank}) {
        EXPECT_EQ(target.GetCopy(source), 0);
        EXPECT_EQ(target.ErrorCode, 109u);
        EXPECT_EQ(target.GetGrayCopy(source), 0);
        EXPECT_EQ(target.ErrorCode, 109u);
    }
    // Assignment has no result code to return, so a caller learns of the failure only through
    // ErrorCode. The target keeps its old pixels.
    target = &blank;
    EXPECT_EQ(target.ErrorCode, 109u);
    target = static_cast<const qCImage&>(blank);
    EXPECT_EQ(target.ErrorCode, 109u);
    EXPECT_TRUE(Same(Rows(target), pixels));
}

// Differs from GetCopy on two points: the origin 1 is kept where GetCopy sets 0, and the region is
// left behind where GetCopy carries it over. Replacing one by the other changes what later calls
// see.
TEST_F(ImageTest, CopyConstructorKeepsOriginAndDropsRegion)
{
    qCImage source(6, 5, 32, 1);
    const cv::Mat pixels = Pattern(6, 5, 4);
    Fill(source, pixels);
    ASSERT_EQ(source.SetROI(1, 1, 2, 2), 1);

    qCImage copy(source);
    ASSERT_NE(copy.Image, nullptr);
    EXPECT_EQ(copy.GetOrigin(), 1);
    EXPECT_EQ(copy.ROIActive, 0);
    EXPECT_EQ(copy.Image->roi, nullptr);
    EXPECT_TRUE(Same(Rows(copy), pixels));
    EXPECT_EQ(RoiOf(source), (tag_REC{1, 1, 2, 2}));

    // The copy owns its pixels.
    ASSERT_EQ(copy.SetPixelGray(0, 0, 0), 1);
    EXPECT_TRUE(Same(Rows(source), pixels));

    // Copying a blank picture is no error: the result is blank too, but constructed, so it can be
    // used as usual.
    qCImage blank;
    qCImage fromBlank(blank);
    EXPECT_EQ(fromBlank.Image, nullptr);
    EXPECT_EQ(fromBlank.Created, 1);
}

TEST_F(ImageTest, AssignmentCopiesAndClearsBorderValid)
{
    qCImage source(7, 3, 8, 0);
    const cv::Mat pixels = Pattern(7, 3, 1);
    Fill(source, pixels);

    qCImage a;
    a.BorderValid = 1;
    // The pointer form returns a pointer to the assigned object, the reference form below a
    // reference to it.
    EXPECT_EQ(a = &source, &a);
    EXPECT_TRUE(Same(Rows(a), pixels));
    EXPECT_EQ(a.BorderValid, 0);

    qCImage b(2, 2, 24, 0);
    b.BorderValid = 1;
    // The const reference selects the overload for const sources, which must be able to copy
    // without changing them.
    const qCImage& constSource = source;
    EXPECT_EQ(&(b = constSource), &b);
    EXPECT_TRUE(Same(Rows(b), pixels));
    EXPECT_EQ(b.BorderValid, 0);
    EXPECT_EQ(b.ErrorCode, 0u);
}

// A copy onto itself keeps its picture and its region.
TEST_F(ImageTest, CopyOntoItselfKeepsPictureAndRegion)
{
    // Source and target are one object here, so releasing or re-creating the target before its
    // pixels are read would lose them. The grey conversion is the hardest case: three channels
    // become one, so the memory needs another layout while it is still the input.
    const cv::Mat pixels = Pattern(11, 9, 3);
    cv::Mat grey;
    cv::cvtColor(pixels, grey, cv::COLOR_BGR2GRAY);
    enum class Op { GetCopy, AssignPointer, AssignReference, GetGrayCopy };
    for (const Op op : {Op::GetCopy, Op::AssignPointer, Op::AssignReference, Op::GetGrayCopy}) {
        SCOPED_TRACE(static_cast<int>(op));
        qCImage image(11, 9, 24, 0);
        Fill(image, pixels);
        ASSERT_EQ(image.SetROI(3, 2, 5, 4), 1);
        switch (op) {
        case Op::GetCopy: EXPECT_EQ(image.GetCopy(&image), 1); break;
        case Op::AssignPointer: image = &image; break;
        case Op::AssignReference: image = static_cast<const qCImage&>(image); break;
        case Op::GetGrayCopy: EXPECT_EQ(image.GetGrayCopy(&image), 1); break;
        }
        EXPECT_EQ(image.ErrorCode, 0u);
        EXPECT_TRUE(Same(Rows(image), op == Op::GetGrayCopy ? grey : pixels));
        // The region must survive the grey conversion as well, although the picture it belongs to
        // then has a different depth.
        EXPECT_EQ(image.ROIActive, 1);
        ASSERT_NE(image.Image->roi, nullptr);
        EXPECT_EQ(RoiOf(image), (tag_REC{3, 2, 5, 4}));
    }
}

TEST_F(ImageTest, GrayCopyOfEachDepth)
{
    for (const int channels : {1, 3, 4}) {
        SCOPED_TRACE(channels);
        const cv::Mat pixels = Pattern(13, 5, channels);
        qCImage source(13, 5, static_cast<unsigned char>(8 * channels), 1);
        Fill(source, pixels);
        cv::Mat expected = pixels;
        // COLOR_BGR2GRAY takes three or four channels and ignores the fourth. An 8-bit source is
        // already grey and is expected back byte for byte, without a conversion.
        if (channels != 1) cv::cvtColor(pixels, expected, cv::COLOR_BGR2GRAY);
        qCImage grey(2, 2, 32, 1);
        ASSERT_EQ(grey.GetGrayCopy(&source), 1);
        EXPECT_EQ(grey.GetOrigin(), 0);
        EXPECT_TRUE(Same(Rows(grey), expected));
    }
}

// ---- resizing ----

TEST_F(ImageTest, SetSizeMatchesBilinearResizeOfPictureOrRegion)
{
    // One row describes either form of SetSize. With byFactor the numbers are thousandths: 500
    // stands for 0.5, and 5 x 0.5 = 2.5 is cut to 2. For the region of 20 x 16, factors 1.5 and
    // 0.5 give 30 x 8; the picture's own 40 x 30 does not enter.
    struct Case {
        int w, h, channels;
        tag_REC region;  // width 0: none
        bool byFactor;
        int newW, newH;  // or factors x 1000
        int expectW, expectH;
    };
    const Case cases[] = {
        {37, 23, 1, {0, 0, 0, 0}, false, 50, 40, 50, 40},
        {37, 23, 3, {0, 0, 0, 0}, false, 11, 7, 11, 7},
        {37, 23, 4, {0, 0, 0, 0}, false, 74, 46, 74, 46},
        {5, 5, 1, {0, 0, 0, 0}, true, 500, 500, 2, 2},
        {40, 30, 3, {10, 5, 20, 16}, false, 33, 9, 33, 9},
        {40, 30, 3, {10, 5, 20, 16}, true, 1500, 500, 30, 8},  // factors scale the region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << "x" << c.channels << " -> "
                                          << c.expectW << "x" << c.expectH);
        const cv::Mat pixels = Pattern(c.w, c.h, c.channels);
        qCImage image(c.w, c.h, static_cast<unsigned char>(8 * c.channels), 1);
        Fill(image, pixels);
        cv::Mat source = pixels;
        if (c.region.width > 0) {
            ASSERT_EQ(image.SetROI(c.region), 1);
            // The expected result comes from the region's pixels alone, so a resize with a region
            // also crops. The origin starts at 1 and BorderValid is set, to show that both are
            // reset.
            source = pixels(cv::Rect(c.region.x, c.region.y, c.region.width, c.region.height));
        }
        image.BorderValid = 1;
        // The argument types choose the overload: floats are factors, ints are pixels. SetSize(2,
        // 2) asks for two by two pixels, while SetSize(2.0f, 2.0f) doubles both sides.
        const int result = c.byFactor ? image.SetSize(c.newW / 1000.0f, c.newH / 1000.0f)
                                      : image.SetSize(c.newW, c.newH);
        ASSERT_EQ(result, 1);
        cv::Mat expected;
        cv::resize(source, expected, cv::Size(c.expectW, c.expectH), 0, 0, cv::INTER_LINEAR);
        EXPECT_TRUE(Same(Rows(image), expected));
        EXPECT_EQ(image.GetOrigin(), 0);
        EXPECT_EQ(image.ROIActive, 0);
        EXPECT_EQ(image.Image->roi, nullptr);
        EXPECT_EQ(image.BorderValid, 0);
        EXPECT_EQ(image.ErrorCode, 0u);
        EXPECT_EQ(image.Image->widthStep % 4, 0);
    }
}

TEST_F(ImageTest, SetSizeRefusesSizesOutsideTheLimitsWithoutAllocating)
{
    // NaN and infinity have no int value, and neither has 100 x 1e30. Converting such a float to
    // int is undefined in C++, so the product has to be checked while it is still a float.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int w, h;
        float fx, fy;
        bool byFactor;
    };
    const Case cases[] = {
        {1, 1, 0.5f, 0.5f, true},        // trunc gives 0
        {100, 100, 100.0f, 100.0f, true},  // 10000 x 10000
        {100, 100, 1e30f, 1.0f, true},   // beyond int
        {100, 100, nan, 1.0f, true},     {100, 100, 1.0f, inf, true},
        {100, 100, -1.0f, 1.0f, true},   {0, 5, 0, 0, false},
        {10000, 5, 0, 0, false},         {5, -3, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The factor cases use their own starting size, the others 100 x 100. 100 x 100.0 gives
        // 10000, just one above the largest side allowed.
        qCImage image(c.byFactor ? c.w : 100, c.byFactor ? c.h : 100, 8, 0);
        const cv::Mat pixels = Pattern(image.GetWidth(), image.GetHeight(), 1);
        Fill(image, pixels);
        IplImage* const held = image.Image;
        const int result = c.byFactor ? image.SetSize(c.fx, c.fy) : image.SetSize(c.w, c.h);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(image.ErrorCode, 115u);
        // The same pointer and the same pixels show that the size is checked before the old
        // picture is given up.
        EXPECT_EQ(image.Image, held);
        EXPECT_TRUE(Same(Rows(image), pixels));
    }
    qCImage blank;
    EXPECT_EQ(blank.SetSize(2, 2), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
    EXPECT_EQ(blank.SetSize(2.0f, 2.0f), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
}

// ---- camera input ----

TEST_F(ImageTest, CameraImageTakesPackedRows)
{
    // 5 bytes a row: the picture pads its rows to 8.
    std::vector<char> grey(15);
    // The values 100 to 114 fit even a signed char. Pixel (0, 1) must be 105, the sixth byte; code
    // that took the source rows to be padded to 8 would read beyond it.
    for (int i = 0; i < 15; ++i) grey[i] = static_cast<char>(100 + i);
    qCImage image;
    ASSERT_EQ(image.GetCameraImage(grey.data(), 5, 3, 8), 1);
    EXPECT_EQ(image.ErrorCode, 0u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(image.GetPixelGray(x, y), 100 + y * 5 + x);

    // 3 x 2 BGR: 9 bytes a row.
    const cv::Mat pixels = Pattern(3, 2, 3);
    // The camera buffer has no gaps between rows. Pattern's memory can stand in for it only if the
    // Mat is continuous, as it is handed over as a bare pointer.
    ASSERT_TRUE(pixels.isContinuous());
    image.BorderValid = 1;
    image.SetOrigin(1);
    ASSERT_EQ(image.GetCameraImage(reinterpret_cast<const char*>(pixels.data), 3, 2, 24), 1);
    EXPECT_TRUE(Same(Rows(image), pixels));
    EXPECT_EQ(image.BorderValid, 0);
    EXPECT_EQ(image.GetOrigin(), 0);
}

TEST_F(ImageTest, CameraImageRefusalsKeepTheOldPicture)
{
    qCImage image(4, 4, 8, 0);
    const cv::Mat pixels = Pattern(4, 4, 1);
    Fill(image, pixels);
    IplImage* const held = image.Image;
    // 4 x 4 x 2 = 32 bytes, enough for the 16-bit request, so that it is refused for its depth
    // alone. The request for 10000 x 1 asks for far more than the buffer holds and must be refused
    // before any byte is read.
    const std::vector<char> buffer(4 * 4 * 2, 9);

    EXPECT_EQ(image.GetCameraImage(nullptr, 4, 4, 8), 0);
    EXPECT_EQ(image.ErrorCode, 115u);
    EXPECT_EQ(image.GetCameraImage(buffer.data(), 4, 4, 16), 0);
    EXPECT_EQ(image.ErrorCode, 110u);
    EXPECT_EQ(image.GetCameraImage(buffer.data(), 10000, 1, 8), 0);
    EXPECT_EQ(image.ErrorCode, 110u);
    EXPECT_EQ(image.Image, held);
    EXPECT_TRUE(Same(Rows(image), pixels));

    qCImage blank;
    EXPECT_EQ(blank.GetCameraImage(buffer.data(), 4, 4, 16), 0);
    EXPECT_EQ(blank.Image, nullptr);
}

// ---- files ----

class ImageFiles : public ImageTest {
protected:
    // A picture to be kept by failed loads, with a region.
    void MakeOld()
    {
        // A seed of its own gives these pixels values unlike those of the default pattern. Loops
        // call this in each round, because a case may follow one that changed the picture.
        old_ = Pattern(6, 5, 3, 99);
        ASSERT_EQ(image_.Create(6, 5, 24, 0), 1);
        Fill(image_, old_);
        ASSERT_EQ(image_.SetROI(1, 1, 3, 3), 1);
    }
    void ExpectOldKept()
    {
        // Stops here on a null Image, since RoiOf below reads through that pointer.
        ASSERT_NE(image_.Image, nullptr);
        EXPECT_TRUE(Same(Rows(image_), old_));
        EXPECT_EQ(image_.ROIActive, 1);
        EXPECT_EQ(RoiOf(image_), (tag_REC{1, 1, 3, 3}));
    }

    TempDir dir_;
    qCImage image_;
    cv::Mat old_;
};

TEST_F(ImageFiles, FailedLoadsKeepPictureAndRegion)
{
    const std::string garbage = dir_.File("x.png");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before Load opens it.
    std::ofstream(garbage, std::ios::binary) << "this is not a picture";

    const std::string floatTiff = dir_.File("float.tiff");
    // A file that OpenCV can write and read but whose 32-bit float pixels the picture cannot hold.
    // It is refused with 113, the same code as for content that is no picture.
    ASSERT_TRUE(cv::imwrite(floatTiff, cv::Mat(4, 4, CV_32F, cv::Scalar(0.5))));
    const std::string tooWide = dir_.File("wide.png");
    ASSERT_TRUE(cv::imwrite(tooWide, cv::Mat(1, 10000, CV_8U, cv::Scalar(3))));

    struct Case {
        std::string path;
        unsigned code;
    };
    // 116 means that there is no such file, 113 that something exists but gives no usable pixels,
    // and 110 that the picture was decoded but breaks the size limits, here with 10000 columns.
    const Case cases[] = {
        {dir_.File("missing.png"), 116},
        {dir_.Path().string(), 113},  // exists, but a folder
        {garbage, 113},
        {floatTiff, 113},
        {tooWide, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MakeOld();
        EXPECT_EQ(image_.Load(c.path.c_str()), 0);
        EXPECT_EQ(image_.ErrorCode, c.code);
        ExpectOldKept();
    }
    // The cast picks the narrow overload; a bare nullptr would fit the wchar_t one just as well.
    EXPECT_EQ(image_.Load(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(image_.ErrorCode, 116u);
}

TEST_F(ImageFiles, SixteenBitsKeepTheHighByte)
{
    cv::Mat wide(1, 5, CV_16U);
    // Chosen to tell taking the high byte from scaling with rounding. 255 is 0x00FF and must give
    // 0, where 255 / 257 would round to 1; 256 gives 1 and 0x80FF gives 0x80 = 128.
    const std::uint16_t values[] = {0, 255, 256, 0x80FF, 65535};
    for (int i = 0; i < 5; ++i) wide.at<std::uint16_t>(0, i) = values[i];
    const std::string path = dir_.File("sixteen.png");
    ASSERT_TRUE(cv::imwrite(path, wide));
    // Checks the fixture itself: had the file been written with 8 bits, the test below would prove
    // nothing.
    ASSERT_EQ(cv::imread(path, cv::IMREAD_UNCHANGED).depth(), CV_16U);

    MakeOld();
    ASSERT_EQ(image_.Load(path.c_str()), 1);
    EXPECT_EQ(image_.ErrorCode, 0u);
    EXPECT_EQ(image_.GetBitsPerPixel(), 8);
    const int expected[] = {0, 0, 1, 128, 255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(image_.GetPixelGray(i, 0), expected[i]) << i;
    // Unlike a failed load, a successful one drops the region that MakeOld set.
    EXPECT_EQ(image_.ROIActive, 0);
    EXPECT_EQ(image_.Image->roi, nullptr);
}

TEST_F(ImageFiles, LoadKeepsChannelsAndSizeLimit)
{
    const cv::Mat bgra = Pattern(7, 4, 4);
    ASSERT_TRUE(cv::imwrite(dir_.File("bgra.png"), bgra));
    ASSERT_EQ(image_.Load(dir_.File("bgra.png").c_str()), 1);
    EXPECT_EQ(image_.GetBitsPerPixel(), 32);
    EXPECT_EQ(image_.GetOrigin(), 0);
    EXPECT_TRUE(Same(Rows(image_), bgra));

    // The widest picture allowed, one column less than the file that
    // FailedLoadsKeepPictureAndRegion expects to be refused.
    const cv::Mat line = Pattern(9999, 1, 1);
    ASSERT_TRUE(cv::imwrite(dir_.File("line.png"), line));
    ASSERT_EQ(image_.Load(dir_.File("line.png").c_str()), 1);
    EXPECT_EQ(image_.GetWidth(), 9999);
    EXPECT_TRUE(Same(Rows(image_), line));
}

TEST_F(ImageFiles, LosslessRoundTrips)
{
    struct Case {
        const char* name;
        int channels;
    };
    // The extension decides the format, and both spellings of TIFF are covered. All of these
    // formats store the bytes exactly, so the comparison needs no tolerance.
    const Case cases[] = {{"c.png", 1}, {"c3.png", 3}, {"c4.png", 4}, {"c.bmp", 1}, {"c3.bmp", 3},
                          {"c.tiff", 1}, {"c3.tif", 3}, {"c4.tiff", 4}, {"c.pgm", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat pixels = Pattern(13, 7, c.channels, 3);
        qCImage out(13, 7, static_cast<unsigned char>(8 * c.channels), 0);
        Fill(out, pixels);
        // A small region is active during Save. If it took part in writing, the file would hold 3
        // x 3 pixels instead of 13 x 7.
        ASSERT_EQ(out.SetROI(2, 2, 3, 3), 1);
        const std::string path = dir_.File(c.name);
        ASSERT_EQ(out.Save(path.c_str()), 1);
        EXPECT_EQ(out.ErrorCode, 0u);
        EXPECT_EQ(out.ROIActive, 1);
        EXPECT_EQ(RoiOf(out), (tag_REC{2, 2, 3, 3}));

        // Written whole, independent of the region: read back by OpenCV and by us.
        EXPECT_TRUE(Same(cv::imread(path, cv::IMREAD_UNCHANGED), pixels));
        qCImage in;
        ASSERT_EQ(in.Load(path.c_str()), 1);
        EXPECT_TRUE(Same(Rows(in), pixels));
    }
}

TEST_F(ImageFiles, JpegRoundTripWithinTolerance)
{
    // Gentle ramps, which JPEG reproduces closely. The ranges avoid a wrap-around in the byte
    // casts: x * 3 ends at 189, y * 4 at 188, and 128 + x - y stays between 81 and 191.
    cv::Mat smooth(48, 64, CV_8UC3);
    for (int y = 0; y < smooth.rows; ++y)
        for (int x = 0; x < smooth.cols; ++x)
            smooth.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 3), static_cast<uchar>(y * 4),
                                                   static_cast<uchar>(128 + x - y));
    qCImage out(64, 48, 24, 0);
    Fill(out, smooth);
    const std::string path = dir_.File("smooth.jpg");
    ASSERT_EQ(out.Save(path.c_str()), 1);
    qCImage in;
    ASSERT_EQ(in.Load(path.c_str()), 1);
    ASSERT_EQ(in.GetBitsPerPixel(), 24);
    // Two bounds: no single byte may be off by more than 24, and the mean error over all 64 x 48 x
    // 3 = 9216 bytes may not exceed 2. The first catches local damage, the second an overall shift
    // such as swapped channels.
    EXPECT_LE(cv::norm(Rows(in), smooth, cv::NORM_INF), 24.0);
    EXPECT_LE(cv::norm(Rows(in), smooth, cv::NORM_L1) / smooth.total() / 3, 2.0);
}

TEST_F(ImageFiles, FailedSavesReportAndKeepTheRegion)
{
    // exr: OpenCV has an encoder, but not one of the extensions Save takes.
    const std::string paths[] = {dir_.File("no/such/folder/x.png"), dir_.File("noext"),
                                 dir_.File("x.unknownformat"), dir_.File("x.exr")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        MakeOld();
        // Neither result of Save is -1, so this value would show that the call ended in an
        // exception before the assignment.
        int result = -1;
        // cv::imwrite throws for an extension it has no encoder for. Save must turn this into its
        // result 0 and code 119 instead of letting it reach the caller.
        EXPECT_NO_THROW(result = image_.Save(path.c_str()));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(image_.ErrorCode, 119u);
        ExpectOldKept();
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(image_.Save(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(image_.ErrorCode, 119u);
    // Failed saves of an existing picture stay silent; the caller learns of them through the
    // result and ErrorCode.
    EXPECT_TRUE(log_.messages.empty());
}

// The one failed save here that speaks up: a blank picture gives 112 instead of 119 and the same
// warning box as GetROI, and no file is created.
TEST_F(ImageFiles, BlankSaveShowsOneBox)
{
    qCImage blank;
    EXPECT_EQ(blank.Save(dir_.File("blank.png").c_str()), 0);
    EXPECT_EQ(blank.ErrorCode, 112u);
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].caption, "WARNING");
    EXPECT_EQ(log_.messages[0].text, "ERROR_QCIMAGE_IS_NULL");
    EXPECT_EQ(log_.messages[0].icon, vy::MessageIcon::Warning);
    EXPECT_FALSE(fs::exists(dir_.File("blank.png")));
}

// A file is read back with origin 0, so a picture with origin 1 must be written with its rows
// reversed to look the same. With 6 rows, memory row 5 becomes row 0 of the file.
TEST_F(ImageFiles, BottomLeftPictureIsWrittenAsShown)
{
    const cv::Mat pixels = Pattern(8, 6, 3);
    qCImage out(8, 6, 24, 1);
    Fill(out, pixels);
    const std::string path = dir_.File("bottom.png");
    ASSERT_EQ(out.Save(path.c_str()), 1);
    EXPECT_TRUE(Same(Rows(out), pixels));  // the picture itself is not flipped

    cv::Mat flipped;
    // Flip code 0 mirrors about the horizontal axis, which reverses the rows and leaves the
    // columns alone.
    cv::flip(pixels, flipped, 0);
    qCImage in;
    ASSERT_EQ(in.Load(path.c_str()), 1);
    EXPECT_EQ(in.GetOrigin(), 0);
    EXPECT_TRUE(Same(Rows(in), flipped));
}

TEST_F(ImageFiles, WidePaths)
{
    // The name holds characters that take two, three and four bytes in UTF-8, so each longer form
    // of the encoding is exercised.
    const std::wstring name = L"bild_\u00e4\u00df_\u6d4b\u8bd5_\U0001F4F7.png";
    const std::wstring wide = dir_.Path().wstring() + L"/" + name;
    const cv::Mat pixels = Pattern(5, 4, 3);
    qCImage out(5, 4, 24, 0);
    Fill(out, pixels);
    ASSERT_EQ(out.Save(wide.c_str()), 1);

    // The file carries its UTF-8 name.
    const std::string utf8 = dir_.File("bild_\xC3\xA4\xC3\x9F_\xE6\xB5\x8B\xE8\xAF\x95_\xF0\x9F\x93\xB7.png");
    EXPECT_TRUE(fs::exists(utf8));

    qCImage in;
    ASSERT_EQ(in.Load(wide.c_str()), 1);
    EXPECT_TRUE(Same(Rows(in), pixels));
    // Loading by the UTF-8 name through the narrow overload must reach the same file as the wide
    // name did.
    qCImage narrow;
    ASSERT_EQ(narrow.Load(utf8.c_str()), 1);
    EXPECT_TRUE(Same(Rows(narrow), pixels));

    // A path that does not convert names no file: 116 from Load, and from
    // Save 119 as from every failed save.
    const std::wstring surrogate = dir_.Path().wstring() + L"/x" + wchar_t(0xD800) + L".png";
    const std::wstring beyond = dir_.Path().wstring() + L"/x" + wchar_t(0x110000) + L".png";
    const std::pair<const char*, const wchar_t*> refused[] = {
        {"lone surrogate", surrogate.c_str()}, {"above U+10FFFF", beyond.c_str()}, {"null", nullptr}};
    for (const auto& [name, path] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(in.Load(path), 0);
        EXPECT_EQ(in.ErrorCode, 116u);
        EXPECT_EQ(in.Save(path), 0);
        EXPECT_EQ(in.ErrorCode, 119u);
    }
    // The refused loads have left the earlier picture in place.
    EXPECT_TRUE(Same(Rows(in), pixels));
    // One entry in the folder, the file saved at the start: none of the refused saves has created
    // a file under a mangled name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

}  // namespace
