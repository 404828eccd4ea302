// The calling pattern: error codes, refusals, destination rules, a source
// that is its own destination, and failures inside OpenCV.

#include "ops_support.h"

#include "../picbase/child_support.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

using namespace opstest;

namespace {

// Plane marks the conversions that need a colour picture. Given one channel they fail with 147
// before OpenCV sees the pixels, so the test for code 143 skips them there.
enum class Family { Filter, Median, Morph, Absolute, Relative, Isodata, Engine, Plane, Rotation };

// One operation with its parameters already bound, so that the tests can call each through the
// same (src, dst) signature. The name labels failures, and is also how the tests that expect a
// result of 0 pick out Equalize.
struct Entry {
    const char* name;
    Op op;
    Family family;
};

// Every operation of the (src, dst) pattern, with ordinary parameters.
const std::vector<Entry>& Operations()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid. Functions that already have the (src, dst) signature are listed directly; the others
    // are wrapped in a lambda that fixes their parameters.
    static const std::vector<Entry> all = {
        {"ConvUniform", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 2, 1); },
         Family::Filter},
        {"ConvGaussian", [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 1, 2); },
         Family::Filter},
        {"ConvLowPass1", qCImg_ConvLowPass1, Family::Filter},
        {"ConvLowPass2", qCImg_ConvLowPass2, Family::Filter},
        {"ConvLowPass3", qCImg_ConvLowPass3, Family::Filter},
        {"ConvHighPass1", qCImg_ConvHighPass1, Family::Filter},
        {"ConvHighPass2", qCImg_ConvHighPass2, Family::Filter},
        {"ConvHighPass3", qCImg_ConvHighPass3, Family::Filter},
        {"ConvGradientX", qCImg_ConvGradientX, Family::Filter},
        {"ConvGradientY", qCImg_ConvGradientY, Family::Filter},
        {"ConvPrewittX", qCImg_ConvPrewittX, Family::Filter},
        {"ConvPrewittY", qCImg_ConvPrewittY, Family::Filter},
        {"ConvSobelX", qCImg_ConvSobelX, Family::Filter},
        {"ConvSobelY", qCImg_ConvSobelY, Family::Filter},
        {"ConvGradient", qCImg_ConvGradient, Family::Filter},
        {"ConvPrewitt", qCImg_ConvPrewitt, Family::Filter},
        {"ConvSobel", qCImg_ConvSobel, Family::Filter},
        {"Median", [](qCImage* s, qCImage*& d) { return qCImg_Median(s, d, 5); }, Family::Median},
        {"ErodeBox", [](qCImage* s, qCImage*& d) { return qCImg_ErodeBox(s, d, 1, 2, 1); },
         Family::Morph},
        {"DilateBox", [](qCImage* s, qCImage*& d) { return qCImg_DilateBox(s, d, 2, 1, 2); },
         Family::Morph},
        {"OpenBox", [](qCImage* s, qCImage*& d) { return qCImg_OpenBox(s, d, 1, 1, 1); },
         Family::Morph},
        {"CloseBox", [](qCImage* s, qCImage*& d) { return qCImg_CloseBox(s, d, 1, 1, 1); },
         Family::Morph},
        {"MorphGradientBox",
         [](qCImage* s, qCImage*& d) { return qCImg_MorphGradientBox(s, d, 1, 1, 1); },
         Family::Morph},
        {"ErodeDisk", [](qCImage* s, qCImage*& d) { return qCImg_ErodeDisk(s, d, 2, 1); },
         Family::Morph},
        {"DilateDisk", [](qCImage* s, qCImage*& d) { return qCImg_DilateDisk(s, d, 3, 1); },
         Family::Morph},
        {"OpenDisk", [](qCImage* s, qCImage*& d) { return qCImg_OpenDisk(s, d, 1, 2); },
         Family::Morph},
        {"CloseDisk", [](qCImage* s, qCImage*& d) { return qCImg_CloseDisk(s, d, 2, 1); },
         Family::Morph},
        {"MorphGradientDisk",
         [](qCImage* s, qCImage*& d) { return qCImg_MorphGradientDisk(s, d, 1, 1); },
         Family::Morph},
        {"AbsoluteThreshold",
         [](qCImage* s, qCImage*& d) { return qCImg_AbsoluteThreshold(s, d, 120); },
         Family::Absolute},
        {"RelativeThreshold",
         [](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, 0.4f); },
         Family::Relative},
        {"IsodataThreshold", qCImg_IsodataThreshold, Family::Isodata},
        {"DoubleThreshold",
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 90, 170); },
         Family::Engine},
        {"MomentThreshold", qCImg_MomentThreshold, Family::Engine},
        {"MaxEntropyThreshold", qCImg_MaxEntropyThreshold, Family::Engine},
        {"RGB2GRAY", qCImg_RGB2GRAY, Family::Plane},
        {"RGB2Red", qCImg_RGB2Red, Family::Plane},
        {"RGB2Green", qCImg_RGB2Green, Family::Plane},
        {"RGB2Blue", qCImg_RGB2Blue, Family::Plane},
        {"RGB2HSI_H", qCImg_RGB2HSI_H, Family::Plane},
        {"RGB2HSI_S", qCImg_RGB2HSI_S, Family::Plane},
        {"RGB2HSI_I", qCImg_RGB2HSI_I, Family::Plane},
        {"Rotation1", [](qCImage* s, qCImage*& d) { return qCImg_Rotation1(s, d, 30.0f); },
         Family::Rotation},
        {"Rotation2", [](qCImage* s, qCImage*& d) { return qCImg_Rotation2(s, d, 30.0f); },
         Family::Rotation},
        {"Rotation3", [](qCImage* s, qCImage*& d) { return qCImg_Rotation3(s, d, 30.0f); },
         Family::Rotation},
        {"Rotation4", [](qCImage* s, qCImage*& d) { return qCImg_Rotation4(s, d, 30.0f); },
         Family::Rotation},
        {"Equalize",
         [](qCImage* s, qCImage*& d) {
             // The equalisation gives no result of its own. The constant 1 lets it run in the
             // tests that compare one call with another, while tests that expect 0 must skip it.
             qCImg_Equalize(s, d);
             return 1;
         },
         Family::Filter},
    };
    return all;
}

