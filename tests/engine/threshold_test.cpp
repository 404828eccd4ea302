// The engine's thresholder: every method on hand-computed pictures, the
// automatic levels against independent computations from their definitions,
// OpenCV's threshold as the output oracle, region addressing, and the
// argument checks, with canary bytes to prove that a refusal writes nothing.

#include "ThresholdDLL.h"

#include "blob_test_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using blobtest::ToImage;

// Fills the destinations before a call. It is 165, which is not one of the output levels the tests
// ask for, so a pixel still holding it was not written.
constexpr unsigned char kCanary = 0xA5;
// Real levels run from 0 to 255, so -1 cannot be mistaken for one. The two constants share the
// value but serve different tables: this one marks a RegionExpectation, the next one a maximum
// entropy case.
constexpr int kUnchanged = -1;  // the automatic level stays as it was
constexpr int kByOracle = -1;   // no hand-computed level: the oracle's only

// The image's own pixels (no copy): writes through the engine show up here.
cv::Mat Pixels(const SImageDLL& image)
{
    // The header is built without a row step, so rows are taken as packed, Width bytes each. It
    // does not own the pixels: some image holding the buffer has to outlive the returned view, and
    // Width, Height and Data must be valid at the time of the call.
    const _IMAGE_ROI_TAG* record = image.GetParameter();
    return cv::Mat(record->Height, record->Width, CV_8UC1, record->Data);
}

// A destination in which each pixel starts as the canary, so a test can tell written pixels from
// untouched ones.
SImageDLL Canvas(int width, int height)
{
    return ToImage(cv::Mat(height, width, CV_8UC1, cv::Scalar(kCanary)));
}

SROIDLL Window(const SImageDLL& image, cv::Rect rect)
{
    // The check is an EXPECT because the ASSERT macros return without a value and cannot be used
    // in a function that returns one. A failed SetROIParameter is therefore reported and the test
    // carries on with the region as it is.
    SROIDLL region;
    EXPECT_EQ(region.SetROIParameter(image, rect.x, rect.y, rect.width, rect.height), 1);
    return region;
}

// Left `leftColumns` columns of level a, the rest of level b.
cv::Mat Halves(int width, int height, int leftColumns, int a, int b)
{
    // The whole picture gets b first and the left columns are then painted over with a. Halves(8,
    // 4, 6, 10, 200) gives 24 pixels of 10 and 8 of 200.
    cv::Mat picture(height, width, CV_8UC1, cv::Scalar(b));
    picture.colRange(0, leftColumns).setTo(a);
    return picture;
}

// One row holding the given number of pixels of each level, in order.
cv::Mat FromCounts(const std::vector<std::pair<int, int>>& levelCounts)
{
    // The counts decide the automatic levels, not the layout, so a single row is enough: {{0, 1},
    // {100, 1}, {255, 2}} becomes 0, 100, 255, 255.
    std::vector<unsigned char> pixels;
    for (const auto& [level, count] : levelCounts)
        pixels.insert(pixels.end(), static_cast<std::size_t>(count),
                      static_cast<unsigned char>(level));
    // The true asks for a deep copy, since the vector dies on return. OpenCV makes a vector into a
    // single column, which reshape turns into one row.
    return cv::Mat(pixels, true).reshape(1, 1);
}

// Every level 0..255 once, 16 rows of 16.
cv::Mat Ramp()
{
    // Level v sits at row v / 16, column v % 16, so level 100 is at row 6, column 4. As each level
    // occurs once, exactly T pixels lie below a threshold T, which is what makes the hand counts
    // easy to check.
    cv::Mat ramp(16, 16, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        ramp.at<unsigned char>(v / 16, v % 16) = static_cast<unsigned char>(v);
    return ramp;
}

// low where `lowMask` is set, else high.
cv::Mat TwoLevelsWhere(const cv::Mat& lowMask, int low, int high)
{
    // Masks come from comparisons such as ramp < 100, which give 255 where true and 0 elsewhere;
    // setTo writes only where the mask is not zero.
    cv::Mat out(lowMask.size(), CV_8UC1, cv::Scalar(high));
    out.setTo(low, lowMask);
    return out;
}

// Returns an empty string when the pictures agree, so tests compare the result with "" and a
// failure prints the text. Both pictures must be single-channel bytes, as the pixel reads assume
// that.
std::string Diff(const cv::Mat& actual, const cv::Mat& expected)
{
    // The size check has to come first, because comparing matrices of different sizes makes OpenCV
    // throw.
    if (actual.size() != expected.size())
        return "size differs";
    const cv::Mat differs = actual != expected;
    const int count = cv::countNonZero(differs);
    if (count == 0)
        return "";
    std::vector<cv::Point> where;
    cv::findNonZero(differs, where);
    const cv::Point p = where.front();
    return std::to_string(count) + " pixels differ, first at (" + std::to_string(p.x) + "," +
           std::to_string(p.y) + "): " + std::to_string(actual.at<unsigned char>(p)) + " vs " +
           std::to_string(expected.at<unsigned char>(p));
}

using Counts = std::array<std::uint64_t, 256>;

Counts CountLevels(const cv::Mat& picture)
{
    // The braces zero all 256 counters; without them the array would start with indeterminate
    // values. A byte can only index 0..255, so no range check is needed.
    Counts counts{};
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            ++counts[picture.at<unsigned char>(y, x)];
    return counts;
}

// The moment criterion w |m0 - mean| (equal to |w (1 - w) (m0 - m1)|) is
// largest when the low class holds exactly the levels below the mean, and the
// first split reaching it ends at the largest such level; the scan starts at
// level 1. Exact integer comparison: level < mean <=> level * N < sum.
int MomentOracle(const Counts& counts)
{
    // Worked example, 4 pixels of 20, 4 of 100 and 8 of 240: n = 16 and sum = 2400. 100 * 16 =
    // 1600 is below the sum and 240 * 16 = 3840 is not, so the result is 100. Multiplying instead
    // of dividing keeps the comparison with the mean free of rounding.
    std::uint64_t n = 0;
    std::uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        n += counts[v];
        sum += counts[v] * static_cast<std::uint64_t>(v);
    }
    // Starting at 1 also sets the answer when no occupied level above 1 lies below the mean. A
    // uniform picture of 100 has 100 * n equal to sum, which is not less, so it gives 1; halves of
    // 0 and 255 give 1 as well.
    int level = 1;
    for (int v = 0; v < 256; ++v)
        if (counts[v] != 0 && static_cast<std::uint64_t>(v) * n < sum && v > level)
            level = v;
    return level;
}

