// The character-map pipeline of the OCR: binarisation, the character box,
// bilinear scaling to the normalised size, padding, the chamfer distance map
// and the distance between two maps.

#include "ImageUtility.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

std::size_t PixelCount(int width, int height) noexcept
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// One axis of the bilinear grid: for destination index d, the source pair
// (first, second) and the weight of the second. A source of one sample uses
// it twice.
struct Tap {
    int first;
    int second;
    double weight;
};

void MakeTaps(int sourceSize, int size, std::vector<Tap>& taps)
{
    taps.resize(static_cast<std::size_t>(size));
    const double scale = static_cast<double>(size) / static_cast<double>(sourceSize);
    for (int d = 0; d < size; ++d) {
        const double at = static_cast<double>(d) / scale;
        int first = static_cast<int>(std::floor(at));
        int second = first + 1;
        if (sourceSize == 1) {
            first = 0;
            second = 0;
        } else if (first >= sourceSize - 1) {
            // The last sample extrapolates from the pair before it.
            first = sourceSize - 2;
            second = sourceSize - 1;
        }
        taps[static_cast<std::size_t>(d)] = {first, second, at - static_cast<double>(first)};
    }
}

unsigned char Saturate(double value) noexcept
{
    // Truncation toward zero within the byte range (branch-free min / max).
    return static_cast<unsigned char>(static_cast<int>(std::min(std::max(value, 0.0), 255.0)));
}

// Sum over n bytes of (a == 0 ? b : 0) + (b == 0 ? a : 0). At most one of the
// two terms is non-zero for any pixel, so the pair fits one byte.
int ScalarSum(const unsigned char* a, const unsigned char* b, int n) noexcept
{
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int va = a[i];
        const int vb = b[i];
        sum += (va == 0 ? vb : 0) + (vb == 0 ? va : 0);
    }
    return sum;
}

}  // namespace

bool ImageUtility::Binarize(unsigned char* picture, int width, int height, int level) const noexcept
{
    if (picture == nullptr || width <= 0 || height <= 0)
        return false;
    const std::size_t count = PixelCount(width, height);
    for (std::size_t i = 0; i < count; ++i)
        picture[i] = static_cast<int>(picture[i]) > level ? 255 : 0;
    return true;
}

bool ImageUtility::InvertGrey(unsigned char* picture, int width, int height) const noexcept
{
    if (picture == nullptr || width <= 0 || height <= 0)
        return false;
    const std::size_t count = PixelCount(width, height);
    for (std::size_t i = 0; i < count; ++i)
        picture[i] = static_cast<unsigned char>(255 - picture[i]);
    return true;
}

int ImageUtility::CharBoundingBox(const unsigned char* picture, int width, int height, CharBox* box,
                                  int minimumSize, unsigned char value) const noexcept
{
    if (picture == nullptr || box == nullptr)
        return -1;
    *box = CharBox{};
    box->MinX = width;
    box->MinY = height;
    // Rows 1..height-1, columns 1..width-2.
    if (width < 3 || height < 2)
        return 1;

    std::int64_t count = 0;
    std::int64_t sumX = 0;
    std::int64_t sumY = 0;
    auto take = [&](int x, int y) noexcept {
        ++count;
        sumX += x;
        sumY += y;
        box->MinX = std::min(box->MinX, x);
        box->MaxX = std::max(box->MaxX, x);
        box->MinY = std::min(box->MinY, y);
        box->MaxY = std::max(box->MaxY, y);
    };
    auto at = [&](int x, int y) noexcept {
        return picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)];
    };

    if (minimumSize < 1) {
        // Every group has at least one pixel, so every matching pixel counts.
        for (int y = 1; y < height; ++y)
            for (int x = 1; x < width - 1; ++x)
                if (at(x, y) == value)
                    take(x, y);
    } else {
        try {
            // Label the 8-connected groups of the considered area, count them,
            // then take the pixels of the groups above the minimum.
            std::vector<std::int32_t> labels(PixelCount(width, height), 0);
            std::vector<std::int64_t> sizes(1, 0);
            std::vector<std::int32_t> stack;
            for (int y = 1; y < height; ++y) {
                for (int x = 1; x < width - 1; ++x) {
                    const std::size_t seed = static_cast<std::size_t>(y) * width + x;
                    if (labels[seed] != 0 || at(x, y) != value)
                        continue;
                    const auto label = static_cast<std::int32_t>(sizes.size());
                    std::int64_t size = 0;
                    labels[seed] = label;
                    stack.assign(1, static_cast<std::int32_t>(seed));
                    while (!stack.empty()) {
                        const std::size_t p = static_cast<std::size_t>(stack.back());
                        stack.pop_back();
                        ++size;
                        const int px = static_cast<int>(p % static_cast<std::size_t>(width));
                        const int py = static_cast<int>(p / static_cast<std::size_t>(width));
                        for (int dy = -1; dy <= 1; ++dy) {
                            const int ny = py + dy;
                            if (ny < 1 || ny >= height)
                                continue;
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int nx = px + dx;
                                if (nx < 1 || nx >= width - 1)
                                    continue;
                                const std::size_t q = static_cast<std::size_t>(ny) * width + nx;
                                if (labels[q] == 0 && at(nx, ny) == value) {
                                    labels[q] = label;
                                    stack.push_back(static_cast<std::int32_t>(q));
                                }
                            }
                        }
                    }
                    sizes.push_back(size);
                }
            }
            for (int y = 1; y < height; ++y)
                for (int x = 1; x < width - 1; ++x) {
                    const std::int32_t label = labels[static_cast<std::size_t>(y) * width + x];
                    if (label != 0 && sizes[static_cast<std::size_t>(label)] > minimumSize)
                        take(x, y);
                }
        } catch (...) {
            // No memory for the labels: nothing could be counted.
            *box = CharBox{};
            box->MinX = width;
            box->MinY = height;
            return 1;
        }
    }

    if (count > 0) {
        box->Count = static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
        box->MeanX = static_cast<int>(sumX / count);
        box->MeanY = static_cast<int>(sumY / count);
        box->Found = 1;
    }
    return 1;
}

