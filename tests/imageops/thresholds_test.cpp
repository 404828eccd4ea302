// Thresholds: the binary ones against cv::threshold at levels computed here
// independently, the engine's ones against their closed forms and fixtures.

#include "ops_support.h"

#include <opencv2/imgproc.hpp>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <array>
#include <cmath>
#include <limits>

using namespace opstest;

namespace {

cv::Mat Binary(const cv::Mat& s, double level)
{
    cv::Mat d;
    cv::threshold(s, d, level, 255, cv::THRESH_BINARY);
    return d;
}

// Counts of the grey values below 255 (255 itself is not counted).
std::array<long long, 256> CountsBelow255(const cv::Mat& grey)
{
    std::array<long long, 256> h{};
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const int v = grey.at<unsigned char>(y, x);
            if (v < 255) ++h[v];
        }
    return h;
}

// The smallest level whose cumulative count (255 not counted) reaches
// trunc(f x pixels); -1 when nothing needs reaching, 255 when it is never
// reached.
int RelativeLevel(const cv::Mat& grey, float fraction)
{
    const auto target =
        static_cast<long long>(std::trunc(static_cast<double>(fraction) * grey.total()));
    if (target == 0) return -1;
    const auto h = CountsBelow255(grey);
    long long cumulative = 0;
    for (int v = 0; v < 256; ++v) {
        cumulative += h[v];
        if (cumulative >= target) return v;
    }
    return 255;
}

// ISOData with integer class means, from the middle of the occupied range,
// until the level moves by at most 1. Fewer than two occupied values: the
// occupied one, or 255.
int IsodataLevel(const cv::Mat& grey)
{
    const auto h = CountsBelow255(grey);
    std::vector<int> occupied;
    for (int v = 0; v < 256; ++v)
        if (h[v] > 0) occupied.push_back(v);
    if (occupied.empty()) return 255;
    if (occupied.size() == 1) return occupied.front();
    int level = static_cast<int>(std::floor((occupied.front() + occupied.back()) / 2.0 + 0.5));
    for (;;) {
        long long n[2] = {0, 0}, sum[2] = {0, 0};
        for (int v = 0; v < 256; ++v) {
            n[v >= level] += h[v];
            sum[v >= level] += h[v] * v;
        }
        const long long m = sum[0] / n[0] + sum[1] / n[1];
        const int next = static_cast<int>(std::floor(m / 2.0 + 0.5));
        if (std::abs(next - level) <= 1) return level;
        level = next;
    }
}

// The level maximising |w (1 - w) (m0 - m1)| is the largest occupied level
// below the mean, since w (1 - w)(m0 - m1) = sum over the low class of
// p(i) (i - mean); the search starts at 1.
int MomentLevel(const cv::Mat& grey)
{
    const double mean = cv::mean(grey)[0];
    int best = 0;
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const int v = grey.at<unsigned char>(y, x);
            if (v < mean && v > best) best = v;
        }
    return std::max(1, best);
}

// Kapur's maximum entropy: for each split t (classes 0..t and t+1..255) the
// sum of both classes' entropies; an empty class contributes 0; the first
// largest sum wins.
int KapurLevel(const cv::Mat& grey)
{
    std::array<double, 256> p{};
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) p[grey.at<unsigned char>(y, x)] += 1.0;
    for (double& v : p) v /= static_cast<double>(grey.total());
    auto entropy = [&](int from, int to, double mass) {
        if (!(mass > 0.0)) return 0.0;
        double h = 0.0;
        for (int k = from; k <= to; ++k)
            if (p[k] > 0.0) h -= (p[k] / mass) * std::log(p[k] / mass);
        return h;
    };
    int level = 0;
    double best = -std::numeric_limits<double>::infinity();
    double below = 0.0;
    for (int t = 0; t < 256; ++t) {
        below += p[t];
        const double score =
            entropy(0, t, below) + (t == 255 ? 0.0 : entropy(t + 1, 255, 1.0 - below));
        if (score > best) {
            best = score;
            level = t;
        }
    }
    return level;
}

