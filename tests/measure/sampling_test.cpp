// Profile sampling and transition detection: the digital line, profiles with
// and without averaging, pictures the sampler refuses, the derivative, edge
// and peak detection, the choice of one transition, and many samples run at
// once.

#include "MeasureCommon.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// An 8-bit one-channel picture whose pixel (x, y) is f(x, y).
class Grey {
public:
    Grey(int w, int h, const std::function<int(int, int)>& f) : image_(cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, f(x, y));
    }
    ~Grey() { cvReleaseImage(&image_); }
    Grey(const Grey&) = delete;
    Grey& operator=(const Grey&) = delete;

    IplImage* get() const { return image_; }
    int At(int x, int y) const
    {
        return static_cast<unsigned char>(image_->imageData[y * image_->widthStep + x]);
    }
    void Set(int x, int y, int v) { image_->imageData[y * image_->widthStep + x] = static_cast<char>(v); }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < image_->width && y < image_->height; }

private:
    IplImage* image_;
};

struct Px {
    int x;
    int y;
    bool operator==(const Px&) const = default;
};

std::vector<Px> Raster(qPoint from, qPoint to, bool* result = nullptr)
{
    qVectorTemplate<qPoint> list;
    const bool r = RasterizeLine(list, from, to);
    if (result != nullptr) *result = r;
    std::vector<Px> out;
    for (unsigned i = 0; i < list.GetNumElements(); ++i)
        out.push_back({static_cast<int>(list[i].x), static_cast<int>(list[i].y)});
    return out;
}

std::vector<float> Values(const qVectorTemplate<qPixel_F32>& list)
{
    std::vector<float> out;
    for (unsigned i = 0; i < list.GetNumElements(); ++i) out.push_back(list[i].value);
    return out;
}

qVectorTemplate<qPixel_F32> ProfileOf(const std::vector<float>& values)
{
    qVectorTemplate<qPixel_F32> list;
    for (std::size_t i = 0; i < values.size(); ++i) {
        qPixel_F32 p;
        p.position = qPoint(static_cast<float>(i), 0.0f);
        p.value = values[i];
        list.AddElement(p);
    }
    return list;
}

std::vector<qPeak> Peaks(const qVectorTemplate<qPeak>& list)
{
    std::vector<qPeak> out;
    for (unsigned i = 0; i < list.GetNumElements(); ++i) out.push_back(list[i]);
    return out;
}

void ExpectPeak(const qPeak& got, int start, int length, float centre, int amplitude, int area)
{
    EXPECT_EQ(got.start, start);
    EXPECT_EQ(got.length, length);
    EXPECT_NEAR(got.centre, centre, 1e-4f);
    EXPECT_EQ(got.amplitude, amplitude);
    EXPECT_EQ(got.area, area);
}

// ---------------------------------------------------------------- RasterizeLine

