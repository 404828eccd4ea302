// Managing the analyser object: cleaning, deep copies with CopyClass, and
// copies that share results safely (run in the sanitizer build to prove that
// no result is read after it was freed or freed twice).

#include "blob_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Four blobs of char type 5 (grey 128) and one of grey 255.
cv::Mat FirstPicture()
{
    // Painting order matters, because later rectangles overwrite earlier ones. The 9x9 square
    // starts with 81 grey pixels and loses 9 to the white 3x3 square inside it, so the grey 128
    // blobs have areas 15, 18, 72 and 1.
    cv::Mat picture(24, 32, CV_8UC1, cv::Scalar(0));
    picture(cv::Rect(2, 2, 5, 3)).setTo(128);
    picture(cv::Rect(10, 1, 2, 9)).setTo(128);
    picture(cv::Rect(20, 12, 9, 9)).setTo(128);
    picture(cv::Rect(22, 14, 3, 3)).setTo(255);
    // at() takes row then column, while Rect takes x then y, so this is the bottom left corner
    // pixel. It forms the blob of area 1 that a selection from area 10 upwards leaves out.
    picture.at<unsigned char>(23, 0) = 128;
    return picture;
}

// The same size as the first picture: one white blob below three black rows.
cv::Mat SecondPicture()
{
    // The canvas starts white and rows 0 to 2 are then blackened, which leaves 21 rows of 32
    // pixels. The size must stay equal to the first picture's, since later tests reanalyse one
    // after the other to see whether a shared label map gets overwritten.
    cv::Mat picture(24, 32, CV_8UC1, cv::Scalar(255));
    picture(cv::Rect(0, 0, 32, 3)).setTo(0);
    return picture;
}

// Fixture that converts both pictures anew for each test and offers helpers that bring an analyser
// into a known state. The pictures give different blob counts, 4 and 1, so results of one can't
// pass for results of the other.
class AnalyserObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        first_ = blobtest::ToImage(FirstPicture());
        second_ = blobtest::ToImage(SecondPicture());
    }

    // Analyses the first picture for grey 128 and checks that it worked.
    void AnalyseFirst(BlobAnalysisDLL& analyser)
    {
        // The ASSERT macros need a function returning void, so the analyser is filled through a
        // reference instead of being returned. Return value 1 means success; on failure the error
        // code is printed with the message.
        ASSERT_EQ(analyser.SC_BlobAnalysis(first_, 5, first_.GetParameter()), 1)
            << analyser.GetErrorCode();
        ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 4);
        ASSERT_EQ(analyser.GetCharType(), 5);
    }

    void AnalyseSecond(BlobAnalysisDLL& analyser)
    {
        ASSERT_EQ(analyser.SC_BlobAnalysis(second_, 2, second_.GetParameter()), 1)
            << analyser.GetErrorCode();
        ASSERT_EQ(analyser.GetBlobParameter()->BlobCount, 1);
        // 32 columns by 21 white rows give an area of 672.
        ASSERT_EQ(analyser.GetBlobBasicFeature()[0].Area, 32u * 21u);
    }

    // Checks that no results, char type or time remain. The error code is left to the caller,
    // because an object can be clean and still report a failure, as after CopyClass from an empty
    // analyser, which leaves 105.
    static void ExpectClean(const BlobAnalysisDLL& analyser)
    {
        blobtest::ExpectNoResults(analyser);
        EXPECT_EQ(analyser.GetCharType(), 0);
        EXPECT_EQ(analyser.GetBlobAnalysisTime(), 0.0);
    }

    SImageDLL first_;
    SImageDLL second_;
};

TEST_F(AnalyserObject, FreshObjectHasNothing)
{
    BlobAnalysisDLL analyser;
    ExpectClean(analyser);
    EXPECT_EQ(analyser.GetErrorCode(), 0);
    // Cleaning an object that holds nothing counts as success and returns 1, for the whole buffer
    // as well as for the selection, and sets no error code.
    EXPECT_EQ(analyser.CleanBuffer(), 1);
    ExpectClean(analyser);
    EXPECT_EQ(analyser.CleanSelectBuffer(), 1);
    ExpectClean(analyser);
    EXPECT_EQ(analyser.GetErrorCode(), 0);
}

