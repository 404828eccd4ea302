/*
 * Supplies blob analysis tests with input pictures, a reference result and comparison helpers.
 * Pictures drawn as text become single-channel matrices, and ExpectedBlobs computes labels, boxes
 * and grey sums for such a picture with OpenCV, to hold against what an analyser reports. For
 * before-and-after checks, a test calls Take, CopyAnalysisSet or CopySelectionSet first, runs the
 * operation, and then passes the saved state to one of the Expect functions. Failures are reported
 * through GoogleTest, and an ASSERT inside a helper ends only that helper, not the test that
 * called it.
 */
#include "blob_test_support.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace blobtest {

TempDir::TempDir(std::string_view prefix)
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and is stored in path_ only after the call.
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Widens the path one char at a time, which is right only while every byte is ASCII; a multi-byte
// character would become several wrong wide ones.
std::wstring TempDir::Wide(std::wstring_view name) const
{
    const std::string dir = path_.string();  // ASCII
    return std::wstring(dir.begin(), dir.end()) + L"/" + std::wstring(name);
}

std::vector<std::string> TempDir::EntriesOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator visits entries in an unspecified order, so sorting lets tests compare
    // against a fixed list. Subfolders appear by name but are not entered.
    std::sort(names.begin(), names.end());
    return names;
}

DefaultThreadsOnExit::~DefaultThreadsOnExit()
{
    // A negative count makes OpenCV go back to its default number of threads, so a test that
    // changed it does not affect later ones, even when it leaves early.
    cv::setNumThreads(-1);
}

SImageDLL ToImage(const cv::Mat& picture)
{
    CV_Assert(picture.type() == CV_8UC1 && !picture.empty());
    // SetImageParameter gets a pointer, a width and a height but no row stride, so the rows must
    // lie back to back. A view into a larger matrix is not continuous and is packed by clone
    // first.
    cv::Mat packed = picture.isContinuous() ? picture : picture.clone();
    SImageDLL image;
    EXPECT_EQ(image.SetImageParameter(packed.data, packed.cols, packed.rows), 1);
    return image;
}

// Walks the Parent chain to the root, adding up offsets, and returns a copy of the pixels the
// record covers. With a region at offset (3, 2) inside a parent at (10, 5) of the root, the copy
// starts at (13, 7). A record without a parent yields its whole image.
cv::Mat Resolve(const _IMAGE_ROI_TAG& record)
{
    int x = 0;
    int y = 0;
    const _IMAGE_ROI_TAG* level = &record;
    while (level->Parent != nullptr) {
        x += level->OffsetX;
        y += level->OffsetY;
        level = level->Parent;
    }
    // The row length comes from the root level, since a nested region's rows are as far apart as
    // the root is wide; the region's own Width would skew every row after the first.
    const cv::Mat root(level->Height, level->Width, CV_8UC1, record.Data);
    return root(cv::Rect(x, y, record.Width, record.Height)).clone();
}

// Wraps the record's label memory without copying, so the view is valid only as long as that
// memory; CopySet clones it for this reason.
cv::Mat LabelMapView(const _BLOBANALYSIS_TAG& record)
{
    return cv::Mat(record.Height, record.Width, CV_16UC1, record.LabelMap);
}

// Maps a char type to the single grey level whose pixels form blobs. Type 3 has no single level
// and is handled in ExpectedBlobs before this is called. An unknown type records a failure and
// returns -1, which no 8-bit pixel equals.
int TargetLevel(int charType)
{
    switch (charType) {
    case 1: return 0;
    case 2: return 255;
    case 4: return 0;
    case 5: return 128;
    case 6: return 255;
    default: ADD_FAILURE() << "no target level for char type " << charType; return -1;
    }
}

