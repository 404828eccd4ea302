// Region labelling and filtering. Oracle: cv::connectedComponentsWithStats
// on the window's dark mask, renumbered by first raster pixel, with centres
// from 64-bit sums over OpenCV's label picture.

#include <gtest/gtest.h>

#include "qCImage.h"
#include "qRegion.h"
#include "picture_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Text(const REGION_ENTRY& e)
{
    return "label " + std::to_string(e.label) + " area " + std::to_string(e.area) + " centre " +
           std::to_string(e.centerX) + "," + std::to_string(e.centerY) + " x " + std::to_string(e.minX) +
           ".." + std::to_string(e.maxX) + " y " + std::to_string(e.minY) + ".." + std::to_string(e.maxY) +
           " kept " + std::to_string(e.kept);
}

bool Equal(const REGION_ENTRY& a, const REGION_ENTRY& b)
{
    return a.label == b.label && a.area == b.area && a.centerX == b.centerX && a.centerY == b.centerY &&
           a.minX == b.minX && a.maxX == b.maxX && a.minY == b.minY && a.maxY == b.maxY && a.kept == b.kept;
}

void ExpectSame(const std::vector<REGION_ENTRY>& ours, const std::vector<REGION_ENTRY>& oracle)
{
    ASSERT_EQ(ours.size(), oracle.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_TRUE(Equal(ours[i], oracle[i])) << "entry " << i << "\nours:   " << Text(ours[i])
                                               << "\noracle: " << Text(oracle[i]);
}

// The regions of the rectangle clipped to the picture, less its outer ring.
std::vector<REGION_ENTRY> Oracle(const cv::Mat& picture, tag_REC rect, int minArea)
{
    const long long x0 = std::max<long long>(rect.x, 0) + 1;
    const long long y0 = std::max<long long>(rect.y, 0) + 1;
    const long long x1 = std::min<long long>(static_cast<long long>(rect.x) + rect.width, picture.cols) - 1;
    const long long y1 = std::min<long long>(static_cast<long long>(rect.y) + rect.height, picture.rows) - 1;
    if (x0 >= x1 || y0 >= y1) return {};
    const cv::Rect inner(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                         static_cast<int>(y1 - y0));
    const cv::Mat dark = picture(inner) < 128;
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);

    struct Sums {
        int rank = -1;
        std::int64_t area = 0, sx = 0, sy = 0;
        int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    };
    std::vector<Sums> sums(static_cast<std::size_t>(n));
    std::vector<int> byRank;
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            const int l = labels.at<int>(y, x);
            if (l == 0) continue;
            Sums& s = sums[static_cast<std::size_t>(l)];
            if (s.rank < 0) {
                s.rank = static_cast<int>(byRank.size());
                byRank.push_back(l);
            }
            const int px = x + inner.x;
            const int py = y + inner.y;
            ++s.area;
            s.sx += px;
            s.sy += py;
            s.minX = std::min(s.minX, px);
            s.maxX = std::max(s.maxX, px);
            s.minY = std::min(s.minY, py);
            s.maxY = std::max(s.maxY, py);
        }
    std::vector<REGION_ENTRY> out;
    for (const int l : byRank) {
        const Sums& s = sums[static_cast<std::size_t>(l)];
        // OpenCV's own statistics agree with the sums.
        EXPECT_EQ(s.area, stats.at<int>(l, cv::CC_STAT_AREA));
        EXPECT_EQ(s.minX, stats.at<int>(l, cv::CC_STAT_LEFT) + inner.x);
        EXPECT_EQ(s.maxY - s.minY + 1, stats.at<int>(l, cv::CC_STAT_HEIGHT));
        if (s.area <= minArea) continue;
        REGION_ENTRY e{};
        e.label = static_cast<int>(out.size()) + 1;
        e.area = static_cast<int>(s.area);
        e.centerX = static_cast<int>(s.sx / s.area);
        e.centerY = static_cast<int>(s.sy / s.area);
        e.minX = s.minX;
        e.maxX = s.maxX;
        e.minY = s.minY;
        e.maxY = s.maxY;
        e.kept = 1;
        out.push_back(e);
    }
    return out;
}