TEST_F(AnalyserObject, CleanBufferZeroesCharTypeTimeAndError)
{
    BlobAnalysisDLL analyser;
    AnalyseFirst(analyser);
    // A failed call leaves an error code beside the kept results.
    EXPECT_EQ(analyser.SC_BlobAnalysis(first_, 0, first_.GetParameter()), 0);
    // The preconditions for the cleaning below: char type 0 was rejected with 10101, yet the
    // earlier record is still held. Without them the test could pass with nothing to clear.
    ASSERT_EQ(analyser.GetErrorCode(), 10101);
    ASSERT_NE(analyser.GetBlobParameter(), nullptr);

    EXPECT_EQ(analyser.CleanBuffer(), 1);
    ExpectClean(analyser);
    EXPECT_EQ(analyser.GetErrorCode(), 0);
}

TEST_F(AnalyserObject, CleanSelectBufferKeepsAnalysisAndClearsError)
{
    BlobAnalysisDLL analyser;
    AnalyseFirst(analyser);
    // Taken before the failing call, so the comparison at the end covers both steps: neither the
    // rejected char type 7 nor cleaning the selection may touch the analysis.
    const blobtest::Snapshot before = blobtest::Take(analyser);
    EXPECT_EQ(analyser.SC_BlobAnalysis(first_, 7, first_.GetParameter()), 0);
    ASSERT_EQ(analyser.GetErrorCode(), 10101);

    EXPECT_EQ(analyser.CleanSelectBuffer(), 1);
    EXPECT_EQ(analyser.GetErrorCode(), 0);
    EXPECT_EQ(analyser.GetSelectBlobParameter(), nullptr);
    EXPECT_EQ(analyser.GetSelectBlobBasicFeature(), nullptr);
    blobtest::ExpectUnchanged(before, analyser);
}

TEST_F(AnalyserObject, GettersLeaveErrorCodeAlone)
{
    BlobAnalysisDLL analyser;
    AnalyseFirst(analyser);
    // One column wider than the 32 column image. Its parameter is passed along with the smaller
    // image and a char type that worked before, so the mismatch is what gets the call refused with
    // 10105.
    const SImageDLL wider = blobtest::ToImage(cv::Mat(24, 33, CV_8UC1, cv::Scalar(0)));
    EXPECT_EQ(analyser.SC_BlobAnalysis(first_, 5, wider.GetParameter()), 0);
    ASSERT_EQ(analyser.GetErrorCode(), 10105);

    EXPECT_NE(analyser.GetBlobParameter(), nullptr);
    EXPECT_NE(analyser.GetBlobBasicFeature(), nullptr);
    (void)analyser.GetBlobAdvancedFeature();
    (void)analyser.GetBlobConvexHull();
    (void)analyser.GetBlobAdvancedFeatureIsRun();
    (void)analyser.GetSelectBlobParameter();
    (void)analyser.GetSelectBlobBasicFeature();
    (void)analyser.GetSelectBlobAdvancedFeature();
    (void)analyser.GetSelectBlobConvexHull();
    (void)analyser.GetSelectBlobAdvancedFeatureIsRun();
    (void)analyser.GetCharType();
    (void)analyser.GetBlobAnalysisTime();
    // The code of the failed call must survive all the getters above, including those for pieces
    // that were never computed here, such as the selection.
    EXPECT_EQ(analyser.GetErrorCode(), 10105);
}

TEST_F(AnalyserObject, CopyClassFromEmptyObjectFailsAndCleans)
{
    BlobAnalysisDLL analyser;
    AnalyseFirst(analyser);
    // The analyser is filled first, so this shows that a failed copy also drops the old results of
    // the copying object instead of keeping them.
    EXPECT_EQ(analyser.CopyClass(BlobAnalysisDLL()), 0);
    EXPECT_EQ(analyser.GetErrorCode(), 105);
    ExpectClean(analyser);
}

TEST_F(AnalyserObject, CopyClassMakesDeepCopy)
{
    BlobAnalysisDLL source;
    AnalyseFirst(source);
    const blobtest::Snapshot original = blobtest::Take(source);

    BlobAnalysisDLL copy;
    AnalyseSecond(copy);  // earlier contents of the copy are replaced
    // CopyClass is called on the destination and takes the source as its argument. It replaces the
    // one blob result with the four blob result and takes over the char type.
    ASSERT_EQ(copy.CopyClass(source), 1);
    EXPECT_EQ(copy.GetErrorCode(), 0);
    EXPECT_EQ(copy.GetCharType(), 5);
    blobtest::ExpectEqualContentsElsewhere(original, copy);
    blobtest::ExpectUnchanged(original, source);

    // The two no longer share anything.
    copy.GetBlobParameter()->LabelMap[0] = 999;
    // The 999 written through the copy's label map must not show up here; the source still has the
    // label captured before copying.
    EXPECT_EQ(source.GetBlobParameter()->LabelMap[0], original.mapValues[0]);
    copy.CleanBuffer();
    blobtest::ExpectUnchanged(original, source);

    // The same check in the other direction: the copy was just cleaned, so it is filled again, and
    // now the source is reanalysed and cleaned while the copy must stay as it was.
    ASSERT_EQ(copy.CopyClass(source), 1);
    const blobtest::Snapshot copied = blobtest::Take(copy);
    AnalyseSecond(source);
    source.CleanBuffer();
    blobtest::ExpectUnchanged(copied, copy);
}