// Sets the library's code to `code` through an operation that reports it.
void PlantCode(int code)
{
    // An even median size is refused before the source is looked at, so a null source is enough to
    // get 146, and the destination pointer stays null.
    qCImage* none = nullptr;
    if (code == 146) {
        qCImg_Median(nullptr, none, 4);
    } else if (code == 147) {
        // A colour conversion given a one-channel picture reports 147.
        auto grey = MakeImage(Input(1));
        DstHolder dst;
        qCImg_RGB2GRAY(grey.get(), dst.ptr);
    }
    // A failed ASSERT returns from this helper only; the calling test is marked failed but goes
    // on. For a code other than 146 or 147 nothing is planted, and the check passes only if that
    // code was already set.
    ASSERT_EQ(qCImg_GetErrorCode(), code);
}

// x 5 to 24 and y 4 to 18: off the origin and not square, so a region that is lost, reset or has
// its axes swapped shows up in the comparisons.
const cv::Rect kRoi(5, 4, 20, 15);

// Two cases for each operation: a null source with a null destination, where no object may be
// made, and a source object without a picture with a filled destination, which must keep its
// object, pixels and region.
TEST(Errors, NullOrBlankSourceLeavesTheDestinationUntouched)
{
    const cv::Mat marker = Input(3);
    for (const Entry& e : Operations()) {
        // The wrapper returns 1 and no code is reported, so the expectations of 0 and 144 do not
        // apply; the end of the test checks this operation by itself.
        if (std::string(e.name) == "Equalize") continue;
        SCOPED_TRACE(e.name);
        qCImage* none = nullptr;
        EXPECT_EQ(e.op(nullptr, none), 0);
        EXPECT_EQ(qCImg_GetErrorCode(), 144);
        EXPECT_EQ(none, nullptr);

        qCImage blank;
        auto existing = MakeImage(marker, kRoi);
        // The operation takes the destination pointer by reference and could replace it, so the
        // old address is kept for comparison.
        qCImage* const before = existing.get();
        qCImage* dst = existing.get();
        EXPECT_EQ(e.op(&blank, dst), 0);
        EXPECT_EQ(qCImg_GetErrorCode(), 144);
        EXPECT_EQ(dst, before);
        EXPECT_TRUE(SameMat(Pixels(*existing), marker));
        EXPECT_EQ(RegionOf(*existing), Roi(kRoi));
    }
    // Equalize and Histogram report nothing and touch nothing.
    PlantCode(146);
    qCImage* none = nullptr;
    // The loop leaves 144, the very code a null source gives elsewhere. With 146 planted first, a
    // report from this call would be seen.
    qCImg_Equalize(nullptr, none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(qCImg_GetErrorCode(), 146);
}

// A null source combined with a bad parameter shows which check comes first: 146 means the
// parameter, 144 the source.
TEST(Errors, ParametersCheckedBeforeTheSource)
{
    // Zero and even sizes: a median window needs a centre pixel, so its side must be odd.
    for (unsigned char size : {0, 2, 4, 200}) {
        qCImage* none = nullptr;
        EXPECT_EQ(qCImg_Median(nullptr, none, size), 0);
        // Without the cast the unsigned char would be printed as a character, not as a number.
        EXPECT_EQ(qCImg_GetErrorCode(), 146) << int(size);
        EXPECT_EQ(none, nullptr);
    }
    using Morph = std::function<int(qCImage*, qCImage*&)>;
    // The box or radius stays at 1 throughout, so the iteration count of 0 is the only thing to
    // refuse. OpenBox is left out because it checks in another order, shown at the end of the
    // test.
    const std::pair<const char*, Morph> zeroIterations[] = {
        {"ErodeBox", [](qCImage* s, qCImage*& d) { return qCImg_ErodeBox(s, d, 1, 1, 0); }},
        {"DilateBox", [](qCImage* s, qCImage*& d) { return qCImg_DilateBox(s, d, 1, 1, 0); }},
        {"CloseBox", [](qCImage* s, qCImage*& d) { return qCImg_CloseBox(s, d, 1, 1, 0); }},
        {"MorphGradientBox",
         [](qCImage* s, qCImage*& d) { return qCImg_MorphGradientBox(s, d, 1, 1, 0); }},
        {"ErodeDisk", [](qCImage* s, qCImage*& d) { return qCImg_ErodeDisk(s, d, 1, 0); }},
        {"DilateDisk", [](qCImage* s, qCImage*& d) { return qCImg_DilateDisk(s, d, 1, 0); }},
        {"OpenDisk", [](qCImage* s, qCImage*& d) { return qCImg_OpenDisk(s, d, 1, 0); }},
        {"CloseDisk", [](qCImage* s, qCImage*& d) { return qCImg_CloseDisk(s, d, 1, 0); }},
        {"MorphGradientDisk",
         [](qCImage* s, qCImage*& d) { return qCImg_MorphGradientDisk(s, d, 1, 0); }},
    };
    const cv::Mat input = Input(3);
    const cv::Mat other = Input(1);
    for (const auto& [name, op] : zeroIterations) {
        qCImage* none = nullptr;
        EXPECT_EQ(op(nullptr, none), 0) << name;
        EXPECT_EQ(qCImg_GetErrorCode(), 146) << name;
        // With a source too the destination stays as it was.
        auto src = MakeImage(input, kRoi);
        // The destination has one channel and the source three, so even a plain copy of the source
        // would be noticed.
        auto existing = MakeImage(other);
        qCImage* dst = existing.get();
        EXPECT_EQ(op(src.get(), dst), 0) << name;
        EXPECT_EQ(qCImg_GetErrorCode(), 146) << name;
        EXPECT_TRUE(SameMat(Pixels(*dst), other)) << name;
    }
    // OpenBox looks at the source first, copies it, then refuses.
    qCImage* none = nullptr;
    // Both arguments are bad here, and 144 instead of 146 shows that the source is checked first.
    EXPECT_EQ(qCImg_OpenBox(nullptr, none, 1, 1, 0), 0);
    EXPECT_EQ(qCImg_GetErrorCode(), 144);
    auto src = MakeImage(input, kRoi);
    auto existing = MakeImage(other);
    qCImage* dst = existing.get();
    EXPECT_EQ(qCImg_OpenBox(src.get(), dst, 1, 1, 0), 0);
    EXPECT_EQ(qCImg_GetErrorCode(), 146);
    // The one-channel picture has been replaced by the source's pixels and region although the
    // call returned 0. After a failed OpenBox a caller cannot count on the old destination.
    EXPECT_TRUE(SameMat(Pixels(*dst), input));
    EXPECT_EQ(RegionOf(*dst), Roi(kRoi));
}

// Window sides 2k + 1 that do not fit an int: 146 after the copy.
TEST(Errors, WindowsBeyondAnIntLeaveTheCopy)
{
    const cv::Mat input = Input(3);
    // For 2^30 the side is 2147483649, just above the largest int, 2147483647. In 32-bit
    // arithmetic 2^31 would wrap to a side of 1, which looks valid, and UINT_MAX to 4294967295,
    // which is -1 as an int. The range must therefore be checked before the side is computed in 32
    // bits.
    for (unsigned k : {1u << 30, 1u << 31, UINT_MAX}) {
        for (auto op : {qCImg_ConvUniform, qCImg_ConvGaussian}) {
            // Each axis is tried alone, with 1 on the other, so a check that covers only one of
            // them fails.
            for (bool inX : {true, false}) {
                auto src = MakeImage(input, kRoi);
                DstHolder dst;
                EXPECT_EQ(op(src.get(), dst.ptr, inX ? k : 1, inX ? 1 : k), 0);
                EXPECT_EQ(qCImg_GetErrorCode(), 146) << k;
                ASSERT_NE(dst.ptr, nullptr);
                EXPECT_TRUE(SameMat(Pixels(*dst.ptr), input)) << k;
                EXPECT_EQ(RegionOf(*dst.ptr), Roi(kRoi));
            }
        }
    }
}

// Windows far beyond a 16 x 16 picture, for which OpenCV would ask for
// gigabytes of working memory, and one just past the largest half-size such
// a picture takes: 146 after the copy, and the call's address space grows by
// next to nothing (a child bounded to kLimitMb, so that a call asking for
// more fails at once).
TEST(Errors, WindowsFarBeyondThePictureCostNoMemory)
{
    // The clone holds just these 16 x 16 pixels instead of being a view into the larger picture.
    const cv::Mat input = Input(3)(cv::Rect(0, 0, 16, 16)).clone();
    struct Case {
        const char* name;
        Op op;
    };
    // These sides fit an int: 2^29 gives 1073741825 and 2^28 gives 536870913, so the overflow
    // check does not stop them and the picture's size has to. The last case has a side of only
    // 131, which tests the limit itself more than the memory.
    const Case cases[] = {
        {"uniform, kx 2^29", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 1u << 29, 1); }},
        {"uniform, ky 2^29", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 1, 1u << 29); }},
        {"Gaussian, kx 2^28", [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 1u << 28, 1); }},
        {"Gaussian, ky 2^28", [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 1, 1u << 28); }},
        {"uniform, 65 x 65", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 65, 65); }},
    };
    // The first is the cap on the child, the second what the test accepts. Growth from 16 MB up to
    // the cap still fails, through the check on growthMb.
    constexpr long kLimitMb = 256;
    constexpr long kBoundMb = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const childtest::ChildRun run = childtest::RunInChild(
            [&] {
                // The child hands back a single int, so everything is built, called and judged in
                // here and packed into one number.
                auto src = MakeImage(input);
                DstHolder dst;
                const int result = c.op(src.get(), dst.ptr);
                const bool copy = dst.ptr != nullptr && SameMat(Pixels(*dst.ptr), input);
                // The expected refusal gives 0 x 10000 + 146 x 10 + 1 = 1461. The same refusal
                // without the copy would give 1460, and a success that left the copy 10001.
                return result * 10000 + qCImg_GetErrorCode() * 10 + (copy ? 1 : 0);
            },
            kLimitMb);
        EXPECT_EQ(run.result, 1461) << "result x 10000 + code x 10 + (1 when the copy)";
        // A negative growth would slip through the upper bound below, so it is ruled out first.
        EXPECT_GE(run.growthMb, 0);
        EXPECT_LT(run.growthMb, kBoundMb);
    }
}

