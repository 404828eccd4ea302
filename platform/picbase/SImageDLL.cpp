/*
 * Holds grey images and windows onto them in shared, reference-counted stores, and resolves a
 * record's parent chain to an address in the root's pixels. SetImageParameter copies the caller's
 * bytes into a fresh ImageStore; SetROIParameter then builds a RegionStore that owns a share of
 * it, so a window outlives the image object it came from. Both setters drop their old store first
 * and attach the new one last, so a failed call leaves the object empty.
 */
#include "SImageDLL.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace picbase::detail {

struct ImageStore {
    _IMAGE_ROI_TAG record{};
    std::unique_ptr<unsigned char[]> pixels;
};

struct RegionStore {
    std::shared_ptr<ImageStore> image;  // keeps the parent record and pixels alive
    _IMAGE_ROI_TAG record{};
};

namespace {
// -1 marks an unknown code, since 0 is a real level.
short NeutralLevel(unsigned char code) noexcept
{
    switch (code) {
    case 1: return 0;
    case 2: return 255;
    case 4: return 0;
    case 5: return 128;
    case 6: return 255;
    default: return -1;
    }
}
}  // namespace

}  // namespace picbase::detail

using picbase::detail::ImageStore;
using picbase::detail::RegionStore;

bool ResolveRecord(const _IMAGE_ROI_TAG* record, PicbaseView& view) noexcept
{
    // A chain deeper than this is a cycle or garbage, not a region.
    constexpr int kMaxDepth = 4096;
    if (record == nullptr || record->Data == nullptr)
        return false;
    std::int64_t originX = 0;
    std::int64_t originY = 0;
    const _IMAGE_ROI_TAG* level = record;
    for (int depth = 0;; ++depth) {
        // Records of equal size without offsets pass the nesting tests, so a cycle of them is
        // ended only by the depth limit. The Data test keeps the final address in the root's
        // buffer.
        if (depth > kMaxDepth || level->Width < 1 || level->Height < 1 || level->OffsetX < 0 ||
            level->OffsetY < 0 || level->Data != record->Data)
            return false;
        const _IMAGE_ROI_TAG* parent = level->Parent;
        if (parent == nullptr) {
            if (level->OffsetX != 0 || level->OffsetY != 0)
                return false;
            break;
        }
        // The sum is 64-bit because an offset and width near the int limit would overflow.
        if (static_cast<std::int64_t>(level->OffsetX) + level->Width > parent->Width ||
            static_cast<std::int64_t>(level->OffsetY) + level->Height > parent->Height)
            return false;
        originX += level->OffsetX;
        originY += level->OffsetY;
        level = parent;
    }
    // Every level nests in the next, so the origin lies inside the root.
    view.stride = level->Width;
    view.width = record->Width;
    view.height = record->Height;
    view.originX = static_cast<int>(originX);
    view.originY = static_cast<int>(originY);
    // A region at (2, 3) inside one at (10, 5) of a 100-wide root gets origin (12, 8), hence Data
    // + 8 * 100 + 12 = Data + 812.
    view.origin = record->Data + originY * view.stride + originX;
    view.root = level;
    return true;
}

SImageDLL::SImageDLL() noexcept = default;
SImageDLL::SImageDLL(const SImageDLL&) noexcept = default;
SImageDLL& SImageDLL::operator=(const SImageDLL&) noexcept = default;
SImageDLL::~SImageDLL() = default;

int SImageDLL::SetImageParameter(unsigned char* bits, int width, int height) noexcept
{
    return SetImageParameter(bits, width, height, width);
}

int SImageDLL::SetImageParameter(const unsigned char* bits, int width, int height,
                                 int stride) noexcept
{
    store_.reset();
    if (bits == nullptr || width <= 0 || height <= 0 || stride < width)
        return 0;
    const auto count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Matters where size_t has 32 bits: 65536 x 65536 is 2^32 and would wrap to 0.
    if (count > SIZE_MAX)
        return 0;
    try {
        auto store = std::make_shared<ImageStore>();
        store->pixels.reset(new unsigned char[static_cast<std::size_t>(count)]);
        unsigned char* out = store->pixels.get();
        if (stride == width) {
            std::memcpy(out, bits, static_cast<std::size_t>(count));
        } else {
            // Drops the row padding, because the record has no stride of its own and its width
            // serves as one.
            for (int y = 0; y < height; ++y)
                std::memcpy(out + static_cast<std::size_t>(y) * width,
                            bits + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width));
        }
        store->record = _IMAGE_ROI_TAG{out, nullptr, 0, 0, width, height};
        store_ = std::move(store);
        return 1;
    } catch (...) {
        // An allocation failure must end here, as an exception leaving a noexcept method
        // terminates the program.
        return 0;
    }
}

_IMAGE_ROI_TAG* SImageDLL::GetParameter() const noexcept
{
    // The pointer owns nothing: it lasts only while an image or region still holds this store.
    return store_ ? &store_->record : nullptr;
}

short SImageDLL::GetNeutral(unsigned char code) const noexcept
{
    return picbase::detail::NeutralLevel(code);
}

SROIDLL::SROIDLL() noexcept = default;
SROIDLL::SROIDLL(const SROIDLL&) noexcept = default;
SROIDLL& SROIDLL::operator=(const SROIDLL&) noexcept = default;
SROIDLL::~SROIDLL() = default;

int SROIDLL::SetROIParameter(SImageDLL image, int x, int y, int width, int height) noexcept
{
    store_.reset();
    const std::shared_ptr<ImageStore>& source = image.store_;
    if (!source)
        return 0;
    const _IMAGE_ROI_TAG& root = source->record;
    // 64-bit sums: x + width cannot overflow here.
    if (x < 0 || y < 0 || width < 1 || height < 1 ||
        static_cast<std::int64_t>(x) + width > root.Width ||
        static_cast<std::int64_t>(y) + height > root.Height)
        return 0;
    try {
        auto store = std::make_shared<RegionStore>();
        store->image = source;
        // Parent points into the shared store, not into the by-value image argument, so it stays
        // valid after the return.
        store->record = _IMAGE_ROI_TAG{root.Data, &store->image->record, x, y, width, height};
        store_ = std::move(store);
        return 1;
    } catch (...) {
        return 0;
    }
}

_IMAGE_ROI_TAG* SROIDLL::GetROIParameter() const noexcept
{
    return store_ ? &store_->record : nullptr;
}

short SROIDLL::GetNeutral(unsigned char code) const noexcept
{
    return picbase::detail::NeutralLevel(code);
}