cv::Mat ThreeLevels(const cv::Mat& g, int lo, int hi)
{
    cv::Mat lut(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) lut.at<unsigned char>(v) = v < lo ? 0 : (v > hi ? 255 : 128);
    cv::Mat d;
    cv::LUT(g, lut, d);
    return d;
}

// ---- binary thresholds (colour stays colour) ----

struct BinaryCase {
    std::string name;
    Op op;
    MatOp oracle;
};

std::vector<BinaryCase> BinaryCases()
{
    std::vector<BinaryCase> cases;
    for (unsigned t : {0u, 128u, 200u, 255u})
        cases.push_back({"Absolute" + std::to_string(t),
                         [t](qCImage* s, qCImage*& d) { return qCImg_AbsoluteThreshold(s, d, t); },
                         [t](const cv::Mat& s) { return Binary(s, t); }});
    for (float f : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f})
        cases.push_back({"Relative" + std::to_string(static_cast<int>(f * 100)),
                         [f](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, f); },
                         [f](const cv::Mat& s) { return Binary(s, RelativeLevel(Grey(s), f)); }});
    cases.push_back({"Isodata", qCImg_IsodataThreshold,
                     [](const cv::Mat& s) { return Binary(s, IsodataLevel(Grey(s))); }});
    return cases;
}

class BinaryThresholdOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(BinaryThresholdOracle, ThresholdsEveryChannelAtTheIndependentLevel)
{
    const BinaryCase c = BinaryCases()[GetParam()];
    CheckOracleOnAllInputs(c.op, c.oracle);
}

INSTANTIATE_TEST_SUITE_P(AbsoluteRelativeIsodata, BinaryThresholdOracle,
                         ::testing::Range<size_t>(0, 10),
                         [](const auto& info) { return BinaryCases()[info.param].name; });

// ---- the engine's thresholds (result 8-bit grey) ----

struct GreyCase {
    std::string name;
    Op op;
    MatOp oracle;  // on the grey picture
};

std::vector<GreyCase> GreyCases()
{
    std::vector<GreyCase> cases;
    for (auto [t1, t2] :
         {std::pair{100u, 200u}, std::pair{200u, 100u}, std::pair{0u, 255u}, std::pair{128u, 128u}})
        cases.push_back({"Double" + std::to_string(t1) + "_" + std::to_string(t2),
                         [t1 = t1, t2 = t2](qCImage* s, qCImage*& d) {
                             return qCImg_DoubleThreshold(s, d, t1, t2);
                         },
                         [lo = std::min(t1, t2), hi = std::max(t1, t2)](const cv::Mat& g) {
                             return ThreeLevels(g, static_cast<int>(lo), static_cast<int>(hi));
                         }});
    // Moment makes its level low; maximum entropy makes it high.
    cases.push_back({"Moment", qCImg_MomentThreshold,
                     [](const cv::Mat& g) { return Binary(g, MomentLevel(g)); }});
    cases.push_back({"MaxEntropy", qCImg_MaxEntropyThreshold,
                     [](const cv::Mat& g) { return Binary(g, KapurLevel(g) - 1); }});
    return cases;
}

// The grey copy of the source, thresholded inside the source's region (the
// result keeps the region) or whole.
void CheckGreyOracle(const Op& op, const MatOp& oracle, const cv::Mat& input, const Roi& roi)
{
    auto src = MakeImage(input, roi);
    DstHolder dst;
    ASSERT_EQ(op(src.get(), dst.ptr), 1);
    EXPECT_EQ(qCImg_GetErrorCode(), 0);
    EXPECT_TRUE(SameMat(Pixels(*dst.ptr), WithRegion(Grey(input), roi, oracle)));
    EXPECT_EQ(RegionOf(*dst.ptr), roi);
    EXPECT_TRUE(SameMat(Pixels(*src), input));
    EXPECT_EQ(RegionOf(*src), roi);
}

class EngineThresholdOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(EngineThresholdOracle, ThresholdsTheGreyCopyInsideTheRegion)
{
    const GreyCase c = GreyCases()[GetParam()];
    ForAllInputs({1, 3, 4}, [&](int channels, const Roi& roi) {
        CheckGreyOracle(c.op, c.oracle, Input(channels), roi);
    });
}