// Dark pixels (0..127) with probability p, the rest 128..255.
cv::Mat Noise(int width, int height, double p, std::uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat m(height, width, CV_8U);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<uchar>(y, x) = static_cast<uchar>(rng.uniform(0.0, 1.0) < p ? rng.uniform(0, 128)
                                                                             : rng.uniform(128, 256));
    return m;
}

// Large smooth regions: long runs and whole 64-pixel blocks of dark.
cv::Mat Blobs(int width, int height, std::uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat m(height, width, CV_8U);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 6.0);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    return m;
}

struct FixtureCase {
    const char* name;
    cv::Mat (*make)();
};

const FixtureCase kFixtures[] = {
    {"noise_300", [] { return Noise(300, 200, 0.3, 101); }},
    {"noise_301", [] { return Noise(301, 200, 0.3, 102); }},
    {"blobs_301", [] { return Blobs(301, 160, 103); }},
    {"blobs_700", [] { return Blobs(700, 150, 104); }},
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class RegionOracle : public testing::TestWithParam<FixtureCase> {};

}  // namespace

TEST_P(RegionOracle, MatchesOpenCvOnEveryWindow)
{
    const cv::Mat pixels = GetParam().make();
    auto picture = Picture(pixels);
    const int W = pixels.cols;
    const int H = pixels.rows;
    struct Window {
        const char* name;
        tag_REC rect;
    };
    const Window windows[] = {
        {"whole", {0, 0, W, H}},
        {"inner", {37, 21, 150, 120}},
        {"across bottom-left", {-20, H - 50, 100, 80}},
        {"across top-right", {W - 90, -15, 120, 60}},
        {"three columns", {10, 10, 3, 50}},
    };
    for (const Window& w : windows)
        for (const int minArea : {0, 4}) {
            SCOPED_TRACE(std::string(w.name) + " minArea " + std::to_string(minArea));
            const std::vector<REGION_ENTRY> expected = Oracle(pixels, w.rect, minArea);
            std::vector<REGION_ENTRY> ours;
            ASSERT_EQ(ConnectComponent(picture.get(), ours, minArea, w.rect), static_cast<int>(expected.size()));
            ExpectSame(ours, expected);

            // The array form, with room to spare: the entries and nothing more.
            std::vector<REGION_ENTRY> array(expected.size() + 3);
            REGION_ENTRY guard{};
            guard.label = -77;
            std::fill(array.begin(), array.end(), guard);
            ASSERT_EQ(ConnectComponent(picture.get(), array.data(), static_cast<int>(array.size()), minArea, w.rect),
                      static_cast<int>(expected.size()));
            ExpectSame(std::vector<REGION_ENTRY>(array.begin(), array.begin() + static_cast<long>(expected.size())),
                       expected);
            for (std::size_t i = expected.size(); i < array.size(); ++i) EXPECT_EQ(array[i].label, -77);
        }

    // A rectangle larger than the picture is the whole picture.
    std::vector<REGION_ENTRY> whole;
    std::vector<REGION_ENTRY> larger;
    ASSERT_GE(ConnectComponent(picture.get(), whole, 0, {0, 0, W, H}), 1);
    ASSERT_EQ(ConnectComponent(picture.get(), larger, 0, {-5, -5, W + 50, H + 50}), static_cast<int>(whole.size()));
    ExpectSame(larger, whole);
    ExpectSame(whole, Oracle(pixels, {0, 0, W, H}, 0));

    // Windows without an interior.
    for (const tag_REC r : {tag_REC{10, 10, 2, 50}, tag_REC{0, 0, 0, 0}, tag_REC{5, 5, -3, 10},
                            tag_REC{W, 0, 10, 10}, tag_REC{-50, -50, 51, 51}})
        EXPECT_EQ(ConnectComponent(picture.get(), whole, 0, r), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RegionOracle, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<FixtureCase>& info) { return info.param.name; });

