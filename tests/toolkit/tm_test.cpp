// Template matching. Oracles: cv::matchTemplate followed by the plain peak
// loop (cv::minMaxLoc, then a filled cv::circle of -FLT_MAX), a direct
// double-precision correlation coefficient, cv::cvtColor for the colour
// canvas, and hand-written lists for selection, sorting and list files.

#include <gtest/gtest.h>

#include "qCImage.h"
#include "qCTM.h"
#include "vyText.h"
#include "picture_support.h"

#include "../platform/write_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kTw = 32;  // template size
constexpr int kTh = 24;
const cv::Point kCentres[3] = {{42, 50}, {112, 70}, {162, 30}};

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

cv::Mat BlurredNoise(int width, int height, std::uint64_t seed, double sigma = 1.0)
{
    cv::Mat m(height, width, CV_8U);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), sigma);
    return m;
}

// The textured template and the 240 x 120 picture with three copies of it.
struct Fixture {
    cv::Mat background = BlurredNoise(240, 120, 0x5eed0001);
    cv::Mat templ = BlurredNoise(kTw, kTh, 0x5eed0002, 0.8);
    cv::Mat picture;

    Fixture()
    {
        picture = background.clone();
        for (const cv::Point& c : kCentres)
            templ.copyTo(picture(cv::Rect(c.x - kTw / 2, c.y - kTh / 2, kTw, kTh)));
    }
};

// The peak loop as first written, with the sentinel blanking.
std::vector<MATCH_ENTRY> PlainLoop(const cv::Mat& grey, const cv::Mat& templ, float minScore,
                                   float maxScore, int maxCount)
{
    cv::Mat map;
    cv::matchTemplate(grey, templ, map, cv::TM_CCOEFF_NORMED);
    const std::size_t limit = maxCount >= 1 && maxCount <= 99 ? static_cast<std::size_t>(maxCount) : 100;
    std::vector<MATCH_ENTRY> out;
    for (;;) {
        double lowest = 0.0;
        double highest = 0.0;
        cv::Point at;
        cv::minMaxLoc(map, &lowest, &highest, nullptr, &at);
        if (highest == -static_cast<double>(FLT_MAX)) break;
        const float v = map.at<float>(at);
        cv::circle(map, at, templ.cols / 2, cv::Scalar(-FLT_MAX), cv::FILLED, cv::LINE_8);
        map.at<float>(at) = -FLT_MAX;
        const double score = static_cast<double>(v) * 100.0;
        if (score < minScore) break;
        if (score > maxScore) continue;
        out.push_back({at.x + templ.cols / 2, at.y + templ.rows / 2, score});
        if (out.size() >= limit) break;
    }
    return out;
}

std::vector<MATCH_ENTRY> ListOf(const MATCH_ENTRY* list, int count)
{
    return count <= 0 ? std::vector<MATCH_ENTRY>() : std::vector<MATCH_ENTRY>(list, list + count);
}

std::string Text(const std::vector<MATCH_ENTRY>& list)
{
    std::ostringstream os;
    os.precision(17);
    for (const MATCH_ENTRY& e : list) os << "(" << e.x << "," << e.y << "," << e.score << ") ";
    return os.str();
}

void ExpectSameList(const std::vector<MATCH_ENTRY>& ours, const std::vector<MATCH_ENTRY>& oracle)
{
    ASSERT_EQ(ours.size(), oracle.size()) << "ours:   " << Text(ours) << "\noracle: " << Text(oracle);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].x, oracle[i].x) << "entry " << i;
        EXPECT_EQ(ours[i].y, oracle[i].y) << "entry " << i;
        EXPECT_EQ(ours[i].score, oracle[i].score) << "entry " << i;
    }
}

// The normalised correlation coefficient of the template and the window at
// (x, y), in double.
double Coefficient(const cv::Mat& image, const cv::Mat& templ, int x, int y)
{
    const int n = templ.rows * templ.cols;
    double mi = 0.0;
    double mt = 0.0;
    for (int r = 0; r < templ.rows; ++r)
        for (int c = 0; c < templ.cols; ++c) {
            mi += image.at<uchar>(y + r, x + c);
            mt += templ.at<uchar>(r, c);
        }
    mi /= n;
    mt /= n;
    double num = 0.0;
    double si = 0.0;
    double st = 0.0;
    for (int r = 0; r < templ.rows; ++r)
        for (int c = 0; c < templ.cols; ++c) {
            const double a = image.at<uchar>(y + r, x + c) - mi;
            const double b = templ.at<uchar>(r, c) - mt;
            num += a * b;
            si += a * a;
            st += b * b;
        }
    return num / std::sqrt(si * st);
}