bool ImageUtility::NormaliseCharacter(const unsigned char* picture, int stride, const CharBox& box,
                                      unsigned char* map, int bitsPerPixel) const noexcept
{
    if (picture == nullptr || map == nullptr || bitsPerPixel < 8 || bitsPerPixel % 8 != 0)
        return false;
    if (box.MinX < 0 || box.MinY < 0 || box.MaxX < box.MinX || box.MaxY < box.MinY)
        return false;
    const int step = bitsPerPixel / 8;
    // The box's bounds may reach INT_MAX: its sides and its right end are
    // taken in 64 bits. A box within the stride has a width that fits an
    // int; its height must fit one too.
    const std::int64_t rightEnd = static_cast<std::int64_t>(box.MaxX) + 1;
    const std::int64_t height64 = static_cast<std::int64_t>(box.MaxY) - box.MinY + 1;
    if (stride <= 0 || rightEnd * step > stride || height64 > INT_MAX)
        return false;
    const int width = static_cast<int>(rightEnd - box.MinX);
    const int height = static_cast<int>(height64);
    try {
        std::vector<unsigned char> crop(PixelCount(width, height));
        for (int y = 0; y < height; ++y) {
            const unsigned char* row =
                picture + static_cast<std::size_t>(box.MinY + y) * static_cast<std::size_t>(stride) +
                static_cast<std::size_t>(box.MinX) * static_cast<std::size_t>(step);
            unsigned char* out = crop.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                out[x] = row[static_cast<std::size_t>(x) * step];
        }
        unsigned char scaled[kCharWidth * kCharHeight];
        unsigned char padded[kMapSize];
        ResizeBilinear(crop.data(), width, height, scaled, kCharWidth, kCharHeight);
        PadTemplate(padded, scaled, kMapWidth, kMapHeight);
        ChamferDistance(padded, kMapWidth, kMapHeight, map, kDistanceStart, kDistanceDiagonal,
                        kDistanceOrthogonal);
        return true;
    } catch (...) {
        return false;
    }
}

