// Region labelling and filtering.
//
// ConnectComponent labels runs rather than pixels: each row of the window is
// cut into runs of dark pixels (64 pixels at a time through a bit mask), and
// a run joins every run of the row above that it touches, diagonals
// included. A run that touches none opens a new provisional label; labels
// are opened in the raster order of their first pixel, and a union always
// makes the larger root point to the smaller, so the root of every region is
// the label of its first raster pixel. Each label accumulates the area, the
// sums and the extents of its runs; one pass over the labels in increasing
// order then folds them into their roots. No label picture is made, and the
// picture is read through its row step.

#include "qRegion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Dark pixels [start, end) of one row, and the provisional label of the run.
struct Run {
    int start;
    int end;
    int label;
};

struct LabelStats {
    std::int64_t sumX;
    std::int64_t sumY;
    int area;
    int minX;
    int maxX;
    int minY;
    int maxY;
};

// Bit i set when p[i] < 128.
inline std::uint64_t DarkMask64(const std::uint8_t* p) noexcept
{
#if defined(__SSE2__)
    std::uint64_t light = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        light |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xFFFFu)
                 << (16 * k);
    }
    return ~light;
#else
    std::uint64_t dark = 0;
    for (int i = 0; i < 64; ++i) dark |= static_cast<std::uint64_t>(p[i] < 128) << i;
    return dark;
#endif
}

class Labeller {
public:
    explicit Labeller(std::size_t expectedRuns)
    {
        parent_.reserve(expectedRuns / 4 + 16);
        stats_.reserve(expectedRuns / 4 + 16);
    }

    // Cuts columns [x0, x1) of one row into runs.
    static void RowRuns(const std::uint8_t* row, int x0, int x1, std::vector<Run>& runs)
    {
        runs.clear();
        bool open = false;  // a run reaches the end of the previous block
        int openStart = 0;
        int x = x0;
        while (x < x1) {
            const int n = std::min(64, x1 - x);
            std::uint64_t m;
            if (n == 64) {
                m = DarkMask64(row + x);
            } else {
                m = 0;
                for (int i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(row[x + i] < 128) << i;
            }
            if (open) {
                // Length of the block of ones at bit 0.
                const int ones = m == ~0ull ? 64 : std::countr_zero(~m);
                if (ones == n) {
                    x += n;
                    continue;  // the run goes on
                }
                runs.push_back({openStart, x + ones, 0});
                open = false;
                m &= m + 1;  // clear that block
            }
            while (m != 0) {
                const int s = std::countr_zero(m);
                // Bits shifted in from the top are zero, so a run that ends at
                // bit 63 has length 64 - s.
                const int len = std::countr_zero(~(m >> s));
                if (s + len == n && n == 64) {
                    openStart = x + s;
                    open = true;
                    break;
                }
                runs.push_back({x + s, x + s + len, 0});
                m &= m + (m & (~m + 1));  // clear the lowest block of ones
            }
            x += n;
        }
        if (open) runs.push_back({openStart, x1, 0});
    }

    // Gives every run of row y a label, joining it with the runs of the row
    // above that it touches (8-connectivity), and adds it to its label.
    void Connect(const std::vector<Run>& above, std::vector<Run>& runs, int y)
    {
        std::size_t j = 0;
        for (Run& r : runs) {
            while (j < above.size() && above[j].end < r.start) ++j;
            int label = -1;
            for (std::size_t k = j; k < above.size() && above[k].start <= r.end; ++k) {
                const int root = Find(above[k].label);
                if (label < 0) {
                    label = root;
                } else if (root != label) {
                    // The larger root points to the smaller.
                    if (root < label) {
                        parent_[static_cast<std::size_t>(label)] = root;
                        label = root;
                    } else {
                        parent_[static_cast<std::size_t>(root)] = label;
                    }
                }
            }
            if (label < 0) label = Open(r, y);
            r.label = label;
            LabelStats& s = stats_[static_cast<std::size_t>(label)];
            const std::int64_t len = r.end - r.start;
            s.area += static_cast<int>(len);
            s.sumX += len * (static_cast<std::int64_t>(r.start) + r.end - 1) / 2;
            s.sumY += len * y;
            s.minX = std::min(s.minX, r.start);
            s.maxX = std::max(s.maxX, r.end - 1);
            s.maxY = y;  // rows come in increasing order
        }
    }

    // Folds every label into its root and returns the regions of more than
    // minArea pixels in root order.
    void Finish(int minArea, std::vector<REGION_ENTRY>& out)
    {
        const std::size_t n = parent_.size();
        // A parent is always a smaller label, so it is resolved before its children.
        for (std::size_t l = 0; l < n; ++l) {
            const int p = parent_[l];
            if (static_cast<std::size_t>(p) == l) continue;
            const int root = parent_[static_cast<std::size_t>(p)];
            parent_[l] = root;
            LabelStats& to = stats_[static_cast<std::size_t>(root)];
            const LabelStats& from = stats_[l];
            to.sumX += from.sumX;
            to.sumY += from.sumY;
            to.area += from.area;
            to.minX = std::min(to.minX, from.minX);
            to.maxX = std::max(to.maxX, from.maxX);
            to.minY = std::min(to.minY, from.minY);
            to.maxY = std::max(to.maxY, from.maxY);
        }
        out.clear();
        for (std::size_t l = 0; l < n; ++l) {
            if (static_cast<std::size_t>(parent_[l]) != l) continue;
            const LabelStats& s = stats_[l];
            if (s.area <= minArea) continue;
            REGION_ENTRY e{};
            e.label = static_cast<int>(out.size()) + 1;
            e.area = s.area;
            e.centerX = static_cast<int>(s.sumX / s.area);
            e.centerY = static_cast<int>(s.sumY / s.area);
            e.minX = s.minX;
            e.maxX = s.maxX;
            e.minY = s.minY;
            e.maxY = s.maxY;
            e.kept = 1;
            out.push_back(e);
        }
    }

private:
    int Open(const Run& r, int y)
    {
        const int label = static_cast<int>(parent_.size());
        parent_.push_back(label);
        stats_.push_back({0, 0, 0, r.start, r.end - 1, y, y});
        return label;
    }

    int Find(int label) noexcept
    {
        // Path halving: every parent stays a smaller label.
        while (parent_[static_cast<std::size_t>(label)] != label) {
            const int up = parent_[static_cast<std::size_t>(label)];
            const int grand = parent_[static_cast<std::size_t>(up)];
            parent_[static_cast<std::size_t>(label)] = grand;
            label = grand;
        }
        return label;
    }

    std::vector<int> parent_;
    std::vector<LabelStats> stats_;
};

// Labels the window of an 8-bit picture; -1 when the picture cannot be read.
int Label(qCImage* picture, int minArea, tag_REC rect, std::vector<REGION_ENTRY>& out)
{
    out.clear();
    if (picture == nullptr || picture->Created != 1 || picture->Image == nullptr) return -1;
    const IplImage* image = picture->Image;
    if (image->depth != IPL_DEPTH_8U || image->nChannels != 1 || image->imageData == nullptr)
        return -1;
    const long long W = image->width;
    const long long H = image->height;

    // The rectangle clipped to the picture, less its outer ring.
    const long long x0 = std::max<long long>(rect.x, 0) + 1;
    const long long y0 = std::max<long long>(rect.y, 0) + 1;
    const long long x1 = std::min<long long>(static_cast<long long>(rect.x) + rect.width, W) - 1;
    const long long y1 = std::min<long long>(static_cast<long long>(rect.y) + rect.height, H) - 1;
    if (rect.width <= 0 || rect.height <= 0 || x0 >= x1 || y0 >= y1) return 0;

    Labeller labeller(static_cast<std::size_t>((x1 - x0) * (y1 - y0) / 8));
    std::vector<Run> above;
    std::vector<Run> runs;
    above.reserve(static_cast<std::size_t>(x1 - x0) / 2 + 1);
    runs.reserve(static_cast<std::size_t>(x1 - x0) / 2 + 1);
    const auto* base = reinterpret_cast<const std::uint8_t*>(image->imageData);
    for (long long y = y0; y < y1; ++y) {
        const std::uint8_t* row = base + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->widthStep);
        Labeller::RowRuns(row, static_cast<int>(x0), static_cast<int>(x1), runs);
        labeller.Connect(above, runs, static_cast<int>(y));
        std::swap(above, runs);
    }
    labeller.Finish(minArea, out);
    return static_cast<int>(out.size());
}

}  // namespace

