// Median filter and grey morphology against OpenCV's own calls.

#include "ops_support.h"

#include <opencv2/imgproc.hpp>

#include <climits>

using namespace opstest;

namespace {

// ---- median ----

class MedianOracle : public ::testing::TestWithParam<int> {};

// The library takes the full window width here, not a half-size as the box and disk calls do, so
// the same number goes to both sides unchanged. medianBlur has no border argument: it replicates
// the edge pixels by itself.
TEST_P(MedianOracle, EqualsMedianBlur)
{
    const int size = GetParam();
    CheckOracleOnAllInputs(
        [size](qCImage* s, qCImage*& d) {
            return qCImg_Median(s, d, static_cast<unsigned char>(size));
        },
        [size](const cv::Mat& s) {
            cv::Mat d;
            cv::medianBlur(s, d, size);
            return d;
        });
}

// medianBlur accepts only odd sizes. Size 1 is the degenerate window, whose expected result is the
// input itself.
INSTANTIATE_TEST_SUITE_P(Sizes, MedianOracle, ::testing::Values(1, 3, 5, 7, 9),
                         [](const auto& info) { return "Median" + std::to_string(info.param); });

// ---- morphology ----

using MorphOp = int (*)(qCImage*, qCImage*&, unsigned, unsigned, unsigned char);
using DiskOp = int (*)(qCImage*, qCImage*&, unsigned, unsigned char);

// One operation with its element size fixed. The half-sizes are held twice, bound inside op for
// the library call and in hx, hy for OpenCV, so build rows through Box or Disk, which fill both
// from the same arguments.
struct MorphCase {
    const char* name;
    // Only the iteration count is left open, which lets one row be run with several counts.
    std::function<int(qCImage*, qCImage*&, unsigned char)> op;
    int morph;   // cv::MORPH_ERODE ... MORPH_GRADIENT
    int shape;   // cv::MORPH_RECT or MORPH_ELLIPSE
    int hx, hy;  // half-sizes of the element
};

MorphCase Box(const char* name, MorphOp op, int morph, int hx, int hy)
{
    return {name,
            [=](qCImage* s, qCImage*& d, unsigned char n) {
                return op(s, d, static_cast<unsigned>(hx), static_cast<unsigned>(hy), n);
            },
            morph,
            cv::MORPH_RECT,
            hx,
            hy};
}

// The single radius fills both half-sizes, so radius 2 is compared with OpenCV's ellipse inscribed
// in a 5 x 5 square.
MorphCase Disk(const char* name, DiskOp op, int morph, int r)
{
    return {name,
            [=](qCImage* s, qCImage*& d, unsigned char n) {
                return op(s, d, static_cast<unsigned>(r), n);
            },
            morph,
            cv::MORPH_ELLIPSE,
            r,
            r};
}

// Half-sizes become odd side lengths, which gives the element a true centre for the {-1, -1}
// anchor: hx 1, hy 2 makes an element 3 wide and 5 high.
cv::Mat MorphOracle(const cv::Mat& s, const MorphCase& c, int iterations)
{
    const cv::Mat element = cv::getStructuringElement(c.shape, {2 * c.hx + 1, 2 * c.hy + 1});
    cv::Mat d;
    switch (c.morph) {
    case cv::MORPH_ERODE:
        cv::erode(s, d, element, {-1, -1}, iterations, cv::BORDER_REPLICATE);
        break;
    case cv::MORPH_DILATE:
        cv::dilate(s, d, element, {-1, -1}, iterations, cv::BORDER_REPLICATE);
        break;
    default:
        // For opening and closing, iterations counts passes within each stage: 2 means erode,
        // erode, dilate, dilate for an opening, not two complete openings. The gradient subtracts
        // the eroded picture from the dilated one, each made with that many passes.
        cv::morphologyEx(s, d, c.morph, element, {-1, -1}, iterations, cv::BORDER_REPLICATE);
    }
    return d;
}

const std::vector<MorphCase>& MorphCases()
{
    // Built on first call, so the table is ready whenever the parameterised suite asks for a row
    // or its name, whatever the order of static initialisation.
    static const std::vector<MorphCase> cases = {
        Box("ErodeBox1x0", qCImg_ErodeBox, cv::MORPH_ERODE, 1, 0),
        Box("ErodeBox1x2", qCImg_ErodeBox, cv::MORPH_ERODE, 1, 2),
        Box("DilateBox2x1", qCImg_DilateBox, cv::MORPH_DILATE, 2, 1),
        Box("OpenBox1x1", qCImg_OpenBox, cv::MORPH_OPEN, 1, 1),
        Box("CloseBox2x0", qCImg_CloseBox, cv::MORPH_CLOSE, 2, 0),
        Box("MorphGradientBox1x1", qCImg_MorphGradientBox, cv::MORPH_GRADIENT, 1, 1),
        Disk("ErodeDisk2", qCImg_ErodeDisk, cv::MORPH_ERODE, 2),
        Disk("DilateDisk3", qCImg_DilateDisk, cv::MORPH_DILATE, 3),
        Disk("OpenDisk1", qCImg_OpenDisk, cv::MORPH_OPEN, 1),
        Disk("CloseDisk2", qCImg_CloseDisk, cv::MORPH_CLOSE, 2),
        Disk("MorphGradientDisk2", qCImg_MorphGradientDisk, cv::MORPH_GRADIENT, 2),
    };
    return cases;
}

class MorphologyOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(MorphologyOracle, EqualsOpenCVWithTheSameElement)
{
    const MorphCase& c = MorphCases()[GetParam()];
    // Two passes tell a repeated stage from a repeated operation: opening an already opened
    // picture changes nothing, while eroding twice and then dilating twice can remove more.
    for (int n : {1, 2}) {
        SCOPED_TRACE(std::to_string(n) + " iterations");
        CheckOracleOnAllInputs(
            [&](qCImage* s, qCImage*& d) { return c.op(s, d, static_cast<unsigned char>(n)); },
            [&](const cv::Mat& s) { return MorphOracle(s, c, n); });
    }
}

// The bound is the number of rows in MorphCases(), indices 0 to 10. Raise it with each row added,
// or the new row is not run.
INSTANTIATE_TEST_SUITE_P(AllOperations, MorphologyOracle, ::testing::Range<size_t>(0, 11),
                         [](const auto& info) {
                             return std::string(MorphCases()[info.param].name);
                         });

// Elements far larger than the picture, up to sizes whose area overflows an
// int: every pixel sees the whole region, so erosion gives each channel's
// minimum over the region and dilation its maximum.
TEST(MorphologyHugeElement, CoversTheRegionWithoutOverflow)
{
    struct Case {
        const char* name;
        std::function<int(qCImage*, qCImage*&)> op;
        bool minimum;
    };
    // Half-size 23170 gives side 46341, the first whose square (2147488281) exceeds INT_MAX
    // (2147483647). For 1u << 31, 2 * h + 1 in 32-bit unsigned arithmetic wraps round to 1, an
    // element that would change nothing. OpenDisk expects the minimum too: its erosion leaves a
    // flat region, which the dilation then keeps.
    const std::vector<Case> cases = {
        {"ErodeBox 40000",
         [](qCImage* s, qCImage*& d) { return qCImg_ErodeBox(s, d, 40000, 40000, 1); }, true},
        {"ErodeBox max x3",
         [](qCImage* s, qCImage*& d) { return qCImg_ErodeBox(s, d, UINT_MAX, UINT_MAX, 3); }, true},
        {"DilateBox 2^31 x255",
         [](qCImage* s, qCImage*& d) { return qCImg_DilateBox(s, d, 1u << 31, 23170, 255); },
         false},
        {"ErodeDisk 23170", [](qCImage* s, qCImage*& d) { return qCImg_ErodeDisk(s, d, 23170, 1); },
         true},
        {"DilateDisk max",
         [](qCImage* s, qCImage*& d) { return qCImg_DilateDisk(s, d, UINT_MAX, 2); }, false},
        {"OpenDisk 40000", [](qCImage* s, qCImage*& d) { return qCImg_OpenDisk(s, d, 40000, 1); },
         true},
    };
    for (const Case& c : cases) {
        for (int channels : {1, 3}) {
            for (const Roi& roi : Regions()) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(channels) + " channels " +
                             RoiName(roi));
                const cv::Mat input = Input(channels);
                // WithRegion hands over just the region's pixels, so the extremes are those of the
                // region and not of the whole picture.
                const cv::Mat expected = WithRegion(input, roi, [&](const cv::Mat& s) {
                    std::vector<cv::Mat> planes;
                    // minMaxLoc finds extremes in single-channel data, and each channel needs its
                    // own, so the planes are treated apart and merged again.
                    cv::split(s, planes);
                    for (cv::Mat& p : planes) {
                        double lo = 0, hi = 0;
                        cv::minMaxLoc(p, &lo, &hi);
                        p.setTo(c.minimum ? lo : hi);
                    }
                    cv::Mat out;
                    cv::merge(planes, out);
                    return out;
                });
                auto src = MakeImage(input, roi);
                DstHolder dst;
                ASSERT_EQ(c.op(src.get(), dst.ptr), 1);
                EXPECT_EQ(qCImg_GetErrorCode(), 0);
                EXPECT_TRUE(SameMat(Pixels(*dst.ptr), expected));
            }
        }
    }
}

}  // namespace
