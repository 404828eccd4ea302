#pragma once
// The character shapes and the page that the OCR front-end tests of both
// toolkit builds read, and the results they expect from it.

#include "qCOCR.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace ocrtest {

// A w x h block of 255 (filled) or its one-pixel outline, with a margin of 2.
inline cv::Mat Shape(int w, int h, bool filled)
{
    cv::Mat picture(h + 4, w + 4, CV_8UC1, cv::Scalar(0));
    cv::rectangle(picture, cv::Rect(2, 2, w, h), cv::Scalar(255), filled ? cv::FILLED : 1, cv::LINE_8);
    return picture;
}

// The block at x 10..14, y 36..44 ("A") and the outline at x 27..33, y
// 37..45 ("B"), in white on a colour page; `ground` is the background.
inline cv::Mat BlockPage(const cv::Scalar& ground = cv::Scalar(0))
{
    cv::Mat page(60, 50, CV_8UC3, ground);
    cv::rectangle(page, cv::Rect(10, 36, 5, 9), cv::Scalar(255, 255, 255), cv::FILLED, cv::LINE_8);
    cv::rectangle(page, cv::Rect(27, 37, 7, 9), cv::Scalar(255, 255, 255), 1, cv::LINE_8);
    return page;
}

inline cv::Mat Grey(const cv::Mat& colour)
{
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

struct Result {
    int x, y;
    std::wstring text;
    bool operator==(const Result&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Result& r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.text.size() << " characters)";
}

// The sorted results of the last recognition.
inline std::vector<Result> Results(qCOCR& ocr)
{
    std::vector<Result> out;
    const PRecognition* results = ocr.GetSortResult();
    for (int i = 0; results != nullptr && i < ocr.GetRecognitionCount(); ++i)
        out.push_back({results[i].CenterX, results[i].CenterY, results[i].Text});
    return out;
}

// What the page reads as against the database of Shape(5, 9, true) as "A"
// and Shape(7, 9, false) as "B".
inline const std::vector<Result> kBlockResults = {{12, 40, L"A"}, {30, 41, L"B"}};

}  // namespace ocrtest