// Levels and fractions out of range fail without a code of their own; the
// destination holds the copy (the grey copy for the double threshold).
TEST(Errors, ThresholdRefusalsKeepThePlantedCode)
{
    const cv::Mat input = Input(3);
    struct Case {
        const char* name;
        Op op;
        cv::Mat copy;
    };
    // NaN compares false with any bound, so a check written as "below 0 or above 1" would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"absolute 256", [](qCImage* s, qCImage*& d) { return qCImg_AbsoluteThreshold(s, d, 256); },
         input},
        {"relative -0.1",
         [](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, -0.1f); }, input},
        {"relative 1.1",
         [](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, 1.1f); }, input},
        {"relative NaN",
         [nan](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, nan); }, input},
        {"double 100/300",
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 100, 300); },
         Grey(input)},
        {"double 300/100",
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 300, 100); },
         Grey(input)},
        {"double 256/0",
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 256, 0); }, Grey(input)},
    };
    // Two rounds with different codes: a refusal that set 146 itself would go unnoticed in the
    // first round but fail in the second.
    for (int planted : {146, 147}) {
        for (const Case& c : cases) {
            auto src = MakeImage(input);
            DstHolder dst;
            // Planted right before the call, because the next operation that reports would
            // overwrite it.
            PlantCode(planted);
            EXPECT_EQ(c.op(src.get(), dst.ptr), 0) << c.name;
            EXPECT_EQ(qCImg_GetErrorCode(), planted) << c.name;
            ASSERT_NE(dst.ptr, nullptr);
            EXPECT_TRUE(SameMat(Pixels(*dst.ptr), c.copy)) << c.name;
        }
    }
}

