#include "ThresholdDLL.h"

#include "BlobLabelling.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using Histogram = std::array<std::uint64_t, 256>;
using Table = std::array<unsigned char, 256>;

// Where the pixels come from and where the results go: `height` rows of
// `width` pixels, each `stride` bytes apart on both sides.
struct Plan {
    const unsigned char* src = nullptr;
    unsigned char* dst = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;

    std::uint64_t Area() const noexcept
    {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    }
};

// A record chain resolved to its pixels, with the root it hangs from.
struct Chain {
    veyra::detail::GreyView view;
    const _IMAGE_ROI_TAG* root = nullptr;
};

// Resolves a record and its Parent chain (every level nested in the next and
// sharing the root's buffer), so the root's size bounds what it addresses.
bool ResolveChain(const _IMAGE_ROI_TAG* record, Chain& chain) noexcept
{
    if (!veyra::detail::ResolveView(record, chain.view))
        return false;
    chain.root = chain.view.root;
    return true;
}

// Image form: both records are whole images; the destination takes the
// source's pixels packed in the same order and must hold at least as many.
bool PlanImage(const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst, Plan& plan) noexcept
{
    Chain source;
    Chain target;
    if (!ResolveChain(src, source) || src->Parent != nullptr)
        return false;
    if (!ResolveChain(dst, target) || dst->Parent != nullptr)
        return false;
    const auto need = static_cast<std::int64_t>(src->Width) * src->Height;
    const auto have = static_cast<std::int64_t>(dst->Width) * dst->Height;
    if (have < need)
        return false;
    plan.src = src->Data;
    plan.dst = dst->Data;
    plan.stride = src->Width;
    plan.width = src->Width;
    plan.height = src->Height;
    return true;
}

// Region form: the result lands at the source region's position in the
// destination's buffer, addressed with the source's root width.
bool PlanRegion(const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst, Plan& plan) noexcept
{
    Chain source;
    Chain target;
    if (!ResolveChain(src, source) || !ResolveChain(dst, target))
        return false;
    const veyra::detail::GreyView& view = source.view;
    if (target.root->Width != source.root->Width)
        return false;
    if (static_cast<std::int64_t>(view.originY) + view.height > target.root->Height)
        return false;
    plan.src = view.origin;
    plan.dst = dst->Data + static_cast<std::ptrdiff_t>(view.originY) * view.stride + view.originX;
    plan.stride = view.stride;
    plan.width = view.width;
    plan.height = view.height;
    return true;
}

bool MakePlan(const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst, bool region,
              Plan& plan) noexcept
{
    return region ? PlanRegion(src, dst, plan) : PlanImage(src, dst, plan);
}