namespace {

// '#' dark (0), '+' dark at the threshold (127), '-' light at it (128), else 255.
cv::Mat Drawing(const std::vector<std::string>& rows)
{
    cv::Mat m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8U, cv::Scalar(255));
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            m.at<uchar>(y, x) = c == '#' ? 0 : c == '+' ? 127 : c == '-' ? 128 : 255;
        }
    return m;
}

struct ShapeCase {
    const char* name;
    std::vector<std::string> rows;
    tag_REC rect;  // width 0: the whole picture
    int minArea;
    std::vector<int> areas;  // of the entries, in label order
};

const ShapeCase kShapes[] = {
    {"nothing dark", {"........", ".------.", ".------.", "........"}, {}, 0, {}},
    {"ring is never labelled",
     {"#######", "#.....#", "#..#..#", "#.....#", "#######"}, {}, 0, {1}},
    {"column rect.x ignored",
     {"........", "..#.....", "..##....", "..#.....", "..#.....", "........"}, {2, 0, 5, 6}, 0, {1}},
    {"threshold", {"......", ".+-+..", "......"}, {}, 0, {1, 1}},
    {"U shape",
     {"........", ".#....#.", ".#....#.", ".#....#.", ".######.", "........"}, {}, 0, {12}},
    {"W shape joined last",
     {"...........", ".#..#..#.#.", ".#..#..#.#.", ".#..#..###.", ".#########.", "..........."}, {}, 0,
     {22}},
    {"diagonal touch", {"......", ".##...", ".##...", "...##.", "...##.", "......"}, {}, 0, {8}},
    {"first pixel decides the number",
     {".........", "......##.", ".#....##.", ".#.......", ".#.......", "........."}, {}, 0, {4, 3}},
    {"minArea is strict",
     {"..........", ".#####....", "..........", "...######.", ".........."}, {}, 5, {6}},
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class RegionShapes : public testing::TestWithParam<ShapeCase> {};

}  // namespace

TEST_P(RegionShapes, LabelAsDrawn)
{
    const ShapeCase& c = GetParam();
    const cv::Mat pixels = Drawing(c.rows);
    auto picture = Picture(pixels);
    const tag_REC rect = c.rect.width == 0 ? tag_REC{0, 0, pixels.cols, pixels.rows} : c.rect;
    std::vector<REGION_ENTRY> ours;
    ASSERT_EQ(ConnectComponent(picture.get(), ours, c.minArea, rect), static_cast<int>(c.areas.size()));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].label, static_cast<int>(i) + 1);
        EXPECT_EQ(ours[i].area, c.areas[i]) << "entry " << i;
        EXPECT_EQ(ours[i].kept, 1);
    }
    ExpectSame(ours, Oracle(pixels, rect, c.minArea));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RegionShapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                             std::string name = info.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST(ConnectComponent, LargeRegionsKeepExactCentres)
{
    cv::Mat pixels(304, 9002, CV_8U, cv::Scalar(255));
    pixels(cv::Rect(7000, 2, 2000, 300)).setTo(0);
    auto picture = Picture(pixels);
    std::vector<REGION_ENTRY> ours;
    ASSERT_EQ(ConnectComponent(picture.get(), ours, 0, {0, 0, 9002, 304}), 1);
    EXPECT_EQ(ours[0].label, 1);
    EXPECT_EQ(ours[0].area, 600000);
    EXPECT_EQ(ours[0].centerX, 7999);
    EXPECT_EQ(ours[0].centerY, 151);
    EXPECT_EQ(ours[0].minX, 7000);
    EXPECT_EQ(ours[0].maxX, 8999);
    EXPECT_EQ(ours[0].minY, 2);
    EXPECT_EQ(ours[0].maxY, 301);
}