// A success must clear the code to 0; otherwise the 146 of the refused median would still be read
// after the rotation.
TEST(Errors, CodeFollowsTheLatestOperation)
{
    auto src = MakeImage(Input(1));
    DstHolder dst;
    EXPECT_EQ(qCImg_Median(src.get(), dst.ptr, 4), 0);
    EXPECT_EQ(qCImg_GetErrorCode(), 146);
    EXPECT_EQ(qCImg_Rotation3(src.get(), dst.ptr, 10.0f), 1);
    EXPECT_EQ(qCImg_GetErrorCode(), 0);
}

// A null *dst receives a new object, a blank one is reused as it is; either
// holds the same result as a destination that already held a picture.
TEST(Destinations, NullGetsANewObjectAndBlankIsReused)
{
    const cv::Mat input = Input(3);
    for (const Entry& e : Operations()) {
        SCOPED_TRACE(e.name);
        auto src = MakeImage(input, kRoi);
        // This run gives the result, pixels and region that the other two destinations must match.
        // Its old picture has four channels against the source's three, so it cannot simply be
        // written over in place.
        auto full = MakeImage(Input(4));
        // Set beforehand, so that the 0 checked after the call shows that the operation reset it.
        full->BorderValid = 1;
        qCImage* reference = full.get();
        const int result = e.op(src.get(), reference);
        ASSERT_EQ(reference, full.get());
        EXPECT_EQ(full->BorderValid, 0);
        const cv::Mat expected = Pixels(*full);

        DstHolder fresh;
        EXPECT_EQ(e.op(src.get(), fresh.ptr), result);
        ASSERT_NE(fresh.ptr, nullptr);
        EXPECT_TRUE(SameMat(Pixels(*fresh.ptr), expected));

        qCImage* blank = new qCImage();
        DstHolder owner(blank);
        // A second pointer goes to the operation, so a replaced object shows as a difference from
        // blank.
        qCImage* dst = blank;
        EXPECT_EQ(e.op(src.get(), dst), result);
        EXPECT_EQ(dst, blank);
        EXPECT_TRUE(SameMat(Pixels(*blank), expected));
        EXPECT_EQ(RegionOf(*blank), RegionOf(*full));
    }
}