// Builds the reference result in three passes: label the components of each level, renumber them
// in raster order, then sum the grey values per blob. Pixels are selected by exact equality with a
// level, and the grey sums come from the separate grey image, which must have the same size.
Expected ExpectedBlobs(const cv::Mat& picture, int charType, const cv::Mat& grey)
{
    CV_Assert(picture.type() == CV_8UC1 && grey.type() == CV_8UC1 && grey.size() == picture.size());

    std::vector<int> levels;
    // For type 3 each grey value present in the picture is a level of its own, 0 included, so no
    // pixel is left as background.
    if (charType == 3) {
        std::array<bool, 256> present{};
        for (int y = 0; y < picture.rows; ++y)
            for (int x = 0; x < picture.cols; ++x)
                present[picture.at<unsigned char>(y, x)] = true;
        for (int v = 0; v < 256; ++v)
            if (present[v])
                levels.push_back(v);
    } else {
        levels.push_back(TargetLevel(charType));
    }

    // Components of each level with labels shifted past the earlier levels'.
    cv::Mat merged(picture.size(), CV_32SC1, cv::Scalar(0));
    std::vector<ExpectedBlob> provisional;
    for (int level : levels) {
        const cv::Mat mask = picture == level;
        cv::Mat labels, stats, centroids;
        // Components are 8-connected, so pixels touching only at a corner belong to one blob.
        const int n =
            cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S, cv::CCL_WU);
        // Labels continue after those of earlier levels: if the first level gave blobs 1 and 2,
        // the offset is 2 and the next level's label 1 becomes 3.
        const int offset = static_cast<int>(provisional.size());
        // Row 0 of the statistics describes the background, so blobs start at 1 and n counts one
        // more than there are blobs.
        for (int i = 1; i < n; ++i) {
            ExpectedBlob b;
            b.left = stats.at<int>(i, cv::CC_STAT_LEFT);
            b.top = stats.at<int>(i, cv::CC_STAT_TOP);
            b.width = stats.at<int>(i, cv::CC_STAT_WIDTH);
            b.height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            b.area = stats.at<int>(i, cv::CC_STAT_AREA);
            b.centroid = cv::Point2d(centroids.at<double>(i, 0), centroids.at<double>(i, 1));
            provisional.push_back(b);
        }
        const cv::Mat shifted = labels + offset;
        // The offset was added to the background zeros too, so only pixels under the mask are
        // copied; otherwise each level would overwrite the labels of the earlier ones.
        shifted.copyTo(merged, mask);
    }

    // Renumber by first appearance in raster order.
    Expected out;
    out.labels.create(picture.size(), CV_32SC1);
    out.blobs.resize(provisional.size());
    // Indexed by provisional label, with 0 meaning not met yet. Entry 0 is never assigned, so
    // background stays 0.
    std::vector<int> renumbered(provisional.size() + 1, 0);
    int next = 0;
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            const int l = merged.at<int>(y, x);
            if (l != 0 && renumbered[l] == 0) {
                // Numbering by level and by raster order can differ. For type 3 and the row "ba"
                // (120, 60), level 60 is labelled first and holds provisional label 1, but the
                // scan meets 120 first, so 120 becomes blob 1 and 60 becomes blob 2.
                renumbered[l] = ++next;
                out.blobs[next - 1] = provisional[l - 1];
            }
            out.labels.at<int>(y, x) = renumbered[l];
        }
    }
    // Each component has at least one pixel, so the scan must have met all of them; a lower count
    // would mean labels were lost while merging.
    CV_Assert(next == static_cast<int>(provisional.size()));

    // Exact grey sums per blob.
    for (int y = 0; y < picture.rows; ++y) {
        for (int x = 0; x < picture.cols; ++x) {
            const int l = out.labels.at<int>(y, x);
            if (l == 0)
                continue;
            // Widened to 64 bits before multiplying, so the coordinate-weighted products and sums
            // stay exact integers instead of overflowing or rounding.
            const std::uint64_t g = grey.at<unsigned char>(y, x);
            ExpectedBlob& b = out.blobs[l - 1];
            b.sumG += g;
            b.sumXG += g * static_cast<std::uint64_t>(x);
            b.sumYG += g * static_cast<std::uint64_t>(y);
        }
    }
    return out;
}

