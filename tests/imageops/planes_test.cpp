// Histogram, equalisation and colour planes against OpenCV's own calls.

#include "ops_support.h"

#include <opencv2/imgproc.hpp>

#include <array>

using namespace opstest;

namespace {

using Counts = std::array<int, 256>;

// Expects a single 8-bit plane. calcHist reads channel 0 and delivers its counts as floats, which
// are rounded back to int so that whole arrays can be compared with ==.
Counts CalcHist(const cv::Mat& plane)
{
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    // The upper bound is exclusive: 256 bins over [0, 256) are one grey value wide each, and 255
    // falls into the last bin. An upper bound of 255 would leave white pixels uncounted.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&plane, 1, channels, cv::noArray(), hist, 1, bins, ranges);
    Counts c{};
    for (int v = 0; v < 256; ++v) c[v] = cvRound(hist.at<float>(v));
    return c;
}

// Sets the library's code to 146 so that a later check can see it untouched.
void PlantCode146()
{
    // The null source together with the argument 4 is refused, which sets 146. The ASSERT below
    // returns from this helper alone, so a calling test carries on even if the planting failed.
    qCImage* none = nullptr;
    qCImg_Median(nullptr, none, 4);
    ASSERT_EQ(qCImg_GetErrorCode(), 146);
}

// ---- histogram ----

TEST(HistogramOracle, CountsEachPlaneInsideTheRegion)
{
    ForAllInputs({1, 3, 4}, [](int channels, const Roi& roi) {
        const cv::Mat input = Input(channels);
        // With a region this is a header onto part of the input, not a copy; split then writes
        // separate planes, so the oracle counts the region's pixels and nothing around them.
        const cv::Mat counted = roi ? input(*roi) : input;
        std::vector<cv::Mat> planes;
        cv::split(counted, planes);

        auto src = MakeImage(input, roi);
        Counts h[3];
        // Starting from -1 shows whether the call overwrites the arrays. Adding to the old content
        // would leave every entry one too low, and an unwritten bin would stay at -1.
        for (Counts& c : h) c.fill(-1);
        PlantCode146();
        qCImg_Histogram(src.get(), h[0].data(), h[1].data(), h[2].data());
        EXPECT_EQ(qCImg_GetErrorCode(), 146);  // no code of its own
        // A grey source must give its one histogram three times, hence plane 0 for each array.
        // With 4 channels the fourth plane is split off but compared with nothing.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(h[i], CalcHist(planes[channels == 1 ? 0 : i])) << "array " << i;
        EXPECT_EQ(RegionOf(*src), roi);
    });
}

TEST(HistogramFixtures, FlatPicturesAndNullArrays)
{
    Counts expected{};
    // All 4 x 4 = 16 pixels have the value 7, so the other 255 bins must come back as 0 rather
    // than the -1 planted below.
    expected[7] = 16;
    auto grey = MakeImage(cv::Mat(4, 4, CV_8U, cv::Scalar(7)));
    Counts h0, h1, h2;
    h0.fill(-1);
    h1.fill(-1);
    h2.fill(-1);
    qCImg_Histogram(grey.get(), h0.data(), h1.data(), h2.data());
    EXPECT_EQ(h0, expected);
    EXPECT_EQ(h1, expected);
    EXPECT_EQ(h2, expected);

    // 24 bits of B 10, G 20, R 30: each array gets its own channel.
    auto colour = MakeImage(cv::Mat(5, 3, CV_8UC3, cv::Scalar(10, 20, 30)));
    Counts b{}, g{}, r{};
    qCImg_Histogram(colour.get(), b.data(), g.data(), r.data());
    EXPECT_EQ(b[10], 15);
    EXPECT_EQ(g[20], 15);
    EXPECT_EQ(r[30], 15);
    // The bins belonging to the other two channels. Counts are not negative, so a sum of 0 means
    // that each of the six is 0 and no channel was swapped or mixed.
    EXPECT_EQ(b[20] + b[30] + g[10] + g[30] + r[10] + r[20], 0);

    // Null arrays are skipped; with all three null, or no source, nothing is written.
    Counts only;
    only.fill(-1);
    qCImg_Histogram(colour.get(), nullptr, only.data(), nullptr);
    EXPECT_EQ(only[20], 15);
    qCImg_Histogram(colour.get(), nullptr, nullptr, nullptr);
    // Shared by the two calls that follow, so the one check at the end covers both the null source
    // and the blank picture.
    Counts untouched;
    untouched.fill(-1);
    qCImg_Histogram(nullptr, untouched.data(), untouched.data(), untouched.data());
    qCImage blank;
    qCImg_Histogram(&blank, untouched.data(), nullptr, nullptr);
    EXPECT_EQ(untouched[0], -1);
}

// ---- equalisation ----

TEST(EqualizeOracle, EqualisesEachPlaneOfTheRegion)
{
    ForAllInputs({1, 3, 4}, [](int channels, const Roi& roi) {
        const cv::Mat input = Input(channels);
        // The lambda receives just the region's pixels, so the expected mapping comes from the
        // region's own histogram and not from that of the whole picture.
        const cv::Mat expected = WithRegion(input, roi, [](const cv::Mat& s) {
            std::vector<cv::Mat> planes;
            cv::split(s, planes);
            // equalizeHist takes one 8-bit channel and may work in place. Every plane gets its own
            // mapping, the fourth one of a 4-channel picture included.
            for (cv::Mat& p : planes) cv::equalizeHist(p, p);
            cv::Mat d;
            cv::merge(planes, d);
            return d;
        });
        auto src = MakeImage(input, roi);
        PlantCode146();
        DstHolder dst;
        qCImg_Equalize(src.get(), dst.ptr);
        EXPECT_EQ(qCImg_GetErrorCode(), 146);  // no code of its own
        ASSERT_NE(dst.ptr, nullptr);
        EXPECT_TRUE(SameMat(Pixels(*dst.ptr), expected));
        EXPECT_EQ(RegionOf(*dst.ptr), roi);
        EXPECT_TRUE(SameMat(Pixels(*src), input));

        // In place, as the processing window calls it.
        qCImage* same = src.get();
        // Source and destination are now the same object. This must come after the check that the
        // source is unchanged, because it overwrites those pixels; the result is read back through
        // src, which still owns the picture.
        qCImg_Equalize(src.get(), same);
        EXPECT_TRUE(SameMat(Pixels(*src), expected));
        EXPECT_EQ(RegionOf(*src), roi);
    });
}

// ---- colour planes ----

struct PlaneCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    Op op;
    MatOp oracle;
};