TEST(RasterizeLine, FixedCases)
{
    bool ok = false;
    EXPECT_EQ(Raster(qPoint(0, 0), qPoint(3, 1), &ok), (std::vector<Px>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    EXPECT_TRUE(ok);
    // The list runs from the end with the smaller major coordinate.
    EXPECT_EQ(Raster(qPoint(3, 1), qPoint(0, 0)), (std::vector<Px>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    // Ties of the error term go toward the first pixel's row.
    EXPECT_EQ(Raster(qPoint(0, 0), qPoint(2, 1)), (std::vector<Px>{{0, 0}, {1, 0}, {2, 1}}));
    EXPECT_EQ(Raster(qPoint(0, 1), qPoint(2, 0)), (std::vector<Px>{{0, 1}, {1, 1}, {2, 0}}));
    // Steep: y is the major coordinate.
    EXPECT_EQ(Raster(qPoint(1, 3), qPoint(0, 0)), (std::vector<Px>{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));
    // Coordinates truncate toward zero.
    EXPECT_EQ(Raster(qPoint(-0.9f, 0.5f), qPoint(2.9f, 0.99f)), (std::vector<Px>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(Raster(qPoint(2, 2), qPoint(2, 2), &ok), (std::vector<Px>{{2, 2}}));
    EXPECT_FALSE(ok);
}

TEST(RasterizeLine, AppendsAndJudgesTheWholeList)
{
    qVectorTemplate<qPoint> list;
    list.AddElement(qPoint(9, 9));
    // One more pixel: the list now holds two.
    EXPECT_TRUE(RasterizeLine(list, qPoint(4, 4), qPoint(4, 4)));
    ASSERT_EQ(list.GetNumElements(), 2u);
    EXPECT_EQ(list[0].x, 9.0f);
    EXPECT_EQ(list[1].x, 4.0f);
}

TEST(RasterizeLine, UnusableEndsAppendNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const qPoint bad : {qPoint(nan, 0), qPoint(0, inf), qPoint(-inf, 3), qPoint(1e6f, 0), qPoint(0, -3e9f)}) {
        qVectorTemplate<qPoint> list;
        EXPECT_FALSE(RasterizeLine(list, bad, qPoint(5, 5)));
        EXPECT_FALSE(RasterizeLine(list, qPoint(5, 5), bad));
        EXPECT_EQ(list.GetNumElements(), 0u);
    }
}

// Pixel k, counted from the end with the smaller major coordinate, is the
// nearest pixel to the ideal line, ties toward that end.
TEST(RasterizeLine, NearestPixelOracle)
{
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(-60, 60);
    for (int trial = 0; trial < 4000; ++trial) {
        const int ax = coord(rng), ay = coord(rng), bx = coord(rng), by = coord(rng);
        const std::vector<Px> list = Raster(qPoint(float(ax), float(ay)), qPoint(float(bx), float(by)));
        const bool steep = std::abs(bx - ax) < std::abs(by - ay);
        // Major and minor coordinates of both ends, the first having the
        // smaller major coordinate.
        int m0 = steep ? ay : ax, n0 = steep ? ax : ay, m1 = steep ? by : bx, n1 = steep ? bx : by;
        if (m1 < m0) {
            std::swap(m0, m1);
            std::swap(n0, n1);
        }
        const int dx = m1 - m0, dy = std::abs(n1 - n0), dir = n1 >= n0 ? 1 : -1;
        ASSERT_EQ(list.size(), static_cast<std::size_t>(dx + 1)) << ax << "," << ay << " " << bx << "," << by;
        for (int k = 0; k <= dx; ++k) {
            const int offset = dx == 0 ? 0 : static_cast<int>(std::ceil((2.0 * k * dy - dx) / (2.0 * dx)));
            const Px want = steep ? Px{n0 + dir * offset, m0 + k} : Px{m0 + k, n0 + dir * offset};
            ASSERT_EQ(list[k], want) << "k " << k << " of " << ax << "," << ay << " -> " << bx << "," << by;
        }
    }
}

// ---------------------------------------------------------------- SampleProfile

// The profile the sampler must give: the whole digital segment as
// RasterizeLine lists it, turned to run from the origin, outside pixels
// dropped; each averaged sample the mean AverageAcross gives across the
// segment at its pixel (the pixels AverageAcross reads are pinned down by
// its own tests below, from a hand-listed table and from properties).
struct Expected {
    int count = 0;
    int skipped = 0;
    std::vector<Px> positions;
    std::vector<float> values;
};

Expected ProfileOracle(const Grey& g, const qLine& segment, unsigned thickness)
{
    const qPoint end = segment.GetEnd();
    std::vector<Px> list = Raster(segment.GetOrg(), end);
    if (!list.empty() && list.front() == Px{static_cast<int>(end.x), static_cast<int>(end.y)})
        std::reverse(list.begin(), list.end());
    Expected e;
    e.count = static_cast<int>(list.size());
    e.skipped = e.count;
    thickness &= ~1u;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!g.Inside(list[i].x, list[i].y)) continue;
        if (e.positions.empty()) e.skipped = static_cast<int>(i);
        e.positions.push_back(list[i]);
        e.values.push_back(thickness < 2 ? float(g.At(list[i].x, list[i].y))
                                         : AverageAcross(g.get(), qPoint(float(list[i].x), float(list[i].y)),
                                                         static_cast<float>(segment.angle + qHalfPi), thickness));
    }
    return e;
}

TEST(SampleProfile, MatchesTheWholeDigitalSegmentClippedToThePicture)
{
    std::mt19937 rng(777);
    const Grey g(64, 48, [&](int x, int y) { return (x * 7 + y * 13 + (x * y) % 11) % 256; });
    std::uniform_real_distribution<float> fx(-40.0f, 104.0f), fy(-40.0f, 88.0f);
    std::uniform_int_distribution<int> ix(-40, 103), iy(-40, 87), coin(0, 1);
    for (int trial = 0; trial < 3000; ++trial) {
        const bool integral = coin(rng) == 0;
        const qPoint a = integral ? qPoint(float(ix(rng)), float(iy(rng))) : qPoint(fx(rng), fy(rng));
        const qPoint b = integral ? qPoint(float(ix(rng)), float(iy(rng))) : qPoint(fx(rng), fy(rng));
        const qLine segment(a, b);
        const unsigned thickness = trial % 3 == 0 ? 4u : (trial % 3 == 1 ? 1u : 0u);
        const Expected want = ProfileOracle(g, segment, thickness);

        qVectorTemplate<qPixel_F32> profile;
        int skipped = -1;
        const int m = SampleProfile(g.get(), segment, &profile, thickness, 1, &skipped);
        ASSERT_EQ(m, want.count) << trial;
        ASSERT_EQ(profile.GetNumElements(), want.positions.size()) << trial;
        EXPECT_EQ(skipped, want.skipped) << trial;
        for (unsigned i = 0; i < profile.GetNumElements(); ++i) {
            ASSERT_EQ((Px{int(profile[i].position.x), int(profile[i].position.y)}), want.positions[i]) << trial;
            ASSERT_EQ(profile[i].value, want.values[i]) << trial << " sample " << i;
        }
    }
}

TEST(SampleProfile, RunsFromTheOriginAndCountsPixelsOutside)
{
    const Grey g(64, 48, [](int x, int) { return x; });
    // Origin with the larger x: the profile still starts at the origin.
    qVectorTemplate<qPixel_F32> profile;
    EXPECT_EQ(SampleProfile(g.get(), qLine(qPoint(40, 10), qPoint(30, 10)), &profile, 1, 1), 11);
    ASSERT_EQ(profile.GetNumElements(), 11u);
    EXPECT_EQ(profile[0].position.x, 40.0f);
    EXPECT_EQ(profile[10].position.x, 30.0f);
    EXPECT_EQ(profile[0].value, 40.0f);

    // 3 pixels past the right edge (x 64, 65, 66): full count, 3 samples fewer.
    qVectorTemplate<qPixel_F32> past;
    EXPECT_EQ(SampleProfile(g.get(), qLine(qPoint(50, 20), qPoint(66, 20)), &past, 1, 1), 17);
    EXPECT_EQ(past.GetNumElements(), 14u);
    // Appends to what the list held.
    EXPECT_EQ(SampleProfile(g.get(), qLine(qPoint(50, 20), qPoint(66, 20)), &past, 1, 1), 17);
    EXPECT_EQ(past.GetNumElements(), 28u);
}

TEST(SampleProfile, RefusesUnusableSegmentsAndPictures)
{
    const Grey g(64, 48, [](int, int) { return 9; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const qLine bad[] = {qLine(qPoint(nan, 5), qPoint(10, 5)),  qLine(qPoint(5, 5), qPoint(5, inf)),
                         qLine(qPoint(1e9f, 5), qPoint(10, 5)), qLine(qPoint(5, 5), 1e9f, 0.3f),
                         qLine(qPoint(5, 5), 20.0f, nan),        qLine(qPoint(-inf, -inf), qPoint(inf, inf))};
    for (const qLine& segment : bad) {
        qVectorTemplate<qPixel_F32> profile;
        int skipped = -1;
        EXPECT_EQ(SampleProfile(g.get(), segment, &profile, 4, 1, &skipped), 0);
        EXPECT_EQ(profile.GetNumElements(), 0u);
        EXPECT_EQ(skipped, 0);
    }

    // Pictures the routines do not take: 3 channels, 16 bits, a region of
    // interest, none.
    IplImage* colour = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 3);
    IplImage* deep = cvCreateImage(cvSize(64, 48), IPL_DEPTH_16U, 1);
    IplImage* region = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 1);
    cvSetImageROI(region, cvRect(0, 0, 32, 24));
    for (IplImage* picture : {colour, deep, region, static_cast<IplImage*>(nullptr)}) {
        qVectorTemplate<qPixel_F32> profile;
        EXPECT_EQ(SampleProfile(picture, qLine(qPoint(5, 5), qPoint(20, 5)), &profile, 1, 1), 0);
        EXPECT_EQ(profile.GetNumElements(), 0u);
        EXPECT_EQ(AverageAcross(picture, qPoint(10, 10), 0.0f, 4), 0.0f);
    }
    cvReleaseImage(&colour);
    cvReleaseImage(&deep);
    cvReleaseImage(&region);
}

TEST(SampleProfile, HugeThicknessIsCappedAtTheSegmentThatCrossesThePicture)
{
    const Grey g(64, 48, [](int x, int y) { return (x * 31 + y * 17) % 256; });
    const qLine segment(qPoint(5.5f, 3.25f), qPoint(58.0f, 41.5f));
    qVectorTemplate<qPixel_F32> capped, huge;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SampleProfile(g.get(), segment, &huge, 4294967295u, 1), SampleProfile(g.get(), segment, &capped, 224, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Values(huge), Values(capped));
    EXPECT_EQ(AverageAcross(g.get(), qPoint(20, 20), 0.7f, 4294967295u), AverageAcross(g.get(), qPoint(20, 20), 0.7f, 224));
}

// Rows of distinct greys g(y); horizontal profiles average across them.
TEST(SampleProfile, ThicknessAveragesAcrossTheProfile)
{
    const auto stripe = [](int y) { return y == 0 ? 10 : (y == 1 ? 13 : (y * 41 + 7) % 251); };
    const Grey g(64, 48, [&](int, int y) { return stripe(y); });
    const auto expected = [&](int y, unsigned thickness) -> float {
        if (thickness < 2) return float(stripe(y));
        const int half = static_cast<int>(thickness / 2);
        double sum = 0, weight = 0;
        for (int dy = -half; dy <= half; ++dy) {
            if (y + dy < 0 || y + dy >= 48) continue;
            const double w = dy == 0 ? 5 : 1;
            sum += w * stripe(y + dy);
            weight += w;
        }
        return static_cast<float>(std::nearbyint(sum / weight));
    };
    for (const unsigned thickness : {0u, 1u, 2u, 3u, 4u, 5u}) {
        for (const int y : {0, 1, 2, 20, 46, 47}) {
            qVectorTemplate<qPixel_F32> profile;
            SampleProfile(g.get(), qLine(qPoint(4, float(y)), qPoint(30, float(y))), &profile, thickness, 1);
            ASSERT_EQ(profile.GetNumElements(), 27u);
            for (unsigned i = 0; i < profile.GetNumElements(); ++i)
                ASSERT_EQ(profile[i].value, expected(y, thickness & ~1u)) << "thickness " << thickness << " row " << y;
        }
    }
    // Row 0, thickness 2: weights 5 + 1, 63 / 6 = 10.5 rounds to the even 10.
    EXPECT_EQ(expected(0, 2), 10.0f);

    // Rectangular sampling off: a vertical profile is averaged along itself.
    const Grey ramp(64, 48, [](int, int y) { return y * y % 256; });
    qVectorTemplate<qPixel_F32> vertical;
    SampleProfile(ramp.get(), qLine(qPoint(20, 10), qPoint(20, 30)), &vertical, 2, 0);
    ASSERT_EQ(vertical.GetNumElements(), 21u);
    for (unsigned i = 0; i < vertical.GetNumElements(); ++i) {
        const int y = 10 + static_cast<int>(i);
        const auto v = [](int r) { return r * r % 256; };
        EXPECT_EQ(vertical[i].value, std::nearbyint((v(y - 1) + 5.0 * v(y) + v(y + 1)) / 7.0));
    }
}

// The averaging segment is centred on the profile pixel and symmetric about
// it, whatever the direction: hand-listed pixels for a table of directions
// and thicknesses, each checked on a picture whose pixels all differ.
TEST(AverageAcross, SegmentIsCentredOnThePixel)
{
    const Grey g(200, 200, [](int x, int y) { return (x * 37 + y * 101 + x * y) % 251; });
    struct Case {
        Px centre;
        double degrees;
        unsigned thickness;
        std::vector<Px> others;  // the weight-1 pixels
    };
    const Case cases[] = {
        // Across a profile at 181 degrees: vertical, 2 on each side.
        {{151, 150}, 271.0, 4, {{151, 148}, {151, 149}, {151, 151}, {151, 152}}},
        {{151, 150}, 271.0, 5, {{151, 148}, {151, 149}, {151, 151}, {151, 152}}},
        {{20, 30}, 0.0, 2, {{19, 30}, {21, 30}}},
        {{20, 30}, 90.0, 3, {{20, 29}, {20, 31}}},
        // 2 (cos, sin) of 45 and 135 degrees round to one diagonal step.
        {{10, 10}, 45.0, 4, {{9, 9}, {11, 11}}},
        {{10, 10}, 135.0, 4, {{11, 9}, {9, 11}}},
        // 4 (cos, sin) of 30 degrees rounds to (3, 2): steps (1, 1), (2, 1).
        {{50, 60}, 30.0, 8, {{47, 58}, {48, 59}, {49, 59}, {51, 61}, {52, 61}, {53, 62}}},
        // Thickness 9 reaches 4 pixels: 4 (cos, sin) of 206.6 degrees rounds
        // to (-4, -2), and the half steps round away from the centre.
        {{50, 60}, 206.6, 9, {{46, 58}, {47, 58}, {48, 59}, {49, 59}, {51, 61}, {52, 61}, {53, 62}, {54, 62}}},
        {{50, 60}, 0.0, 0, {}},
        {{50, 60}, 0.0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, thickness " << c.thickness);
        double sum = 5.0 * g.At(c.centre.x, c.centre.y), weight = 5;
        for (const Px& p : c.others) {
            sum += g.At(p.x, p.y);
            weight += 1;
        }
        const float angle = static_cast<float>(c.degrees * 3.14159265358979323846 / 180.0);
        EXPECT_EQ(AverageAcross(g.get(), qPoint(float(c.centre.x), float(c.centre.y)), angle, c.thickness),
                  std::nearbyint(sum / weight));
        // A fractional centre stands for its pixel.
        EXPECT_EQ(AverageAcross(g.get(), qPoint(c.centre.x + 0.7f, c.centre.y + 0.4f), angle, c.thickness),
                  std::nearbyint(sum / weight));
    }
}

// The pixels AverageAcross reads about a centre, found from outside: in a
// black picture a pixel lit at 255 alone moves the mean off 0 exactly when
// it is read (255 / W > 0.5 for every total weight W here).
class AcrossProbe {
public:
    static constexpr int kSize = 110;
    static constexpr Px kCentre{55, 55};

    struct Read {
        Px offset;   // from the centre
        float mean;  // with this pixel alone lit
    };

    AcrossProbe() : g_(kSize, kSize, [](int, int) { return 0; }) {}

    // The pixels read by AverageAcross(centre, angle, thickness), for a
    // segment of half length h = thickness / 2 <= 50. Every pixel within
    // 1.5 px of the straight line through the centre at the angle, and no
    // farther than h + 1.5 along it, is lit alone in turn; `outsideRead` is
    // set when lighting every other pixel at once moves the mean.
    std::vector<Read> Find(float angle, unsigned thickness, bool* outsideRead)
    {
        const double a = static_cast<double>(angle), h = static_cast<double>(thickness / 2);
        const double ux = std::cos(a), uy = std::sin(a);
        const int reach = static_cast<int>(h) + 2;
        std::vector<Px> band;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (std::fabs(dx * ux + dy * uy) <= h + 1.5 && std::fabs(dy * ux - dx * uy) <= 1.5)
                    band.push_back({dx, dy});
        cvSet(g_.get(), cvScalar(255));
        for (const Px& d : band) g_.Set(kCentre.x + d.x, kCentre.y + d.y, 0);
        *outsideRead = Mean(angle, thickness) != 0.0f;
        cvSetZero(g_.get());
        std::vector<Read> out;
        for (const Px& d : band) {
            g_.Set(kCentre.x + d.x, kCentre.y + d.y, 255);
            const float mean = Mean(angle, thickness);
            g_.Set(kCentre.x + d.x, kCentre.y + d.y, 0);
            if (mean != 0.0f) out.push_back({d, mean});
        }
        return out;
    }

private:
    float Mean(float angle, unsigned thickness) const
    {
        return AverageAcross(g_.get(), qPoint(float(kCentre.x), float(kCentre.y)), angle, thickness);
    }

    Grey g_;
};

// Whatever the direction and length, the pixels read form a digital
// segment: with the documented ends +-(ox, oy), the rounded (thickness / 2)
// (cos, sin) of the angle, and m = max(|ox|, |oy|), they are 2m + 1
// pixels, one on each column (or row, for steeper segments) from -m to m,
// the ends among them, mirrored about the centre, and each within half a
// pixel (along that column) of the straight segment between the ends; where
// the segment passes exactly half-way between two pixels, the one farther
// from the centre. The centre weighs 5, every other pixel 1. Long segments
// meet many such halves (thickness 54 at 34.3 degrees: (ox, oy) = (22, 15),
// and 11 steps of 15 / 22 make 7.5).
TEST(AverageAcross, PixelsReadFormADigitalSegmentMirroredAboutTheCentre)
{
    AcrossProbe probe;
    int halves = 0;
    std::vector<unsigned> thicknesses;
    for (unsigned t = 2; t <= 24; t += 2) thicknesses.push_back(t);
    for (const unsigned t : {30u, 40u, 54u, 64u, 76u, 90u}) thicknesses.push_back(t);
    for (const unsigned thickness : thicknesses) {
        for (int step = 0; step < 180; ++step) {
            // Every 2 degrees, two steps in three a little off, so that the
            // axes and diagonals are met both on and off.
            const double exact = 2.0 * step + (step % 3) * 0.35;
            const float angle = static_cast<float>(exact * 3.14159265358979323846 / 180.0);
            SCOPED_TRACE(testing::Message() << exact << " degrees, thickness " << thickness);
            bool outsideRead = true;
            const std::vector<AcrossProbe::Read> reads = probe.Find(angle, thickness, &outsideRead);
            ASSERT_FALSE(outsideRead) << "a pixel away from the segment is read";

            const double h = static_cast<double>(thickness / 2);
            const long long ox = std::llround(h * std::cos(static_cast<double>(angle)));
            const long long oy = std::llround(h * std::sin(static_cast<double>(angle)));
            const long long m = std::max(std::llabs(ox), std::llabs(oy));
            const bool alongX = std::llabs(ox) >= std::llabs(oy);
            const long long major = alongX ? ox : oy, minor = alongX ? oy : ox;
            ASSERT_EQ(static_cast<long long>(reads.size()), 2 * m + 1);

            const double weight = static_cast<double>(reads.size() + 4);
            std::vector<int> perLine(static_cast<std::size_t>(2 * m + 1), 0);
            const auto has = [&reads](Px d) {
                return std::any_of(reads.begin(), reads.end(),
                                   [d](const AcrossProbe::Read& r) { return r.offset == d; });
            };
            const Px end{static_cast<int>(ox), static_cast<int>(oy)};
            EXPECT_TRUE(has(end) && has({-end.x, -end.y})) << "the ends +-(" << ox << ", " << oy << ")";
            for (const AcrossProbe::Read& r : reads) {
                const Px d = r.offset;
                const double w = d == Px{0, 0} ? 5.0 : 1.0;
                EXPECT_EQ(r.mean, static_cast<float>(std::nearbyint(w * 255.0 / weight))) << d.x << "," << d.y;
                EXPECT_TRUE(has({-d.x, -d.y})) << d.x << "," << d.y << " has no mirror";
                const long long a = alongX ? d.x : d.y, b = alongX ? d.y : d.x;
                ASSERT_LE(std::llabs(a), m) << d.x << "," << d.y;
                ++perLine[static_cast<std::size_t>(a + m)];
                // The segment passes at b* = a minor / major on this line:
                // |b - b*| <= 1/2, in integers.
                const long long off = std::llabs(2 * (b * major - a * minor));
                EXPECT_LE(off, std::llabs(major)) << d.x << "," << d.y << " is off the segment";
                if (off == std::llabs(major) && major != 0) {
                    ++halves;
                    EXPECT_GT(std::llabs(b * major), std::llabs(a * minor))
                        << d.x << "," << d.y << " is the half toward the centre";
                }
            }
            EXPECT_EQ(perLine, std::vector<int>(perLine.size(), 1));
        }
    }
    // The sweep meets the halves it is meant to meet.
    std::printf("averaging segments: %d pixels where the segment passes half-way between two\n", halves);
    EXPECT_GT(halves, 1000);
}

TEST(AverageAcross, PixelsOutsideThePicture)
{
    const Grey g(32, 32, [](int x, int y) { return x * 8 + y; });
    // At the left edge only the centre and the pixels to its right count.
    EXPECT_EQ(AverageAcross(g.get(), qPoint(0, 5), 0.0f, 4), std::nearbyint((5.0 * g.At(0, 5) + g.At(1, 5) + g.At(2, 5)) / 7));
    // A centre just outside: the pixels of the segment inside, weight 1 each.
    EXPECT_EQ(AverageAcross(g.get(), qPoint(-1, 5), 0.0f, 4), std::nearbyint((g.At(0, 5) + g.At(1, 5)) / 2.0));
    // Nothing inside, or an unusable centre: 0.
    EXPECT_EQ(AverageAcross(g.get(), qPoint(40, 40), 0.0f, 2), 0.0f);
    EXPECT_EQ(AverageAcross(g.get(), qPoint(std::numeric_limits<float>::quiet_NaN(), 3), 0.0f, 2), 0.0f);
    // A non-finite angle averages the centre pixel alone.
    EXPECT_EQ(AverageAcross(g.get(), qPoint(7, 9), std::numeric_limits<float>::infinity(), 6), float(g.At(7, 9)));
}

// ---------------------------------------------------------------- derivative

TEST(ProfileDerivative, CentralDifferencesWithALinearEnd)
{
    qVectorTemplate<qPixel_F32> derivative;
    ASSERT_TRUE(ProfileDerivative(ProfileOf({10, 20, 40, 40}), &derivative));
    EXPECT_EQ(Values(derivative), (std::vector<float>{10, 30, 20, 10}));
    EXPECT_EQ(derivative[2].position.x, 2.0f);

    ASSERT_TRUE(ProfileDerivative(ProfileOf({5, 9}), &derivative));
    EXPECT_EQ(Values(derivative), (std::vector<float>{4}));

    EXPECT_FALSE(ProfileDerivative(ProfileOf({5}), &derivative));
    EXPECT_EQ(derivative.GetNumElements(), 0u);
    EXPECT_FALSE(ProfileDerivative(ProfileOf({}), &derivative));
}

// ---------------------------------------------------------------- worked fixture

// 128 x 100: columns < 64 at 40, column 64 at 152 (an edge at x = 64.3
// covering 70 % of that pixel), columns > 64 at 200. At T 0 the centre is
// x_edge - 0.5 - x_origin = 9.8.
class WorkedFixture : public ::testing::Test {
protected:
    WorkedFixture() : g(128, 100, [](int x, int) { return x < 64 ? 40 : (x == 64 ? 152 : 200); }) {}

    std::vector<qPeak> Edges(const qLine& segment, int threshold, GGE_TRANSITION_TYPE type)
    {
        profile.RemoveAll();
        SampleProfile(g.get(), segment, &profile, 1, 1);
        qVectorTemplate<qPixel_F32> derivative;
        ProfileDerivative(profile, &derivative);
        qVectorTemplate<qPeak> peaks;
        EXPECT_EQ(DetectEdges(&derivative, threshold, 0, 0, &peaks, type), 1);
        return Peaks(peaks);
    }

    Grey g;
    qVectorTemplate<qPixel_F32> profile;
    const qLine forward{qPoint(64, 50), 20.0f, 0.0f};
};

TEST_F(WorkedFixture, ProfileAndDerivative)
{
    EXPECT_EQ(SampleProfile(g.get(), forward, &profile, 1, 1), 21);
    std::vector<float> want(10, 40.0f);
    want.push_back(152.0f);
    want.insert(want.end(), 10, 200.0f);
    EXPECT_EQ(Values(profile), want);
    qVectorTemplate<qPixel_F32> derivative;
    ASSERT_TRUE(ProfileDerivative(profile, &derivative));
    EXPECT_EQ(derivative[9].value, 112.0f);
    EXPECT_EQ(derivative[10].value, 160.0f);
    EXPECT_EQ(derivative[11].value, 48.0f);
    EXPECT_EQ(derivative[8].value, 0.0f);
    EXPECT_EQ(derivative[12].value, 0.0f);
}

TEST_F(WorkedFixture, EdgesAndEdgePoints)
{
    for (const GGE_TRANSITION_TYPE type : {GGE_RISING, GGE_EITHER}) {
        const std::vector<qPeak> edges = Edges(forward, 0, type);
        ASSERT_EQ(edges.size(), 1u);
        ExpectPeak(edges[0], 9, 3, 9.8f, 160, 320);
        EXPECT_EQ(profile[static_cast<unsigned>(edges[0].centre)].position, qPoint(63, 50));
    }
    const std::vector<qPeak> above10 = Edges(forward, 10, GGE_EITHER);
    ASSERT_EQ(above10.size(), 1u);
    ExpectPeak(above10[0], 9, 3, 9.7793f, 150, 290);
    EXPECT_TRUE(Edges(forward, 0, GGE_FALLING).empty());

    // Reversed, the same edge falls and its pixel is the one on the other side.
    const std::vector<qPeak> reversed = Edges(qLine(qPoint(64, 50), 20.0f, qPiF), 0, GGE_EITHER);
    ASSERT_EQ(reversed.size(), 1u);
    ExpectPeak(reversed[0], 9, 3, 10.2f, -160, -320);
    EXPECT_EQ(profile[static_cast<unsigned>(reversed[0].centre)].position, qPoint(64, 50));
}

// ---------------------------------------------------------------- detection

TEST(DetectEdges, Runs)
{
    const auto detect = [](const std::vector<float>& d, int threshold, unsigned area, unsigned amplitude,
                           GGE_TRANSITION_TYPE type) {
        qVectorTemplate<qPixel_F32> derivative = ProfileOf(d);
        qVectorTemplate<qPeak> peaks;
        DetectEdges(&derivative, threshold, area, amplitude, &peaks, type);
        return Peaks(peaks);
    };
    const std::vector<float> bump{0, 5, 15, 25, 15, 5};
    for (const GGE_TRANSITION_TYPE type : {GGE_RISING, GGE_EITHER}) {
        const std::vector<qPeak> found = detect(bump, 10, 25, 15, type);
        ASSERT_EQ(found.size(), 1u);
        ExpectPeak(found[0], 2, 3, 3.0f, 15, 25);
    }
    EXPECT_TRUE(detect(bump, 10, 25, 15, GGE_FALLING).empty());
    EXPECT_TRUE(detect(bump, 10, 26, 15, GGE_EITHER).empty());
    EXPECT_TRUE(detect(bump, 10, 25, 16, GGE_EITHER).empty());
    // Any type but 0 and 1 takes either sign.
    EXPECT_EQ(detect(bump, 10, 0, 0, GGE_LIGHT_PEAK).size(), 1u);

    // +30 straight to -30: a rising and a falling run.
    const std::vector<qPeak> both = detect({0, 30, -30, 0}, 10, 0, 0, GGE_EITHER);
    ASSERT_EQ(both.size(), 2u);
    ExpectPeak(both[0], 1, 1, 1.0f, 20, 20);
    ExpectPeak(both[1], 2, 1, 2.0f, -20, -20);

    // Sample 0 never starts a run; a run reaching the end is dropped.
    EXPECT_TRUE(detect({50, 0, 0}, 10, 0, 0, GGE_EITHER).empty());
    EXPECT_TRUE(detect({0, 5, 25, 40}, 10, 0, 0, GGE_EITHER).empty());
    // A run of zero area (only fractional excess) has no centre: dropped.
    EXPECT_TRUE(detect({0, 10.5f, 0, 0}, 10, 0, 0, GGE_EITHER).empty());
}

TEST(DetectPeaks, LightAndDarkRuns)
{
    struct Case {
        const char* name;
        GGE_TRANSITION_TYPE type;
        int threshold;
        unsigned minAmplitude;
        std::vector<float> profile;
        std::vector<qPeak> want;
    };
    const std::vector<Case> cases = {
        {"light", GGE_LIGHT_PEAK, 100, 10, {100, 150, 150, 100}, {{0, 3, 1.5f, 50, 100}}},
        {"light at the start is not found", GGE_LIGHT_PEAK, 100, 10, {150, 150, 100, 100}, {}},
        {"light open at the end", GGE_LIGHT_PEAK, 100, 10, {100, 150, 150}, {}},
        {"light too low", GGE_LIGHT_PEAK, 100, 60, {100, 150, 150, 100}, {}},
        {"light ending at the bound", GGE_LIGHT_PEAK, 100, 10, {100, 100, 150, 150, 100, 100},
         {{1, 3, 2.5f, 50, 100}}},
        {"dark below the bound", GGE_DARK_PEAK, 100, 10, {101, 101, 50, 50, 101, 101}, {{1, 3, 2.5f, -50, -100}}},
        {"dark ending at the bound", GGE_DARK_PEAK, 100, 10, {100, 100, 50, 50, 100, 100},
         {{1, 4, 2.5f, -50, -100}}},
        {"dark of zero area", GGE_DARK_PEAK, 100, 0, {120, 100, 120, 120}, {}},
        // T - MinAmplitude is -10: no grey level lies that low.
        {"dark with the library defaults", GGE_DARK_PEAK, 10, 20, {50, 0, 0, 50}, {}},
        {"dark", GGE_DARK_PEAK, 200, 20, {250, 120, 250}, {{0, 2, 1.0f, -80, -80}}},
        {"no peak type", GGE_EITHER, 100, 10, {100, 150, 150, 100}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qVectorTemplate<qPixel_F32> profile = ProfileOf(c.profile);
        qVectorTemplate<qPeak> peaks;
        EXPECT_EQ(DetectPeaks(&profile, c.threshold, 0, c.minAmplitude, &peaks, c.type), 1);
        const std::vector<qPeak> got = Peaks(peaks);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ExpectPeak(got[i], c.want[i].start, c.want[i].length, c.want[i].centre, c.want[i].amplitude,
                       c.want[i].area);
    }
}

// Samples far beyond grey levels: a run's sums must neither overflow nor
// lose the run's centre, which for these fixtures is closed-form (the middle
// of a symmetric run, or the weighted mean of two indices). Amplitudes and
// areas beyond the int range come out saturated. A list holding a value that
// is not finite has no transitions at all, ordinary ones included.
TEST(DetectTransitions, HugeAndNonFiniteSamples)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kMax = std::numeric_limits<float>::max();
    // n values of `fill` with `run` written from index `at` on.
    const auto list = [](std::size_t n, float fill, std::size_t at, const std::vector<float>& run) {
        std::vector<float> v(n, fill);
        std::copy(run.begin(), run.end(), v.begin() + static_cast<std::ptrdiff_t>(at));
        return v;
    };
    // An ordinary rising edge at samples 3 to 5 (centre 4) ahead of what
    // each case puts at sample 10 on.
    const auto withEdge = [&](const std::vector<float>& run) {
        std::vector<float> v = list(30, 0.0f, 10, run);
        v[3] = v[4] = v[5] = 20.0f;
        return v;
    };
    struct Case {
        const char* name;
        GGE_TRANSITION_TYPE type;  // edges below GGE_LIGHT_PEAK, else peaks
        int threshold;
        std::vector<float> samples;
        std::vector<qPeak> want;
    };
    const std::vector<Case> cases = {
        {"rising edge of 1e30", GGE_EITHER, 10, list(30, 0.0f, 10, {1e30f, 1e30f, 1e30f}),
         {{10, 3, 11.0f, INT_MAX, INT_MAX}}},
        {"falling edge of -1e30", GGE_EITHER, 10, list(30, 0.0f, 10, {-1e30f, -1e30f, -1e30f}),
         {{10, 3, 11.0f, INT_MIN, INT_MIN}}},
        {"edge weighted 1 : 3", GGE_RISING, 10, list(30, 0.0f, 10, {1e30f, 3e30f}),
         {{10, 2, 10.75f, INT_MAX, INT_MAX}}},
        {"edge of the largest floats", GGE_EITHER, 10, list(30, 0.0f, 20, {kMax, kMax, kMax, kMax, kMax}),
         {{20, 5, 22.0f, INT_MAX, INT_MAX}}},
        {"huge sample inside an ordinary run", GGE_EITHER, 10, list(30, 0.0f, 10, {20.0f, 1e30f, 20.0f}),
         {{10, 3, 11.0f, INT_MAX, INT_MAX}}},
        {"huge edges beside an ordinary one", GGE_EITHER, 10, withEdge({-1e30f, -1e30f, 0.0f, kMax}),
         {{3, 3, 4.0f, 10, 30}, {10, 2, 10.5f, INT_MIN, INT_MIN}, {13, 1, 13.0f, INT_MAX, INT_MAX}}},
        {"edge through +inf", GGE_EITHER, 10, withEdge({kInf, kInf}), {}},
        {"edge through -inf", GGE_EITHER, 10, withEdge({-kInf}), {}},
        {"NaN in the derivative", GGE_EITHER, 10, withEdge({kNaN}), {}},

        {"light peak of 1e30", GGE_LIGHT_PEAK, 100, list(30, 50.0f, 10, {100.0f, 1e30f, 1e30f, 1e30f}),
         {{10, 4, 12.0f, INT_MAX, INT_MAX}}},
        {"light peak of the largest floats", GGE_LIGHT_PEAK, 100, list(30, 50.0f, 20, {100.0f, kMax, kMax, kMax}),
         {{20, 4, 22.0f, INT_MAX, INT_MAX}}},
        {"dark peak of -1e30", GGE_DARK_PEAK, 200, list(30, 250.0f, 10, {250.0f, -1e30f, -1e30f, -1e30f}),
         {{10, 4, 12.0f, INT_MIN, INT_MIN}}},
        {"dark peak of the lowest floats", GGE_DARK_PEAK, 200, list(30, 250.0f, 20, {-kMax, -kMax, -kMax}),
         {{19, 4, 21.0f, INT_MIN, INT_MIN}}},
        {"dark peak weighted 3 : 1", GGE_DARK_PEAK, 200, list(30, 250.0f, 10, {-3e30f, -1e30f}),
         {{9, 3, 10.25f, INT_MIN, INT_MIN}}},
        {"light peak through +inf", GGE_LIGHT_PEAK, 100, list(30, 50.0f, 10, {100.0f, kInf}), {}},
        {"dark peak through -inf", GGE_DARK_PEAK, 200, list(30, 250.0f, 10, {-kInf}), {}},
        {"NaN in the profile", GGE_LIGHT_PEAK, 100, list(30, 50.0f, 10, {100.0f, 150.0f, kNaN, 150.0f}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qVectorTemplate<qPixel_F32> samples = ProfileOf(c.samples);
        qVectorTemplate<qPeak> peaks;
        const bool edges = c.type < GGE_LIGHT_PEAK;
        EXPECT_EQ(edges ? DetectEdges(&samples, c.threshold, 0, 0, &peaks, c.type)
                        : DetectPeaks(&samples, c.threshold, 0, 0, &peaks, c.type),
                  1);
        const std::vector<qPeak> got = Peaks(peaks);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectPeak(got[i], c.want[i].start, c.want[i].length, c.want[i].centre, c.want[i].amplitude,
                       c.want[i].area);
        }
    }
}

// ---------------------------------------------------------------- window margin

// Half the sampling thickness (odd values lowered, capped at 2 (w + h)) plus
// 2, saturated at INT_MAX where the thickness and the picture are that large.
TEST(WindowMargin, HalfTheCappedThicknessPlusTwo)
{
    using tessel::measure::WindowMargin;
    struct Case {
        unsigned thickness;
        int width;
        int height;
        int want;
    };
    const Case cases[] = {
        {0, 100, 50, 2},
        {7, 100, 50, 5},
        {8, 100, 50, 6},
        {UINT_MAX, 100, 50, 152},
        {UINT_MAX, -5, -7, 2},
        {4294967290u, INT_MAX, INT_MAX, INT_MAX},
        {4294967292u, INT_MAX, INT_MAX, INT_MAX},
        {UINT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {UINT_MAX, INT_MAX, 0, INT_MAX},
        {UINT_MAX, 1 << 30, 1 << 29, (1 << 30) + (1 << 29) + 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowMargin(c.thickness, c.width, c.height), c.want)
            << c.thickness << " in " << c.width << " x " << c.height;
}

// ---------------------------------------------------------------- choice

TEST(ChooseTransition, Table)
{
    const qPeak a{1, 2, 3.0f, 20, 40};
    const qPeak b{5, 2, 7.0f, -30, -60};
    const qPeak c{9, 2, 11.0f, 30, 50};
    const qPeak zeroAmp{4, 1, 4.0f, 0, 0};
    const qPeak sentinel{-7, -7, -7.0f, -7, -7};
    struct Case {
        const char* name;
        GGE_TRANSITION_CHOICE choice;
        std::vector<qPeak> peaks;
        unsigned index;
        unsigned length;
        unsigned skipped;
        bool result;
        qPeak want;
    };
    const qPeak none{};
    const std::vector<Case> cases = {
        {"empty list", GGE_CLOSEST, {}, 0, 20, 0, false, sentinel},
        {"first", GGE_FROM_BEGIN, {a, b, c}, 1, 20, 0, true, b},
        {"first past the end", GGE_FROM_BEGIN, {a, b, c}, 3, 20, 0, false, none},
        {"last, index 0", GGE_FROM_END, {a, b, c}, 0, 20, 0, true, c},
        {"last, index 2", GGE_FROM_END, {a, b, c}, 2, 20, 0, true, a},
        {"last past the end", GGE_FROM_END, {a, b, c}, 3, 20, 0, false, none},
        {"amplitude, first of equals", GGE_LARGEST_AMPLITUDE, {a, b, c}, 0, 20, 0, true, b},
        {"amplitude, all zero", GGE_LARGEST_AMPLITUDE, {zeroAmp}, 0, 20, 0, true, none},
        {"area", GGE_LARGEST_AREA, {a, b, c}, 0, 20, 0, true, c},
        {"area, only negative", GGE_LARGEST_AREA, {b}, 0, 20, 0, true, none},
        {"closest to 10", GGE_CLOSEST, {a, b, c}, 0, 20, 0, true, c},
        {"closest, first of equals", GGE_CLOSEST, {b, {0, 1, 13.0f, 5, 5}}, 0, 20, 0, true, b},
        {"closest, beyond the bound", GGE_CLOSEST, {{0, 1, 40.0f, 5, 5}}, 0, 20, 0, true, none},
        {"closest, shifted by the skipped pixels", GGE_CLOSEST, {a, b, c}, 0, 20, 4, true, b},
        {"all", GGE_ALL, {a, b, c}, 0, 20, 0, true, none},
        {"unknown choice", static_cast<GGE_TRANSITION_CHOICE>(17), {a}, 0, 20, 0, true, none},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        qVectorTemplate<qPeak> list;
        for (const qPeak& p : cs.peaks) list.AddElement(p);
        qPeak chosen = sentinel;
        EXPECT_EQ(ChooseTransition(cs.choice, &list, cs.index, cs.length, &chosen, cs.skipped), cs.result);
        ExpectPeak(chosen, cs.want.start, cs.want.length, cs.want.centre, cs.want.amplitude, cs.want.area);
    }
    EXPECT_FALSE(ChooseTransition(GGE_CLOSEST, nullptr, 0, 20, nullptr));
}

// A segment starting 10 pixels above the picture: the middle of the whole
// segment is 5 pixels into the picture, where the rising edge lies; the
// middle of the profile alone would pick the falling edge.
TEST(ChooseTransition, MiddleOfASegmentStartingOutsideThePicture)
{
    const Grey g(100, 100, [](int, int y) { return y >= 5 && y < 15 ? 220 : 30; });
    const qLine segment(qPoint(50, 5), 30.0f, 1.5707964f);
    qVectorTemplate<qPixel_F32> profile, derivative;
    int skipped = -1;
    const int m = SampleProfile(g.get(), segment, &profile, 1, 1, &skipped);
    EXPECT_EQ(m, 31);
    EXPECT_EQ(skipped, 10);
    ASSERT_EQ(profile.GetNumElements(), 21u);
    ProfileDerivative(profile, &derivative);
    qVectorTemplate<qPeak> peaks;
    DetectEdges(&derivative, 20, 0, 10, &peaks, GGE_EITHER);
    ASSERT_EQ(peaks.GetNumElements(), 2u);
    EXPECT_EQ(peaks[0].centre, 4.5f);
    EXPECT_EQ(peaks[1].centre, 14.5f);

    qPeak chosen;
    ASSERT_TRUE(ChooseTransition(GGE_CLOSEST, &peaks, 0, static_cast<unsigned>(m), &chosen, static_cast<unsigned>(skipped)));
    EXPECT_EQ(chosen.centre, 4.5f);
    EXPECT_EQ(profile[static_cast<unsigned>(chosen.centre)].position, qPoint(50, 4));
    ASSERT_TRUE(ChooseTransition(GGE_CLOSEST, &peaks, 0, static_cast<unsigned>(m), &chosen));
    EXPECT_EQ(chosen.centre, 14.5f);
}

// ---------------------------------------------------------------- many samples

// RunSamples spreads its samples over worker threads: every sample must be
// what the chain of the public routines gives along its own segment, and
// the detections handed back those of the last segment.
TEST(RunSamples, EachSampleIsTheChainOfThePublicRoutines)
{
    using namespace tessel::measure;
    const Grey g(160, 120, [](int x, int y) {
        const bool disc = (x - 100) * (x - 100) + (y - 50) * (y - 50) < 900;
        return (disc || 3 * x + 2 * y < 200 ? 200 : 40) + (x * 7 + y * 13) % 17;
    });
    struct Case {
        const char* name;
        SampleSettings settings;
    };
    const auto settings = [](GGE_TRANSITION_TYPE type, GGE_TRANSITION_CHOICE choice, unsigned index, int threshold,
                             unsigned thickness, int rectangular) {
        SampleSettings s;
        s.type = type;
        s.choice = choice;
        s.index = index;
        s.threshold = threshold;
        s.minArea = 0;
        s.minAmplitude = 10;
        s.thickness = thickness;
        s.rectangularArea = rectangular;
        return s;
    };
    const Case cases[] = {
        {"either edge, closest, averaged across", settings(GGE_EITHER, GGE_CLOSEST, 0, 20, 5, 1)},
        {"rising, second from the end", settings(GGE_RISING, GGE_FROM_END, 1, 20, 0, 1)},
        {"falling, first, averaged vertically", settings(GGE_FALLING, GGE_FROM_BEGIN, 0, 20, 4, 0)},
        {"light peak, largest area", settings(GGE_LIGHT_PEAK, GGE_LARGEST_AREA, 0, 120, 2, 1)},
        {"dark peak, largest amplitude", settings(GGE_DARK_PEAK, GGE_LARGEST_AMPLITUDE, 0, 120, 0, 1)},
    };
    // Enough samples for several stripes of worker threads; ends on and
    // around the picture.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> fx(-30.0f, 190.0f), fy(-30.0f, 150.0f);
    std::vector<qLine> segments;
    for (int i = 0; i < 1500; ++i) segments.emplace_back(qPoint(fx(rng), fy(rng)), qPoint(fx(rng), fy(rng)));
    const unsigned count = static_cast<unsigned>(segments.size());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SampleResult> results;
        qVectorTemplate<qPeak> last;
        last.AddElement(qPeak{-1, -1, -1.0f, -1, -1});  // emptied first
        ASSERT_TRUE(RunSamples(
            GreyView::OfPicture(g.get()), c.settings, count,
            [&segments](unsigned i) { return SegmentEnds::Of(segments[i]); }, &results, &last));
        ASSERT_EQ(results.size(), segments.size());
        int found = 0;
        for (unsigned i = 0; i < count; ++i) {
            const SampleSettings& s = c.settings;
            qVectorTemplate<qPixel_F32> profile, derivative;
            int skipped = 0;
            const int m = SampleProfile(g.get(), segments[i], &profile, s.thickness, s.rectangularArea, &skipped);
            qVectorTemplate<qPeak> peaks;
            if (s.type <= GGE_EITHER) {
                ProfileDerivative(profile, &derivative);
                DetectEdges(&derivative, s.threshold, s.minArea, s.minAmplitude, &peaks, s.type);
            } else {
                DetectPeaks(&profile, s.threshold, s.minArea, s.minAmplitude, &peaks, s.type);
            }
            qPeak chosen;
            const bool want = ChooseTransition(s.choice, &peaks, s.index, static_cast<unsigned>(m), &chosen,
                                               static_cast<unsigned>(skipped)) &&
                              chosen.length > 0;
            ASSERT_EQ(results[i].found, want) << "sample " << i;
            if (i + 1 == count) {
                ASSERT_EQ(last.GetNumElements(), peaks.GetNumElements());
                for (unsigned k = 0; k < peaks.GetNumElements(); ++k)
                    ExpectPeak(last[k], peaks[k].start, peaks[k].length, peaks[k].centre, peaks[k].amplitude,
                               peaks[k].area);
            }
            if (!want) continue;
            ++found;
            ExpectPeak(results[i].chosen, chosen.start, chosen.length, chosen.centre, chosen.amplitude, chosen.area);
            EXPECT_EQ(results[i].edge, profile[static_cast<unsigned>(chosen.centre)].position) << "sample " << i;
        }
        // The picture's edges are met often enough for the comparison to
        // mean something.
        EXPECT_GT(found, 50);
    }
}

}  // namespace
