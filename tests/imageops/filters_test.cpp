// Linear filters and edge operators against OpenCV's own calls.

#include "ops_support.h"

#include <opencv2/imgproc.hpp>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace opstest;

namespace {

cv::Mat Correlate(const cv::Mat& s, const cv::Matx33f& k)
{
    cv::Mat d;
    cv::filter2D(s, d, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    return d;
}

// Both polarities: filter(K) + filter(-K), saturated.
cv::Mat BothSigns(const cv::Mat& s, const cv::Matx33f& k)
{
    cv::Mat d;
    cv::add(Correlate(s, k), Correlate(s, -k), d);
    return d;
}

cv::Mat Sum(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat d;
    cv::add(a, b, d);
    return d;
}

const float n9 = 1.0f / 9.0f;
const cv::Matx33f kLow1(n9, n9, n9, n9, n9, n9, n9, n9, n9);
const cv::Matx33f kLow2(0.125f, 0.125f, 0.125f, 0.125f, 0, 0.125f, 0.125f, 0.125f, 0.125f);
const cv::Matx33f kLow3(0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f);
const cv::Matx33f kHigh1(0, -1, 0, -1, 5, -1, 0, -1, 0);
const cv::Matx33f kHigh2(-1, -1, -1, -1, 9, -1, -1, -1, -1);
const cv::Matx33f kHigh3(-0.125f, -0.125f, -0.125f, -0.125f, 2, -0.125f, -0.125f, -0.125f, -0.125f);
const cv::Matx33f kGradX(0, 0, 0, -1, 0, 1, 0, 0, 0);
const cv::Matx33f kGradY(0, -1, 0, 0, 0, 0, 0, 1, 0);
const cv::Matx33f kPrewX(-1, 0, 1, -1, 0, 1, -1, 0, 1);
const cv::Matx33f kPrewY(-1, -1, -1, 0, 0, 0, 1, 1, 1);
const cv::Matx33f kSobX(-1, 0, 1, -2, 0, 2, -1, 0, 1);
const cv::Matx33f kSobY(-1, -2, -1, 0, 0, 0, 1, 2, 1);

struct FilterCase {
    const char* name;
    Op op;
    MatOp oracle;
};

MatOp Blur(int kx, int ky)
{
    return [=](const cv::Mat& s) {
        cv::Mat d;
        cv::blur(s, d, {2 * kx + 1, 2 * ky + 1}, {-1, -1}, cv::BORDER_REPLICATE);
        return d;
    };
}

MatOp Gauss(int kx, int ky)
{
    return [=](const cv::Mat& s) {
        cv::Mat d;
        cv::GaussianBlur(s, d, {2 * kx + 1, 2 * ky + 1}, 0, 0, cv::BORDER_REPLICATE);
        return d;
    };
}

MatOp Kernel(const cv::Matx33f& k)
{
    return [=](const cv::Mat& s) { return Correlate(s, k); };
}
MatOp Directional(const cv::Matx33f& k)
{
    return [=](const cv::Mat& s) { return BothSigns(s, k); };
}
MatOp Combined(const cv::Matx33f& kx, const cv::Matx33f& ky)
{
    return [=](const cv::Mat& s) { return Sum(BothSigns(s, kx), BothSigns(s, ky)); };
}

const std::vector<FilterCase>& Cases()
{
    static const std::vector<FilterCase> cases = {
        {"Uniform0x0", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 0, 0); },
         Blur(0, 0)},
        {"Uniform3x1", [](qCImage* s, qCImage*& d) { return qCImg_ConvUniform(s, d, 3, 1); },
         Blur(3, 1)},
        {"Gaussian3x1", [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 3, 1); },
         Gauss(3, 1)},
        {"Gaussian2x2", [](qCImage* s, qCImage*& d) { return qCImg_ConvGaussian(s, d, 2, 2); },
         Gauss(2, 2)},
        {"LowPass1", qCImg_ConvLowPass1, Kernel(kLow1)},
        {"LowPass2", qCImg_ConvLowPass2, Kernel(kLow2)},
        {"LowPass3", qCImg_ConvLowPass3, Kernel(kLow3)},
        {"HighPass1", qCImg_ConvHighPass1, Kernel(kHigh1)},
        {"HighPass2", qCImg_ConvHighPass2, Kernel(kHigh2)},
        {"HighPass3", qCImg_ConvHighPass3, Kernel(kHigh3)},
        {"GradientX", qCImg_ConvGradientX, Directional(kGradX)},
        {"GradientY", qCImg_ConvGradientY, Directional(kGradY)},
        {"PrewittX", qCImg_ConvPrewittX, Directional(kPrewX)},
        {"PrewittY", qCImg_ConvPrewittY, Directional(kPrewY)},
        {"SobelX", qCImg_ConvSobelX, Directional(kSobX)},
        {"SobelY", qCImg_ConvSobelY, Directional(kSobY)},
        {"Gradient", qCImg_ConvGradient, Combined(kGradX, kGradY)},
        {"Prewitt", qCImg_ConvPrewitt, Combined(kPrewX, kPrewY)},
        {"Sobel", qCImg_ConvSobel, Combined(kSobX, kSobY)},
    };
    return cases;
}