// op(src, src) gives what op(src, other) gives: pixels, region, result, code.
TEST(Destinations, SourceAsItsOwnDestination)
{
    // With one channel the colour conversions are refused, so failures too must come out the same
    // when source and destination are one object.
    for (int channels : {1, 3}) {
        for (const Roi& roi : Regions()) {
            const cv::Mat input = Input(channels);
            for (const Entry& e : Operations()) {
                SCOPED_TRACE(std::string(e.name) + " " + std::to_string(channels) + " channels " +
                             RoiName(roi));
                auto src = MakeImage(input, roi);
                DstHolder other;
                const int expectedResult = e.op(src.get(), other.ptr);
                // Read at once, before the second call overwrites it. Equalize reports nothing, so
                // for it both readings give the code left by the operation before.
                const int expectedCode = qCImg_GetErrorCode();
                ASSERT_NE(other.ptr, nullptr);

                auto self = MakeImage(input, roi);
                // The destination parameter is a reference to a pointer and needs a variable; the
                // value returned by get() cannot bind to it.
                qCImage* alias = self.get();
                EXPECT_EQ(e.op(self.get(), alias), expectedResult);
                EXPECT_EQ(qCImg_GetErrorCode(), expectedCode);
                EXPECT_EQ(alias, self.get());
                EXPECT_TRUE(SameMat(Pixels(*self), Pixels(*other.ptr)));
                EXPECT_EQ(RegionOf(*self), RegionOf(*other.ptr));
            }
        }
    }
}