INSTANTIATE_TEST_SUITE_P(DoubleMomentMaxEntropy, EngineThresholdOracle,
                         ::testing::Range<size_t>(0, 6),
                         [](const auto& info) { return GreyCases()[info.param].name; });

// Fixed-seed noise blurred into a smooth, natural-looking grey distribution.
cv::Mat NaturalLike(int channels)
{
    cv::Mat noise(48, 64, CV_8UC(channels));
    cv::RNG rng(77);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, {7, 7}, 0);
    return smooth;
}

TEST(EngineThresholdNatural, MomentAndMaxEntropyMatchTheirIndependentLevels)
{
    for (int channels : {1, 3}) {
        const cv::Mat input = NaturalLike(channels);
        const cv::Mat g = Grey(input);
        SCOPED_TRACE(std::to_string(channels) + " channels, moment level " +
                     std::to_string(MomentLevel(g)) + ", Kapur level " +
                     std::to_string(KapurLevel(g)));
        for (const Roi& roi : {Roi{}, Roi{cv::Rect(9, 7, 40, 30)}}) {
            CheckGreyOracle(
                qCImg_MomentThreshold, [](const cv::Mat& m) { return Binary(m, MomentLevel(m)); },
                input, roi);
            CheckGreyOracle(
                qCImg_MaxEntropyThreshold,
                [](const cv::Mat& m) { return Binary(m, KapurLevel(m) - 1); }, input, roi);
        }
    }
}

// ---- fixtures ----

// Runs op on `input` into a new destination and returns the result pixels.
cv::Mat RunOn(const Op& op, const cv::Mat& input, const Roi& roi = std::nullopt,
              int expectReturn = 1)
{
    auto src = MakeImage(input, roi);
    DstHolder dst;
    EXPECT_EQ(op(src.get(), dst.ptr), expectReturn);
    if (dst.ptr == nullptr) return {};
    return Pixels(*dst.ptr);
}

cv::Mat Column(std::initializer_list<int> values)
{
    cv::Mat m(static_cast<int>(values.size()), 1, CV_8U);
    int i = 0;
    for (int v : values) m.at<unsigned char>(i++) = static_cast<unsigned char>(v);
    return m;
}

TEST(ThresholdFixtures, LevelsOnTheBoundary)
{
    struct Case {
        const char* name;
        Op op;
        cv::Mat in;
        cv::Mat out;
    };
    const Case cases[] = {
        {"absolute 128", [](qCImage* s, qCImage*& d) { return qCImg_AbsoluteThreshold(s, d, 128); },
         Column({128, 129, 0, 255}), Column({0, 255, 0, 255})},
        {"double 200/100",
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 200, 100); },
         Column({99, 100, 200, 201, 0, 255}), Column({0, 128, 128, 255, 0, 255})},
        {"double 100/200",
         [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 100, 200); },
         Column({99, 100, 200, 201, 0, 255}), Column({0, 128, 128, 255, 0, 255})},
        // The moment level of a 0/255 picture is 1: the 0s low, the 255s high.
        {"moment 0/255", qCImg_MomentThreshold, Column({0, 255, 0, 255}), Column({0, 255, 0, 255})},
        // The moment level 10 of a 10/200 picture is low.
        {"moment 10/200", qCImg_MomentThreshold, Column({10, 200, 10, 200}),
         Column({0, 255, 0, 255})},
        // Maximum entropy of 10/200 scans splits with an empty class: level 0, all high.
        {"max entropy 10/200", qCImg_MaxEntropyThreshold, Column({10, 200, 10, 200}),
         Column({255, 255, 255, 255})},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameMat(RunOn(c.op, c.in), c.out)) << c.name;
        EXPECT_EQ(qCImg_GetErrorCode(), 0) << c.name;
    }
}

