// qCTM: template matching, selection, sorting, result pictures and list files.

#include "qCTM.h"

#include "qPictureView.h"
#include "vyFile.h"
#include "vyText.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <memory>
#include <new>
#include <span>
#include <sstream>
#include <string>
#include <utility>

namespace {

constexpr int kCapacity = 100;  // entries of the full list
constexpr MATCH_ENTRY kUnset{-1, -1, -1.0};

// Coordinates beyond this are not drawn: OpenCV's thick lines work in 16.16
// fixed point.
constexpr long long kDrawLimit = 16384;

enum DrawMode { kAll, kSelect, kRemark, kSingle };

using tessel::Whole;
using tessel::HoldsPicture;

// The picture as one grey channel: a view of an 8-bit picture, a converted
// copy of a colour one.
cv::Mat GreyOf(const IplImage* image)
{
    const cv::Mat whole = Whole(image);
    if (image->nChannels == 1) return whole;
    cv::Mat grey;
    cv::cvtColor(whole, grey, image->nChannels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

// ---- peak search ----

// A map value as an unsigned key that orders like the value; -0 and +0 share
// one key, as they compare equal.
std::uint32_t OrderedBits(float v) noexcept
{
    if (v == 0.0f) v = 0.0f;
    const auto bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

// The smallest float v whose score double(v) * 100 reaches minScore, so that
// the candidates are exactly the finite values v >= threshold. False when no
// finite value reaches it. A NaN minimum never stops the search: every finite
// value is a candidate.
bool ScoreThreshold(double minScore, float& threshold) noexcept
{
    const auto reaches = [minScore](float v) { return static_cast<double>(v) * 100.0 >= minScore; };
    if (std::isnan(minScore) || reaches(-FLT_MAX)) {
        threshold = -FLT_MAX;
        return true;
    }
    if (!reaches(FLT_MAX)) return false;
    float t = static_cast<float>(std::clamp(minScore / 100.0, -static_cast<double>(FLT_MAX),
                                            static_cast<double>(FLT_MAX)));
    // Within a few steps of the answer; the score is monotonic in v.
    while (!reaches(t)) t = std::nextafter(t, FLT_MAX);
    while (t > -FLT_MAX && reaches(std::nextafter(t, -FLT_MAX))) t = std::nextafter(t, -FLT_MAX);
    threshold = t;
    return true;
}

// The matches that repeatedly taking the highest value not yet blanked would
// record: take the maximum (first in raster order among equals), blank a
// filled disc of radius w/2 around it and the peak itself, stop below
// minScore, skip above maxScore, stop at `limit` entries or when nothing is
// left. Done as one pass: every candidate at or above minScore, in order of
// decreasing value and then raster index, is taken unless a disc drawn
// earlier covers it. Candidates are sorted a growing block at a time, since
// the walk usually ends long before the last one.
std::vector<MATCH_ENTRY> FindPeaks(const cv::Mat& map, int w, int h, double minScore,
                                   double maxScore, std::size_t limit)
{
    std::vector<MATCH_ENTRY> found;
    float threshold = 0.0f;
    if (!ScoreThreshold(minScore, threshold)) return found;

    const int cols = map.cols;
    std::vector<std::uint64_t> keys;
    constexpr int kChunk = 64;
    for (int y = 0; y < map.rows; ++y) {
        const float* row = map.ptr<float>(y);
        const std::uint64_t base = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(cols);
        for (int x0 = 0; x0 < cols; x0 += kChunk) {
            const int x1 = std::min(cols, x0 + kChunk);
            if (x1 - x0 == kChunk) {
                // Most blocks hold no candidate: a branch-free test first,
                // which the compiler turns into vector compares.
                int any = 0;
                for (int i = 0; i < kChunk; ++i) any |= row[x0 + i] >= threshold;
                if (any == 0) continue;
            }
            for (int x = x0; x < x1; ++x) {
                const float v = row[x];
                if (v >= threshold && v <= FLT_MAX) {
                    // Higher value first, then lower raster index.
                    const std::uint64_t index = base + static_cast<std::uint64_t>(x);
                    keys.push_back((static_cast<std::uint64_t>(OrderedBits(v)) << 32) |
                                   (0xFFFFFFFFull - index));
                }
            }
        }
    }
    if (keys.empty()) return found;

    cv::Mat covered(map.rows, map.cols, CV_8U, cv::Scalar(0));
    const int radius = w / 2;
    const auto later = std::greater<std::uint64_t>();
    std::size_t begin = 0;
    std::size_t block = 1024;
    while (begin < keys.size()) {
        const std::size_t end = std::min(keys.size(), begin + block);
        if (end < keys.size())
            std::nth_element(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                             keys.begin() + static_cast<std::ptrdiff_t>(end), keys.end(), later);
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                  keys.begin() + static_cast<std::ptrdiff_t>(end), later);
        for (std::size_t k = begin; k < end; ++k) {
            const std::uint64_t index = 0xFFFFFFFFull - (keys[k] & 0xFFFFFFFFull);
            const int my = static_cast<int>(index / static_cast<std::uint64_t>(cols));
            const int mx = static_cast<int>(index % static_cast<std::uint64_t>(cols));
            std::uint8_t& mark = covered.at<std::uint8_t>(my, mx);
            if (mark != 0) continue;
            cv::circle(covered, cv::Point(mx, my), radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
            mark = 255;
            const double score = static_cast<double>(map.at<float>(my, mx)) * 100.0;
            if (score > maxScore) continue;
            found.push_back({mx + w / 2, my + h / 2, score});
            if (found.size() >= limit) return found;
        }
        begin = end;
        block *= 2;
    }
    return found;
}

}  // namespace

// ---- lifecycle ----

qCTM::qCTM()
    : ErrorCode(0), Matched(0), TemplateSet(0), MatchList(nullptr), MinScore(80.0f),
      MaxScore(100.0f), MaxCount(100), MatchCount(0), SelectCount(0), SelectList(nullptr),
      Template(new (std::nothrow) qCImage()), ColorImage(new (std::nothrow) qCImage())
{
    try {
        matchStore_.assign(kCapacity, kUnset);
        selectStore_.assign(kCapacity, kUnset);
        MatchList = matchStore_.data();
        SelectList = selectStore_.data();
    } catch (...) {
        // Out of memory: the lists stay null and are made by the first matching.
        matchStore_.clear();
        selectStore_.clear();
    }
}

qCTM::~qCTM()
{
    delete Template;
    delete ColorImage;
}

int qCTM::Release() noexcept
{
    std::vector<MATCH_ENTRY>().swap(matchStore_);
    std::vector<MATCH_ENTRY>().swap(selectStore_);
    MatchList = nullptr;
    SelectList = nullptr;
    MatchCount = -1;
    SelectCount = -1;
    if (Template != nullptr && Template->Image != nullptr) Template->Release();
    if (ColorImage != nullptr && ColorImage->Image != nullptr) ColorImage->Release();
    Matched = 0;
    TemplateSet = 0;
    ErrorCode = qTMError::None;
    return 1;
}

// ---- template ----

// Makes the template a grey copy of the whole picture (known to hold one).
// The template object keeps its identity; on failure it keeps its picture.
int qCTM::AdoptTemplate(qCImage* picture) noexcept
{
    try {
        const cv::Mat grey = GreyOf(picture->Image).clone();
        if (Template == nullptr) Template = new qCImage();
        if (Template->Create(grey.cols, grey.rows, 8, 0) != 1) {
            ErrorCode = qTMError::GreyCopyFailed;
            return 0;
        }
        grey.copyTo(Whole(Template->Image));
    } catch (...) {
        ErrorCode = qTMError::GreyCopyFailed;
        return 0;
    }
    TemplateSet = 1;
    ErrorCode = qTMError::None;
    return 1;
}

int qCTM::SetTemplateImage(qCImage* picture) noexcept
{
    if (!HoldsPicture(picture)) {
        ErrorCode = qTMError::TemplateBlank;
        return 0;
    }
    return AdoptTemplate(picture);
}

int qCTM::LoadTemplateImage(const char* path) noexcept
{
    if (path == nullptr) {
        ErrorCode = qTMError::TemplateNotLoaded;
        return 0;
    }
    try {
        qCImage loaded;
        if (loaded.Load(path) != 1 || !HoldsPicture(&loaded)) {
            ErrorCode = qTMError::TemplateNotLoaded;
            return 0;
        }
        return AdoptTemplate(&loaded);
    } catch (...) {
        ErrorCode = qTMError::TemplateNotLoaded;
        return 0;
    }
}

int qCTM::LoadTemplateImage(const wchar_t* path) noexcept
{
    try {
        std::string narrow;
        if (path == nullptr || !vy::WideToUtf8(std::wstring_view(path), narrow)) {
            ErrorCode = qTMError::TemplateNotLoaded;
            return 0;
        }
        return LoadTemplateImage(narrow.c_str());
    } catch (...) {
        ErrorCode = qTMError::TemplateNotLoaded;
        return 0;
    }
}

// ---- properties ----

int qCTM::SetProperty(float minScore, float maxScore, int maxCount) noexcept
{
    MinScore = minScore;
    MaxScore = maxScore;
    MaxCount = maxCount;
    Matched = 0;
    MatchCount = 0;
    ErrorCode = qTMError::None;
    return 1;
}

float qCTM::GetPropertyMin() noexcept { return MinScore; }
float qCTM::GetPropertyMax() noexcept { return MaxScore; }
int qCTM::GetPropertyMaxCount() noexcept { return MaxCount; }
int qCTM::GetErrorCode() noexcept { return ErrorCode; }

// ---- matching ----

int qCTM::DoTemplateMatching(qCImage* picture) noexcept
{
    if (!HoldsPicture(picture)) {
        Matched = 0;
        ErrorCode = qTMError::PictureBlank;
        return 0;
    }
    if (TemplateSet == 0 || !HoldsPicture(Template)) {
        Matched = 0;
        ErrorCode = qTMError::NoTemplate;
        return 0;
    }
    const IplImage* image = picture->Image;
    const int W = image->width;
    const int H = image->height;
    const int w = Template->Image->width;
    const int h = Template->Image->height;
    if (w > W || h > H) {
        Matched = 0;
        ErrorCode = qTMError::TemplateTooLarge;
        return 0;
    }
    try {
        // The whole picture is read through a view, which is what lifting
        // its region would give; the region stays untouched.
        const cv::Mat grey = GreyOf(image);
        const cv::Mat templ = GreyOf(Template->Image);
        cv::Mat map;
        cv::matchTemplate(grey, templ, map, cv::TM_CCOEFF_NORMED);
        CV_Assert(map.type() == CV_32F && map.cols == W - w + 1 && map.rows == H - h + 1);

        const std::size_t limit =
            MaxCount >= 1 && MaxCount < kCapacity ? static_cast<std::size_t>(MaxCount) : kCapacity;
        std::vector<MATCH_ENTRY> found = FindPeaks(map, w, h, MinScore, MaxScore, limit);

        // The 24-bit canvas of the result pictures.
        if (ColorImage == nullptr) ColorImage = new qCImage();
        if (ColorImage != picture) {
            if (ColorImage->Create(W, H, 24, 0) != 1) {
                Matched = 0;
                ErrorCode = qTMError::CannotMake;
                return 0;
            }
            cv::Mat canvas = Whole(ColorImage->Image);
            const cv::Mat whole = Whole(image);
            if (image->nChannels == 1)
                cv::cvtColor(whole, canvas, cv::COLOR_GRAY2BGR);
            else if (image->nChannels == 4)
                cv::cvtColor(whole, canvas, cv::COLOR_BGRA2BGR);
            else
                whole.copyTo(canvas);
            CV_Assert(canvas.data == reinterpret_cast<uchar*>(ColorImage->Image->imageData));
            ColorImage->BorderValid = 0;
        }

        std::vector<MATCH_ENTRY> full(kCapacity, kUnset);
        if (matchStore_.size() == kCapacity)
            std::copy(matchStore_.begin(), matchStore_.end(), full.begin());
        std::copy(found.begin(), found.end(), full.begin());
        matchStore_.swap(full);
        selectStore_.swap(found);
        MatchList = matchStore_.data();
        MatchCount = static_cast<int>(selectStore_.size());
        SelectList = selectStore_.data();
        SelectCount = MatchCount;
        matchedWidth_ = w;
        matchedHeight_ = h;
        Matched = 1;
        ErrorCode = qTMError::None;
        return 1;
    } catch (...) {
        Matched = 0;
        ErrorCode = qTMError::CannotMake;
        return 0;
    }
}

// ---- lists ----

namespace {

// A list given by its public pointer and count. The count is trusted only as
// far as the storage behind the pointer reaches when that storage is ours.
std::span<MATCH_ENTRY> ListOf(MATCH_ENTRY* list, int count, const std::vector<MATCH_ENTRY>& store)
{
    if (list == nullptr || count <= 0) return {};
    std::size_t n = static_cast<std::size_t>(count);
    if (list == store.data()) n = std::min(n, store.size());
    return {list, n};
}

}  // namespace

int qCTM::ClearSelect() noexcept
{
    if (!Matched) {
        ErrorCode = qTMError::NotMatched;
        return 0;
    }
    try {
        const std::span<MATCH_ENTRY> full = ListOf(MatchList, MatchCount, matchStore_);
        std::vector<MATCH_ENTRY> copy(full.begin(), full.end());
        selectStore_.swap(copy);
        SelectList = selectStore_.data();
        SelectCount = static_cast<int>(selectStore_.size());
    } catch (...) {
        ErrorCode = qTMError::CannotMake;
        return 0;
    }
    ErrorCode = qTMError::None;
    return 1;
}

// field 0 score, 1 x, 2 y.
int qCTM::SelectBy(int field, double upper, double lower) noexcept
{
    if (!Matched) {
        ErrorCode = qTMError::NotMatched;
        return -1;
    }
    try {
        std::vector<MATCH_ENTRY> kept;
        for (const MATCH_ENTRY& e : ListOf(MatchList, MatchCount, matchStore_)) {
            const double v = field == 0 ? e.score : field == 1 ? e.x : e.y;
            if (lower <= v && v <= upper) kept.push_back(e);
        }
        selectStore_.swap(kept);
        SelectList = selectStore_.data();
        SelectCount = static_cast<int>(selectStore_.size());
    } catch (...) {
        ErrorCode = qTMError::CannotMake;
        return -1;
    }
    ErrorCode = qTMError::None;
    return SelectCount;
}

int qCTM::SelectMatchByX(int upper, int lower) noexcept { return SelectBy(1, upper, lower); }
int qCTM::SelectMatchByY(int upper, int lower) noexcept { return SelectBy(2, upper, lower); }
int qCTM::SelectMatchByScore(double upper, double lower) noexcept
{
    return SelectBy(0, upper, lower);
}

int qCTM::SortMatch(int key, int order) noexcept
{
    if (!Matched) {
        ErrorCode = qTMError::NotMatched;
        return 0;
    }
    if (key < 0 || key > 2 || order < 0 || order > 1) {
        ErrorCode = qTMError::BadSortKey;
        return 0;
    }
    const std::span<MATCH_ENTRY> list = ListOf(SelectList, SelectCount, selectStore_);
    const auto value = [key](const MATCH_ENTRY& e) -> double {
        return key == 0 ? e.score : key == 1 ? e.x : e.y;
    };
    // A stable sort with a strict comparison keeps equal keys in their order,
    // as swapping neighbours only when strictly out of order does.
    if (order == 0)
        std::stable_sort(list.begin(), list.end(),
                         [&](const MATCH_ENTRY& a, const MATCH_ENTRY& b) { return value(a) > value(b); });
    else
        std::stable_sort(list.begin(), list.end(),
                         [&](const MATCH_ENTRY& a, const MATCH_ENTRY& b) { return value(a) < value(b); });
    ErrorCode = qTMError::None;
    return 1;
}

// ---- result pictures ----

namespace {

const cv::Scalar kGreen(0, 255, 0);
const cv::Scalar kBlue(255, 0, 0);
const cv::Scalar kYellow(0, 255, 255);

struct Painter {
    cv::Mat canvas;
    int halfW;
    int halfH;
    int textThickness;

    static bool Drawable(const MATCH_ENTRY& e) noexcept
    {
        return std::llabs(static_cast<long long>(e.x)) <= kDrawLimit &&
               std::llabs(static_cast<long long>(e.y)) <= kDrawLimit;
    }

    // The index label at (x - w/2 + labelShift, y) and the score at (x, y).
    void Texts(int index, const MATCH_ENTRY& e, int labelShift) const
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d", index);
        cv::putText(canvas, text, cv::Point(e.x - halfW + labelShift, e.y),
                    cv::FONT_HERSHEY_SCRIPT_SIMPLEX, 0.5, kGreen, textThickness, cv::LINE_4);
        std::snprintf(text, sizeof text, "%.2f", e.score);
        cv::putText(canvas, text, cv::Point(e.x, e.y), cv::FONT_HERSHEY_SCRIPT_SIMPLEX, 0.5, kBlue,
                    textThickness, cv::LINE_4);
    }

    void Frame(const MATCH_ENTRY& e, const cv::Scalar& colour, int thickness) const
    {
        cv::rectangle(canvas, cv::Point(e.x - halfW, e.y - halfH), cv::Point(e.x + halfW, e.y + halfH),
                      colour, thickness, cv::LINE_8);
    }
};

}  // namespace

int qCTM::DrawResult(qCImage*& out, int mode, int index) noexcept
{
    try {
        if (out == nullptr) out = new qCImage();
        if (!Matched || !HoldsPicture(ColorImage)) {
            if (out->Image != nullptr) out->Release();
            ErrorCode = qTMError::NotMatched;
            return 0;
        }
        if (out->GetCopy(ColorImage) != 1) {
            if (out->Image != nullptr) out->Release();
            ErrorCode = qTMError::CannotMake;
            return 0;
        }
        Painter paint{Whole(out->Image), matchedWidth_ / 2, matchedHeight_ / 2,
                      mode == kSingle ? 1 : 2};
        const std::span<MATCH_ENTRY> list = mode == kAll
                                                ? ListOf(MatchList, MatchCount, matchStore_)
                                                : ListOf(SelectList, SelectCount, selectStore_);
        const bool inList = index >= 0 && static_cast<std::size_t>(index) < list.size();
        switch (mode) {
        case kAll:
        case kSelect:
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!Painter::Drawable(list[i])) continue;
                paint.Texts(static_cast<int>(i), list[i], mode == kAll ? 2 : 0);
                paint.Frame(list[i], kBlue, 3);
            }
            break;
        case kRemark:
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!Painter::Drawable(list[i])) continue;
                paint.Texts(static_cast<int>(i), list[i], 0);
                if (!inList || i != static_cast<std::size_t>(index)) paint.Frame(list[i], kBlue, 1);
            }
            if (inList && Painter::Drawable(list[index])) paint.Frame(list[index], kYellow, 3);
            break;
        case kSingle:
            if (inList && Painter::Drawable(list[index])) {
                paint.Texts(index, list[index], 0);
                paint.Frame(list[index], kBlue, 3);
            }
            break;
        default:
            break;
        }
        out->BorderValid = 0;
        ErrorCode = qTMError::None;
        return 1;
    } catch (...) {
        if (out != nullptr && out->Image != nullptr) out->Release();
        ErrorCode = qTMError::CannotMake;
        return 0;
    }
}

