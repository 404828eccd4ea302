// The second build's own interface: UTF-16 text drawing, the conversions that
// take the image pointer by reference, qCImage without message boxes or
// existence test, and accessors that are functions of the library.

#include "qConvert.h"
#include "qDraw.h"
#include "qGeometry.h"
#include "qRecordingContext.h"
#include "qTransition.h"
#include "qWorld.h"
#include "tessellib_support.h"
#include "vyMessage.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tessellibtest;

// A Picbase image holding a copy of an 8UC1 Mat.
SImageDLL MakeImage(const cv::Mat& pixels)
{
    // The clone packs the rows without gaps. SetImageParameter gets a width and a height but no
    // row step, so a Mat cut out of a wider one would otherwise be read wrongly. `packed` dies on
    // return, so the image must hold its own copy by then.
    cv::Mat packed = pixels.clone();
    SImageDLL image;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns an image.
    EXPECT_EQ(image.SetImageParameter(packed.data, packed.cols, packed.rows), 1);
    return image;
}

// Records every message that reaches the sink while it lives.
class MessageRecorder {
public:
    MessageRecorder()
    {
        // The handler captures `this`, so the recorder must stay at its address for as long as the
        // handler is installed. The handler that was there before is kept for the destructor.
        previous_ = vy::SetMessageHandler([this](const std::string& caption, const std::string& text, vy::MessageIcon) {
            messages_.push_back(caption + ": " + text);
        });
    }
    // Puts the earlier handler back before the members go. Recorders that overlap must end in
    // reverse order, or a handler pointing to a dead recorder would be installed again.
    ~MessageRecorder() { vy::SetMessageHandler(previous_); }
    // A copy would restore the handler a second time, while messages would still go to the
    // original.
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    vy::MessageHandler previous_;
    std::vector<std::string> messages_;
};

// ---------------------------------------------------------------------------
// qDraw_Text: UTF-16 in, the UTF-8 bytes (hand-encoded) on the context.