class TempDir {
public:
    TempDir()
    {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() / ("qctm_test_" + std::to_string(stamp));
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

// A matcher that has matched the main fixture.
struct Matched {
    Fixture f;
    std::unique_ptr<qCImage> picture = Picture(f.picture);
    std::unique_ptr<qCImage> templ = Picture(f.templ);
    qCTM tm;

    Matched()
    {
        EXPECT_EQ(tm.SetTemplateImage(templ.get()), 1);
        EXPECT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    }
};

}  // namespace

// ---- matching ----

TEST(TemplateMatching, FindsThePastedCopiesBestFirst)
{
    Fixture f;
    {
        cv::Mat map;
        cv::matchTemplate(f.background, f.templ, map, cv::TM_CCOEFF_NORMED);
        double highest = 0.0;
        cv::minMaxLoc(map, nullptr, &highest);
        ASSERT_LT(highest, 0.8) << "the bare background must have no match";
    }
    auto picture = Picture(f.picture);
    auto templ = Picture(f.templ);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
    EXPECT_EQ(tm.TemplateSet, 1);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    EXPECT_EQ(tm.GetErrorCode(), 0);
    EXPECT_EQ(tm.Matched, 1);
    ASSERT_EQ(tm.MatchCount, 3);
    std::set<std::pair<int, int>> found;
    for (int i = 0; i < 3; ++i) {
        found.insert({tm.MatchList[i].x, tm.MatchList[i].y});
        EXPECT_GE(tm.MatchList[i].score, 99.9);
        if (i > 0) {
            EXPECT_GE(tm.MatchList[i - 1].score, tm.MatchList[i].score);
        }
    }
    EXPECT_EQ(found, (std::set<std::pair<int, int>>{{42, 50}, {112, 70}, {162, 30}}));
    // The selected list starts as a copy of the full list.
    ASSERT_EQ(tm.SelectCount, 3);
    ExpectSameList(ListOf(tm.SelectList, tm.SelectCount), ListOf(tm.MatchList, 3));

    // Above MaxScore: skipped, and their neighbourhoods are not searched again.
    ASSERT_EQ(tm.SetProperty(80.0f, 99.0f, 100), 1);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    EXPECT_EQ(tm.MatchCount, 0);
    EXPECT_EQ(tm.SelectCount, 0);
}

TEST(TemplateMatching, ScoresAreTheCorrelationCoefficientInPercent)
{
    // Copies with three noise levels score differently, and below 100.
    Fixture f;
    cv::Mat picture = f.background.clone();
    const double noise[3] = {5.0, 9.0, 13.0};
    cv::RNG rng(77);
    for (int i = 0; i < 3; ++i) {
        cv::Mat copy;
        f.templ.convertTo(copy, CV_32F);
        cv::Mat n(copy.size(), CV_32F);
        rng.fill(n, cv::RNG::NORMAL, 0.0, noise[i]);
        copy += n;
        copy.convertTo(picture(cv::Rect(kCentres[i].x - kTw / 2, kCentres[i].y - kTh / 2, kTw, kTh)),
                       CV_8U);
    }
    auto image = Picture(picture);
    auto templ = Picture(f.templ);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
    ASSERT_EQ(tm.DoTemplateMatching(image.get()), 1);
    ASSERT_EQ(tm.MatchCount, 3);
    for (int i = 0; i < 3; ++i) {
        // Least noise first.
        EXPECT_EQ(tm.MatchList[i].x, kCentres[i].x);
        EXPECT_EQ(tm.MatchList[i].y, kCentres[i].y);
        const double expected =
            100.0 * Coefficient(picture, f.templ, kCentres[i].x - kTw / 2, kCentres[i].y - kTh / 2);
        EXPECT_LT(expected, 99.9);
        EXPECT_NEAR(tm.MatchList[i].score, expected, 1e-3) << "entry " << i;
    }
}

namespace {

struct LoopCase {
    const char* name;
    cv::Mat (*picture)(const Fixture&);
    cv::Mat (*templ)(const Fixture&);
    float minScore;
    float maxScore;
    int maxCount;
};

cv::Mat MainPicture(const Fixture& f) { return f.picture; }
cv::Mat MainTemplate(const Fixture& f) { return f.templ; }
cv::Mat Small(const Fixture&) { return BlurredNoise(160, 120, 0x5eed0003); }
cv::Mat Flat(const Fixture&) { return cv::Mat(kTh, kTw, CV_8U, cv::Scalar(100)); }
cv::Mat Column(const Fixture& f) { return f.background(cv::Rect(70, 40, 1, 9)).clone(); }

const LoopCase kLoopCases[] = {
    {"defaults", MainPicture, MainTemplate, 80.0f, 100.0f, 100},
    {"min0_count0_small_picture", Small, MainTemplate, 0.0f, 100.0f, 0},
    {"negative_range", MainPicture, MainTemplate, -50.0f, -10.0f, 100},
    {"flat_template", MainPicture, Flat, 80.0f, 100.0f, 100},
    {"one_pixel_wide_template", MainPicture, Column, 50.0f, 100.0f, 100},
    {"count_3", MainPicture, MainTemplate, 0.0f, 100.0f, 3},
    {"count_above_100", MainPicture, MainTemplate, -100.0f, 100.0f, 250},
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class PeakLoop : public testing::TestWithParam<LoopCase> {};

}  // namespace

TEST_P(PeakLoop, GivesTheListOfThePlainLoop)
{
    const LoopCase& c = GetParam();
    Fixture f;
    const cv::Mat pixels = c.picture(f);
    const cv::Mat templPixels = c.templ(f);
    auto picture = Picture(pixels);
    auto templ = Picture(templPixels);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
    ASSERT_EQ(tm.SetProperty(c.minScore, c.maxScore, c.maxCount), 1);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    const std::vector<MATCH_ENTRY> ours = ListOf(tm.MatchList, tm.MatchCount);
    ExpectSameList(ours, PlainLoop(pixels, templPixels, c.minScore, c.maxScore, c.maxCount));

    // Every position is reported once; blanked areas never come back as
    // score-0 entries.
    std::set<std::pair<int, int>> positions;
    for (const MATCH_ENTRY& e : ours) {
        EXPECT_TRUE(positions.insert({e.x, e.y}).second) << "duplicate (" << e.x << ", " << e.y << ")";
        EXPECT_GE(e.score, c.minScore);
        EXPECT_LE(e.score, c.maxScore);
    }
    EXPECT_LE(ours.size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeakLoop, testing::ValuesIn(kLoopCases),
                         [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

TEST(TemplateMatching, RecordsAndStopsAsTheCasesRequire)
{
    Fixture f;
    auto picture = Picture(f.picture);
    auto templ = Picture(f.templ);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);

    // Score 0 everywhere allowed: the picture has room for fewer than 100
    // separate peaks, and none of them is a blanked area at (w/2, h/2).
    auto small = Picture(BlurredNoise(160, 120, 0x5eed0003));
    tm.SetProperty(0.0f, 100.0f, 0);
    ASSERT_EQ(tm.DoTemplateMatching(small.get()), 1);
    EXPECT_GT(tm.MatchCount, 3);
    EXPECT_LT(tm.MatchCount, 100);
    for (int i = 0; i < tm.MatchCount; ++i)
        EXPECT_FALSE(tm.MatchList[i].x == kTw / 2 && tm.MatchList[i].y == kTh / 2 &&
                     tm.MatchList[i].score == 0.0);

    // A range entirely below zero ends once every position is blanked.
    tm.SetProperty(-50.0f, -10.0f, 100);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    for (int i = 0; i < tm.MatchCount; ++i) {
        EXPECT_LE(tm.MatchList[i].score, -10.0);
        EXPECT_GE(tm.MatchList[i].score, -50.0);
    }

    // A flat template scores 100 everywhere: discs tile the picture from the
    // top-left corner, as many as fit (91 here).
    auto flat = Picture(Flat(f));
    ASSERT_EQ(tm.SetTemplateImage(flat.get()), 1);
    tm.SetProperty(80.0f, 100.0f, 100);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    ASSERT_GT(tm.MatchCount, 50);
    EXPECT_EQ(tm.MatchList[0].x, kTw / 2);
    EXPECT_EQ(tm.MatchList[0].y, kTh / 2);
    for (int i = 0; i < tm.MatchCount; ++i) EXPECT_EQ(tm.MatchList[i].score, 100.0);
    auto wide = Picture(BlurredNoise(600, 300, 8));
    ASSERT_EQ(tm.DoTemplateMatching(wide.get()), 1);
    EXPECT_EQ(tm.MatchCount, 100);

    // MaxCount 1..99 stops there; 0, negative and above 100 mean 100.
    for (const auto& [count, expected] : {std::pair{1, 1}, {7, 7}, {99, 99}, {0, 100}, {-3, 100}, {101, 100}}) {
        tm.SetProperty(80.0f, 100.0f, count);
        ASSERT_EQ(tm.DoTemplateMatching(wide.get()), 1);
        EXPECT_EQ(tm.MatchCount, expected) << "MaxCount " << count;
        EXPECT_EQ(tm.GetPropertyMaxCount(), count);
    }
    EXPECT_EQ(tm.GetPropertyMin(), 80.0f);
    EXPECT_EQ(tm.GetPropertyMax(), 100.0f);
}

TEST(TemplateMatching, RefusesPicturesItCannotSearch)
{
    Matched m;
    ASSERT_EQ(m.tm.MatchCount, 3);
    const std::vector<MATCH_ENTRY> before = ListOf(m.tm.MatchList, 3);

    struct Case {
        const char* name;
        cv::Size picture;
        cv::Size templ;
    };
    for (const Case& c : {Case{"larger both ways", {10, 10}, {25, 20}},
                          Case{"wider only", {10, 10}, {12, 5}},
                          Case{"higher only", {10, 10}, {5, 11}}}) {
        SCOPED_TRACE(c.name);
        qCTM tm;
        auto templ = Picture(BlurredNoise(c.templ.width, c.templ.height, 3));
        auto picture = Picture(BlurredNoise(c.picture.width, c.picture.height, 4));
        ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
        EXPECT_EQ(tm.DoTemplateMatching(picture.get()), 0);
        EXPECT_EQ(tm.GetErrorCode(), 155);
        EXPECT_EQ(tm.Matched, 0);
        EXPECT_EQ(tm.MatchCount, 0);
    }

    // On a matcher holding results: the lists stay, Matched is cleared.
    auto tiny = Picture(BlurredNoise(10, 10, 4));
    EXPECT_EQ(m.tm.DoTemplateMatching(tiny.get()), 0);
    EXPECT_EQ(m.tm.GetErrorCode(), 155);
    EXPECT_EQ(m.tm.Matched, 0);
    ASSERT_EQ(m.tm.MatchCount, 3);
    ExpectSameList(ListOf(m.tm.MatchList, 3), before);

    // Null and blank pictures come first, then a missing template.
    qCImage blank;
    EXPECT_EQ(m.tm.DoTemplateMatching(nullptr), 0);
    EXPECT_EQ(m.tm.GetErrorCode(), 109);
    EXPECT_EQ(m.tm.DoTemplateMatching(&blank), 0);
    EXPECT_EQ(m.tm.GetErrorCode(), 109);
    qCTM empty;
    EXPECT_EQ(empty.DoTemplateMatching(&blank), 0);
    EXPECT_EQ(empty.GetErrorCode(), 109);
    EXPECT_EQ(empty.DoTemplateMatching(m.picture.get()), 0);
    EXPECT_EQ(empty.GetErrorCode(), 151);
    EXPECT_EQ(empty.Matched, 0);
}

TEST(TemplateMatching, SearchesTheWholePictureAndLeavesItsRegion)
{
    Fixture f;
    auto picture = Picture(f.picture);
    auto templ = Picture(f.templ);
    ASSERT_EQ(picture->SetROI(150, 60, 80, 50), 1);
    ASSERT_EQ(templ->SetROI(2, 2, 10, 10), 1);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
    EXPECT_EQ(tm.Template->GetWidth(), kTw);
    EXPECT_EQ(tm.Template->GetHeight(), kTh);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    EXPECT_EQ(tm.MatchCount, 3);
    EXPECT_EQ(picture->ROIActive, 1);
    ASSERT_NE(picture->Image->roi, nullptr);
    EXPECT_EQ(picture->Image->roi->xOffset, 150);
    EXPECT_EQ(picture->Image->roi->yOffset, 60);
    EXPECT_EQ(picture->Image->roi->width, 80);
    EXPECT_EQ(picture->Image->roi->height, 50);
    EXPECT_TRUE(Same(Rows(*tm.ColorImage), [&] {
        cv::Mat c;
        cv::cvtColor(f.picture, c, cv::COLOR_GRAY2BGR);
        return c;
    }()));
}

namespace {

struct ColourCase {
    const char* name;
    int channels;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourInput : public testing::TestWithParam<ColourCase> {};

}  // namespace

TEST_P(ColourInput, MatchesTheGreyConversionAndKeepsAColourCanvas)
{
    Fixture f;
    // Three different channels, the fixture in the blue one.
    const cv::Mat planes[3] = {f.picture, 255 - BlurredNoise(240, 120, 9), BlurredNoise(240, 120, 10)};
    cv::Mat bgr;
    cv::merge(planes, 3, bgr);

    cv::Mat input;
    cv::Mat expectedGrey;
    cv::Mat expectedColour;
    switch (GetParam().channels) {
    case 1:
        input = f.picture;
        expectedGrey = f.picture;
        cv::cvtColor(f.picture, expectedColour, cv::COLOR_GRAY2BGR);
        break;
    case 3:
        input = bgr;
        cv::cvtColor(bgr, expectedGrey, cv::COLOR_BGR2GRAY);
        expectedColour = bgr;
        break;
    default: {
        cv::Mat alpha = BlurredNoise(240, 120, 11);
        const cv::Mat four[4] = {planes[0], planes[1], planes[2], alpha};
        cv::merge(four, 4, input);
        cv::cvtColor(input, expectedGrey, cv::COLOR_BGRA2GRAY);
        cv::cvtColor(input, expectedColour, cv::COLOR_BGRA2BGR);
        // The alpha channel plays no part.
        cv::Mat greyOfBgr;
        cv::cvtColor(bgr, greyOfBgr, cv::COLOR_BGR2GRAY);
        ASSERT_TRUE(Same(expectedGrey, greyOfBgr));
        ASSERT_TRUE(Same(expectedColour, bgr));
    }
    }
    auto picture = Picture(input);
    auto templ = Picture(f.templ);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
    ASSERT_EQ(tm.SetProperty(0.0f, 100.0f, 100), 1);
    ASSERT_EQ(tm.DoTemplateMatching(picture.get()), 1);
    ExpectSameList(ListOf(tm.MatchList, tm.MatchCount), PlainLoop(expectedGrey, f.templ, 0.0f, 100.0f, 100));
    EXPECT_GT(tm.MatchCount, 3);
    ASSERT_EQ(tm.ColorImage->GetBitsPerPixel(), 24);
    EXPECT_TRUE(Same(Rows(*tm.ColorImage), expectedColour));
}

INSTANTIATE_TEST_SUITE_P(Inputs, ColourInput,
                         testing::Values(ColourCase{"grey", 1}, ColourCase{"bgr", 3}, ColourCase{"bgra", 4}),
                         [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// ---- result pictures ----

namespace {

cv::Vec3b At(const qCImage& image, int x, int y) { return Rows(image).at<cv::Vec3b>(y, x); }

const cv::Vec3b kBluePixel(255, 0, 0);
const cv::Vec3b kYellowPixel(0, 255, 255);

cv::Point Corner(const MATCH_ENTRY& e) { return {e.x - kTw / 2, e.y - kTh / 2}; }

int CountColour(const qCImage& image, const cv::Vec3b& colour)
{
    cv::Mat hits;
    cv::inRange(Rows(image), cv::Scalar(colour[0], colour[1], colour[2]),
                cv::Scalar(colour[0], colour[1], colour[2]), hits);
    return cv::countNonZero(hits);
}

// Whether anything was drawn in the box around a point.
bool Drawn(const qCImage& out, const qCImage& canvas, cv::Rect box)
{
    box &= cv::Rect(0, 0, out.Image->width, out.Image->height);
    return cv::norm(Rows(out)(box), Rows(canvas)(box), cv::NORM_INF) != 0.0;
}

}  // namespace

TEST(MatchingPictures, FrameEveryListedMatch)
{
    Matched m;
    ASSERT_EQ(m.tm.MatchCount, 3);
    qCImage out;
    qCImage* target = &out;

    ASSERT_EQ(m.tm.GetAllMatchingImage(target), 1);
    EXPECT_EQ(target, &out);
    ASSERT_EQ(out.GetBitsPerPixel(), 24);
    for (int i = 0; i < 3; ++i) {
        const cv::Point c = Corner(m.tm.MatchList[i]);
        EXPECT_EQ(At(out, c.x, c.y), kBluePixel) << "entry " << i;
        const cv::Point far(m.tm.MatchList[i].x + kTw / 2, m.tm.MatchList[i].y + kTh / 2);
        EXPECT_EQ(At(out, far.x, far.y), kBluePixel) << "entry " << i;
    }

    // The selected list only.
    ASSERT_EQ(m.tm.SelectMatchByX(200, 150), 1);
    ASSERT_EQ(m.tm.GetSelectMatchingImage(target), 1);
    for (int i = 0; i < 3; ++i) {
        const cv::Point c = Corner(m.tm.MatchList[i]);
        if (m.tm.MatchList[i].x == 162)
            EXPECT_EQ(At(out, c.x, c.y), kBluePixel);
        else
            EXPECT_EQ(At(out, c.x, c.y), At(*m.tm.ColorImage, c.x, c.y));
    }
    EXPECT_EQ(CountColour(out, kYellowPixel), 0);
}

TEST(MatchingPictures, RemarkFramesOneEntryInYellow)
{
    Matched m;
    ASSERT_EQ(m.tm.SelectCount, 3);
    qCImage* out = nullptr;
    ASSERT_EQ(m.tm.GetRemarkMatchingImage(out, 1), 1);
    ASSERT_NE(out, nullptr);
    const cv::Point c1 = Corner(m.tm.SelectList[1]);
    EXPECT_EQ(At(*out, c1.x, c1.y), kYellowPixel);
    EXPECT_GT(CountColour(*out, kYellowPixel), 0);
    for (int i : {0, 2}) {
        const cv::Point c = Corner(m.tm.SelectList[i]);
        EXPECT_EQ(At(*out, c.x, c.y), kBluePixel) << "entry " << i;
        // A thin frame: the pixel just inside the corner is untouched.
        EXPECT_EQ(At(*out, c.x + 1, c.y + 1), At(*m.tm.ColorImage, c.x + 1, c.y + 1)) << "entry " << i;
    }

    // An index outside the selected list: thin frames only, no yellow.
    for (int index : {-1, 3, 1000}) {
        ASSERT_EQ(m.tm.GetRemarkMatchingImage(out, index), 1) << index;
        EXPECT_EQ(CountColour(*out, kYellowPixel), 0) << index;
        for (int i = 0; i < 3; ++i) {
            const cv::Point c = Corner(m.tm.SelectList[i]);
            EXPECT_EQ(At(*out, c.x, c.y), kBluePixel);
        }
    }
    delete out;
}

TEST(MatchingPictures, SingleDrawsOneSelectedEntryOrNothing)
{
    Matched m;
    ASSERT_EQ(m.tm.MatchCount, 3);
    // Select one entry that is not the first of the full list.
    const MATCH_ENTRY first = m.tm.MatchList[0];
    const MATCH_ENTRY chosen = m.tm.MatchList[2];
    ASSERT_EQ(m.tm.SelectMatchByX(chosen.x, chosen.x), 1);
    ASSERT_LT(m.tm.SelectCount, m.tm.MatchCount);

    qCImage out;
    qCImage* target = &out;
    ASSERT_EQ(m.tm.GetSingleMatchingImage(target, 0), 1);
    EXPECT_EQ(m.tm.GetErrorCode(), 0);
    const cv::Point c = Corner(chosen);
    EXPECT_EQ(At(out, c.x, c.y), kBluePixel);
    // Label and score at the chosen entry; nothing at the full list's first.
    EXPECT_TRUE(Drawn(out, *m.tm.ColorImage, cv::Rect(chosen.x, chosen.y - 12, 40, 14)));
    EXPECT_TRUE(Drawn(out, *m.tm.ColorImage, cv::Rect(c.x, chosen.y - 12, 12, 14)));
    EXPECT_FALSE(Drawn(out, *m.tm.ColorImage,
                       cv::Rect(first.x - kTw / 2 - 2, first.y - kTh / 2 - 2, kTw + 5, kTh + 5)));

    // Outside the selected list, or an empty one: a plain copy of the canvas.
    for (int index : {-1, 1, 3}) {
        ASSERT_EQ(m.tm.GetSingleMatchingImage(target, index), 1) << index;
        EXPECT_TRUE(Same(Rows(out), Rows(*m.tm.ColorImage))) << index;
    }
    ASSERT_EQ(m.tm.SelectMatchByX(-1, -5), 0);
    ASSERT_EQ(m.tm.GetSingleMatchingImage(target, 0), 1);
    EXPECT_TRUE(Same(Rows(out), Rows(*m.tm.ColorImage)));
}

TEST(MatchingPictures, NothingMatchedLeavesOutBlank)
{
    Fixture f;
    auto templ = Picture(f.templ);
    qCTM tm;
    ASSERT_EQ(tm.SetTemplateImage(templ.get()), 1);
    auto out = Picture(f.picture);
    qCImage* target = out.get();
    using Call = int (*)(qCTM&, qCImage*&);
    const Call calls[] = {
        [](qCTM& t, qCImage*& o) { return t.GetAllMatchingImage(o); },
        [](qCTM& t, qCImage*& o) { return t.GetSelectMatchingImage(o); },
        [](qCTM& t, qCImage*& o) { return t.GetRemarkMatchingImage(o, 0); },
        [](qCTM& t, qCImage*& o) { return t.GetSingleMatchingImage(o, 0); },
    };
    for (const Call call : calls) {
        ASSERT_EQ(out->GetCopy(templ.get()), 1);
        EXPECT_EQ(call(tm, target), 0);
        EXPECT_EQ(tm.GetErrorCode(), 152);
        EXPECT_EQ(target, out.get());
        EXPECT_EQ(out->Image, nullptr);
    }

    // A null out is given a picture when there is one to give.
    Matched m;
    qCImage* fresh = nullptr;
    ASSERT_EQ(m.tm.GetAllMatchingImage(fresh), 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetWidth(), 240);
    EXPECT_EQ(fresh->GetHeight(), 120);
    EXPECT_EQ(fresh->GetBitsPerPixel(), 24);
    delete fresh;
}

// ---- selection and sorting ----

namespace {

// A matcher whose full list is replaced by `list`.
struct WithList {
    Matched m;
    explicit WithList(const std::vector<MATCH_ENTRY>& list)
    {
        std::copy(list.begin(), list.end(), m.tm.MatchList);
        m.tm.MatchCount = static_cast<int>(list.size());
        EXPECT_EQ(m.tm.ClearSelect(), 1);
    }
    std::vector<MATCH_ENTRY> Selected() const { return ListOf(m.tm.SelectList, m.tm.SelectCount); }
};

const std::vector<MATCH_ENTRY> kHandList = {
    {120, 45, 97.5}, {60, 10, 99.0}, {50, 80, 88.0}, {100, 20, 91.0}, {60, 30, 95.0}, {101, 5, 85.0},
};

}  // namespace

TEST(MatchSelection, KeepsTheInclusiveRangeFromTheFullList)
{
    WithList w(kHandList);
    qCTM& tm = w.m.tm;
    struct Case {
        const char* name;
        int (*select)(qCTM&);
        std::vector<MATCH_ENTRY> expected;
    };
    const Case cases[] = {
        {"x 50..100", [](qCTM& t) { return t.SelectMatchByX(100, 50); },
         {{60, 10, 99.0}, {50, 80, 88.0}, {100, 20, 91.0}, {60, 30, 95.0}}},
        {"x bounds swapped", [](qCTM& t) { return t.SelectMatchByX(50, 100); }, {}},
        {"y 10..30", [](qCTM& t) { return t.SelectMatchByY(30, 10); },
         {{60, 10, 99.0}, {100, 20, 91.0}, {60, 30, 95.0}}},
        {"score 91..97.5", [](qCTM& t) { return t.SelectMatchByScore(97.5, 91.0); },
         {{120, 45, 97.5}, {100, 20, 91.0}, {60, 30, 95.0}}},
        {"score nothing", [](qCTM& t) { return t.SelectMatchByScore(80.0, 99.0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a narrowed selection: every selection reads the full list.
        ASSERT_EQ(tm.SelectMatchByX(101, 101), 1);
        EXPECT_EQ(c.select(tm), static_cast<int>(c.expected.size()));
        EXPECT_EQ(tm.GetErrorCode(), 0);
        ExpectSameList(w.Selected(), c.expected);
    }
    ASSERT_EQ(tm.ClearSelect(), 1);
    ExpectSameList(w.Selected(), kHandList);
}

TEST(MatchSelection, SortGivesTheNeighbourSwapOrder)
{
    // 100 entries with many equal keys.
    std::vector<MATCH_ENTRY> list;
    cv::RNG rng(5);
    for (int i = 0; i < 100; ++i)
        list.push_back({rng.uniform(0, 6), rng.uniform(0, 4), 80.0 + rng.uniform(0, 5)});

    for (int key = 0; key < 3; ++key)
        for (int order = 0; order < 2; ++order) {
            SCOPED_TRACE("key " + std::to_string(key) + " order " + std::to_string(order));
            WithList w(list);
            // Sorted once by another key first, so stability shows.
            ASSERT_EQ(w.m.tm.SortMatch((key + 1) % 3, 1 - order), 1);
            std::vector<MATCH_ENTRY> expected = w.Selected();
            ASSERT_EQ(w.m.tm.SortMatch(key, order), 1);
            EXPECT_EQ(w.m.tm.GetErrorCode(), 0);

            // Neighbours swapped only when strictly out of order.
            const auto value = [key](const MATCH_ENTRY& e) { return key == 0 ? e.score : key == 1 ? e.x : e.y; };
            const int n = static_cast<int>(expected.size());
            for (int i = 0; i <= n - 2; ++i)
                for (int j = 0; j <= n - i - 2; ++j) {
                    const bool outOfOrder = order == 0 ? value(expected[j]) < value(expected[j + 1])
                                                       : value(expected[j]) > value(expected[j + 1]);
                    if (outOfOrder) std::swap(expected[j], expected[j + 1]);
                }
            ExpectSameList(w.Selected(), expected);
        }

    WithList w(kHandList);
    ASSERT_EQ(w.m.tm.SortMatch(0, 0), 1);
    ExpectSameList(w.Selected(), {{60, 10, 99.0}, {120, 45, 97.5}, {60, 30, 95.0}, {100, 20, 91.0},
                                  {50, 80, 88.0}, {101, 5, 85.0}});
    ASSERT_EQ(w.m.tm.SortMatch(1, 1), 1);
    ExpectSameList(w.Selected(), {{50, 80, 88.0}, {60, 10, 99.0}, {60, 30, 95.0}, {100, 20, 91.0},
                                  {101, 5, 85.0}, {120, 45, 97.5}});
    const std::vector<MATCH_ENTRY> before = w.Selected();
    for (const auto& [key, order] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {1, -1}}) {
        EXPECT_EQ(w.m.tm.SortMatch(key, order), 0);
        EXPECT_EQ(w.m.tm.GetErrorCode(), 153);
        ExpectSameList(w.Selected(), before);
    }
}

TEST(MatchSelection, EveryResultOperationWaitsForTheNextMatching)
{
    Matched m;
    TempDir dir;
    ASSERT_EQ(m.tm.SetProperty(70.0f, 100.0f, 50), 1);
    EXPECT_EQ(m.tm.Matched, 0);
    EXPECT_EQ(m.tm.MatchCount, 0);
    qCImage* out = nullptr;
    const std::string file = dir.File("list.txt");
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"ClearSelect", [&] { return m.tm.ClearSelect(); }},
        {"SortMatch", [&] { return m.tm.SortMatch(0, 0); }},
        {"All", [&] { return m.tm.GetAllMatchingImage(out); }},
        {"Select", [&] { return m.tm.GetSelectMatchingImage(out); }},
        {"Remark", [&] { return m.tm.GetRemarkMatchingImage(out, 0); }},
        {"Single", [&] { return m.tm.GetSingleMatchingImage(out, 0); }},
        {"SaveAll", [&] { return m.tm.SaveAllMatchingList(file.c_str()); }},
        {"SaveSelect", [&] { return m.tm.SaveSelectMatchingList(file.c_str()); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), 0) << name;
        EXPECT_EQ(m.tm.GetErrorCode(), 152) << name;
    }
    EXPECT_EQ(m.tm.SelectMatchByX(1000, 0), -1);
    EXPECT_EQ(m.tm.SelectMatchByY(1000, 0), -1);
    EXPECT_EQ(m.tm.SelectMatchByScore(1000, 0), -1);
    EXPECT_EQ(m.tm.GetErrorCode(), 152);
    EXPECT_FALSE(fs::exists(file));
    delete out;

    // The next matching brings them back.
    ASSERT_EQ(m.tm.DoTemplateMatching(m.picture.get()), 1);
    EXPECT_EQ(m.tm.MatchCount, 3);
    EXPECT_EQ(m.tm.ClearSelect(), 1);
}

// ---- list files ----

TEST(MatchList, FileHoldsThreeLinesPerEntry)
{
    const std::string expected =
        "(x, y) = (120, 45)\nScore = 97.5\n----------\n"
        "(x, y) = (10, 20)\nScore = 95.1235\n----------\n"
        "(x, y) = (1, 2)\nScore = 88\n----------\n";
    WithList w({{120, 45, 97.5}, {10, 20, 95.12345}, {1, 2, 88.0}});
    TempDir dir;
    ASSERT_EQ(w.m.tm.SaveAllMatchingList(dir.File("all.txt").c_str()), 1);
    EXPECT_EQ(w.m.tm.GetErrorCode(), 0);
    EXPECT_EQ(ReadAll(dir.File("all.txt")), expected);

    // The selected list, replacing an existing file.
    ASSERT_EQ(w.m.tm.SelectMatchByX(200, 100), 1);
    ASSERT_EQ(w.m.tm.SaveSelectMatchingList(dir.File("all.txt").c_str()), 1);
    EXPECT_EQ(ReadAll(dir.File("all.txt")), "(x, y) = (120, 45)\nScore = 97.5\n----------\n");

    // The same bytes under a comma-decimal locale.
    {
        struct Restore {
            std::string c = std::setlocale(LC_ALL, nullptr);
            ~Restore()
            {
                std::locale::global(std::locale::classic());
                std::setlocale(LC_ALL, c.c_str());
            }
        } restore;
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing";
        std::locale::global(std::locale("de_DE.UTF-8"));
        ASSERT_EQ(w.m.tm.ClearSelect(), 1);
        ASSERT_EQ(w.m.tm.SaveSelectMatchingList(dir.File("de.txt").c_str()), 1);
    }
    EXPECT_EQ(ReadAll(dir.File("de.txt")), expected);

    // Files that cannot be written.
    EXPECT_EQ(w.m.tm.SaveAllMatchingList(dir.File("missing/all.txt").c_str()), 0);
    EXPECT_EQ(w.m.tm.GetErrorCode(), 154);
    EXPECT_EQ(w.m.tm.SaveSelectMatchingList(nullptr), 0);
    EXPECT_EQ(w.m.tm.GetErrorCode(), 154);
}

// A list that cannot be written keeps the old file byte for byte and leaves
// nothing beside it (154); a link is written through and kept; a pipe is
// refused at once.
class MatchListWrites : public testing::TestWithParam<writetest::Kind> {};

TEST_P(MatchListWrites, FailedWriteKeepsTheOldFile)
{
    WithList w(kHandList);
    qCTM& tm = w.m.tm;
    const auto result = [&tm](int r) { return writetest::Reported(r, tm.GetErrorCode(), 154); };
    const std::vector<writetest::Writer> writers = {
        {"SaveAllMatchingList", "all.txt",
         [&](const std::string&, const std::string& path) { return result(tm.SaveAllMatchingList(path.c_str())); }},
        {"SaveSelectMatchingList", "select.txt",
         [&](const std::string&, const std::string& path) { return result(tm.SaveSelectMatchingList(path.c_str())); }},
    };
    writetest::ExpectKeepsOldFile(writers, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MatchListWrites, testing::ValuesIn(writetest::kKinds), writetest::ParamName);

// ---- templates and lifecycle ----

TEST(MatchTemplate, LoadsFromFilesAndRefusesWhatItCannotUse)
{
    Fixture f;
    TempDir dir;
    // A colour file: the template is its grey conversion.
    cv::Mat colour;
    cv::cvtColor(f.templ, colour, cv::COLOR_GRAY2BGR);
    ASSERT_TRUE(cv::imwrite(dir.File("t\xc3\xa9mplate.png"), colour));
    auto picture = Picture(f.picture);

    qCTM narrow;
    ASSERT_EQ(narrow.LoadTemplateImage(dir.File("t\xc3\xa9mplate.png").c_str()), 1);
    EXPECT_EQ(narrow.TemplateSet, 1);
    EXPECT_EQ(narrow.Template->GetBitsPerPixel(), 8);
    EXPECT_TRUE(Same(Rows(*narrow.Template), f.templ));
    ASSERT_EQ(narrow.DoTemplateMatching(picture.get()), 1);
    EXPECT_EQ(narrow.MatchCount, 3);

    qCTM wide;
    std::wstring widePath;
    ASSERT_TRUE(vy::Utf8ToWide(dir.File("t\xc3\xa9mplate.png"), widePath));
    ASSERT_EQ(wide.LoadTemplateImage(widePath.c_str()), 1);
    EXPECT_TRUE(Same(Rows(*wide.Template), f.templ));

    // Failures keep the template held.
    EXPECT_EQ(narrow.LoadTemplateImage(dir.File("missing.png").c_str()), 0);
    EXPECT_EQ(narrow.GetErrorCode(), 113);
    EXPECT_EQ(narrow.LoadTemplateImage(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(narrow.GetErrorCode(), 113);
    const wchar_t badWide[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(wide.LoadTemplateImage(badWide), 0);
    EXPECT_EQ(wide.GetErrorCode(), 113);
    qCImage blank;
    EXPECT_EQ(narrow.SetTemplateImage(&blank), 0);
    EXPECT_EQ(narrow.GetErrorCode(), 144);
    EXPECT_EQ(narrow.SetTemplateImage(nullptr), 0);
    EXPECT_EQ(narrow.GetErrorCode(), 144);
    EXPECT_EQ(narrow.TemplateSet, 1);
    EXPECT_TRUE(Same(Rows(*narrow.Template), f.templ));
    ASSERT_EQ(narrow.DoTemplateMatching(picture.get()), 1);
    EXPECT_EQ(narrow.MatchCount, 3);
}

TEST(MatchLifecycle, ReleasedMatcherWorksAgainWithANewTemplate)
{
    Matched m;
    ASSERT_EQ(m.tm.Release(), 1);
    EXPECT_EQ(m.tm.MatchList, nullptr);
    EXPECT_EQ(m.tm.SelectList, nullptr);
    EXPECT_EQ(m.tm.MatchCount, -1);
    EXPECT_EQ(m.tm.SelectCount, -1);
    EXPECT_EQ(m.tm.Matched, 0);
    EXPECT_EQ(m.tm.TemplateSet, 0);
    EXPECT_EQ(m.tm.Template->Image, nullptr);
    EXPECT_EQ(m.tm.ColorImage->Image, nullptr);

    // Everything that reads the lists refuses; nothing reads freed storage.
    qCImage* out = nullptr;
    EXPECT_EQ(m.tm.GetSelectMatchingImage(out), 0);
    EXPECT_EQ(m.tm.SortMatch(0, 0), 0);
    EXPECT_EQ(m.tm.SelectMatchByX(1000, 0), -1);
    delete out;
    EXPECT_EQ(m.tm.DoTemplateMatching(m.picture.get()), 0);
    EXPECT_EQ(m.tm.GetErrorCode(), 151);
    EXPECT_EQ(m.tm.Release(), 1);

    ASSERT_EQ(m.tm.SetTemplateImage(m.templ.get()), 1);
    ASSERT_EQ(m.tm.DoTemplateMatching(m.picture.get()), 1);
    ASSERT_NE(m.tm.MatchList, nullptr);
    ASSERT_NE(m.tm.SelectList, nullptr);
    EXPECT_EQ(m.tm.MatchCount, 3);
    EXPECT_EQ(m.tm.SelectCount, 3);
    EXPECT_EQ(m.tm.SelectMatchByScore(101.0, 0.0), 3);
}

TEST(MatchLifecycle, MatchersKeepTheirTemplatesApart)
{
    Matched m;
    qCTM other;
    EXPECT_EQ(other.TemplateSet, 0);
    EXPECT_EQ(other.DoTemplateMatching(m.picture.get()), 0);
    EXPECT_EQ(other.GetErrorCode(), 151);
    ASSERT_EQ(m.tm.DoTemplateMatching(m.picture.get()), 1);
    EXPECT_EQ(m.tm.MatchCount, 3);

    // A fresh matcher: defaults and 100 unset entries in each list.
    EXPECT_EQ(other.GetPropertyMin(), 80.0f);
    EXPECT_EQ(other.GetPropertyMax(), 100.0f);
    EXPECT_EQ(other.GetPropertyMaxCount(), 100);
    EXPECT_EQ(other.MatchCount, 0);
    EXPECT_EQ(other.SelectCount, 0);
    ASSERT_NE(other.MatchList, nullptr);
    EXPECT_EQ(other.MatchList[99].x, -1);
    EXPECT_EQ(other.MatchList[99].score, -1.0);
}