TEST(ThresholdFixtures, RelativeLevels)
{
    const cv::Mat halves = TwoLevels(8, 4, 10, 200);
    // Half the pixels lie at or below 10.
    EXPECT_TRUE(SameMat(
        RunOn([](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, 0.5f); }, halves),
        TwoLevels(8, 4, 0, 255)));
    // 255 is never counted, so 1.0 is never reached: level 255, all 0.
    const cv::Mat withWhite = TwoLevels(8, 4, 10, 255);
    EXPECT_TRUE(
        SameMat(RunOn([](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, 1.0f); },
                      withWhite),
                cv::Mat(4, 8, CV_8U, cv::Scalar(0))));
    // Nothing to reach: level -1, all 255.
    EXPECT_TRUE(SameMat(
        RunOn([](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, 0.0f); }, halves),
        cv::Mat(4, 8, CV_8U, cv::Scalar(255))));
}

// ISOData on pictures with fewer than two occupied levels below 255 finishes
// with a defined level instead of dividing by an empty class.
TEST(ThresholdFixtures, IsodataLevels)
{
    struct Case {
        const char* name;
        cv::Mat in;
        cv::Mat out;
    };
    const Case cases[] = {
        {"50/150 -> 100", TwoLevels(6, 2, 50, 150), TwoLevels(6, 2, 0, 255)},
        {"0/255 -> 0, output = source", TwoLevels(6, 2, 0, 255), TwoLevels(6, 2, 0, 255)},
        {"50/255 -> 50", TwoLevels(6, 2, 50, 255), TwoLevels(6, 2, 0, 255)},
        {"all 255 -> 255", cv::Mat(2, 6, CV_8U, cv::Scalar(255)),
         cv::Mat(2, 6, CV_8U, cv::Scalar(0))},
        {"uniform 77 -> 77", cv::Mat(2, 6, CV_8U, cv::Scalar(77)),
         cv::Mat(2, 6, CV_8U, cv::Scalar(0))},
        {"colour 50/150", TwoLevels(6, 2, 50, 150, 3), TwoLevels(6, 2, 0, 255, 3)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameMat(RunOn(qCImg_IsodataThreshold, c.in), c.out)) << c.name;
        EXPECT_EQ(qCImg_GetErrorCode(), 0) << c.name;
    }
}

// More than 16.8 Mpixel: the high class's sum, 4,365,900,000, needs 64 bits.
TEST(ThresholdFixtures, IsodataSumsDoNotWrapOnLargePictures)
{
    cv::Mat big(4200, 4200, CV_8U, cv::Scalar(250));
    big(cv::Rect(0, 0, 420, 420)).setTo(100);
    ASSERT_EQ(IsodataLevel(big), 175);
    cv::Mat expected(4200, 4200, CV_8U, cv::Scalar(255));
    expected(cv::Rect(0, 0, 420, 420)).setTo(0);
    EXPECT_TRUE(SameMat(RunOn(qCImg_IsodataThreshold, big), expected));
}

// 4100 x 4100 at 0.7f: the target is trunc(0.7f x 16,810,000) = 11,766,999
// pixels, which a float product rounds up to 11,767,000. Exactly the target's
// count of 10s makes 10 the level; one pixel more would have taken the 20s.
TEST(ThresholdFixtures, RelativeTargetIsExactOnLargePictures)
{
    const int side = 4100;
    const float fraction = 0.7f;
    const auto target =
        static_cast<long long>(std::trunc(static_cast<double>(fraction) * side * side));
    ASSERT_EQ(target, 11766999);
    cv::Mat big(side, side, CV_8U, cv::Scalar(20));
    big.reshape(1, 1).colRange(0, static_cast<int>(target)).setTo(10);
    cv::Mat expected;
    cv::compare(big, 10, expected, cv::CMP_GT);
    EXPECT_TRUE(SameMat(
        RunOn([&](qCImage* s, qCImage*& d) { return qCImg_RelativeThreshold(s, d, fraction); },
              big),
        expected));
}