class FilterOracle : public ::testing::TestWithParam<size_t> {};

TEST_P(FilterOracle, EqualsOpenCVInsideTheRegionAndTheSourceOutside)
{
    const FilterCase& c = Cases()[GetParam()];
    CheckOracleOnAllInputs(c.op, c.oracle);
}

INSTANTIATE_TEST_SUITE_P(AllFilters, FilterOracle, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

// The largest half-size the smoothing filters take along a side is the side
// of the region (the whole picture without one), or 64 where that is more:
// up to it the results are OpenCV's, one beyond it gives 146 with the copy.
TEST(SmoothingWindows, HalfSizesUpToTheRegionSideOrSixtyFour)
{
    cv::Mat large(100, 140, CV_8UC3);
    cv::randu(large, 0, 256);
    struct Picture {
        const char* name;
        cv::Mat pixels;
        Roi roi;
        int kx;  // the largest half-sizes taken
        int ky;
    };
    const Picture pictures[] = {
        {"140 x 100", large, std::nullopt, 140, 100},
        {"140 x 100, region 120 x 80", large, cv::Rect(7, 5, 120, 80), 120, 80},
        {"37 x 29", Input(3), std::nullopt, 64, 64},
        {"37 x 29, region 20 x 15", Input(1), cv::Rect(5, 4, 20, 15), 64, 64},
    };
    struct Filter {
        const char* name;
        int (*op)(qCImage*, qCImage*&, unsigned, unsigned);
        MatOp (*oracle)(int, int);
    };
    const Filter filters[] = {{"uniform", qCImg_ConvUniform, Blur}, {"Gaussian", qCImg_ConvGaussian, Gauss}};
    for (const Picture& p : pictures) {
        for (const Filter& f : filters) {
            SCOPED_TRACE(std::string(p.name) + ", " + f.name);
            for (const auto& [kx, ky] : {std::pair{p.kx, p.ky}, std::pair{p.kx, 0}, std::pair{0, p.ky}}) {
                SCOPED_TRACE(std::to_string(kx) + " x " + std::to_string(ky));
                auto src = MakeImage(p.pixels, p.roi);
                DstHolder dst;
                ASSERT_EQ(f.op(src.get(), dst.ptr, kx, ky), 1);
                EXPECT_EQ(qCImg_GetErrorCode(), 0);
                EXPECT_TRUE(SameMat(Pixels(*dst.ptr), WithRegion(p.pixels, p.roi, f.oracle(kx, ky))));
            }
            for (const auto& [kx, ky] : {std::pair{p.kx + 1, 0}, std::pair{0, p.ky + 1}}) {
                SCOPED_TRACE(std::to_string(kx) + " x " + std::to_string(ky));
                auto src = MakeImage(p.pixels, p.roi);
                DstHolder dst;
                EXPECT_EQ(f.op(src.get(), dst.ptr, kx, ky), 0);
                EXPECT_EQ(qCImg_GetErrorCode(), 146);
                ASSERT_NE(dst.ptr, nullptr);
                EXPECT_TRUE(SameMat(Pixels(*dst.ptr), p.pixels));
                EXPECT_EQ(RegionOf(*dst.ptr), p.roi);
            }
        }
    }
}

// The words (letters, digits, underscores) and the other non-blank
// characters of a C++ text, in order.
std::vector<std::string> Tokens(const std::string& text)
{
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        } else if (word(text[i])) {
            const std::size_t start = i;
            while (i < text.size() && word(text[i])) ++i;
            out.push_back(text.substr(start, i - start));
        } else {
            out.emplace_back(1, text[i++]);
        }
    }
    return out;
}