int ConnectComponent(qCImage* picture, REGION_ENTRY* out, int capacity, int minArea,
                     tag_REC rect) noexcept
{
    if (capacity < 0 || (out == nullptr && capacity > 0)) return -1;
    try {
        std::vector<REGION_ENTRY> entries;
        if (Label(picture, minArea, rect, entries) < 0) return -1;
        const std::size_t n = std::min(entries.size(), static_cast<std::size_t>(capacity));
        std::copy_n(entries.begin(), n, out);
        return static_cast<int>(n);
    } catch (...) {
        return -1;
    }
}

int ConnectComponent(qCImage* picture, std::vector<REGION_ENTRY>& out, int minArea,
                     tag_REC rect) noexcept
{
    try {
        return Label(picture, minArea, rect, out);
    } catch (...) {
        out.clear();
        return -1;
    }
}

int RegionFiltering(REGION_ENTRY* entries, int count, int maxArea, int minArea, int, int,
                    double minSideRatio, double minFillRatio) noexcept
{
    if (entries == nullptr || count <= 0) return 0;
    for (int i = 0; i < count; ++i)
        entries[i].kept = entries[i].area > maxArea || entries[i].area < minArea ? 0 : 1;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        REGION_ENTRY& e = entries[i];
        if (e.kept == 0) continue;
        const std::int64_t w = static_cast<std::int64_t>(e.maxX) - e.minX;
        const std::int64_t h = static_cast<std::int64_t>(e.maxY) - e.minY;
        double side;
        if (w == 0 && h == 0)
            side = 1.0;
        else if (w == 0 || h == 0)
            side = 0.0;
        else
            side = static_cast<double>(std::min(w, h)) / static_cast<double>(std::max(w, h));
        const std::int64_t box = w * h;
        const double fill = box == 0 ? 1.0 : static_cast<double>(e.area) / static_cast<double>(box);
        if (side >= minSideRatio && fill >= minFillRatio)
            entries[kept++] = e;
        else
            e.kept = 0;
    }
    return kept;
}