// Entropy of a class from its counts: ln C - (sum of c ln c) / C; 0 when empty.
double ClassEntropyFromCounts(const Counts& counts, int first, int last)
{
    // Three levels of 5 pixels each give ln 15 - (3 * 5 ln 5) / 15 = ln 15 - ln 5 = ln 3, the
    // entropy of three equally likely levels. Zero counts are skipped because ln 0 is minus
    // infinity and multiplying it by 0 gives NaN.
    double total = 0.0;
    double cLogC = 0.0;
    for (int v = first; v <= last; ++v) {
        if (counts[v] == 0)
            continue;
        const double c = static_cast<double>(counts[v]);
        total += c;
        cLogC += c * std::log(c);
    }
    return total == 0.0 ? 0.0 : std::log(total) - cLogC / total;
}

// Kapur's split: classes 0..t and t+1..255 (nothing above 255), the largest
// sum of the two entropies, the first split within rounding of the best.
int KapurOracle(const Counts& counts)
{
    // The scores are kept for a second pass. Splits that tie in theory can differ in their last
    // bits, so taking the first maximum directly could pick a later one; the 1e-9 margin picks the
    // first of the tied group. Since best is itself one of the scores, the second loop finds a
    // split.
    std::array<double, 256> score{};
    double best = -1.0;
    for (int t = 0; t < 256; ++t) {
        score[t] = ClassEntropyFromCounts(counts, 0, t) +
                   (t == 255 ? 0.0 : ClassEntropyFromCounts(counts, t + 1, 255));
        best = std::max(best, score[t]);
    }
    for (int t = 0; t < 256; ++t)
        if (score[t] >= best - 1e-9)
            return t;
    return -1;
}

// An object whose automatic level is 100: ISOData of half 50, half 150.
ThresholdDLL WithAutoLevel100()
{
    // Gives tests a known level other than the 0 of a new object, so a call that overwrites the
    // level or resets it shows up. The midpoint of 50 and 150 is 100, and the class means 50 and
    // 150 average to 100 again, so the iteration stays there.
    ThresholdDLL engine;
    const SImageDLL source = ToImage(Halves(8, 2, 4, 50, 150));
    const SImageDLL target = Canvas(8, 2);
    EXPECT_EQ(engine.SC_ImageISODataThreshold(source, target, 0, 255), 1);
    EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
    return engine;
}

// The ten operations with fixed arguments: low 11, mid 128, high 222; manual
// at 100, double at 100 and 200.
struct Operation {
    // One row of the table that lets a test run the same checks over all the operations. The
    // lambdas capture nothing, so they convert to plain function pointers. The image form takes
    // its destination by reference, the region form takes both regions by value.
    const char* name;
    int (*image)(ThresholdDLL&, SImageDLL, SImageDLL&);
    int (*region)(ThresholdDLL&, SROIDLL, SROIDLL);
    bool automatic;
};

const std::vector<Operation>& Operations()
{
    // Built once, on the first call, and shared afterwards. The order matters: kOnFiftyTwoHundred
    // is read with the same index, so an operation added or moved here needs the same change
    // there.
    static const std::vector<Operation> operations = {
        {"manual",
         [](ThresholdDLL& e, SImageDLL s, SImageDLL& d) {
             return e.SC_ImageManualThreshold(s, d, 100, 11, 222);
         },
         [](ThresholdDLL& e, SROIDLL s, SROIDLL d) {
             return e.SC_ImageManualThreshold(s, d, 100, 11, 222);
         },
         false},
        {"double",
         [](ThresholdDLL& e, SImageDLL s, SImageDLL& d) {
             return e.SC_ImageDoubleThreshold(s, d, 100, 200, 11, 128, 222);
         },
         [](ThresholdDLL& e, SROIDLL s, SROIDLL d) {
             return e.SC_ImageDoubleThreshold(s, d, 100, 200, 11, 128, 222);
         },
         false},
        {"moment",
         [](ThresholdDLL& e, SImageDLL s, SImageDLL& d) {
             return e.SC_ImageMomentThreshold(s, d, 11, 222);
         },
         [](ThresholdDLL& e, SROIDLL s, SROIDLL d) {
             return e.SC_ImageMomentThreshold(s, d, 11, 222);
         },
         true},
        {"max entropy",
         [](ThresholdDLL& e, SImageDLL s, SImageDLL& d) {
             return e.SC_ImageMaxEntropyThreshold(s, d, 11, 222);
         },
         [](ThresholdDLL& e, SROIDLL s, SROIDLL d) {
             return e.SC_ImageMaxEntropyThreshold(s, d, 11, 222);
         },
         true},
        {"isodata",
         [](ThresholdDLL& e, SImageDLL s, SImageDLL& d) {
             return e.SC_ImageISODataThreshold(s, d, 11, 222);
         },
         [](ThresholdDLL& e, SROIDLL s, SROIDLL d) {
             return e.SC_ImageISODataThreshold(s, d, 11, 222);
         },
         true},
    };
    return operations;
}

// ---------------------------------------------------------------------------
// The object

TEST(ThresholdObject, StartsAtZeroAndCopiesBothMembers)
{
    const ThresholdDLL fresh;
    EXPECT_EQ(fresh.GetAutoThresholdValue(), 0);
    EXPECT_EQ(fresh.GetErrorCode(), 0);

    // Both members are given values a new object does not have, level 100 and then an error code
    // from a call with an empty source. A copy that dropped either one would read 0 and fail
    // below.
    ThresholdDLL engine = WithAutoLevel100();
    const SImageDLL empty;
    SImageDLL target = Canvas(8, 2);
    EXPECT_EQ(engine.SC_ImageManualThreshold(empty, target, 1, 0, 255), 0);
    ASSERT_EQ(engine.GetErrorCode(), VeyraError::BadArgument);

    const ThresholdDLL copied(engine);
    ThresholdDLL assigned;
    assigned = engine;
    // The addresses have different types, pointer to const and pointer to non-const, and a braced
    // list in a range-for needs a single one; hence the cast.
    for (const ThresholdDLL* copy : {&copied, static_cast<const ThresholdDLL*>(&assigned)}) {
        EXPECT_EQ(copy->GetAutoThresholdValue(), 100);
        EXPECT_EQ(copy->GetErrorCode(), VeyraError::BadArgument);
    }

    // A success after a failure clears the code.
    const SImageDLL source = ToImage(Ramp());
    // The ramp has 256 pixels and the earlier 8 x 2 canvas only 16, so it would be refused as too
    // short. A new canvas lets the call succeed.
    target = Canvas(16, 16);
    EXPECT_EQ(engine.SC_ImageDoubleThreshold(source, target, 1, 2, 0, 1, 2), 1);
    EXPECT_EQ(engine.GetErrorCode(), 0);
    // The double threshold works with the caller's levels and leaves the stored automatic level
    // alone, even when it succeeds.
    EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
}