// Turns rows of characters into an 8-bit picture, one character per pixel. At least one row is
// required because the first one sets the width, and rows of another length fail the assertion.
cv::Mat Picture(std::initializer_list<std::string_view> rows)
{
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows.begin()->size());
    cv::Mat picture(height, width, CV_8UC1);
    int y = 0;
    for (std::string_view row : rows) {
        CV_Assert(static_cast<int>(row.size()) == width);
        for (int x = 0; x < width; ++x) {
            // Stays -1 for a character outside the table, so a typo in a drawn picture stops at
            // the assertion instead of becoming a grey value.
            int v = -1;
            switch (row[x]) {
            case '.': v = 0; break;
            case '#': v = 255; break;
            case 'm': v = 128; break;
            case 'a': v = 60; break;
            case 'b': v = 120; break;
            case 'c': v = 180; break;
            case 'o': v = 1; break;
            default: break;
            }
            CV_Assert(v >= 0);
            picture.at<unsigned char>(y, x) = static_cast<unsigned char>(v);
        }
        ++y;
    }
    return picture;
}

// Draws a label map the way Picture draws grey values: '.' is background, '1' to '9' are
// themselves and letters go on from 10, so 'C' is 12 and 'Z' is 35. The character '0' is rejected.
cv::Mat LabelPicture(std::initializer_list<std::string_view> rows)
{
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows.begin()->size());
    cv::Mat labels(height, width, CV_32SC1);
    int y = 0;
    for (std::string_view row : rows) {
        CV_Assert(static_cast<int>(row.size()) == width);
        for (int x = 0; x < width; ++x) {
            const char c = row[x];
            int v = -1;
            if (c == '.')
                v = 0;
            else if (c >= '1' && c <= '9')
                v = c - '0';
            else if (c >= 'A' && c <= 'Z')
                v = 10 + (c - 'A');
            CV_Assert(v >= 0);
            labels.at<int>(y, x) = v;
        }
        ++y;
    }
    return labels;
}

// Returns an empty string when the matrices match, otherwise a description of the first mismatch
// in raster order, so callers compare the result with "" and get a readable failure message.
std::string FirstDifference(const cv::Mat& actual, const cv::Mat& expected)
{
    if (actual.size() != expected.size()) {
        std::ostringstream s;
        s << "size " << actual.cols << "x" << actual.rows << " instead of " << expected.cols << "x"
          << expected.rows;
        return s.str();
    }
    // Both sides are brought to 32-bit integers so that a 16-bit label map can be compared with a
    // 32-bit expected one. The sizes were checked first because the elementwise comparison needs
    // them equal.
    cv::Mat a, e;
    actual.convertTo(a, CV_32S);
    expected.convertTo(e, CV_32S);
    if (cv::countNonZero(a != e) == 0)
        return {};
    for (int y = 0; y < a.rows; ++y) {
        const int* ra = a.ptr<int>(y);
        const int* re = e.ptr<int>(y);
        for (int x = 0; x < a.cols; ++x) {
            if (ra[x] != re[x]) {
                std::ostringstream s;
                s << "at (x=" << x << ", y=" << y << "): " << ra[x] << " instead of " << re[x];
                return s.str();
            }
        }
    }
    return {};
}