int qCTM::GetAllMatchingImage(qCImage*& out) noexcept { return DrawResult(out, kAll, -1); }
int qCTM::GetSelectMatchingImage(qCImage*& out) noexcept { return DrawResult(out, kSelect, -1); }
int qCTM::GetRemarkMatchingImage(qCImage*& out, int index) noexcept
{
    return DrawResult(out, kRemark, index);
}
int qCTM::GetSingleMatchingImage(qCImage*& out, int index) noexcept
{
    return DrawResult(out, kSingle, index);
}

// ---- list files ----

int qCTM::SaveList(const char* path, bool selected) noexcept
{
    if (!Matched) {
        ErrorCode = qTMError::NotMatched;
        return 0;
    }
    if (path == nullptr) {
        ErrorCode = qTMError::ListNotWritten;
        return 0;
    }
    bool written = false;
    try {
        const std::span<MATCH_ENTRY> list = selected ? ListOf(SelectList, SelectCount, selectStore_)
                                                     : ListOf(MatchList, MatchCount, matchStore_);
        std::ostringstream text;
        text.imbue(std::locale::classic());
        for (const MATCH_ENTRY& e : list)
            text << "(x, y) = (" << e.x << ", " << e.y << ")\n"
                 << "Score = " << e.score << "\n"
                 << "----------\n";
        const std::string content = text.str();
        written = !text.fail() && vy::ReplaceFile(path, content.data(), content.size());
    } catch (...) {
        written = false;
    }
    if (!written) {
        ErrorCode = qTMError::ListNotWritten;
        return 0;
    }
    ErrorCode = qTMError::None;
    return 1;
}

int qCTM::SaveAllMatchingList(const char* path) noexcept { return SaveList(path, false); }
int qCTM::SaveSelectMatchingList(const char* path) noexcept { return SaveList(path, true); }