// Two populations (means 60 and 180, sigma 15) with some saturated pixels:
// the level comes from the grey histogram, and a colour source is
// thresholded channel by channel at it.
TEST(ThresholdFixtures, IsodataOnTwoPopulations)
{
    cv::RNG rng(2024);
    cv::Mat grey(40, 60, CV_8U);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const double mean = (x + y) % 3 == 0 ? 180.0 : 60.0;
            grey.at<unsigned char>(y, x) =
                cv::saturate_cast<unsigned char>(rng.gaussian(15.0) + mean);
        }
    grey.row(5).setTo(255);
    const int level = IsodataLevel(grey);
    EXPECT_GT(level, 90);
    EXPECT_LT(level, 150);
    EXPECT_TRUE(SameMat(RunOn(qCImg_IsodataThreshold, grey), Binary(grey, level)));

    // Channels apart from each other, the grey of the mix near the picture.
    cv::Mat colour;
    cv::Mat shifted = grey + 12;
    cv::Mat darker = grey - 9;
    cv::merge(std::vector<cv::Mat>{darker, grey, shifted}, colour);
    const int colourLevel = IsodataLevel(Grey(colour));
    EXPECT_TRUE(SameMat(RunOn(qCImg_IsodataThreshold, colour), Binary(colour, colourLevel)));
}

// The grey copy survives exactly outside the region, the ring of pixels next
// to it included, for every operation that pastes the engine's region back.
TEST(ThresholdFixtures, EngineRegionLeavesTheOutsideAsTheGreyCopy)
{
    const cv::Rect roi(5, 4, 20, 15);
    for (int channels : {1, 3}) {
        const cv::Mat uniform(29, 37, CV_8UC(channels), cv::Scalar::all(200));
        const std::pair<const char*, Op> ops[] = {
            {"double",
             [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 100, 150); }},
            {"moment", qCImg_MomentThreshold},
            {"max entropy", qCImg_MaxEntropyThreshold},
        };
        for (const auto& [name, op] : ops) {
            cv::Mat expected(29, 37, CV_8U, cv::Scalar(200));
            expected(roi).setTo(255);
            EXPECT_TRUE(SameMat(RunOn(op, uniform, roi), expected))
                << name << ", " << channels << " channels";
        }
    }
}

// The engine refuses a picture of only 0s and 1s: 0 with 143, and the result
// is the grey copy.
TEST(ThresholdFixtures, MomentRefusalIsReported)
{
    for (int channels : {1, 3}) {
        const cv::Mat zeroOne = TwoLevels(8, 4, 0, 1, channels);
        for (const Roi& roi : {Roi{}, Roi{cv::Rect(1, 1, 6, 2)}}) {
            EXPECT_TRUE(SameMat(RunOn(qCImg_MomentThreshold, zeroOne, roi, 0), Grey(zeroOne)));
            EXPECT_EQ(qCImg_GetErrorCode(), 143);
        }
    }
}

// The engine's thresholds hold no picture between calls: after a call on a
// large picture the heap holds the source and the destination, not the
// engine's converted copies of them.
// Bytes the process holds on the heap, from whichever allocator is in use.
long long HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
#endif
}

TEST(ThresholdFixtures, EngineContainersAreEmptiedAfterEachCall)
{
    const int side = 3000;
    const long long pixels = static_cast<long long>(side) * side;
    cv::Mat big(side, side, CV_8U, cv::Scalar(200));
    big(cv::Rect(0, 0, side, side / 2)).setTo(10);
    const std::pair<const char*, Op> ops[] = {
        {"double", [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 50, 100); }},
        {"moment", qCImg_MomentThreshold},
        {"max entropy", qCImg_MaxEntropyThreshold},
    };
    for (const Roi& roi : {Roi{}, Roi{cv::Rect(10, 10, 2000, 2000)}}) {
        for (const auto& [name, op] : ops) {
            auto src = MakeImage(big, roi);
            DstHolder dst(new qCImage(side, side, 8, 0));
            const long long before = HeapBytesInUse();
            ASSERT_EQ(op(src.get(), dst.ptr), 1) << name;
            // A picture left in the module's containers would hold `pixels` bytes.
            EXPECT_LT(HeapBytesInUse() - before, pixels / 2) << name << " " << RoiName(roi);
        }
    }
}

}  // namespace