Histogram Count(const Plan& plan) noexcept
{
    // Four interleaved tables keep runs of equal pixels from stalling on one
    // counter.
    std::array<Histogram, 4> part{};
    for (int y = 0; y < plan.height; ++y) {
        const unsigned char* row = plan.src + plan.stride * y;
        int x = 0;
        for (; x + 4 <= plan.width; x += 4) {
            ++part[0][row[x]];
            ++part[1][row[x + 1]];
            ++part[2][row[x + 2]];
            ++part[3][row[x + 3]];
        }
        for (; x < plan.width; ++x)
            ++part[0][row[x]];
    }
    Histogram total{};
    for (int v = 0; v < 256; ++v)
        total[v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    return total;
}

void Apply(const Plan& plan, const Table& table) noexcept
{
    // Each pixel is read before its own output is written, so a source
    // mapped onto itself works in place.
    for (int y = 0; y < plan.height; ++y) {
        const unsigned char* in = plan.src + plan.stride * y;
        unsigned char* out = plan.dst + plan.stride * y;
        for (int x = 0; x < plan.width; ++x)
            out[x] = table[in[x]];
    }
}

// low for the levels below `level` (or up to and including it), else high.
Table TwoLevels(int level, bool levelIsLow, unsigned char low, unsigned char high) noexcept
{
    Table table{};
    for (int v = 0; v < 256; ++v)
        table[v] = (v < level || (levelIsLow && v == level)) ? low : high;
    return table;
}

std::array<double, 256> Normalise(const Histogram& counts, std::uint64_t area) noexcept
{
    std::array<double, 256> p{};
    const double n = static_cast<double>(area);
    for (int i = 0; i < 256; ++i)
        p[i] = static_cast<double>(counts[i]) / n;
    return p;
}

// The level maximising |w (1 - w) (m0 - m1)|, w the share at or below it and
// m0, m1 the two class means, scanned from 1 up with the first maximum kept.
// False when every pixel is 0 or 1: no split leaves a class above level 1.
bool MomentLevel(const Histogram& counts, std::uint64_t area, int& level) noexcept
{
    const std::array<double, 256> p = Normalise(counts, area);
    double mu = 0.0;
    for (int i = 0; i < 256; ++i)
        mu += i * p[i];

    double w = p[0] + p[1];
    double m0 = w == 0.0 ? 0.0 : p[1] / w;
    if (counts[0] + counts[1] == area || 1.0 - w == 0.0)
        return false;
    double best = std::fabs(w * (1.0 - w) * (m0 - (mu - w * m0) / (1.0 - w)));
    level = 1;
    for (int i = 2; i < 256; ++i) {
        const double next = w + p[i];
        m0 = next == 0.0 ? 0.0 : (i * p[i] + m0 * w) / next;
        if (1.0 - next != 0.0) {
            const double f =
                std::fabs(next * (1.0 - next) * (m0 - (mu - next * m0) / (1.0 - next)));
            if (f > best) {
                level = i;
                best = f;
            }
        }
        w = next;
    }
    return true;
}

// Entropy of the occupied levels first..last, each as a share of `mass`;
// 0 when the mass is not above 0.
double ClassEntropy(const std::array<double, 256>& p, int first, int last, double mass) noexcept
{
    if (!(mass > 0.0))
        return 0.0;
    double sum = 0.0;
    for (int k = first; k <= last; ++k) {
        if (p[k] > 0.0) {
            const double q = p[k] / mass;
            sum += q * std::log(q);
        }
    }
    return -sum;
}

// The first split t with the largest sum of the entropies of levels 0..t and
// t+1..255. Each split sums its two classes afresh: running sums would round
// differently and could reorder splits that score nearly alike.
int MaxEntropyLevel(const Histogram& counts, std::uint64_t area) noexcept
{
    const std::array<double, 256> p = Normalise(counts, area);
    int level = 0;
    double best = 0.0;
    double below = 0.0;  // P(t) = p(0) + ... + p(t)
    for (int t = 0; t < 256; ++t) {
        below += p[t];
        const double low = ClassEntropy(p, 0, t, below);
        const double high = t == 255 ? 0.0 : ClassEntropy(p, t + 1, 255, 1.0 - below);
        const double score = low + high;
        if (t == 0 || score > best) {
            level = t;
            best = score;
        }
    }
    return level;
}

// Moves the level to the truncated mean of the two class means (levels below
// it, and at it or above) until it moves by at most 1. No pixel below the
// level makes the candidate 0.
int ISODataLevel(const Histogram& counts) noexcept
{
    int first = 0;
    while (first < 255 && counts[first] == 0)
        ++first;
    int last = 255;
    while (last > 0 && counts[last] == 0)
        --last;
    if (last < first)
        last = first;  // unreachable for a source with pixels

    std::array<std::uint64_t, 257> n{};    // n[v]: pixels below v
    std::array<std::uint64_t, 257> sum{};  // sum[v]: sum of their levels
    for (int v = 0; v < 256; ++v) {
        n[v + 1] = n[v] + counts[v];
        sum[v + 1] = sum[v] + counts[v] * static_cast<std::uint64_t>(v);
    }

    int level = (first + last) / 2;
    // The candidate never decreases as the level rises, so the level moves
    // one way and settles within 128 steps; the bound only guards that.
    for (int step = 0; step < 1024; ++step) {
        int candidate = 0;
        const std::uint64_t lowCount = n[level];
        if (lowCount != 0) {
            const std::uint64_t highCount = n[256] - lowCount;
            const double m0 = static_cast<double>(sum[level]) / static_cast<double>(lowCount);
            const double m1 = highCount == 0 ? 0.0
                                             : static_cast<double>(sum[256] - sum[level]) /
                                                   static_cast<double>(highCount);
            candidate = static_cast<int>((m0 + m1) * 0.5);
        }
        if (candidate - level <= 1 && level - candidate <= 1)
            break;
        level = candidate;
    }
    return level;
}

}  // namespace