// The pieces of one result set as the getters give them.
struct SetPieces {
    // These pointers own nothing. They are valid only while the analyser they came from keeps its
    // results, so they must be used before it is cleaned, reanalysed or destroyed. A piece that
    // isn't held is null.
    const _BLOBANALYSIS_TAG* record = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    const _BLOBADVANCEDFEATURE_TAG* advanced = nullptr;
    const unsigned short* flags = nullptr;
    const _CONVEXHULL_TAG* hulls = nullptr;
};

SetPieces AnalysisPieces(const BlobAnalysisDLL& a)
{
    // The values are matched to the members of SetPieces by position, so the order here and in
    // SelectionPieces must follow the declaration order of the struct.
    return {a.GetBlobParameter(), a.GetBlobBasicFeature(), a.GetBlobAdvancedFeature(),
            a.GetBlobAdvancedFeatureIsRun(), a.GetBlobConvexHull()};
}

SetPieces SelectionPieces(const BlobAnalysisDLL& a)
{
    return {a.GetSelectBlobParameter(), a.GetSelectBlobBasicFeature(), a.GetSelectBlobAdvancedFeature(),
            a.GetSelectBlobAdvancedFeatureIsRun(), a.GetSelectBlobConvexHull()};
}

// A piece the original has is in the copy at an address of its own; a piece
// it lacks is null in the copy.
void ExpectOwnPiece(const void* original, const void* copy, const std::string& what)
{
    if (original == nullptr) {
        EXPECT_EQ(copy, nullptr) << what << " should be null";
    } else {
        EXPECT_NE(copy, nullptr) << what << " missing";
        EXPECT_NE(copy, original) << what << " shared";
    }
}

// Compares addresses only, never contents, and goes down to the label map and the hull tables of
// each blob. Both analysers must still hold their results, because the pointers are followed.
void ExpectOwnStorage(const SetPieces& original, const SetPieces& copy)
{
    ExpectOwnPiece(original.record, copy.record, "record");
    ExpectOwnPiece(original.basic, copy.basic, "basic records");
    ExpectOwnPiece(original.advanced, copy.advanced, "advanced records");
    ExpectOwnPiece(original.flags, copy.flags, "flags");
    ExpectOwnPiece(original.hulls, copy.hulls, "hulls");
    if (original.record != nullptr && copy.record != nullptr)
        ExpectOwnPiece(original.record->LabelMap, copy.record->LabelMap, "label map");
    // Whether the hulls are present in both sets was already checked above; this return only
    // prevents following a null pointer.
    if (original.hulls == nullptr || copy.hulls == nullptr)
        return;
    ExpectOwnPiece(original.hulls->HullX, copy.hulls->HullX, "hull x table");
    ExpectOwnPiece(original.hulls->HullY, copy.hulls->HullY, "hull y table");
    ExpectOwnPiece(original.hulls->HullCount, copy.hulls->HullCount, "hull counts");
    // The blob count comes from the original's record, so a set with hulls must also have a
    // record. Messages number blobs from 1, so index 0 is reported as blob 1.
    for (int i = 0; i < original.record->BlobCount; ++i) {
        ExpectOwnPiece(original.hulls->HullX[i], copy.hulls->HullX[i], "hull x of blob " + std::to_string(i + 1));
        ExpectOwnPiece(original.hulls->HullY[i], copy.hulls->HullY[i], "hull y of blob " + std::to_string(i + 1));
    }
}

// Works on copies of the sets, not on live analysers, so a set taken earlier can still be compared
// after its analyser has been cleaned.
void ExpectSameRecord(const blobtest::SetCopy& before, const blobtest::SetCopy& after)
{
    EXPECT_EQ(after.tag.Reserved, before.tag.Reserved);
    EXPECT_EQ(after.tag.OriginX, before.tag.OriginX);
    EXPECT_EQ(after.tag.OriginY, before.tag.OriginY);
    EXPECT_EQ(after.tag.Width, before.tag.Width);
    EXPECT_EQ(after.tag.Height, before.tag.Height);
    blobtest::ExpectSameSet(before, after);
}