TEST(DrawText, Utf16TextArrivesAsUtf8WithLoneSurrogatesReplaced)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::string utf8;
    };
    const Case cases[] = {
        {"Latin", u"Gr\u00F6\u00DFe", "\x47\x72\xC3\xB6\xC3\x9F\x65"},
        {"surrogate pair U+1F600", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string{0xD800}, "\xEF\xBF\xBD"},
        {"lone low surrogate between letters", std::u16string{u'a', 0xDC00, u'b'}, "a\xEF\xBF\xBD" "b"},
        {"high surrogate before a letter", std::u16string{0xD800, u'A'}, "\xEF\xBF\xBD" "A"},
        {"two highs then a low", std::u16string{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case, so the count of calls below belongs to this text alone.
        qRecordingContext dc;
        qDraw_Text(&dc, 10.0f, 20.0f, c.text.c_str(), 6, 0x00112233u);
        // Empty text must be recorded as a call too. The ASSERT also guards the index on the next
        // line.
        ASSERT_EQ(dc.Calls().size(), 1u);
        const qRecordingContext::Call& call = dc.Calls()[0];
        EXPECT_EQ(call.kind, qRecordingContext::Kind::Text);
        EXPECT_EQ(call.text, c.utf8);
        EXPECT_EQ(call.colour, 0x00112233u);
    }
}

TEST(DrawText, CellHeightPositionAndRefusals)
{
    qRecordingContext dc;
    qDraw_Text(&dc, 3.9f, -2.7f, u"x", 8, 0);
    ASSERT_EQ(dc.Calls().size(), 1u);
    // The negative coordinate tells truncation from rounding down: -2.7 becomes -2, where floor
    // would give -3.
    EXPECT_EQ(dc.Calls()[0].args[0], 3);   // truncated toward zero
    EXPECT_EQ(dc.Calls()[0].args[1], -2);
    EXPECT_EQ(dc.Calls()[0].args[2], 16);  // cell height 2 x size

    // The length stops at the first zero unit.
    dc.Clear();
    // The second zero ends the array for a reader that runs past the first, so such a mistake
    // shows up as different text and not as a read beyond the array.
    const char16_t stopped[] = {u'a', 0, u'b', 0};
    qDraw_Text(&dc, 0, 0, stopped, 1, 0);
    ASSERT_EQ(dc.Calls().size(), 1u);
    EXPECT_EQ(dc.Calls()[0].text, "a");

    dc.Clear();
    // Null text records no call at all, unlike the empty string, which records one with empty
    // text.
    qDraw_Text(&dc, 0, 0, nullptr, 8, 0);
    EXPECT_TRUE(dc.Calls().empty());
    qDraw_Text(nullptr, 0, 0, u"x", 8, 0);  // nothing to draw on: no crash
}

// ---------------------------------------------------------------------------
// VyConvert into a picture held by reference.

// The 5 x 3 source: fifteen distinct bytes.
cv::Mat FifteenBytes()
{
    cv::Mat m(3, 5, CV_8UC1);
    // The largest value is 17 * 14 + 3 = 241, so nothing wraps and the bytes stay distinct; a
    // shifted or swapped row cannot pass as equal. The flat index works because a newly created
    // Mat has no gaps between its rows.
    for (int i = 0; i < 15; ++i) m.data[i] = static_cast<unsigned char>(17 * i + 3);
    return m;
}

TEST(VyConvertByReference, WritesInPlaceOnlyIntoAMatchingGreyPicture)
{
    struct Case {
        const char* name;
        int width, height, bpp;  // 0: a blank target
        bool withRegion;
        bool samePicture;        // the IplImage is kept
    };
    // Size and depth decide whether the picture is reused; a region set on it does not prevent
    // that. One column less, one row more or more than 8 bits each lead to a new IplImage.
    const Case cases[] = {
        {"8-bit 5x3", 5, 3, 8, false, true},
        {"8-bit 5x3 with a region", 5, 3, 8, true, true},
        {"8-bit 4x3", 4, 3, 8, false, false},
        {"8-bit 5x4", 5, 4, 8, false, false},
        {"24-bit 5x3", 5, 3, 24, false, false},
        {"32-bit 5x3", 5, 3, 32, false, false},
        {"blank", 0, 0, 0, false, false},
    };
    const cv::Mat source = FifteenBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = c.bpp == 0 ? std::make_unique<qCImage>()
                                : std::make_unique<qCImage>(c.width, c.height, static_cast<unsigned char>(c.bpp), 0);
        if (c.bpp != 0) {
            // 9 is not among the source bytes (3, 20, 37 and so on), so a pixel that was not
            // written shows. The border flag is set so that the check for 0 below proves the
            // conversion cleared it.
            Rows(*owner).setTo(cv::Scalar::all(9));
            owner->BorderValid = 1;
        }
        // The region covers two pixels of one row. The conversion must still fill all 5 x 3 pixels
        // and lift the region, both in the qCImage and in its IplImage.
        if (c.withRegion) {
            ASSERT_EQ(owner->SetROI(1, 1, 2, 1), 1);
        }
        // Kept for comparing addresses only: when the picture is replaced, the old IplImage may be
        // gone, so it must not be dereferenced after the call.
        const IplImage* before = owner->Image;
        qCImage* target = owner.get();

        EXPECT_TRUE(VyConvert(MakeImage(source), target));
        // The pointer goes in by reference and could be redirected. It must still name the object
        // that `owner` will delete; only the IplImage inside may change.
        EXPECT_EQ(target, owner.get());
        ASSERT_NE(target->Image, nullptr);
        EXPECT_EQ(target->Image == before, c.samePicture);
        EXPECT_EQ(target->Image->nChannels, 1);
        EXPECT_EQ(target->Image->depth, IPL_DEPTH_8U);
        EXPECT_TRUE(Equal(Rows(*target), source));
        EXPECT_EQ(target->ROIActive, 0);
        EXPECT_EQ(target->Image->roi, nullptr);
        EXPECT_EQ(target->BorderValid, 0);
    }
}