int ThresholdDLL::Fixed(const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst, bool region,
                        const Table& table) noexcept
{
    try {
        Plan plan;
        if (!MakePlan(src, dst, region, plan)) {
            ErrorCode = VeyraError::BadArgument;
            return 0;
        }
        Apply(plan, table);
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

int ThresholdDLL::Automatic(Method method, const _IMAGE_ROI_TAG* src, const _IMAGE_ROI_TAG* dst,
                            bool region, unsigned char low, unsigned char high) noexcept
{
    try {
        Plan plan;
        if (!MakePlan(src, dst, region, plan)) {
            ErrorCode = VeyraError::BadArgument;
            return 0;
        }
        const Histogram counts = Count(plan);
        int level = 0;
        switch (method) {
        case Method::Moment:
            if (!MomentLevel(counts, plan.Area(), level)) {
                ErrorCode = VeyraError::BadArgument;
                return 0;
            }
            break;
        case Method::MaxEntropy:
            level = MaxEntropyLevel(counts, plan.Area());
            break;
        case Method::ISOData:
            level = ISODataLevel(counts);
            break;
        }
        Apply(plan, TwoLevels(level, method == Method::Moment, low, high));
        AutoThresholdValue = static_cast<unsigned char>(level);
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

int ThresholdDLL::SC_ImageManualThreshold(SImageDLL src, SImageDLL dst, unsigned char threshold,
                                          unsigned char low, unsigned char high) noexcept
{
    return Fixed(src.GetParameter(), dst.GetParameter(), false,
                 TwoLevels(threshold, false, low, high));
}

int ThresholdDLL::SC_ImageManualThreshold(SROIDLL src, SROIDLL dst, unsigned char threshold,
                                          unsigned char low, unsigned char high) noexcept
{
    return Fixed(src.GetROIParameter(), dst.GetROIParameter(), true,
                 TwoLevels(threshold, false, low, high));
}

namespace {
Table ThreeLevels(unsigned char threshold1, unsigned char threshold2, unsigned char low,
                  unsigned char mid, unsigned char high) noexcept
{
    Table table{};
    for (int v = 0; v < 256; ++v)
        table[v] = v < threshold1 ? low : (v > threshold2 ? high : mid);
    return table;
}
}  // namespace

int ThresholdDLL::SC_ImageDoubleThreshold(SImageDLL src, SImageDLL& dst, unsigned char threshold1,
                                          unsigned char threshold2, unsigned char low,
                                          unsigned char mid, unsigned char high) noexcept
{
    return Fixed(src.GetParameter(), dst.GetParameter(), false,
                 ThreeLevels(threshold1, threshold2, low, mid, high));
}

int ThresholdDLL::SC_ImageDoubleThreshold(SROIDLL src, SROIDLL dst, unsigned char threshold1,
                                          unsigned char threshold2, unsigned char low,
                                          unsigned char mid, unsigned char high) noexcept
{
    return Fixed(src.GetROIParameter(), dst.GetROIParameter(), true,
                 ThreeLevels(threshold1, threshold2, low, mid, high));
}

int ThresholdDLL::SC_ImageMomentThreshold(SImageDLL src, SImageDLL dst, unsigned char low,
                                          unsigned char high) noexcept
{
    return Automatic(Method::Moment, src.GetParameter(), dst.GetParameter(), false, low, high);
}

int ThresholdDLL::SC_ImageMomentThreshold(SROIDLL src, SROIDLL dst, unsigned char low,
                                          unsigned char high) noexcept
{
    return Automatic(Method::Moment, src.GetROIParameter(), dst.GetROIParameter(), true, low,
                     high);
}

int ThresholdDLL::SC_ImageMaxEntropyThreshold(SImageDLL src, SImageDLL dst, unsigned char low,
                                              unsigned char high) noexcept
{
    return Automatic(Method::MaxEntropy, src.GetParameter(), dst.GetParameter(), false, low,
                     high);
}

int ThresholdDLL::SC_ImageMaxEntropyThreshold(SROIDLL src, SROIDLL dst, unsigned char low,
                                              unsigned char high) noexcept
{
    return Automatic(Method::MaxEntropy, src.GetROIParameter(), dst.GetROIParameter(), true, low,
                     high);
}

int ThresholdDLL::SC_ImageISODataThreshold(SImageDLL src, SImageDLL dst, unsigned char low,
                                           unsigned char high) noexcept
{
    return Automatic(Method::ISOData, src.GetParameter(), dst.GetParameter(), false, low, high);
}

int ThresholdDLL::SC_ImageISODataThreshold(SROIDLL src, SROIDLL dst, unsigned char low,
                                           unsigned char high) noexcept
{
    return Automatic(Method::ISOData, src.GetROIParameter(), dst.GetROIParameter(), true, low,
                     high);
}

unsigned char ThresholdDLL::GetAutoThresholdValue() const noexcept
{
    return AutoThresholdValue;
}

int ThresholdDLL::GetErrorCode() const noexcept
{
    return ErrorCode;
}
