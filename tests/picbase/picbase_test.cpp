// Picbase containers: shared image records, deep copy of the caller's pixels,
// neutral grey levels, and the window rules of regions.

#include "SImageDLL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Pixel (x, y) of a test picture; distinct enough that a wrong offset shows.
unsigned char PixelAt(int x, int y) { return static_cast<unsigned char>((x * 7 + y * 31 + 3) & 0xFF); }

// Packs the rows without gaps, so pixel (x, y) sits at index y * width + x. Tests rely on that
// layout when they compare the result with a record's Data.
std::vector<unsigned char> Pixels(int width, int height)
{
    // Width is widened to size_t before the multiplication, so the product is not computed in int.
    std::vector<unsigned char> bits(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bits[static_cast<std::size_t>(y) * width + x] = PixelAt(x, y);
    return bits;
}

// The local buffer dies on return, so every image made here already depends on SetImageParameter
// having copied the pixels. EXPECT is used because gtest's ASSERT macros return without a value
// and cannot stand in a function that returns an image.
SImageDLL MakeImage(int width, int height)
{
    std::vector<unsigned char> bits = Pixels(width, height);
    SImageDLL image;
    EXPECT_EQ(image.SetImageParameter(bits.data(), width, height), 1);
    return image;
}

// ---------------------------------------------------------------- SImageDLL

TEST(SImage, EmptyObjectHasNoRecord)
{
    SImageDLL image;
    EXPECT_EQ(image.GetParameter(), nullptr);
    SImageDLL copy = image;
    EXPECT_EQ(copy.GetParameter(), nullptr);
}

// Checks the copy in two stages: first that the record points at other memory while the caller's
// buffer still exists, then that the pixels survive that buffer being zeroed and freed.
TEST(SImage, RecordDescribesWholeImageOverPrivateDeepCopy)
{
    constexpr int kWidth = 13;
    constexpr int kHeight = 7;
    SImageDLL image;
    {
        // Held through a pointer so that the storage can be released in the middle of the test.
        auto bits = std::make_unique<std::vector<unsigned char>>(Pixels(kWidth, kHeight));
        ASSERT_EQ(image.SetImageParameter(bits->data(), kWidth, kHeight), 1);
        const _IMAGE_ROI_TAG* record = image.GetParameter();
        ASSERT_NE(record, nullptr);
        // Must be compared before the reset below, since a freed address may be handed out again
        // and would prove nothing.
        EXPECT_NE(record->Data, bits->data());
        // Overwrite, then free the caller's buffer at once (ASan would see any
        // later read of it).
        std::fill(bits->begin(), bits->end(), 0);
        bits.reset();
    }
    const _IMAGE_ROI_TAG* record = image.GetParameter();
    ASSERT_NE(record, nullptr);
    // A null Parent marks a whole image; a region's record has the image's record here instead.
    EXPECT_EQ(record->Parent, nullptr);
    EXPECT_EQ(record->OffsetX, 0);
    EXPECT_EQ(record->OffsetY, 0);
    EXPECT_EQ(record->Width, kWidth);
    EXPECT_EQ(record->Height, kHeight);
    ASSERT_NE(record->Data, nullptr);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(record->Data[y * kWidth + x], PixelAt(x, y)) << "x=" << x << " y=" << y;
}

TEST(SImage, CopiesShareOneRecordAndBuffer)
{
    SImageDLL original = MakeImage(8, 4);
    SImageDLL copied(original);
    SImageDLL assigned;
    assigned = copied;

    // Without this check the two comparisons below would also pass if all three objects had no
    // record.
    ASSERT_NE(original.GetParameter(), nullptr);
    EXPECT_EQ(copied.GetParameter(), original.GetParameter());
    EXPECT_EQ(assigned.GetParameter(), original.GetParameter());

    // A write through a copy's Data is seen by the original, and the reverse.
    copied.GetParameter()->Data[3 * 8 + 5] = 0xAB;
    // 3 * 8 + 5 is pixel (5, 3), which started as 5 * 7 + 3 * 31 + 3 = 131, so reading 0xAB (171)
    // can only come from the write through the copy.
    EXPECT_EQ(original.GetParameter()->Data[3 * 8 + 5], 0xAB);
    original.GetParameter()->Data[0] = 0xCD;
    EXPECT_EQ(assigned.GetParameter()->Data[0], 0xCD);
}

// Passing by value copies the object but not the pixels. The parameter is destroyed when the
// lambda returns, and the caller's record must outlive it.
TEST(SImage, ByValueArgumentSeesAndWritesCallersPixels)
{
    SImageDLL image = MakeImage(4, 4);
    auto writeThroughCopy = [](SImageDLL byValue) { byValue.GetParameter()->Data[5] = 0x11; };
    writeThroughCopy(image);
    EXPECT_EQ(image.GetParameter()->Data[5], 0x11);
}

TEST(SImage, CopiesDestroyedInAnyOrderLeaveTheLastValid)
{
    // Starts sorted because next_permutation stops when it wraps round to the sorted order; from
    // here the loop covers all six orders.
    std::array<int, 3> order = {0, 1, 2};
    do {
        SCOPED_TRACE(::testing::Message() << "destroy order " << order[0] << order[1] << order[2]);
        std::array<std::unique_ptr<SImageDLL>, 3> owners;
        owners[0] = std::make_unique<SImageDLL>(MakeImage(9, 5));
        owners[1] = std::make_unique<SImageDLL>(*owners[0]);
        owners[2] = std::make_unique<SImageDLL>();
        *owners[2] = *owners[1];
        // Kept only to compare addresses, so that the survivor is shown to hold the original
        // record and not a fresh one.
        _IMAGE_ROI_TAG* const shared = owners[0]->GetParameter();

        owners[order[0]].reset();
        owners[order[1]].reset();
        // For the order 1, 0, 2 this is the object filled by assignment, after both the copy it
        // was assigned from and the first image are gone.
        const SImageDLL& last = *owners[order[2]];
        ASSERT_EQ(last.GetParameter(), shared);
        EXPECT_EQ(last.GetParameter()->Width, 9);
        EXPECT_EQ(last.GetParameter()->Height, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(last.GetParameter()->Data[y * 9 + x], PixelAt(x, y));
        // Index 44 is 4 * 9 + 8, the last byte of the 9 x 5 buffer.
        last.GetParameter()->Data[44] = 1;  // still writable
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SImage, RejectsNullBitsAndNonPositiveSizes)
{
    // Sixteen bytes are enough for 4 x 4, so the buffer itself is no reason for a refusal; the
    // null pointer or the sizes in each case are.
    unsigned char bits[16] = {};
    struct Case {
        const char* name;
        unsigned char* bits;
        int width;
        int height;
    };
    const Case cases[] = {
        {"null bits", nullptr, 4, 4},
        {"zero width", bits, 0, 4},
        {"zero height", bits, 4, 0},
        {"negative width", bits, -1, 4},
        {"negative height", bits, 4, -3},
        {"most negative width", bits, INT_MIN, 1},
        {"most negative height", bits, 1, INT_MIN},
        {"both zero", bits, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SImageDLL fresh;
        EXPECT_EQ(fresh.SetImageParameter(c.bits, c.width, c.height), 0);
        EXPECT_EQ(fresh.GetParameter(), nullptr);

        // A rejected call also leaves no image behind on an object that had one.
        SImageDLL used = MakeImage(4, 4);
        // The bits are the same rejected ones, so an implementation that returned early before
        // clearing the old record would fail on the next line.
        EXPECT_EQ(used.SetImageParameter(c.bits, c.width, c.height), 0);
        EXPECT_EQ(used.GetParameter(), nullptr);
    }
}

TEST(SImage, StridedRowsArePacked)
{
    // 5 x 3 pixels in rows 8 bytes apart; the padding must not reach the copy.
    const int width = 5, height = 3, stride = 8;
    // The filler 0xEE is 238, while the largest pixel here is 4 * 7 + 2 * 31 + 3 = 93, so a
    // padding byte in the copy cannot pass for a pixel.
    std::vector<unsigned char> padded(static_cast<std::size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            padded[static_cast<std::size_t>(y) * stride + x] = PixelAt(x, y);

    SImageDLL image;
    ASSERT_EQ(image.SetImageParameter(padded.data(), width, height, stride), 1);
    const _IMAGE_ROI_TAG* record = image.GetParameter();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Width, width);
    const std::vector<unsigned char> expected = Pixels(width, height);
    // Compares 15 consecutive bytes. If the stride had been kept, the sixth byte would be padding
    // instead of the first pixel of row 1.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record->Data));

    // A stride shorter than a row is refused and leaves no image.
    EXPECT_EQ(image.SetImageParameter(padded.data(), width, height, width - 1), 0);
    EXPECT_EQ(image.GetParameter(), nullptr);
}

TEST(SImage, SmallestImageIsAccepted)
{
    unsigned char one = 42;
    SImageDLL image;
    ASSERT_EQ(image.SetImageParameter(&one, 1, 1), 1);
    ASSERT_NE(image.GetParameter(), nullptr);
    EXPECT_EQ(image.GetParameter()->Width, 1);
    EXPECT_EQ(image.GetParameter()->Height, 1);
    EXPECT_EQ(image.GetParameter()->Data[0], 42);
}

// ---------------------------------------------------------------- neutral levels

short ExpectedNeutral(int code)
{
    // Code 3 has no level, so it falls to -1 together with 0 and everything from 7 up. The return
    // type is short because -1 must stay distinct from the levels 0 to 255.
    switch (code) {
    case 1: return 0;
    case 2: return 255;
    case 4: return 0;
    case 5: return 128;
    case 6: return 255;
    default: return -1;
    }
}

// The level must depend on the code alone: empty and filled objects, images and regions all have
// to give the same answer.
TEST(Neutral, EveryCodeOnBothContainers)
{
    const SImageDLL emptyImage;
    const SImageDLL image = MakeImage(3, 3);
    const SROIDLL emptyRegion;
    SROIDLL region;
    ASSERT_EQ(region.SetROIParameter(image, 1, 1, 2, 2), 1);
    // Counted in int, because an unsigned char would wrap from 255 to 0 and the loop would not
    // end.
    for (int code = 0; code <= 255; ++code) {
        const auto c = static_cast<unsigned char>(code);
        SCOPED_TRACE(code);
        EXPECT_EQ(emptyImage.GetNeutral(c), ExpectedNeutral(code));
        EXPECT_EQ(image.GetNeutral(c), ExpectedNeutral(code));
        EXPECT_EQ(emptyRegion.GetNeutral(c), ExpectedNeutral(code));
        EXPECT_EQ(region.GetNeutral(c), ExpectedNeutral(code));
    }
}

// ---------------------------------------------------------------- SROIDLL

struct Window {
    int x, y, width, height;
};

std::string Describe(const Window& w)
{
    return "(" + std::to_string(w.x) + ", " + std::to_string(w.y) + ", " + std::to_string(w.width) +
           ", " + std::to_string(w.height) + ")";
}

TEST(SROI, EmptyRegionHasNoRecord)
{
    SROIDLL region;
    EXPECT_EQ(region.GetROIParameter(), nullptr);
}

TEST(SROI, WindowsInsideTheImageGiveARecord)
{
    constexpr int W = 20;
    constexpr int H = 11;
    const SImageDLL image = MakeImage(W, H);
    const Window windows[] = {
        {0, 0, W, H},          // the whole image
        {0, 0, 1, 1},          // each corner pixel
        {W - 1, 0, 1, 1},
        {0, H - 1, 1, 1},
        {W - 1, H - 1, 1, 1},
        {3, 2, 7, 5},
        {W - 5, H - 5, 5, 5},  // touching the right and bottom edges
        {0, 4, W, 1},          // one full row
        {6, 0, 1, H},          // one full column
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(Describe(w));
        SROIDLL region;
        ASSERT_EQ(region.SetROIParameter(image, w.x, w.y, w.width, w.height), 1);
        const _IMAGE_ROI_TAG* r = region.GetROIParameter();
        ASSERT_NE(r, nullptr);
        // Data is the start of the whole image, not of the window. Readers must add the offsets
        // themselves and step rows by the parent's width.
        EXPECT_EQ(r->Data, image.GetParameter()->Data);
        EXPECT_EQ(r->Parent, image.GetParameter());
        EXPECT_EQ(r->OffsetX, w.x);
        EXPECT_EQ(r->OffsetY, w.y);
        EXPECT_EQ(r->Width, w.width);
        EXPECT_EQ(r->Height, w.height);
        // The first and last pixels of the window resolve through the record.
        const int stride = r->Parent->Width;
        // For the window {3, 2, 7, 5} the first pixel is at 2 * 20 + 3 = 43 and the last at (2 + 5
        // - 1) * 20 + 3 + 7 - 1 = 129, which is pixel (9, 6).
        EXPECT_EQ(r->Data[(r->OffsetY) * stride + r->OffsetX], PixelAt(w.x, w.y));
        EXPECT_EQ(r->Data[(r->OffsetY + r->Height - 1) * stride + r->OffsetX + r->Width - 1],
                  PixelAt(w.x + w.width - 1, w.y + w.height - 1));
    }
}

TEST(SROI, WindowsNotInsideTheImageGiveNoRecord)
{
    constexpr int W = 20;
    constexpr int H = 11;
    const SImageDLL image = MakeImage(W, H);
    // The plain cases miss by as little as one pixel, such as 15 + 6 = 21 against a width of 20.
    // In the wrapping ones, 1 + INT_MAX would become negative in 32 bits and slip under a check of
    // the form x + width <= W.
    const Window windows[] = {
        {-1, 0, 5, 5},
        {0, -1, 5, 5},
        {0, 0, 0, 5},
        {0, 0, 5, 0},
        {0, 0, -5, 5},
        {0, 0, 5, -5},
        {0, 0, W + 1, 1},
        {0, 0, 1, H + 1},
        {W - 5, 0, 6, 5},
        {0, H - 5, 5, 6},
        {W, 0, 1, 1},
        {0, H, 1, 1},
        // Sums that wrap in 32 bits.
        {1, 0, INT_MAX, 1},
        {0, 1, 1, INT_MAX},
        {INT_MAX, 0, INT_MAX, 1},
        {0, INT_MAX, 1, INT_MAX},
        {INT_MAX, INT_MAX, 1, 1},
        {INT_MAX, 0, 1, 1},
        {0, 0, INT_MAX, INT_MAX},
        {INT_MIN, 0, 1, 1},
        {0, INT_MIN, 1, 1},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {0, 0, INT_MIN, 1},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(Describe(w));
        SROIDLL fresh;
        EXPECT_EQ(fresh.SetROIParameter(image, w.x, w.y, w.width, w.height), 0);
        EXPECT_EQ(fresh.GetROIParameter(), nullptr);

        // A rejected window also drops the record an earlier window gave.
        SROIDLL used;
        // A window known to be valid, so that there is a record to lose when the next call is
        // refused.
        ASSERT_EQ(used.SetROIParameter(image, 1, 1, 2, 2), 1);
        EXPECT_EQ(used.SetROIParameter(image, w.x, w.y, w.width, w.height), 0);
        EXPECT_EQ(used.GetROIParameter(), nullptr);
    }
}

TEST(SROI, EmptyImageGivesNoRecord)
{
    SROIDLL region;
    EXPECT_EQ(region.SetROIParameter(SImageDLL(), 0, 0, 1, 1), 0);
    EXPECT_EQ(region.GetROIParameter(), nullptr);
}

TEST(SROI, RegionKeepsImageStorageAlive)
{
    SROIDLL region;
    // Outlives the image object on purpose; it is only compared with the region's Parent and not
    // followed itself.
    _IMAGE_ROI_TAG* parentRecord = nullptr;
    {
        SImageDLL image = MakeImage(16, 9);
        ASSERT_EQ(region.SetROIParameter(image, 4, 3, 10, 6), 1);
        parentRecord = image.GetParameter();
    }  // the last SImageDLL is gone
    const _IMAGE_ROI_TAG* r = region.GetROIParameter();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Parent, parentRecord);
    EXPECT_EQ(r->Parent->Width, 16);
    EXPECT_EQ(r->Parent->Height, 9);
    EXPECT_EQ(r->Parent->Data, r->Data);
    // The window starts at (4, 3) in an image 16 wide, so window pixel (0, 0) is read at 3 * 16 +
    // 4 = 52.
    for (int y = 0; y < r->Height; ++y)
        for (int x = 0; x < r->Width; ++x)
            ASSERT_EQ(r->Data[(y + r->OffsetY) * 16 + x + r->OffsetX], PixelAt(x + 4, y + 3));

    // Copies of the region keep it alive as well.
    SROIDLL copy = region;
    // Assigning an empty region gives up this object's hold. With the image gone too, the copy is
    // the last owner of the pixels.
    region = SROIDLL();
    ASSERT_NE(copy.GetROIParameter(), nullptr);
    EXPECT_EQ(copy.GetROIParameter()->Parent->Data[0], PixelAt(0, 0));
}

TEST(SROI, RegionSeesWritesThroughTheImage)
{
    SImageDLL image = MakeImage(10, 10);
    SROIDLL region;
    ASSERT_EQ(region.SetROIParameter(image, 2, 3, 4, 4), 1);
    // 3 * 10 + 2 is the window's top left pixel, made as 2 * 7 + 3 * 31 + 3 = 110, so 0xEE below
    // shows that the region reads the shared buffer.
    image.GetParameter()->Data[3 * 10 + 2] = 0xEE;
    const _IMAGE_ROI_TAG* r = region.GetROIParameter();
    EXPECT_EQ(r->Data[r->OffsetY * 10 + r->OffsetX], 0xEE);
}

}  // namespace