// ---------------------------------------------------------------------------
// Caller's levels

TEST(ThresholdManual, EveryLevelBelowTheThresholdIsLow)
{
    // The levels are ints so that the trace prints numbers rather than characters; they are cast
    // to bytes at the call.
    struct Case {
        int threshold, low, high;
        int lowCount;  // of the 256 levels, by hand
    };
    const Case cases[] = {
        {0, 0, 255, 0},      // every pixel high
        {1, 0, 255, 1},
        {128, 0, 255, 128},
        {255, 0, 255, 255},  // only 255 stays high
        {100, 200, 7, 100},  // the levels are the caller's, in either order
        {100, 9, 9, 256},
    };
    const cv::Mat ramp = Ramp();
    const SImageDLL source = ToImage(ramp);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " low " << c.low
                                        << " high " << c.high);
        // A new object for each case, so neither the error code nor the level can carry over from
        // the case before.
        ThresholdDLL engine = WithAutoLevel100();
        SImageDLL target = Canvas(16, 16);
        ASSERT_EQ(engine.SC_ImageManualThreshold(source, target,
                                                 static_cast<unsigned char>(c.threshold),
                                                 static_cast<unsigned char>(c.low),
                                                 static_cast<unsigned char>(c.high)),
                  1);
        EXPECT_EQ(engine.GetErrorCode(), 0);
        EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
        const cv::Mat out = Pixels(target);
        // With equal low and high levels each pixel matches low, whichever side of the threshold
        // it was on, hence 256.
        EXPECT_EQ(cv::countNonZero(out == c.low), c.low == c.high ? 256 : c.lowCount);
        EXPECT_EQ(Diff(out, TwoLevelsWhere(ramp < c.threshold, c.low, c.high)), "");
        if (c.low == 0 && c.high == 255) {
            // OpenCV's binary threshold keeps values above its level: level T - 1.
            cv::Mat expected;
            // At threshold 0 the level passed to OpenCV is -1; each byte is above that, so all
            // pixels come out 255, as the first row of the table expects.
            cv::threshold(ramp, expected, c.threshold - 1.0, 255, cv::THRESH_BINARY);
            EXPECT_EQ(Diff(out, expected), "");
        }
        // The source must come through the call unchanged when the destination is another image.
        EXPECT_EQ(Diff(Pixels(source), ramp), "");
    }
}

// Both levels belong to the middle band: a pixel is low below t1, high above t2 and mid otherwise.
// The three counts in each row of the table add up to 256.
TEST(ThresholdDouble, BandBetweenTheLevelsIsMid)
{
    struct Case {
        int t1, t2;
        int lowCount, midCount, highCount;  // of the 256 levels, by hand
    };
    const Case cases[] = {
        {100, 200, 100, 101, 55},  // 99 low, 100 and 200 mid, 201 high
        {50, 50, 50, 1, 205},
        {0, 255, 0, 256, 0},
        {200, 100, 200, 0, 56},    // reversed: never mid, 200 and above high
        {255, 0, 255, 0, 1},
    };
    const cv::Mat ramp = Ramp();
    const SImageDLL source = ToImage(ramp);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t1 << " / " << c.t2);
        ThresholdDLL engine = WithAutoLevel100();
        SImageDLL target = Canvas(16, 16);
        ASSERT_EQ(engine.SC_ImageDoubleThreshold(source, target, static_cast<unsigned char>(c.t1),
                                                 static_cast<unsigned char>(c.t2), 10, 20, 30),
                  1);
        EXPECT_EQ(engine.GetErrorCode(), 0);
        EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
        const cv::Mat out = Pixels(target);
        EXPECT_EQ(cv::countNonZero(out == 10), c.lowCount);
        EXPECT_EQ(cv::countNonZero(out == 20), c.midCount);
        EXPECT_EQ(cv::countNonZero(out == 30), c.highCount);
        for (int v = 0; v < 256; ++v) {
            // The low test comes first, which decides the reversed case. With t1 = 200 and t2 =
            // 100, level 150 is both below t1 and above t2 and must come out low; from 200 up only
            // the high test holds, so mid is not reached.
            const int expected = v < c.t1 ? 10 : (v > c.t2 ? 30 : 20);
            ASSERT_EQ(out.at<unsigned char>(v / 16, v % 16), expected) << "level " << v;
        }
    }
}

// ---------------------------------------------------------------------------
// Moment