bool ImageUtility::ResizeBilinear(const unsigned char* source, int sourceWidth, int sourceHeight,
                                  unsigned char* destination, int width, int height) const noexcept
{
    if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0 ||
        width <= 0 || height <= 0)
        return false;
    try {
        std::vector<Tap> columns;
        std::vector<Tap> rows;
        MakeTaps(sourceWidth, width, columns);
        MakeTaps(sourceHeight, height, rows);
        const auto stride = static_cast<std::size_t>(sourceWidth);
        for (int i = 0; i < height; ++i) {
            const Tap& r = rows[static_cast<std::size_t>(i)];
            const unsigned char* upper = source + static_cast<std::size_t>(r.first) * stride;
            const unsigned char* lower = source + static_cast<std::size_t>(r.second) * stride;
            unsigned char* out = destination + static_cast<std::size_t>(i) * width;
            for (int j = 0; j < width; ++j) {
                const Tap& c = columns[static_cast<std::size_t>(j)];
                const double s00 = upper[c.first];
                const double s10 = upper[c.second];
                const double s01 = lower[c.first];
                const double s11 = lower[c.second];
                const double top = s00 + c.weight * (s10 - s00);
                const double bottom = s01 + c.weight * (s11 - s01);
                out[j] = Saturate(top + (bottom - top) * r.weight);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool ImageUtility::PadTemplate(unsigned char* destination, const unsigned char* source, int width,
                               int height) const noexcept
{
    if (destination == nullptr || source == nullptr || width < 2 * kCharPad || height < 2 * kCharPad)
        return false;
    const int innerWidth = width - 2 * kCharPad;
    std::memset(destination, 0, PixelCount(width, height));
    for (int y = 0; y < height - 2 * kCharPad; ++y)
        std::memcpy(destination + static_cast<std::size_t>(y + kCharPad) * width + kCharPad,
                    source + static_cast<std::size_t>(y) * innerWidth,
                    static_cast<std::size_t>(innerWidth));
    return true;
}

bool ImageUtility::ChamferDistance(const unsigned char* source, int width, int height,
                                   unsigned char* map, int startLevel, int diagonalStep,
                                   int orthogonalStep) const noexcept
{
    if (source == nullptr || map == nullptr || width <= 0 || height <= 0 || diagonalStep < 0 ||
        orthogonalStep < 0)
        return false;
    const std::size_t count = PixelCount(width, height);
    for (std::size_t i = 0; i < count; ++i)
        map[i] = static_cast<int>(source[i]) <= startLevel ? 255 : 0;

    const auto w = static_cast<std::ptrdiff_t>(width);
    // A step of 255 or more never lowers an entry (none exceeds 255), so
    // larger steps act as 255 and the sums below stay far from overflow.
    const int o = std::min(orthogonalStep, 255);
    const int d = std::min(diagonalStep, 255);
    // Each pass takes, per entry, the least of itself and its four
    // neighbours already visited plus their steps. The three neighbours in
    // the row before do not depend on this row, so they are taken first for
    // the whole row; only the neighbour to the side is carried along. Every
    // candidate is compared with the current entry, so the results stay
    // within 0..255 for non-negative steps.
    for (int y = 1; y < height - 1; ++y) {
        unsigned char* p = map + y * w;
        const unsigned char* above = p - w;
        for (int x = 1; x < width - 1; ++x) {
            int v = p[x];
            v = std::min(v, above[x] + o);
            v = std::min(v, std::min(above[x - 1], above[x + 1]) + d);
            p[x] = static_cast<unsigned char>(v);
        }
        int previous = p[0];
        for (int x = 1; x < width - 1; ++x) {
            previous = std::min(static_cast<int>(p[x]), previous + o);
            p[x] = static_cast<unsigned char>(previous);
        }
    }
    for (int y = height - 2; y >= 1; --y) {
        unsigned char* p = map + y * w;
        const unsigned char* below = p + w;
        for (int x = width - 2; x >= 1; --x) {
            int v = p[x];
            v = std::min(v, below[x] + o);
            v = std::min(v, std::min(below[x - 1], below[x + 1]) + d);
            p[x] = static_cast<unsigned char>(v);
        }
        int previous = p[width - 1];
        for (int x = width - 2; x >= 1; --x) {
            previous = std::min(static_cast<int>(p[x]), previous + o);
            p[x] = static_cast<unsigned char>(previous);
        }
    }
    return true;
}

double ImageUtility::TemplateDistance(const unsigned char* a, const unsigned char* b) const noexcept
{
    const int sum = TemplateDistanceSum(a, b, INT_MAX);
    return sum < 0 ? -1.0 : 0.5 * static_cast<double>(sum);
}

int ImageUtility::TemplateDistanceSum(const unsigned char* a, const unsigned char* b,
                                      int limit) const noexcept
{
    if (a == nullptr || b == nullptr)
        return -1;
    // Blocks of 160 bytes (8 rows); the limit is checked between blocks.
    constexpr int kBlock = 160;
    int sum = 0;
    for (int start = 0; start < kMapSize; start += kBlock) {
        const int end = std::min(start + kBlock, kMapSize);
        int i = start;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i total = zero;
        for (; i + 16 <= end; i += 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i bWhereA0 = _mm_and_si128(_mm_cmpeq_epi8(va, zero), vb);
            const __m128i aWhereB0 = _mm_and_si128(_mm_cmpeq_epi8(vb, zero), va);
            total = _mm_add_epi64(total, _mm_sad_epu8(_mm_or_si128(bWhereA0, aWhereB0), zero));
        }
        sum += _mm_cvtsi128_si32(total) + _mm_cvtsi128_si32(_mm_srli_si128(total, 8));
#endif
        sum += ScalarSum(a + i, b + i, end - i);
        if (sum >= limit)
            return sum;
    }
    return sum;
}