// A row's name without the window size it ends in: "Uniform3x1" ->
// "Uniform"; a name without one stays as it is.
std::string WithoutWindowSize(const std::string& name)
{
    const auto digitsBefore = [&name](std::size_t end) {
        while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])) != 0) --end;
        return end;
    };
    // Where the digits after the 'x' start, then those before it.
    const std::size_t second = digitsBefore(name.size());
    if (second == name.size() || second == 0 || name[second - 1] != 'x') return name;
    const std::size_t first = digitsBefore(second - 1);
    return first == second - 1 ? name : name.substr(0, first);
}

// The table holds a row for every filter that the library's header declares
// (int qCImg_Conv...(), and none for a filter it does not; a row's name is
// the filter's name, followed by its window size where it takes one.
TEST(FilterTable, CoversEveryFilterTheLibraryDeclares)
{
    std::ifstream header(PIXMORPHKIT_HEADER);
    ASSERT_TRUE(header.is_open()) << PIXMORPHKIT_HEADER;
    const std::string text{std::istreambuf_iterator<char>(header), std::istreambuf_iterator<char>()};
    const std::string prefix = "qCImg_Conv";
    const std::vector<std::string> tokens = Tokens(text);
    std::set<std::string> declared;
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (tokens[i - 1] == "int" && tokens[i + 1] == "(" && t.size() > prefix.size() && t.starts_with(prefix))
            declared.insert(t.substr(prefix.size()));
    }
    std::set<std::string> covered;
    for (const FilterCase& c : Cases()) covered.insert(WithoutWindowSize(c.name));
    EXPECT_EQ(covered, declared);
}

// A kernel summing to 1 leaves a flat picture as it is, with or without a
// centre weight.
TEST(FilterClosedForm, HighPass1AndLowPass2KeepAFlatPicture)
{
    for (int channels : {1, 3, 4}) {
        const cv::Mat flat(12, 9, CV_8UC(channels), cv::Scalar::all(100));
        for (auto op : {qCImg_ConvHighPass1, qCImg_ConvLowPass2}) {
            auto src = MakeImage(flat);
            DstHolder dst;
            ASSERT_EQ(op(src.get(), dst.ptr), 1);
            EXPECT_TRUE(SameMat(Pixels(*dst.ptr), flat)) << channels << " channels";
        }
    }
}

// A vertical step gives the same bright pair of columns whether it rises or
// falls: |4 x 150| saturates on both sides of the step, 0 elsewhere.
TEST(FilterClosedForm, SobelXShowsBothStepPolarities)
{
    cv::Mat line(8, 20, CV_8UC1, cv::Scalar(0));
    line.colRange(9, 11).setTo(255);
    for (const auto& [left, right] : {std::pair{50, 200}, std::pair{200, 50}}) {
        cv::Mat step(8, 20, CV_8UC1, cv::Scalar(right));
        step.colRange(0, 10).setTo(left);
        auto src = MakeImage(step);
        DstHolder dst;
        ASSERT_EQ(qCImg_ConvSobelX(src.get(), dst.ptr), 1);
        EXPECT_TRUE(SameMat(Pixels(*dst.ptr), line)) << left << " -> " << right;
    }
}

// A mean over 7 x 3 of a single bright pixel: the bright pixel spreads into a
// 7 x 3 block of round(210 / 21) = 10.
TEST(FilterClosedForm, UniformAveragesOverTheStatedWindow)
{
    cv::Mat dot(15, 15, CV_8UC1, cv::Scalar(0));
    dot.at<unsigned char>(7, 7) = 210;
    cv::Mat block(15, 15, CV_8UC1, cv::Scalar(0));
    block(cv::Rect(4, 6, 7, 3)).setTo(10);
    auto src = MakeImage(dot);
    DstHolder dst;
    ASSERT_EQ(qCImg_ConvUniform(src.get(), dst.ptr, 3, 1), 1);
    EXPECT_TRUE(SameMat(Pixels(*dst.ptr), block));
}

}  // namespace