// CopyClass copies whatever pieces the other analyser holds, in both sets,
// into storage of its own, and leaves null what the other lacks, even where
// the copying object held such pieces before.
TEST_F(AnalyserObject, CopyClassCopiesEveryPieceTheOtherHoldsAndNothingElse)
{
    struct Case {
        const char* name;
        int featureCode;  // 0: no advanced features
        bool select;      // a selection of the blobs with an area of 10 or more
        bool hulls;
    };
    const Case cases[] = {
        {"advanced records, flags, hulls and a selection", 24, true, true},
        {"advanced records and flags without hulls", 10, false, false},
        {"a selection without advanced records", 0, true, false},
        {"the analysis alone", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlobAnalysisDLL source;
        AnalyseFirst(source);
        // Features are calculated before selecting, because the selection is expected to carry
        // advanced records and hulls only where the analysis already has them. Code 0 skips the
        // call altogether.
        if (c.featureCode != 0) {
            ASSERT_EQ(source.CalculateAdvancedFeature(first_.GetParameter(), c.featureCode), 1);
        }
        if (c.select) {
            ASSERT_EQ(source.SelectBlobUsingFeature(BlobFeature::Area, 1, 10, 0), 1);
            // Areas 15, 18 and 72 reach the limit of 10, while the single pixel doesn't, so three
            // of four blobs remain.
            ASSERT_EQ(source.GetSelectBlobParameter()->BlobCount, 3);
        }
        // Confirms that the source holds exactly the pieces the case describes, so that a case
        // can't pass merely because a piece was never there to copy.
        ASSERT_EQ(source.GetBlobConvexHull() != nullptr, c.hulls);
        ASSERT_EQ(source.GetSelectBlobParameter() != nullptr, c.select);
        const blobtest::SetCopy analysis = blobtest::CopyAnalysisSet(source);
        const blobtest::SetCopy selection = blobtest::CopySelectionSet(source);
        ASSERT_EQ(selection.hasAdvanced, c.select && c.featureCode != 0);
        ASSERT_EQ(selection.hasHulls, c.select && c.hulls);

        // The copying object starts with every piece of both sets.
        BlobAnalysisDLL copy;
        AnalyseSecond(copy);
        ASSERT_EQ(copy.CalculateAdvancedFeature(second_.GetParameter(), 24), 1);
        // The single blob of area 672 passes a limit of 1, so the copying object also has a filled
        // selection with hulls. In the case with the analysis alone, all of that has to become
        // null.
        ASSERT_EQ(copy.SelectBlobUsingFeature(BlobFeature::Area, 1, 1, 0), 1);
        ASSERT_NE(copy.GetSelectBlobConvexHull(), nullptr);

        ASSERT_EQ(copy.CopyClass(source), 1);
        EXPECT_EQ(copy.GetErrorCode(), 0);
        ExpectSameRecord(analysis, blobtest::CopyAnalysisSet(copy));
        ExpectSameRecord(selection, blobtest::CopySelectionSet(copy));
        // Must come before the source is cleaned, since it follows pointers into both analysers.
        ExpectOwnStorage(AnalysisPieces(source), AnalysisPieces(copy));
        ExpectOwnStorage(SelectionPieces(source), SelectionPieces(copy));

        // Nothing is shared: the copy outlives the other's results.
        source.CleanBuffer();
        ExpectSameRecord(analysis, blobtest::CopyAnalysisSet(copy));
        ExpectSameRecord(selection, blobtest::CopySelectionSet(copy));
    }
}

TEST_F(AnalyserObject, CopyClassOfItselfKeepsContents)
{
    BlobAnalysisDLL analyser;
    AnalyseFirst(analyser);
    const blobtest::Snapshot before = blobtest::Take(analyser);
    // Source and destination are the same object here, so CopyClass must not release the old
    // results before it has read them.
    ASSERT_EQ(analyser.CopyClass(analyser), 1);
    EXPECT_EQ(analyser.GetErrorCode(), 0);
    blobtest::ExpectSameContents(before, analyser);
}

TEST_F(AnalyserObject, CleaningACopyLeavesTheOriginal)
{
    BlobAnalysisDLL original;
    AnalyseFirst(original);
    const blobtest::Snapshot before = blobtest::Take(original);
    {
        BlobAnalysisDLL copy = original;
        // Copy construction shares the results, so both objects give the same record address,
        // unlike CopyClass, which makes storage of its own.
        EXPECT_EQ(copy.GetBlobParameter(), original.GetBlobParameter());
        blobtest::ExpectSameContents(before, copy);
        copy.CleanBuffer();
    }
    blobtest::ExpectUnchanged(before, original);
    {
        BlobAnalysisDLL assigned;
        AnalyseSecond(assigned);
        // The assigned object gives up its own analysis of the second picture and shares the
        // original's results. Cleaning and reanalysing it afterwards must then leave the shared
        // results alone.
        assigned = original;
        blobtest::ExpectSameContents(before, assigned);
        assigned.CleanBuffer();
        AnalyseSecond(assigned);
    }
    blobtest::ExpectUnchanged(before, original);

    // Going through a reference makes this a self-assignment, which must not release the results
    // the object is about to keep.
    BlobAnalysisDLL& alias = original;
    original = alias;
    blobtest::ExpectUnchanged(before, original);
}

TEST_F(AnalyserObject, CopiesKeepResultsAfterOriginalMovesOnOrDies)
{
    // Held by pointer so that the original can be destroyed in the middle of the test while its
    // copies live on.
    auto original = std::make_unique<BlobAnalysisDLL>();
    AnalyseFirst(*original);
    const blobtest::Snapshot before = blobtest::Take(*original);

    BlobAnalysisDLL constructed(*original);
    BlobAnalysisDLL assigned;
    assigned = *original;
    // The parameter is a copy that is cleaned and then destroyed when the call ends, which must
    // affect neither the original nor the other copies.
    auto passedByValue = [&before](BlobAnalysisDLL byValue) {
        blobtest::ExpectSameContents(before, byValue);
        byValue.CleanBuffer();
    };
    passedByValue(*original);

    // The original analyses another picture of the same size (whose map could
    // take the place of the shared one), fails, cleans, and goes away.
    AnalyseSecond(*original);
    blobtest::ExpectUnchanged(before, constructed);
    blobtest::ExpectUnchanged(before, assigned);
    EXPECT_EQ(original->SC_BlobAnalysis(first_, 0, first_.GetParameter()), 0);
    EXPECT_EQ(original->CleanBuffer(), 1);
    original.reset();
    blobtest::ExpectUnchanged(before, constructed);
    blobtest::ExpectUnchanged(before, assigned);

    // Copies of copies, destroyed in turn.
    {
        BlobAnalysisDLL third = constructed;
        // Assigning an empty object makes this copy let go of the results. With the original gone,
        // they are now held by third and assigned, and after the block by assigned alone.
        constructed = BlobAnalysisDLL();
        blobtest::ExpectUnchanged(before, third);
    }
    blobtest::ExpectUnchanged(before, assigned);
}

// A second analysis of the same number of pixels (same size, then transposed)
// must rewrite every label, including those of pixels that were in blobs.
TEST_F(AnalyserObject, ReanalysingReplacesAllResults)
{
    // Each picture has 768 pixels, as 24x32 or transposed as 32x24, and goes with the char type at
    // the same index below. The first repeats the picture analysed before the loop, and the last
    // is one uniform area.
    const cv::Mat pictures[] = {FirstPicture(), SecondPicture(), FirstPicture().t(),
                                SecondPicture().t(), cv::Mat(24, 32, CV_8UC1, cv::Scalar(128))};
    const unsigned char charTypes[] = {5, 1, 2, 6, 3};
    BlobAnalysisDLL analyser;
    AnalyseFirst(analyser);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const SImageDLL image = blobtest::ToImage(pictures[i]);
        ASSERT_EQ(analyser.SC_BlobAnalysis(image, charTypes[i], image.GetParameter()), 1);
        EXPECT_EQ(analyser.GetErrorCode(), 0);
        EXPECT_EQ(analyser.GetCharType(), charTypes[i]);
        const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
        // The pixel count is the same for both orientations, so only width and height reveal a
        // record left over from before the transposition.
        EXPECT_EQ(record->Width, pictures[i].cols);
        EXPECT_EQ(record->Height, pictures[i].rows);
        const blobtest::Expected expected =
            blobtest::ExpectedBlobs(pictures[i], charTypes[i], pictures[i]);
        // Fatal on mismatch, because the loop below indexes the analyser's features by the
        // expected number of blobs. The areas are compared by position, so the blob order has to
        // agree too.
        ASSERT_EQ(record->BlobCount, expected.blobs.size());
        EXPECT_EQ(blobtest::FirstDifference(blobtest::LabelMapView(*record), expected.labels), "");
        for (std::size_t b = 0; b < expected.blobs.size(); ++b)
            EXPECT_EQ(analyser.GetBlobBasicFeature()[b].Area,
                      static_cast<unsigned>(expected.blobs[b].area));
    }
}

}  // namespace