// Indices follow OpenCV's B, G, R order, which is why Red asks for 2. The index is captured by
// value because the returned function outlives this call.
MatOp Channel(int index)
{
    return [=](const cv::Mat& s) {
        cv::Mat d;
        cv::extractChannel(s, d, index);
        return d;
    };
}

// The HSI planes are held to OpenCV's 8-bit HSV: hue is halved to 0..179, and plane 2 is the
// largest of B, G and R, not their mean.
MatOp HsvPlane(int index)
{
    return [=](const cv::Mat& s) {
        cv::Mat hsv, d;
        cv::cvtColor(s, hsv, cv::COLOR_BGR2HSV);
        cv::extractChannel(hsv, d, index);
        return d;
    };
}

const std::vector<PlaneCase>& PlaneCases()
{
    // Built once and kept until the program ends, so tests can hold references into it.
    static const std::vector<PlaneCase> cases = {
        {"GRAY", qCImg_RGB2GRAY, [](const cv::Mat& s) { return Grey(s); }},
        {"Red", qCImg_RGB2Red, Channel(2)},
        {"Green", qCImg_RGB2Green, Channel(1)},
        {"Blue", qCImg_RGB2Blue, Channel(0)},
        {"HSI_H", qCImg_RGB2HSI_H, HsvPlane(0)},
        {"HSI_S", qCImg_RGB2HSI_S, HsvPlane(1)},
        {"HSI_I", qCImg_RGB2HSI_I, HsvPlane(2)},
    };
    return cases;
}

// The parameter is an index into PlaneCases().
class PlaneOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(PlaneOracle, WritesThePlaneInsideTheRegionAndZeroOutside)
{
    const PlaneCase& c = PlaneCases()[GetParam()];
    ForAllInputs({3, 4}, [&](int channels, const Roi& roi) {
        const cv::Mat input = Input(channels);
        // WithRegion does not fit here: it keeps the source's pixels outside the region, whereas a
        // plane must be 0 there.
        cv::Mat expected(input.size(), CV_8U, cv::Scalar(0));
        if (roi)
            c.oracle(input(*roi).clone()).copyTo(expected(*roi));
        else
            expected = c.oracle(input);

        auto src = MakeImage(input, roi);
        // A destination that already holds other pixels of the plane's layout.
        DstHolder dst(new qCImage(37, 29, 8, 0));
        // The old 99s would show up outside the region if the operation wrote the plane inside it
        // without clearing the rest.
        WholeView(*dst.ptr).setTo(99);
        ASSERT_EQ(c.op(src.get(), dst.ptr), 1);
        EXPECT_EQ(qCImg_GetErrorCode(), 0);
        EXPECT_TRUE(SameMat(Pixels(*dst.ptr), expected));
        EXPECT_EQ(RegionOf(*dst.ptr), roi);
        EXPECT_TRUE(SameMat(Pixels(*src), input));
        EXPECT_EQ(RegionOf(*src), roi);
    });
}

// The end of the range is exclusive and must equal the number of entries in PlaneCases(): a
// smaller one leaves cases out, a larger one indexes past the table.
INSTANTIATE_TEST_SUITE_P(AllPlanes, PlaneOracle, ::testing::Range<size_t>(0, 7),
                         [](const auto& info) {
                             return std::string(PlaneCases()[info.param].name);
                         });

TEST(PlaneFixtures, PureRedAndGreySources)
{
    auto red = MakeImage(cv::Mat(6, 5, CV_8UC3, cv::Scalar(0, 0, 255)));
    DstHolder r, b;
    ASSERT_EQ(qCImg_RGB2Red(red.get(), r.ptr), 1);
    ASSERT_EQ(qCImg_RGB2Blue(red.get(), b.ptr), 1);
    EXPECT_TRUE(SameMat(Pixels(*r.ptr), cv::Mat(6, 5, CV_8U, cv::Scalar(255))));
    EXPECT_TRUE(SameMat(Pixels(*b.ptr), cv::Mat(6, 5, CV_8U, cv::Scalar(0))));

    // An 8-bit source: 0 with 147, the destination a copy of the source.
    const cv::Mat grey = Input(1);
    // The refusal still fills the destination, with the whole grey picture and the source's
    // region, so every operation is checked for both as well as for its code.
    for (const PlaneCase& c : PlaneCases()) {
        const cv::Rect roi(5, 4, 20, 15);
        auto src = MakeImage(grey, roi);
        DstHolder dst;
        EXPECT_EQ(c.op(src.get(), dst.ptr), 0) << c.name;
        EXPECT_EQ(qCImg_GetErrorCode(), 147) << c.name;
        EXPECT_TRUE(SameMat(Pixels(*dst.ptr), grey)) << c.name;
        EXPECT_EQ(RegionOf(*dst.ptr), Roi(roi)) << c.name;
    }
}

}  // namespace