TEST(VyConvertByReference, RefusalsChangeNothing)
{
    // Since the pointer is passed by reference, a conversion could create a picture for it. A null
    // target is refused instead and stays null.
    qCImage* none = nullptr;
    EXPECT_FALSE(VyConvert(MakeImage(FifteenBytes()), none));
    EXPECT_EQ(none, nullptr);

    // The size, the region and the value 77 all differ from what a successful conversion would
    // leave, so even a partly done one is noticed.
    qCImage held(4, 2, 8, 0);
    Rows(held).setTo(cv::Scalar(77));
    ASSERT_EQ(held.SetROI(1, 0, 2, 1), 1);
    const IplImage* before = held.Image;
    qCImage* target = &held;

    struct Case {
        const char* name;
        int width, height;  // written into the record; 0 x 0 keeps it null
    };
    const Case cases[] = {
        {"no record", 0, 0},
        {"width 0", 0, 3},
        {"height 10000", 5, 10000},
        {"width 10000", 10000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SImageDLL image;
        // "width 0" still enters here because its height is 3; just the 0 x 0 case leaves the
        // image without a record.
        if (c.width != 0 || c.height != 0) {
            image = MakeImage(FifteenBytes());
            // The record changes while its data stays at 15 bytes. A height of 10000 would call
            // for 5 * 10000 bytes, so the refusal has to come before any pixel is read.
            image.GetParameter()->Width = c.width;
            image.GetParameter()->Height = c.height;
        }
        EXPECT_FALSE(VyConvert(image, target));
        EXPECT_EQ(target, &held);
        EXPECT_EQ(held.Image, before);
        EXPECT_EQ(held.ROIActive, 1);
        // The comparison gives a mask of the pixels that are no longer 77, and none may be set.
        EXPECT_EQ(cv::countNonZero(Rows(held) != 77), 0);
    }
}

// VyROI through a reference: a region at (3, 4) of a sub-region at (10, 20)
// reads from (13, 24) of the root; a root 6 wide has rows 6 bytes apart.
// Pixels outside rect keep their value and rect stays the region.
TEST(VyROIByReference, PastesFromTheSummedOffsetsAndLeavesTheRestAlone)
{
    struct Case {
        const char* name;
        cv::Size root;
        cv::Point sub;
        cv::Rect region;  // inside the sub-region
        cv::Point fromRoot;
    };
    // In the first case the source starts at index 24 * 20 + 13 = 493 of the root, which holds 493
    // % 251 = 242; using the region's own offset alone would read index 83. In the second it
    // starts at 3 * 6 + 2 = 20, while rows padded to 8 bytes would give 26.
    const Case cases[] = {
        {"region (3,4) in sub-region (10,20)", {20, 32}, {10, 20}, {3, 4, 4, 5}, {13, 24}},
        {"root 6 wide", {6, 9}, {1, 2}, {1, 1, 3, 4}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat pixels(c.root, CV_8UC1);
        for (int i = 0; i < pixels.rows * pixels.cols; ++i) pixels.data[i] = static_cast<unsigned char>(i % 251);
        SImageDLL image = MakeImage(pixels);
        _IMAGE_ROI_TAG* rootRecord = image.GetParameter();
        ASSERT_NE(rootRecord, nullptr);
        // A hand-made record linked to the root, with its offset and the size that remains: 10 x
        // 12 in the first case. The region's record will point to it, so it must live until VyROI
        // has returned.
        _IMAGE_ROI_TAG sub{rootRecord->Data, rootRecord, c.sub.x, c.sub.y, c.root.width - c.sub.x,
                           c.root.height - c.sub.y};
        SROIDLL region;
        // Gives the region a record of its own; the 1 x 1 area is a placeholder that the next
        // statement overwrites with the nested one.
        ASSERT_EQ(region.SetROIParameter(image, 0, 0, 1, 1), 1);
        *region.GetROIParameter() =
            _IMAGE_ROI_TAG{rootRecord->Data, &sub, c.region.x, c.region.y, c.region.width, c.region.height};

        qCImage held(15, 11, 8, 0);
        Rows(held).setTo(cv::Scalar(200));
        const cv::Mat before = Rows(held).clone();
        qCImage* target = &held;
        const tag_REC rect{2, 3, c.region.width, c.region.height};
        VyROI(target, region, rect);

        EXPECT_EQ(target, &held);
        const cv::Rect r(rect.x, rect.y, rect.width, rect.height);
        // The mask is zero inside the rectangle and 255 elsewhere, so the maximum norm below
        // compares just the pixels that must not change.
        cv::Mat outside(before.size(), CV_8UC1, cv::Scalar(255));
        outside(r).setTo(0);
        EXPECT_EQ(cv::norm(Rows(held), before, cv::NORM_INF, outside), 0);
        EXPECT_TRUE(Equal(Rows(held)(r), pixels(cv::Rect(c.fromRoot, c.region.size()))));
        // A paste leaves the region active, whereas VyConvert lifts it.
        EXPECT_EQ(held.ROIActive, 1);
    }
}

// ---------------------------------------------------------------------------
// qCImage: no message sink, no existence test.

TEST(ImageSecondBuild, EveryPathThatDoesNotDecodeGives113)
{
    TempDir dir;
    {
        // The inner block closes the stream, so the bytes are on disk before the file is loaded.
        std::ofstream junk(dir / "junk.png", std::ios::binary);
        junk << "not a picture";
    }
    const std::string missing = dir / "missing.png";
    // Widening char by char is right for plain ASCII paths only.
    const std::wstring wideMissing(missing.begin(), missing.end());
    // A surrogate without its partner has no valid UTF-8 form, so this name fails at the
    // conversion, before there is a path to open.
    const std::wstring wideLone = std::wstring(1, static_cast<wchar_t>(0xD800)) + L".png";

    MessageRecorder sink;
    struct Case {
        const char* name;
        std::function<int(qCImage&)> load;
    };
    const Case cases[] = {
        {"missing, narrow", [&](qCImage& i) { return i.Load(missing.c_str()); }},
        {"missing, wide", [&](qCImage& i) { return i.Load(wideMissing.c_str()); }},
        {"missing, CString", [&](qCImage& i) { return i.Load(CString(missing.c_str())); }},
        {"not a picture", [&](qCImage& i) { return i.Load((dir / "junk.png").c_str()); }},
        {"a folder", [&](qCImage& i) { return i.Load((dir / "").c_str()); }},
        {"null", [](qCImage& i) { return i.Load(static_cast<const char*>(nullptr)); }},
        {"wide name that does not convert", [&](qCImage& i) { return i.Load(wideLone.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a valid picture of its own, so neither the error code nor the
        // image can be left over from the case before.
        qCImage picture(3, 2, 8, 0);
        const IplImage* before = picture.Image;
        EXPECT_EQ(c.load(picture), 0);
        EXPECT_EQ(picture.GetErrorCode(), 113);
        EXPECT_EQ(picture.Image, before);  // a failed load keeps the picture
    }
    EXPECT_TRUE(sink.Messages().empty());
}

TEST(ImageSecondBuild, BlankPictureFailsWithoutAMessage)
{
    MessageRecorder sink;
    qCImage blank;
    const tag_REC r = blank.GetROI();
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(blank.GetErrorCode(), 112);

    TempDir dir;
    EXPECT_EQ(blank.Save((dir / "blank.png").c_str()), 0);
    EXPECT_EQ(blank.GetErrorCode(), 112);
    // A refused save must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(dir / "blank.png"));

    // Lifting a region checks nothing afterwards either.
    qCImage picture(6, 5, 8, 0);
    ASSERT_EQ(picture.SetROI(1, 1, 2, 2), 1);
    EXPECT_EQ(picture.ResetROI(), 1);
    EXPECT_EQ(picture.ROIActive, 0);

    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front();
}

// ---------------------------------------------------------------------------
// Accessors: out-of-line functions of the library (a missing export fails
// the link), with the behaviour of the inline ones.

TEST(Accessors, CircleAmplitudeIsStored)
{
    qCircle arc(qPoint(0, 0), 10.0f, 0.5f, 1.0f);
    arc.SetAmplitude(-2.0f);
    EXPECT_EQ(arc.GetAmplitude(), -2.0f);
    // A negative amplitude keeps its sign and is simply added to the start angle, without wrapping
    // into one turn. These small binary fractions are exact in float, which allows a plain
    // equality.
    EXPECT_EQ(arc.GetEndAngle(), arc.GetOrgAngle() - 2.0f);
}

TEST(Accessors, WorldAndTransitionValuesRoundTrip)
{
    qWorld world;
    world.SetAngle(0.75f);
    // The angle reads back the same with an argument and without one.
    EXPECT_EQ(world.GetAngle(3), 0.75f);
    EXPECT_EQ(world.GetAngle(), 0.75f);
    world.SetPerspective(0.1f, 0.2f, 0.3f);
    world.SetDistortion(0.4f, 0.5f);
    world.SetCalibrationModes(6);
    // Of the three perspective values the last is the strength. All values differ, so swapped
    // arguments would show.
    EXPECT_EQ(world.GetPerspectiveStrength(), 0.3f);
    EXPECT_EQ(world.GetDistortionStrength(), 0.4f);
    EXPECT_EQ(world.GetDistortionStrength2(), 0.5f);
    EXPECT_EQ(world.GetCalibrationModes(), 6u);

    qTransition t(10.0f, 0.0f);
    // All setters run before the first getter, so one that overwrote another's field would be
    // caught, which reading back after each call could miss.
    t.SetThreshold(37);
    t.SetMinAmplitude(12);
    t.SetMinArea(5);
    t.SetThickness(4);
    t.SetSmoothing(2);
    t.SetTransitionIndex(3);
    t.SetTransitionType(static_cast<GGE_TRANSITION_TYPE>(4));
    t.SetTransitionChoice(static_cast<GGE_TRANSITION_CHOICE>(2));
    t.SetTransitionRectangularSamplingArea(1);
    EXPECT_EQ(t.GetThreshold(), 37u);
    EXPECT_EQ(t.GetMinAmplitude(), 12u);
    EXPECT_EQ(t.GetMinArea(), 5u);
    EXPECT_EQ(t.GetThickness(), 4u);
    EXPECT_EQ(t.GetSmoothing(), 2u);
    EXPECT_EQ(t.GetTransitionIndex(), 3u);
    EXPECT_EQ(t.GetTransitionType(), 4);
    EXPECT_EQ(t.GetTransitionChoice(), 2);
    EXPECT_EQ(t.GetTransitionRectangularSamplingArea(), 1);
}

}  // namespace