TEST(ConnectComponent, WritesNoMoreThanItsCapacity)
{
    const cv::Mat pixels = Drawing({"...........", ".#.#.#.#.#.", "...........", ".#.........", "..........."});
    auto picture = Picture(pixels);
    const tag_REC whole{0, 0, pixels.cols, pixels.rows};
    std::vector<REGION_ENTRY> all;
    ASSERT_EQ(ConnectComponent(picture.get(), all, 0, whole), 6);

    REGION_ENTRY guard{};
    guard.label = -9;
    guard.area = 12345;
    std::vector<REGION_ENTRY> out(8, guard);
    ASSERT_EQ(ConnectComponent(picture.get(), out.data(), 2, 0, whole), 2);
    ExpectSame({out[0], out[1]}, {all[0], all[1]});
    for (std::size_t i = 2; i < out.size(); ++i) EXPECT_TRUE(Equal(out[i], guard)) << i;

    EXPECT_EQ(ConnectComponent(picture.get(), out.data(), 0, 0, whole), 0);
    EXPECT_EQ(ConnectComponent(picture.get(), nullptr, 0, 0, whole), 0);
    EXPECT_EQ(ConnectComponent(picture.get(), nullptr, 2, 0, whole), -1);
    EXPECT_EQ(ConnectComponent(picture.get(), out.data(), -1, 0, whole), -1);
}