// A picture OpenCV refuses (16-bit channels planted in the public Image):
// every operation fails with 143 and the process carries on.
TEST(Errors, FailuresInsideOpenCVBecomeCode143)
{
    for (int channels : {1, 3}) {
        for (const Entry& e : Operations()) {
            if (std::string(e.name) == "Equalize") continue;
            if (e.family == Family::Plane && channels == 1) continue;  // 147 comes first
            SCOPED_TRACE(std::string(e.name) + " " + std::to_string(channels) + " channels");
            qCImage src;
            // The 16-bit picture is put straight into the public member, so the source is not
            // blank and passes the check that gives 144.
            src.Image = cvCreateImage(cvSize(23, 17), IPL_DEPTH_16U, channels);
            cvSet(src.Image, cvScalarAll(1000));
            DstHolder dst;
            EXPECT_EQ(e.op(&src, dst.ptr), 0);
            EXPECT_EQ(qCImg_GetErrorCode(), 143);
        }
    }
    qCImage src;
    src.Image = cvCreateImage(cvSize(23, 17), IPL_DEPTH_16U, 3);
    cvSet(src.Image, cvScalarAll(1000));
    const cv::Mat before = Pixels(src);

    // Equalisation and the histogram report nothing: the library's code
    // stays, the source keeps its pixels, the arrays what they held, and the
    // destination is the copy of the source that the equalisation starts from.
    qCImage* none = nullptr;
    // Done here without PlantCode, so a failed assertion ends the test itself. The pointer stays
    // null and serves again for the median at the end.
    ASSERT_EQ(qCImg_Median(nullptr, none, 4), 0);
    ASSERT_EQ(qCImg_GetErrorCode(), 146);
    qCImage copy;
    ASSERT_EQ(copy.GetCopy(&src), 1);
    DstHolder equalised;
    qCImg_Equalize(&src, equalised.ptr);
    ASSERT_NE(equalised.ptr, nullptr);
    EXPECT_TRUE(SameMat(Pixels(*equalised.ptr), Pixels(copy)));
    int h[3][256];
    // A histogram count cannot be negative, so any entry that is written no longer reads -7; 256
    // of them in a plane mean it was left alone.
    for (auto& plane : h) std::fill(std::begin(plane), std::end(plane), -7);
    qCImg_Histogram(&src, h[0], h[1], h[2]);
    for (const auto& plane : h) EXPECT_EQ(std::count(std::begin(plane), std::end(plane), -7), 256);
    // One check covers both calls: a failure reported by either would have replaced the planted
    // 146.
    EXPECT_EQ(qCImg_GetErrorCode(), 146);
    EXPECT_TRUE(SameMat(Pixels(src), before));

    // The median of 7 on such a picture.
    EXPECT_EQ(qCImg_Median(&src, none, 7), 0);
    // The size 7 is odd and passes the parameter check that refused 4 above, so the failure comes
    // from OpenCV and gives 143 instead of 146.
    EXPECT_EQ(qCImg_GetErrorCode(), 143);
    // The failed call may have made a destination object, which belongs to the caller; if it made
    // none, deleting a null pointer does nothing.
    delete none;
}

}  // namespace