TEST(ThresholdMoment, LevelIsTheLastOccupiedLevelBelowTheMeanAndIsLow)
{
    struct Case {
        const char* name;
        cv::Mat picture;
        int level;  // by hand
    };
    // The halves and quarters show that the level follows the mean only through which levels lie
    // below it. With three quarters at 10 the mean is 57.5, with one quarter it is 152.5, and in
    // both cases 10 is the only level below.
    const Case cases[] = {
        {"0/255 halves", Halves(8, 4, 4, 0, 255), 1},
        {"10/200 halves", Halves(8, 4, 4, 10, 200), 10},
        {"1/200 halves", Halves(8, 4, 4, 1, 200), 1},
        {"50/200 halves", Halves(8, 4, 4, 50, 200), 50},
        {"10/200 three quarters low", Halves(8, 4, 6, 10, 200), 10},
        {"10/200 one quarter low", Halves(8, 4, 2, 10, 200), 10},
        {"20/100/240 as 1:1:2 (mean 150)", FromCounts({{20, 4}, {100, 4}, {240, 8}}), 100},
        {"uniform 100: no level below the mean", cv::Mat(3, 5, CV_8UC1, cv::Scalar(100)), 1},
        {"ramp (mean 127.5)", Ramp(), 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the hand-computed level against the oracle before the engine is involved, so an
        // error in the table or in the oracle is not reported as one in the engine.
        ASSERT_EQ(MomentOracle(CountLevels(c.picture)), c.level);
        ThresholdDLL engine;
        const SImageDLL source = ToImage(c.picture);
        const SImageDLL target = Canvas(c.picture.cols, c.picture.rows);
        ASSERT_EQ(engine.SC_ImageMomentThreshold(source, target, 0, 255), 1);
        EXPECT_EQ(engine.GetErrorCode(), 0);
        EXPECT_EQ(engine.GetAutoThresholdValue(), c.level);
        cv::Mat expected;  // low where v <= level
        // Here the level itself turns low, unlike the manual threshold, where a pixel equal to the
        // threshold is high. OpenCV keeps values above its level, so the level goes in without
        // subtracting 1.
        cv::threshold(c.picture, expected, c.level, 255, cv::THRESH_BINARY);
        EXPECT_EQ(Diff(Pixels(target), expected), "");
    }
}

// Many occupied levels: the scan meets unoccupied levels whose score only
// rounding separates from the best, so the level may land anywhere in the
// empty gap above the oracle's; the output may not change.
TEST(ThresholdMoment, SmoothNoiseMatchesTheClosedForm)
{
    // A fixed seed makes the picture the same on each run. The blur would narrow the range of
    // levels, so the normalization stretches it back to 0..255.
    cv::RNG rng(20240611);
    cv::Mat noise(47, 61, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, {0, 0}, 2.0);
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    const Counts counts = CountLevels(smooth);
    const int oracle = MomentOracle(counts);

    ThresholdDLL engine;
    const SImageDLL source = ToImage(smooth);
    const SImageDLL target = Canvas(smooth.cols, smooth.rows);
    ASSERT_EQ(engine.SC_ImageMomentThreshold(source, target, 0, 255), 1);
    const int level = engine.GetAutoThresholdValue();
    EXPECT_GE(level, oracle);
    // When the engine's level equals the oracle's, the loop does not run. Otherwise each level
    // stepped over must be unoccupied, since an occupied one would change sides in the output.
    for (int v = oracle + 1; v <= level; ++v)
        EXPECT_EQ(counts[v], 0u) << "level " << level << " passes occupied level " << v;
    cv::Mat expected;
    // Thresholding at the oracle's level rather than the engine's is deliberate: levels in the
    // same empty gap have to give the same picture.
    cv::threshold(smooth, expected, oracle, 255, cv::THRESH_BINARY);
    EXPECT_EQ(Diff(Pixels(target), expected), "");
}

// The canvas has exactly the 18 pixels needed, so the levels and not the size cause the refusal. A
// 1 in the picture is not enough to avoid it, although halves of 0 and 255 are accepted with level
// 1. A refusal keeps the earlier level 100 and the canaries.
TEST(ThresholdMoment, PicturesOfOnlyZeroAndOneAreRefused)
{
    const cv::Mat cases[] = {
        Halves(6, 3, 3, 0, 1),
        cv::Mat(3, 6, CV_8UC1, cv::Scalar(0)),
        cv::Mat(3, 6, CV_8UC1, cv::Scalar(1)),
    };
    for (const cv::Mat& picture : cases) {
        ThresholdDLL engine = WithAutoLevel100();
        const SImageDLL source = ToImage(picture);
        const SImageDLL target = Canvas(6, 3);
        EXPECT_EQ(engine.SC_ImageMomentThreshold(source, target, 0, 255), 0);
        EXPECT_EQ(engine.GetErrorCode(), VeyraError::BadArgument);
        EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
        EXPECT_EQ(cv::countNonZero(Pixels(target) != kCanary), 0);
    }

    // Only the region counts: 0s and 1s inside, other levels around it.
    cv::Mat picture(9, 12, CV_8UC1, cv::Scalar(200));
    // The copy lands in picture itself, because a submatrix of the right size and type shares its
    // buffer. If the engine counted the whole image it would meet the 200s, and the call would not
    // be refused.
    Halves(6, 4, 3, 0, 1).copyTo(picture(cv::Rect(2, 3, 6, 4)));
    const SImageDLL source = ToImage(picture);
    const SImageDLL target = Canvas(12, 9);
    ThresholdDLL engine = WithAutoLevel100();
    EXPECT_EQ(engine.SC_ImageMomentThreshold(Window(source, {2, 3, 6, 4}),
                                             Window(target, {2, 3, 6, 4}), 0, 255),
              0);
    EXPECT_EQ(engine.GetErrorCode(), VeyraError::BadArgument);
    EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
    EXPECT_EQ(cv::countNonZero(Pixels(target) != kCanary), 0);
}

// ---------------------------------------------------------------------------
// Maximum entropy

TEST(ThresholdMaxEntropy, FirstSplitWithTheLargestEntropySum)
{
    cv::RNG rng(77);
    cv::Mat populations(40, 50, CV_8UC1);
    // One pixel in three is drawn around 170 and the others around 70, with a standard deviation
    // of 12; saturate_cast clips stray values to 0..255.
    for (int i = 0; i < populations.rows * populations.cols; ++i) {
        const double mean = i % 3 == 0 ? 170.0 : 70.0;
        populations.at<unsigned char>(i / populations.cols, i % populations.cols) =
            cv::saturate_cast<unsigned char>(mean + rng.gaussian(12.0));
    }
    cv::Mat smooth;
    {
        cv::Mat noise(33, 45, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(noise, smooth, {0, 0}, 1.5);
        cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    }
    // Two pixels of each level: the counts are equal, so a class of k levels has entropy ln k.
    std::vector<std::pair<int, int>> everyLevel;
    for (int v = 0; v < 256; ++v)
        everyLevel.push_back({v, 2});

    struct Case {
        const char* name;
        cv::Mat picture;
        int level;  // by hand, or kByOracle
    };
    // In the 10/200 halves, a split below 10 leaves both levels in the high class and scores ln 2,
    // while splits from 10 to 199 score 0, so split 0 wins. In the 0/255 halves, each split before
    // 255 separates the two levels and scores 0; only 255 puts both in the low class and reaches
    // ln 2.
    const Case cases[] = {
        // Splits with an empty class score like any other and win ties.
        {"uniform 77", cv::Mat(4, 5, CV_8UC1, cv::Scalar(77)), 0},
        {"uniform 0", cv::Mat(4, 5, CV_8UC1, cv::Scalar(0)), 0},
        {"10/200 halves", Halves(8, 4, 4, 10, 200), 0},
        {"0/255 halves", Halves(8, 4, 4, 0, 255), 255},
        // 2 ln 3 when 20, 30, 40 are below the split beats ln 6 and ln 8.
        {"three low, three high levels",
         FromCounts({{20, 5}, {30, 5}, {40, 5}, {180, 5}, {190, 5}, {200, 5}}), 40},
        // ln(t + 1) + ln(255 - t) is largest at t = 127.
        {"every level equally often", FromCounts(everyLevel), 127},
        {"two gaussian populations", populations, kByOracle},
        {"smooth noise", smooth, kByOracle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int oracle = KapurOracle(CountLevels(c.picture));
        // Rows marked kByOracle have no level to compare; for the others the oracle must first
        // agree with the hand-computed one.
        if (c.level != kByOracle) {
            ASSERT_EQ(oracle, c.level);
        }
        ThresholdDLL engine;
        const SImageDLL source = ToImage(c.picture);
        const SImageDLL target = Canvas(c.picture.cols, c.picture.rows);
        ASSERT_EQ(engine.SC_ImageMaxEntropyThreshold(source, target, 0, 255), 1);
        EXPECT_EQ(engine.GetErrorCode(), 0);
        EXPECT_EQ(engine.GetAutoThresholdValue(), oracle);
        // The level itself is high here. At level 0 nothing is below it and the whole picture
        // becomes 255; at level 255 in the 0/255 halves only the 255s stay high.
        EXPECT_EQ(Diff(Pixels(target), TwoLevelsWhere(c.picture < oracle, 0, 255)), "");
    }
}

// ---------------------------------------------------------------------------
// ISOData

TEST(ThresholdISOData, HandComputedLevels)
{
    struct Case {
        const char* name;
        cv::Mat picture;
        int level;
    };
    // In the 0, 100, 255, 255 row both 127 and 152 divide the pixels the same way: 0 and 100
    // below, with mean 50, and the 255s above. That is why 152 leads back to itself.
    const Case cases[] = {
        {"50/200 halves: starts and stays at 125", Halves(8, 4, 4, 50, 200), 125},
        {"50/150 halves", Halves(8, 4, 4, 50, 150), 100},
        // Starts at 10 with nothing below it, so the candidate is 0.
        {"10/11 halves", Halves(8, 4, 4, 10, 11), 0},
        {"uniform 77", cv::Mat(3, 5, CV_8UC1, cv::Scalar(77)), 0},
        {"uniform 0", cv::Mat(3, 5, CV_8UC1, cv::Scalar(0)), 0},
        // 127 -> (50 + 255) / 2 = 152.5 -> 152, which repeats.
        {"0, 100, 255, 255", FromCounts({{0, 1}, {100, 1}, {255, 2}}), 152},
        // 7 gives the candidate (0 + 13) / 2 = 6.5 -> 6, one away: 7 stays.
        {"0, 12, 14", FromCounts({{0, 1}, {12, 1}, {14, 1}}), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThresholdDLL engine;
        const SImageDLL source = ToImage(c.picture);
        const SImageDLL target = Canvas(c.picture.cols, c.picture.rows);
        ASSERT_EQ(engine.SC_ImageISODataThreshold(source, target, 0, 255), 1);
        EXPECT_EQ(engine.GetErrorCode(), 0);
        EXPECT_EQ(engine.GetAutoThresholdValue(), c.level);
        cv::Mat expected;  // high from the level up
        // Pixels equal to the level are high, so OpenCV gets one less. For level 0 that is -1 and
        // the whole picture turns high.
        cv::threshold(c.picture, expected, c.level - 1.0, 255, cv::THRESH_BINARY);
        EXPECT_EQ(Diff(Pixels(target), expected), "");
    }
}

// Two narrow populations with an empty gap: the level lies in the gap, so the
// output separates them whatever level in it is chosen.
TEST(ThresholdISOData, SeparatedPopulationsSplitInTheGap)
{
    // Both ranges include their ends, and each level in a range gets the same number of pixels,
    // lowEach or highEach.
    struct Case {
        int lowFrom, lowTo, lowEach;
        int highFrom, highTo, highEach;
    };
    // The rows vary how unequal the populations are and how wide the gap is. One pixel of 0
    // against 1000 of 255 is the most uneven; 60..64 against 66..70 leaves only level 65 empty.
    const Case cases[] = {
        {20, 30, 4, 180, 200, 2},
        {0, 5, 10, 250, 255, 1},
        {100, 102, 1, 200, 210, 50},
        {0, 0, 1, 255, 255, 1000},
        {60, 64, 7, 66, 70, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lowFrom << ".." << c.lowTo << " / " << c.highFrom
                                        << ".." << c.highTo);
        std::vector<std::pair<int, int>> levels;
        for (int v = c.lowFrom; v <= c.lowTo; ++v)
            levels.push_back({v, c.lowEach});
        for (int v = c.highFrom; v <= c.highTo; ++v)
            levels.push_back({v, c.highEach});
        const cv::Mat picture = FromCounts(levels);
        ThresholdDLL engine;
        const SImageDLL source = ToImage(picture);
        const SImageDLL target = Canvas(picture.cols, picture.rows);
        ASSERT_EQ(engine.SC_ImageISODataThreshold(source, target, 0, 255), 1);
        EXPECT_GT(engine.GetAutoThresholdValue(), c.lowTo);
        // The upper bound is included because a pixel equal to the level is high: for 60..64 and
        // 66..70 both 65 and 66 separate the two groups.
        EXPECT_LE(engine.GetAutoThresholdValue(), c.highFrom);
        EXPECT_EQ(Diff(Pixels(target), TwoLevelsWhere(picture <= c.lowTo, 0, 255)), "");
    }
}

// 17.6 million pixels: the sum of the 250s, 4,365,900,000, needs more than
// 32 bits.
TEST(ThresholdISOData, SumsBeyond32Bits)
{
    // If the sum of the 250s wrapped at 32 bits, 70,932,704 would be left, a mean of about 4
    // instead of 250, and the level could not come out as (100 + 250) / 2 = 175.
    cv::Mat picture(4200, 4200, CV_8UC1, cv::Scalar(250));
    picture(cv::Rect(1000, 2000, 420, 420)).setTo(100);
    ThresholdDLL engine;
    const SImageDLL source = ToImage(picture);
    picture.release();
    SImageDLL target = source;  // in place
    ASSERT_EQ(engine.SC_ImageISODataThreshold(source, target, 0, 255), 1);
    EXPECT_EQ(engine.GetAutoThresholdValue(), 175);
    const cv::Mat out = Pixels(target);
    EXPECT_EQ(cv::countNonZero(out == 0), 420 * 420);
    // Together with the count above, this pins down the position: there are 420 * 420 zeros in the
    // image and the rectangle holds nothing else, so the zeros are exactly the rectangle.
    EXPECT_EQ(cv::countNonZero(out(cv::Rect(1000, 2000, 420, 420))), 0);
}

// ---------------------------------------------------------------------------
// Image and region addressing

// The source region holds 50s (left half) and 200s; around it lie levels that
// would move every automatic level if they were counted.
struct RegionFixture {
    static constexpr int kWidth = 23, kHeight = 17;
    // Covers columns 5 to 12 and rows 4 to 10. The image's width and height differ from each
    // other, as do the region's, and so do the offsets, so mixing up x and y changes the result.
    const cv::Rect rect{5, 4, 8, 7};
    cv::Mat picture;

    RegionFixture()
    {
        picture.create(kHeight, kWidth, CV_8UC1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.at<unsigned char>(y, x) =
                    static_cast<unsigned char>((x * 11 + y * 7) % 256);
        Halves(rect.width, rect.height, rect.width / 2, 50, 200).copyTo(picture(rect));
    }
};

// The entries follow the order of Operations(). For the double threshold, 200 equals the upper
// level and so is mid, 128. For maximum entropy the level is 0, nothing lies below it, and both
// halves come out as 222.
struct RegionExpectation {
    int level;  // AutoThresholdValue afterwards; kUnchanged: still 100
    int for50, for200;
};

// Expected results of Operations() on the 50/200 region.
const RegionExpectation kOnFiftyTwoHundred[] = {
    {kUnchanged, 11, 222},  // manual 100
    {kUnchanged, 11, 128},  // double 100, 200
    {50, 11, 222},          // moment: 50 is the last level below the mean, and low
    {0, 222, 222},          // maximum entropy: ties go to the empty low class
    {125, 11, 222},         // isodata
};

// Runs each operation with the region hung directly under the image or under a record in between,
// and with a separate destination or the source itself. All combinations must write the same
// rectangle of the destination's root.
TEST(ThresholdRegion, EveryOperationWritesOnlyTheRegionAtItsRootPosition)
{
    const RegionFixture fixture;

    enum class Chain { Window, Nested };
    enum class Target { OtherImage, InPlace };
    for (std::size_t i = 0; i < Operations().size(); ++i) {
        const Operation& op = Operations()[i];
        const RegionExpectation& want = kOnFiftyTwoHundred[i];
        for (Chain chain : {Chain::Window, Chain::Nested}) {
            for (Target where : {Target::OtherImage, Target::InPlace}) {
                SCOPED_TRACE(testing::Message()
                             << op.name << (chain == Chain::Nested ? ", nested" : "")
                             << (where == Target::InPlace ? ", in place" : ""));
                const SImageDLL source = ToImage(fixture.picture);
                SROIDLL region;
                // Has to live at least until the operation has run, because the region's record
                // keeps only its address.
                _IMAGE_ROI_TAG middle{};
                if (chain == Chain::Window) {
                    region = Window(source, fixture.rect);
                } else {
                    // (3, 3) inside the image, then (2, 1) inside that: (5, 4).
                    middle = {source.GetParameter()->Data, source.GetParameter(), 3, 3, 12, 10};
                    // The window is first made at the origin, which gives a record of the right
                    // size, and is then hung under the middle record. The offsets along the chain
                    // add up: 3 + 2 = 5 columns and 3 + 1 = 4 rows. The 8 x 7 region at (2, 1)
                    // fits inside the 12 x 10 middle.
                    region = Window(source, {0, 0, fixture.rect.width, fixture.rect.height});
                    _IMAGE_ROI_TAG* record = region.GetROIParameter();
                    record->Parent = &middle;
                    record->OffsetX = 2;
                    record->OffsetY = 1;
                }
                const SImageDLL canvas = Canvas(RegionFixture::kWidth, RegionFixture::kHeight);
                const SImageDLL& targetImage = where == Target::InPlace ? source : canvas;
                // The target window's own place and size do not matter.
                const SROIDLL target =
                    where == Target::InPlace ? region : Window(canvas, {0, 0, 2, 2});
                // The clone is needed because Pixels returns a view, which would change along with
                // the image during the call.
                const cv::Mat before = Pixels(targetImage).clone();

                ThresholdDLL engine = WithAutoLevel100();
                ASSERT_EQ(op.region(engine, region, target), 1);
                EXPECT_EQ(engine.GetErrorCode(), 0);
                EXPECT_EQ(engine.GetAutoThresholdValue(),
                          want.level == kUnchanged ? 100 : want.level);

                // Starts from the whole destination as it was and repaints only the rectangle. The
                // comparison covers the full image, so a single byte written outside the region
                // fails it.
                cv::Mat expected = before.clone();
                cv::Mat inside = expected(fixture.rect);
                inside.colRange(0, fixture.rect.width / 2).setTo(want.for50);
                inside.colRange(fixture.rect.width / 2, fixture.rect.width).setTo(want.for200);
                EXPECT_EQ(Diff(Pixels(targetImage), expected), "");
                if (where == Target::OtherImage) {
                    EXPECT_EQ(Diff(Pixels(source), fixture.picture), "");
                }
            }
        }
    }
}

// Image form: the destination takes the result packed in the source's order
// and needs only enough pixels, in any shape.
TEST(ThresholdImage, DestinationOfAnyShapeWithEnoughPixels)
{
    // With 8 x 8 pixels the result takes 64 bytes, the smallest destination that is accepted.
    const cv::Mat picture = Halves(8, 8, 4, 50, 200);
    for (std::size_t i = 0; i < Operations().size(); ++i) {
        const Operation& op = Operations()[i];
        const RegionExpectation& want = kOnFiftyTwoHundred[i];
        const cv::Mat row = picture.reshape(1, 1);
        cv::Mat packed = row.clone();
        // Both masks are taken from row, which stays unchanged, so the second repaint cannot pick
        // up pixels the first one has just set.
        packed.setTo(want.for50, row == 50);
        packed.setTo(want.for200, row == 200);
        // The first three shapes hold exactly 64 pixels, the last 81. The result runs on across
        // row ends: the source's second row starts at index 8, which is row 2, column 0 of the 4 x
        // 16 image but row 0, column 8 of the 9 x 9 one.
        for (cv::Size size : {cv::Size(8, 8), cv::Size(4, 16), cv::Size(64, 1), cv::Size(9, 9)}) {
            SCOPED_TRACE(testing::Message() << op.name << " into " << size);
            ThresholdDLL engine = WithAutoLevel100();
            const SImageDLL source = ToImage(picture);
            SImageDLL target = Canvas(size.width, size.height);
            ASSERT_EQ(op.image(engine, source, target), 1);
            EXPECT_EQ(engine.GetAutoThresholdValue(), want.level == kUnchanged ? 100 : want.level);
            const cv::Mat out = Pixels(target).reshape(1, 1);
            EXPECT_EQ(Diff(out.colRange(0, 64), packed), "");
            // Only the 9 x 9 destination has pixels to spare, and its last 17 must still hold the
            // canary.
            if (out.cols > 64) {
                EXPECT_EQ(cv::countNonZero(out.colRange(64, out.cols) != kCanary), 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Refusals: 105, no pixel written, the automatic level kept

// Spoils the source or destination of an image-form call (an 8 x 8 source
// and an 8 x 8 canvas).
struct ImageDamage {
    // apply gets references, so it can replace a whole image or edit the record of the one it is
    // given. The name goes into the trace of a failure.
    const char* name;
    void (*apply)(SImageDLL& source, SImageDLL& target);
};

// The source has 64 pixels; the short destinations have 7 * 9 = 63 and 8 * 7 = 56. Each entry
// spoils one side of the call only.
const ImageDamage kImageDamage[] = {
    {"no source", [](SImageDLL& s, SImageDLL&) { s = SImageDLL(); }},
    {"no destination", [](SImageDLL&, SImageDLL& t) { t = SImageDLL(); }},
    {"destination one pixel short (7 x 9)", [](SImageDLL&, SImageDLL& t) { t = Canvas(7, 9); }},
    {"destination one row short (8 x 7)", [](SImageDLL&, SImageDLL& t) { t = Canvas(8, 7); }},
    {"source width 0", [](SImageDLL& s, SImageDLL&) { s.GetParameter()->Width = 0; }},
    {"source height 0", [](SImageDLL& s, SImageDLL&) { s.GetParameter()->Height = 0; }},
    {"source -8 x -8",
     [](SImageDLL& s, SImageDLL&) {
         // The product of -8 and -8 is 64, the same as for the intact image, so a check of the
         // pixel count alone would let it through. The sign of the dimensions has to be checked
         // too.
         s.GetParameter()->Width = -8;
         s.GetParameter()->Height = -8;
     }},
    {"destination height 0", [](SImageDLL&, SImageDLL& t) { t.GetParameter()->Height = 0; }},
    {"destination -8 x -8",
     [](SImageDLL&, SImageDLL& t) {
         t.GetParameter()->Width = -8;
         t.GetParameter()->Height = -8;
     }},
    {"source without pixels", [](SImageDLL& s, SImageDLL&) { s.GetParameter()->Data = nullptr; }},
    {"destination without pixels",
     [](SImageDLL&, SImageDLL& t) { t.GetParameter()->Data = nullptr; }},
    {"source record hung under another image",
     [](SImageDLL& s, SImageDLL& t) { s.GetParameter()->Parent = t.GetParameter(); }},
};

// Each kind of damage is tried with each operation. The call has to return 0 with BadArgument,
// keep the earlier level 100 and leave the bytes of both original buffers as they were.
TEST(ThresholdRefusal, ImageFormRefusesMissingEmptyOrShortRecords)
{
    const cv::Mat picture = Halves(8, 8, 4, 50, 200);
    for (const ImageDamage& damage : kImageDamage) {
        for (const Operation& op : Operations()) {
            SCOPED_TRACE(testing::Message() << op.name << ": " << damage.name);
            SImageDLL source = ToImage(picture);
            SImageDLL target = Canvas(8, 8);
            // Copies keep the original buffers alive, views look at every byte.
            const SImageDLL keptSource = source;
            const SImageDLL keptTarget = target;
            // The views have to be made before the damage, because afterwards the record may have
            // a zero or negative size or no pixel pointer, and Pixels reads all of these.
            const cv::Mat sourceBytes = Pixels(source);
            const cv::Mat targetBytes = Pixels(target);
            damage.apply(source, target);

            ThresholdDLL engine = WithAutoLevel100();
            EXPECT_EQ(op.image(engine, source, target), 0);
            EXPECT_EQ(engine.GetErrorCode(), VeyraError::BadArgument);
            EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
            EXPECT_EQ(Diff(sourceBytes, picture), "");
            EXPECT_EQ(cv::countNonZero(targetBytes != kCanary), 0);
            // When the damage put in a canvas of its own, that one must be untouched as well. A
            // destination without a record has nothing to look at, and one that still has its
            // first record is covered by targetBytes.
            if (target.GetParameter() != nullptr &&
                target.GetParameter() != keptTarget.GetParameter()) {
                EXPECT_EQ(cv::countNonZero(Pixels(target) != kCanary), 0);
            }
        }
    }
}

// The containers of a region-form call on the region fixture, and records of
// the test's own for spoiled chains.
struct RegionCall {
    // Keeps the images next to the regions cut from them, so the records the regions point to as
    // parents last as long as the call. fakeRoot is a member for the same reason: the damage
    // stores its address, which must still be valid when the operation runs.
    SImageDLL source;
    SImageDLL targetImage;
    SROIDLL region;
    SROIDLL targetRegion;
    _IMAGE_ROI_TAG fakeRoot{};
};

struct RegionDamage {
    const char* name;
    void (*apply)(RegionCall& call);
};

// The intact call has two 23 x 17 roots and the region at (5, 4), 8 x 7. An x offset of 16 puts
// the right edge at 16 + 8 = 24, one column past the root. A destination root must be exactly as
// wide as the source's: both 24 and 22 columns are refused, although the region would fit in
// either.
const RegionDamage kRegionDamage[] = {
    {"no source region", [](RegionCall& c) { c.region = SROIDLL(); }},
    {"no destination region", [](RegionCall& c) { c.targetRegion = SROIDLL(); }},
    {"destination root one column wider",
     [](RegionCall& c) {
         c.targetImage = Canvas(24, 17);
         c.targetRegion = Window(c.targetImage, {5, 4, 8, 7});
     }},
    {"destination root one column narrower",
     [](RegionCall& c) {
         c.targetImage = Canvas(22, 17);
         c.targetRegion = Window(c.targetImage, {5, 4, 8, 7});
     }},
    {"destination root ends one row above the region's bottom",
     [](RegionCall& c) {
         // The region ends in row 10, so the destination needs 11 rows; this one has rows 0 to 9.
         // Its own small window fits, which leaves the height of the root as the reason for the
         // refusal.
         c.targetImage = Canvas(23, 10);
         c.targetRegion = Window(c.targetImage, {0, 0, 2, 2});
     }},
    {"region width 0", [](RegionCall& c) { c.region.GetROIParameter()->Width = 0; }},
    {"region height 0", [](RegionCall& c) { c.region.GetROIParameter()->Height = 0; }},
    {"region -8 x -7",
     [](RegionCall& c) {
         // -8 * -7 is 56, the area of the intact region, so the area alone would not reveal the
         // damage.
         c.region.GetROIParameter()->Width = -8;
         c.region.GetROIParameter()->Height = -7;
     }},
    {"destination region width 0",
     [](RegionCall& c) { c.targetRegion.GetROIParameter()->Width = 0; }},
    {"region reaching past its parent",
     [](RegionCall& c) { c.region.GetROIParameter()->OffsetX = 16; }},
    {"region at a negative offset",
     [](RegionCall& c) { c.region.GetROIParameter()->OffsetY = -1; }},
    {"region without pixels", [](RegionCall& c) { c.region.GetROIParameter()->Data = nullptr; }},
    {"destination region without pixels",
     [](RegionCall& c) { c.targetRegion.GetROIParameter()->Data = nullptr; }},
    {"root without pixels",
     [](RegionCall& c) {
         // The stand-alone root has the right size and no offset, so the null pixel pointer is the
         // only thing wrong with it.
         c.fakeRoot = {nullptr, nullptr, 0, 0, 23, 17};
         c.region.GetROIParameter()->Parent = &c.fakeRoot;
     }},
    {"root over another buffer",
     [](RegionCall& c) {
         // The region's record still points at the source's pixels while its new root points at
         // the destination's, so the two ends of the chain disagree about the buffer.
         c.fakeRoot = {c.targetImage.GetParameter()->Data, nullptr, 0, 0, 23, 17};
         c.region.GetROIParameter()->Parent = &c.fakeRoot;
     }},
    {"root with an offset",
     [](RegionCall& c) {
         // A copy of the real root with only the x offset changed. A record without a parent has
         // nothing to be offset from, so an offset there makes the chain malformed.
         c.fakeRoot = *c.source.GetParameter();
         c.fakeRoot.OffsetX = 1;
         c.region.GetROIParameter()->Parent = &c.fakeRoot;
     }},
    {"chain looping back on itself",
     [](RegionCall& c) {
         // With zero offsets the record fits exactly inside itself at each step, so the bounds
         // check cannot end the walk. A walk up the parents without some limit would go round
         // forever here.
         _IMAGE_ROI_TAG* record = c.region.GetROIParameter();
         record->OffsetX = 0;
         record->OffsetY = 0;
         record->Parent = record;
     }},
    {"destination chain looping back on itself",
     [](RegionCall& c) {
         // The place and size of the destination window do not matter to a good call, but its
         // chain is still followed to find the root, so a loop there must be caught too.
         _IMAGE_ROI_TAG* record = c.targetRegion.GetROIParameter();
         record->OffsetX = 0;
         record->OffsetY = 0;
         record->Parent = record;
     }},
};

TEST(ThresholdRefusal, RegionFormRefusesMissingEmptyMalformedOrShortRecords)
{
    const RegionFixture fixture;
    for (const RegionDamage& damage : kRegionDamage) {
        for (const Operation& op : Operations()) {
            SCOPED_TRACE(testing::Message() << op.name << ": " << damage.name);
            RegionCall call;
            call.source = ToImage(fixture.picture);
            call.targetImage = Canvas(RegionFixture::kWidth, RegionFixture::kHeight);
            call.region = Window(call.source, fixture.rect);
            call.targetRegion = Window(call.targetImage, fixture.rect);
            // Some kinds of damage replace targetImage. This copy holds on to the first canvas, so
            // that targetBytes, which owns nothing, still points at valid memory. The source needs
            // no copy, as no entry replaces it.
            const SImageDLL keptTarget = call.targetImage;
            const cv::Mat sourceBytes = Pixels(call.source);
            const cv::Mat targetBytes = Pixels(call.targetImage);
            damage.apply(call);

            ThresholdDLL engine = WithAutoLevel100();
            // The regions are handed over after the damage, so the operation sees the spoiled
            // records. The checks that follow are the same as for the image form.
            EXPECT_EQ(op.region(engine, call.region, call.targetRegion), 0);
            EXPECT_EQ(engine.GetErrorCode(), VeyraError::BadArgument);
            EXPECT_EQ(engine.GetAutoThresholdValue(), 100);
            EXPECT_EQ(Diff(sourceBytes, fixture.picture), "");
            EXPECT_EQ(cv::countNonZero(targetBytes != kCanary), 0);
            // Where the damage supplied another canvas, the operation was given a window on that
            // one, so its pixels have to be looked at separately.
            if (call.targetImage.GetParameter() != keptTarget.GetParameter()) {
                EXPECT_EQ(cv::countNonZero(Pixels(call.targetImage) != kCanary), 0);
            }
        }
    }
}

// The destination's root needs the source root's width and rows down to the
// region's bottom (row 10 here), no more.
TEST(ThresholdRegion, DestinationRootReachingTheRegionBottomIsEnough)
{
    const RegionFixture fixture;
    for (std::size_t i = 0; i < Operations().size(); ++i) {
        const Operation& op = Operations()[i];
        const RegionExpectation& want = kOnFiftyTwoHundred[i];
        // 11 rows is the exact minimum, 4 + 7. With 40 rows the destination is taller than the 17
        // rows of the source root, which is accepted as well.
        for (int rows : {11, 40}) {
            SCOPED_TRACE(testing::Message() << op.name << ", " << rows << " rows");
            const SImageDLL source = ToImage(fixture.picture);
            const SImageDLL canvas = Canvas(RegionFixture::kWidth, rows);
            ThresholdDLL engine;
            // The two windows are temporaries, which live until the end of the full expression and
            // so outlast the call. The destination window is a single pixel at the origin, yet the
            // result goes to the source region's place in the root.
            ASSERT_EQ(op.region(engine, Window(source, fixture.rect), Window(canvas, {0, 0, 1, 1})),
                      1);
            cv::Mat expected(rows, RegionFixture::kWidth, CV_8UC1, cv::Scalar(kCanary));
            // At 11 rows the rectangle ends exactly at the last row of expected; with one row
            // less, taking this submatrix would throw.
            cv::Mat inside = expected(fixture.rect);
            inside.colRange(0, 4).setTo(want.for50);
            inside.colRange(4, 8).setTo(want.for200);
            EXPECT_EQ(Diff(Pixels(canvas), expected), "");
        }
    }
}

}  // namespace