// Compares bit patterns, so floats must match exactly: 0.0 and -0.0 count as different, and NaNs
// with the same bits as equal. A change to the struct that adds padding would make this
// unreliable.
bool SameBasic(const _BLOBBASICFEATURE_TAG& a, const _BLOBBASICFEATURE_TAG& b)
{
    // 17 four-byte fields, no padding.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Saves both the addresses of the results and copies of their values. The copies can be compared
// after the analyser has changed, while the saved addresses serve only for identity and null
// checks. Without a record, the value copies are not filled.
Snapshot Take(const BlobAnalysisDLL& analyser)
{
    Snapshot s;
    s.record = analyser.GetBlobParameter();
    s.basic = analyser.GetBlobBasicFeature();
    s.charType = analyser.GetCharType();
    s.time = analyser.GetBlobAnalysisTime();
    if (s.record != nullptr) {
        s.tag = *s.record;
        s.map = s.record->LabelMap;
        const std::size_t pixels = static_cast<std::size_t>(s.tag.Width) * s.tag.Height;
        s.mapValues.assign(s.map, s.map + pixels);
        if (s.basic != nullptr)
            s.basicValues.assign(s.basic, s.basic + s.tag.BlobCount);
    }
    return s;
}

namespace {

void ExpectSameValues(const Snapshot& before, const _BLOBANALYSIS_TAG* record,
                      const _BLOBBASICFEATURE_TAG* basic)
{
    // Either both sides have results or neither has; past the early return the record can be read.
    ASSERT_EQ(record == nullptr, before.record == nullptr);
    if (record == nullptr)
        return;
    EXPECT_EQ(record->Reserved, before.tag.Reserved);
    EXPECT_EQ(record->OriginX, before.tag.OriginX);
    EXPECT_EQ(record->OriginY, before.tag.OriginY);
    EXPECT_EQ(record->Width, before.tag.Width);
    EXPECT_EQ(record->Height, before.tag.Height);
    // Fatal on mismatch, because the loop at the end indexes basic by the number of records in the
    // snapshot.
    ASSERT_EQ(record->BlobCount, before.tag.BlobCount);
    ASSERT_NE(record->LabelMap, nullptr);
    const std::vector<unsigned short> map(
        record->LabelMap, record->LabelMap + before.mapValues.size());
    EXPECT_TRUE(map == before.mapValues) << "label map changed";
    ASSERT_EQ(basic == nullptr, before.basic == nullptr);
    for (std::size_t i = 0; i < before.basicValues.size(); ++i)
        ASSERT_TRUE(SameBasic(basic[i], before.basicValues[i])) << "basic record of blob " << i + 1;
}

}  // namespace

// Accepts results that were rebuilt at other addresses or with another analysis time, as long as
// the char type and values agree.
void ExpectSameContents(const Snapshot& before, const BlobAnalysisDLL& analyser)
{
    EXPECT_EQ(analyser.GetCharType(), before.charType);
    ExpectSameValues(before, analyser.GetBlobParameter(), analyser.GetBlobBasicFeature());
}

// Stricter than ExpectSameContents: addresses and analysis time must match too, so results that
// were recomputed into new memory fail even when their values are equal.
void ExpectUnchanged(const Snapshot& before, const BlobAnalysisDLL& analyser)
{
    const _BLOBANALYSIS_TAG* record = analyser.GetBlobParameter();
    EXPECT_EQ(record, before.record);
    if (record != nullptr) {
        EXPECT_EQ(record->LabelMap, before.map);
    }
    EXPECT_EQ(analyser.GetBlobBasicFeature(), before.basic);
    EXPECT_EQ(analyser.GetCharType(), before.charType);
    EXPECT_EQ(analyser.GetBlobAnalysisTime(), before.time);
    ExpectSameValues(before, record, analyser.GetBlobBasicFeature());
}

// Checks for a deep copy: the values equal the source's, but the record, label map and basic
// features must sit at different addresses. The analysis time is not compared.
void ExpectEqualContentsElsewhere(const Snapshot& source, const BlobAnalysisDLL& copy)
{
    const _BLOBANALYSIS_TAG* record = copy.GetBlobParameter();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(source.record, nullptr);
    EXPECT_NE(record, source.record);
    EXPECT_NE(record->LabelMap, source.map);
    if (source.basic != nullptr) {
        EXPECT_NE(copy.GetBlobBasicFeature(), source.basic);
    }
    EXPECT_EQ(copy.GetCharType(), source.charType);
    ExpectSameValues(source, record, copy.GetBlobBasicFeature());
}

void ExpectNoResults(const BlobAnalysisDLL& analyser)
{
    EXPECT_EQ(analyser.GetBlobParameter(), nullptr);
    EXPECT_EQ(analyser.GetBlobBasicFeature(), nullptr);
    EXPECT_EQ(analyser.GetBlobAdvancedFeature(), nullptr);
    EXPECT_EQ(analyser.GetBlobConvexHull(), nullptr);
    EXPECT_EQ(analyser.GetBlobAdvancedFeatureIsRun(), nullptr);
    EXPECT_EQ(analyser.GetSelectBlobParameter(), nullptr);
    EXPECT_EQ(analyser.GetSelectBlobBasicFeature(), nullptr);
    EXPECT_EQ(analyser.GetSelectBlobAdvancedFeature(), nullptr);
    EXPECT_EQ(analyser.GetSelectBlobConvexHull(), nullptr);
    EXPECT_EQ(analyser.GetSelectBlobAdvancedFeatureIsRun(), nullptr);
}

namespace {

// Copies one result set by value, so it can still be compared after the analyser replaces or frees
// its arrays. A null record gives a set with present unset, and the has... fields tell a missing
// array from an empty one.
SetCopy CopySet(const _BLOBANALYSIS_TAG* record, const _BLOBBASICFEATURE_TAG* basic,
                const _BLOBADVANCEDFEATURE_TAG* advanced, const unsigned short* flags,
                const _CONVEXHULL_TAG* hulls)
{
    SetCopy c;
    if (record == nullptr)
        return c;
    c.present = true;
    c.tag = *record;
    c.map = LabelMapView(*record).clone();
    const int n = record->BlobCount;
    if (basic != nullptr)
        c.basic.assign(basic, basic + n);
    c.hasAdvanced = advanced != nullptr;
    if (advanced != nullptr)
        c.advanced.assign(advanced, advanced + n);
    c.hasFlags = flags != nullptr;
    // The flags form one fixed-length array for the whole set, unlike the other arrays, which are
    // sized per blob.
    if (flags != nullptr)
        c.flags.assign(flags, flags + kBlobAdvancedFlagCount);
    c.hasHulls = hulls != nullptr;
    if (hulls != nullptr) {
        for (int i = 0; i < n; ++i) {
            // Each blob has its own number of hull points, held in parallel x and y arrays of that
            // length.
            const int count = hulls->HullCount[i];
            c.hullX.emplace_back(hulls->HullX[i], hulls->HullX[i] + count);
            c.hullY.emplace_back(hulls->HullY[i], hulls->HullY[i] + count);
        }
    }
    return c;
}

}  // namespace

SetCopy CopyAnalysisSet(const BlobAnalysisDLL& a)
{
    return CopySet(a.GetBlobParameter(), a.GetBlobBasicFeature(), a.GetBlobAdvancedFeature(),
                   a.GetBlobAdvancedFeatureIsRun(), a.GetBlobConvexHull());
}

SetCopy CopySelectionSet(const BlobAnalysisDLL& a)
{
    return CopySet(a.GetSelectBlobParameter(), a.GetSelectBlobBasicFeature(),
                   a.GetSelectBlobAdvancedFeature(), a.GetSelectBlobAdvancedFeatureIsRun(),
                   a.GetSelectBlobConvexHull());
}

// Each memcmp covers a run of adjacent floats, six from SigmaX and three from EllipseHeight, so
// reordering or inserting members in the struct changes what is compared.
bool SameAdvanced(const _BLOBADVANCEDFEATURE_TAG& a, const _BLOBADVANCEDFEATURE_TAG& b)
{
    // Field by field: the record has padding after the two bytes.
    return std::memcmp(&a.SigmaX, &b.SigmaX, 6 * sizeof(float)) == 0 &&
           a.PixelGrayMin == b.PixelGrayMin && a.PixelGrayMax == b.PixelGrayMax &&
           std::memcmp(&a.EllipseHeight, &b.EllipseHeight, 3 * sizeof(float)) == 0 &&
           a.SumPixelGray == b.SumPixelGray && a.SumPixelGraySquare == b.SumPixelGraySquare;
}

// Checks that the selection consists of the blobs of before listed in order. The entries are
// zero-based indexes into before, and their positions give the new labels, so order[q] becomes
// label q + 1.
void ExpectSelectionInOrder(const SetCopy& before, const BlobAnalysisDLL& analyser,
                            const std::vector<int>& order)
{
    ASSERT_TRUE(before.present);
    const SetCopy after = CopySelectionSet(analyser);
    ASSERT_TRUE(after.present) << "no selection";
    EXPECT_EQ(after.tag.Reserved, before.tag.Reserved);
    EXPECT_EQ(after.tag.OriginX, before.tag.OriginX);
    EXPECT_EQ(after.tag.OriginY, before.tag.OriginY);
    EXPECT_EQ(after.tag.Width, before.tag.Width);
    EXPECT_EQ(after.tag.Height, before.tag.Height);
    ASSERT_EQ(after.tag.BlobCount, order.size());
    ASSERT_EQ(after.basic.size(), order.size());

    // Maps old labels to new ones, with 0 for background and for blobs left out. With three blobs
    // and order {2, 0} it becomes {0, 2, 0, 1}: old label 3 turns into 1, label 1 into 2, and
    // label 2 disappears.
    std::vector<int> table(before.tag.BlobCount + 1, 0);
    for (std::size_t q = 0; q < order.size(); ++q) {
        const int o = order[q];
        ASSERT_TRUE(o >= 0 && o < before.tag.BlobCount);
        table[o + 1] = static_cast<int>(q + 1);
        ASSERT_TRUE(SameBasic(after.basic[q], before.basic[o])) << "basic record of new blob " << q + 1;
    }
    cv::Mat expected(before.map.size(), CV_32S);
    for (int y = 0; y < expected.rows; ++y)
        for (int x = 0; x < expected.cols; ++x)
            expected.at<int>(y, x) = table[before.map.at<unsigned short>(y, x)];
    EXPECT_EQ(FirstDifference(after.map, expected), "");

    ASSERT_EQ(after.hasAdvanced, before.hasAdvanced);
    for (std::size_t q = 0; q < order.size() && after.hasAdvanced; ++q)
        ASSERT_TRUE(SameAdvanced(after.advanced[q], before.advanced[order[q]]))
            << "advanced record of new blob " << q + 1;
    EXPECT_EQ(after.hasFlags, before.hasFlags);
    // Compared whole and not through order, since the flags do not belong to single blobs.
    EXPECT_EQ(after.flags, before.flags);
    ASSERT_EQ(after.hasHulls, before.hasHulls);
    for (std::size_t q = 0; q < order.size() && after.hasHulls; ++q) {
        ASSERT_EQ(after.hullX[q], before.hullX[order[q]]) << "hull of new blob " << q + 1;
        ASSERT_EQ(after.hullY[q], before.hullY[order[q]]) << "hull of new blob " << q + 1;
    }
}

// Compares two copied sets, with blobs in the same order. Differing map dimensions show up through
// FirstDifference, which checks the size first.
void ExpectSameSet(const SetCopy& before, const SetCopy& after)
{
    ASSERT_EQ(after.present, before.present);
    if (!before.present)
        return;
    EXPECT_EQ(after.tag.BlobCount, before.tag.BlobCount);
    EXPECT_EQ(FirstDifference(after.map, before.map), "");
    ASSERT_EQ(after.basic.size(), before.basic.size());
    for (std::size_t i = 0; i < before.basic.size(); ++i)
        ASSERT_TRUE(SameBasic(after.basic[i], before.basic[i])) << "basic record of blob " << i + 1;
    ASSERT_EQ(after.hasAdvanced, before.hasAdvanced);
    for (std::size_t i = 0; i < before.advanced.size(); ++i)
        ASSERT_TRUE(SameAdvanced(after.advanced[i], before.advanced[i])) << "advanced record " << i + 1;
    EXPECT_EQ(after.hasFlags, before.hasFlags);
    EXPECT_EQ(after.flags, before.flags);
    EXPECT_EQ(after.hasHulls, before.hasHulls);
    EXPECT_EQ(after.hullX, before.hullX);
    EXPECT_EQ(after.hullY, before.hullY);
}

// Draws squares of value 0 on a 255 background, one every kPitch pixels in both directions
// starting at the top left corner.
cv::Mat SquareGrid()
{
    using namespace squares;
    cv::Mat picture(kSide, kSide, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < kSide; y += kPitch)
        for (int x = 0; x < kSide; x += kPitch)
            picture(cv::Rect(x, y, kSquare, kSquare)).setTo(0);
    return picture;
}

// Merges all squares of one grid column, naming each by a point inside it. The list is cleared
// first so that points from an earlier merge do not join in, and Merge is not reached if any point
// is refused.
bool MergeSquareColumn(BlobAnalysisDLL& analyser, int col, _IMAGE_ROI_TAG* grey)
{
    using namespace squares;
    if (analyser.CleanMergeList() != 1)
        return false;
    // The offset of 2 puts the point inside the square, so kSquare must be greater than 2.
    for (int row = 0; row < kPerSide; ++row)
        if (analyser.AddMergeList(col * kPitch + 2, row * kPitch + 2) != 1)
            return false;
    return analyser.Merge(grey) == 1;
}

// Checks that one grid column is a single blob with the expected features, and returns its label,
// or 0 when the first square has none.
int ExpectMergedSquareColumn(const cv::Mat& map, const _BLOBBASICFEATURE_TAG* basic, int col)
{
    using namespace squares;
    SCOPED_TRACE(::testing::Message() << "column " << col);
    const int label = map.at<unsigned short>(2, col * kPitch + 2);
    // Label 0 has no basic record, and going on would index basic at -1.
    if (label <= 0) {
        ADD_FAILURE() << "no blob in the column's first square";
        return 0;
    }
    for (int row = 1; row < kPerSide; ++row)
        EXPECT_EQ(map.at<unsigned short>(row * kPitch + 2, col * kPitch + 2), label) << "row " << row;
    const _BLOBBASICFEATURE_TAG& b = basic[label - 1];
    EXPECT_EQ(b.Area, static_cast<unsigned>(kPerSide * kSquare * kSquare));
    EXPECT_EQ(b.LeftTopX, static_cast<float>(col * kPitch));
    EXPECT_EQ(b.LeftTopY, 0.0f);
    EXPECT_EQ(b.RightBottomX, static_cast<float>(col * kPitch + kSquare - 1));
    // Box corners are inclusive pixel coordinates, hence the -1. The last square starts at kSide -
    // kPitch, which holds when kSide is a multiple of kPitch.
    EXPECT_EQ(b.RightBottomY, static_cast<float>(kSide - kPitch + kSquare - 1));
    EXPECT_EQ(b.GravityCenterX, static_cast<float>(col * kPitch + (kSquare - 1) / 2.0));
    // The squares are equal and evenly spaced, so the mean row is halfway between the first and
    // last pixel rows. Dividing by 2.0 keeps a half: rows 0 to 3 would give 1.5.
    EXPECT_EQ(b.GravityCenterY, static_cast<float>((kSide - kPitch + kSquare - 1) / 2.0));
    return label;
}

}  // namespace blobtest