TEST(ConnectComponent, RefusesPicturesItCannotRead)
{
    cv::Mat colour(20, 20, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat four(20, 20, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    auto bgr = Picture(colour);
    auto bgra = Picture(four);
    qCImage blank;
    REGION_ENTRY out[4];
    std::vector<REGION_ENTRY> list(3);
    for (qCImage* p : {bgr.get(), bgra.get(), &blank, static_cast<qCImage*>(nullptr)}) {
        EXPECT_EQ(ConnectComponent(p, out, 4, 0, {0, 0, 20, 20}), -1);
        list.resize(3);
        EXPECT_EQ(ConnectComponent(p, list, 0, {0, 0, 20, 20}), -1);
        EXPECT_TRUE(list.empty());
    }
}

// ---- filtering ----

namespace {

REGION_ENTRY Entry(int label, int area, int minX, int maxX, int minY, int maxY)
{
    REGION_ENTRY e{};
    e.label = label;
    e.area = area;
    e.minX = minX;
    e.maxX = maxX;
    e.minY = minY;
    e.maxY = maxY;
    e.kept = 1;
    return e;
}

}  // namespace

TEST(RegionFiltering, AppliesAreaSideAndFillLimits)
{
    struct Case {
        const char* name;
        REGION_ENTRY entry;
        int maxArea, minArea;
        double minSide, minFill;
        int kept;
    };
    const Case cases[] = {
        // A 10 x 2 bar: w 9, h 1, side 1/9.
        {"bar side 0.2", Entry(1, 20, 0, 9, 0, 1), 100, 0, 0.2, 0.0, 0},
        {"bar side 0.1", Entry(1, 20, 0, 9, 0, 1), 100, 0, 0.1, 0.0, 1},
        // One pixel: w = h = 0, side 1, fill 1.
        {"pixel", Entry(1, 1, 5, 5, 7, 7), 1, 1, 1.0, 1.0, 1},
        // A 10 x 1 bar: side 0, fill 1.
        {"line side 0", Entry(1, 10, 0, 9, 3, 3), 100, 0, 0.0, 1.0, 1},
        {"line side 0.01", Entry(1, 10, 0, 9, 3, 3), 100, 0, 0.01, 0.0, 0},
        {"column side 0.01", Entry(1, 10, 3, 3, 0, 9), 100, 0, 0.01, 0.0, 0},
        // Triangle of 50 in a 10 x 10 box: fill 50 / 81.
        {"fill 0.6", Entry(1, 50, 0, 9, 0, 9), 100, 0, 0.0, 0.6, 1},
        {"fill 0.62", Entry(1, 50, 0, 9, 0, 9), 100, 0, 0.0, 0.62, 0},
        // Area limits are inclusive.
        {"area at max", Entry(1, 50, 0, 9, 0, 9), 50, 0, 0.0, 0.0, 1},
        {"area at min", Entry(1, 50, 0, 9, 0, 9), 100, 50, 0.0, 0.0, 1},
        {"area above max", Entry(1, 50, 0, 9, 0, 9), 49, 0, 0.0, 0.0, 0},
        {"area below min", Entry(1, 50, 0, 9, 0, 9), 100, 51, 0.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        REGION_ENTRY e = c.entry;
        e.kept = 7;
        EXPECT_EQ(RegionFiltering(&e, 1, c.maxArea, c.minArea, 0, 0, c.minSide, c.minFill), c.kept);
        EXPECT_EQ(e.kept, c.kept);
        EXPECT_EQ(e.label, 1);
    }
}

TEST(RegionFiltering, CompactsKeptEntriesInOrder)
{
    std::vector<REGION_ENTRY> list = {
        Entry(1, 20, 0, 4, 0, 4),   // kept
        Entry(2, 500, 0, 30, 0, 30),  // area too large
        Entry(3, 30, 10, 15, 10, 16), // kept
        Entry(4, 20, 0, 19, 5, 5),   // side 0
        Entry(5, 16, 40, 43, 40, 43), // kept
    };
    const std::vector<REGION_ENTRY> original = list;
    // The fifth and sixth arguments play no part.
    for (const auto& [a, b] : {std::pair{0, 0}, {INT_MIN, INT_MAX}}) {
        list = original;
        ASSERT_EQ(RegionFiltering(list.data(), 5, 100, 1, a, b, 0.5, 0.5), 3);
        EXPECT_EQ(list[0].label, 1);
        EXPECT_EQ(list[1].label, 3);
        EXPECT_EQ(list[2].label, 5);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].kept, 1);
        // Behind them: the rejected fourth in place, and the fifth's old copy.
        EXPECT_EQ(list[3].label, 4);
        EXPECT_EQ(list[3].kept, 0);
        EXPECT_EQ(list[4].label, 5);
    }

    EXPECT_EQ(RegionFiltering(nullptr, 5, 100, 0, 0, 0, 0.0, 0.0), 0);
    list = original;
    EXPECT_EQ(RegionFiltering(list.data(), 0, 100, 0, 0, 0, 0.0, 0.0), 0);
    EXPECT_EQ(RegionFiltering(list.data(), -4, 100, 0, 0, 0, 0.0, 0.0), 0);
    EXPECT_TRUE(Equal(list[1], original[1]));
}

TEST(RegionFiltering, WorksOnLabelledRegions)
{
    // A 10 x 2 bar and a 4 x 4 square, labelled and then filtered.
    cv::Mat pixels(20, 30, CV_8U, cv::Scalar(255));
    pixels(cv::Rect(2, 3, 10, 2)).setTo(0);
    pixels(cv::Rect(20, 10, 4, 4)).setTo(0);
    auto picture = Picture(pixels);
    std::vector<REGION_ENTRY> entries;
    ASSERT_EQ(ConnectComponent(picture.get(), entries, 0, {0, 0, 30, 20}), 2);
    EXPECT_EQ(entries[0].maxX - entries[0].minX, 9);
    EXPECT_EQ(entries[0].maxY - entries[0].minY, 1);
    ASSERT_EQ(RegionFiltering(entries.data(), 2, 100, 0, 0, 0, 0.2, 0.0), 1);
    EXPECT_EQ(entries[0].label, 2);
    EXPECT_EQ(entries[0].area, 16);
}
