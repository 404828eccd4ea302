/*
 * Runs blob labelling over an image or region and keeps the results as two groups of shared sets:
 * the full result and a selection made from it. Both public analysis entry points funnel into
 * Analyse, which checks its input, clears the old state, labels, and stores the new record, basic
 * features and time. CopyClass and MakeSelectionSet make deep copies of those sets, while the
 * getters hand out raw pointers into them. The save overloads at the end only convert CString
 * names and forward. Methods that return int, apart from GetErrorCode and the forwarded saves,
 * give 1 for success and 0 for failure, with the reason in ErrorCode.
 */
#include "BlobAnalysisDLL.h"

#include "BlobLabelling.h"
#include "BlobStore.h"

#include "CString.h"
#include "vyText.h"

#include <exception>
#include <string_view>

using veyra::detail::CloneArray;
using veyra::detail::GreyView;
using veyra::detail::LabelRecord;

BlobAnalysisDLL::BlobAnalysisDLL() noexcept = default;
// Copying an analyser copies its shared pointers, not the sets behind them. Both objects then see
// the same records, so a write through a getter's pointer on one shows up in the other until one
// of them is cleaned or analysed again. CopyClass is the way to get independent sets.
BlobAnalysisDLL::BlobAnalysisDLL(const BlobAnalysisDLL&) noexcept = default;
BlobAnalysisDLL& BlobAnalysisDLL::operator=(const BlobAnalysisDLL&) noexcept = default;
BlobAnalysisDLL::~BlobAnalysisDLL() = default;

// Drops this object's references only; a set still held by a copy of the analyser lives on there.
// ErrorCode ends as None, so a caller that wants to report a failure must set its code after this
// call, as CopyClass and Analyse do.
int BlobAnalysisDLL::CleanBuffer() noexcept
{
    MergeList.clear();
    CleanSelectBuffer();
    BlobParameter.reset();
    BlobBasicFeature.reset();
    BlobAdvancedFeature.reset();
    BlobConvexHull.reset();
    BlobAdvancedFeatureIsRun.reset();
    CharType = 0;
    BlobAnalysisTime = 0.0;
    ErrorCode = VeyraError::None;
    return 1;
}

// Clears the selection and leaves the full result alone, which lets MakeSelectionSet build a fresh
// selection afterwards. It also resets ErrorCode, so an earlier failure code is lost.
int BlobAnalysisDLL::CleanSelectBuffer() noexcept
{
    SelectBlobParameter.reset();
    SelectBlobBasicFeature.reset();
    SelectBlobAdvancedFeature.reset();
    SelectBlobConvexHull.reset();
    SelectBlobAdvancedFeatureIsRun.reset();
    ErrorCode = VeyraError::None;
    return 1;
}

int BlobAnalysisDLL::CopyClass(BlobAnalysisDLL other) noexcept
{
    // `other` holds its own references, so copying from an object that shares
    // this one's sets (even this object itself) is safe after cleaning.
    CleanBuffer();
    if (!other.BlobParameter) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    // Each clone may allocate and throw, and the method is noexcept, so exceptions have to be
    // turned into a return code here. The handler cleans again because some members may already be
    // filled.
    try {
        BlobParameter = other.BlobParameter->Clone();
        BlobBasicFeature = CloneArray(other.BlobBasicFeature);
        BlobAdvancedFeature = CloneArray(other.BlobAdvancedFeature);
        if (other.BlobAdvancedFeatureIsRun)
            BlobAdvancedFeatureIsRun = std::make_shared<Flags>(*other.BlobAdvancedFeatureIsRun);
        if (other.BlobConvexHull)
            BlobConvexHull = other.BlobConvexHull->Clone();
        // The selection's parameter record decides whether a selection exists at all; without it
        // the other selection sets are not looked at.
        if (other.SelectBlobParameter) {
            SelectBlobParameter = other.SelectBlobParameter->Clone();
            SelectBlobBasicFeature = CloneArray(other.SelectBlobBasicFeature);
            SelectBlobAdvancedFeature = CloneArray(other.SelectBlobAdvancedFeature);
            if (other.SelectBlobAdvancedFeatureIsRun)
                SelectBlobAdvancedFeatureIsRun =
                    std::make_shared<Flags>(*other.SelectBlobAdvancedFeatureIsRun);
            if (other.SelectBlobConvexHull)
                SelectBlobConvexHull = other.SelectBlobConvexHull->Clone();
        }
        CharType = other.CharType;
    } catch (...) {
        CleanBuffer();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

// Seeds the selection with a deep copy of the full result, so that narrowing the selection leaves
// the full sets intact. It does nothing without a result or when a selection has already begun,
// which keeps earlier selection steps. It is not noexcept: a failed allocation reaches the caller,
// with the selection members still unchanged.
void BlobAnalysisDLL::MakeSelectionSet()
{
    if (!BlobParameter || SelectBlobParameter || SelectBlobBasicFeature)
        return;
    auto record = BlobParameter->Clone();
    auto basic = CloneArray(BlobBasicFeature);
    std::shared_ptr<std::vector<_BLOBADVANCEDFEATURE_TAG>> advanced;
    std::shared_ptr<Flags> flags;
    std::shared_ptr<veyra::detail::HullSet> hulls;
    // Advanced features and their run flags are copied as a pair, since the flags tell which of
    // the feature values have been computed.
    if (BlobAdvancedFeatureIsRun && !SelectBlobAdvancedFeatureIsRun) {
        advanced = CloneArray(BlobAdvancedFeature);
        flags = std::make_shared<Flags>(*BlobAdvancedFeatureIsRun);
    }
    // The flag array starts at SigmaX, so a feature's slot is its own number minus SigmaX, and
    // SigmaX itself is slot 0. With no flags copied the test is false and the hulls are left out.
    const bool hullFlag = flags && (*flags)[BlobFeature::ConvexHull - BlobFeature::SigmaX] != 0;
    if (BlobConvexHull && !SelectBlobConvexHull && hullFlag)
        hulls = BlobConvexHull->Clone();
    // Commit only once every copy exists.
    SelectBlobParameter = std::move(record);
    SelectBlobBasicFeature = std::move(basic);
    if (flags) {
        SelectBlobAdvancedFeature = std::move(advanced);
        SelectBlobAdvancedFeatureIsRun = std::move(flags);
    }
    if (hulls)
        SelectBlobConvexHull = std::move(hulls);
}

// The neutral grey level is fetched for every charType, but Analyse uses it only when charType is
// not 1, 2 or 3.
int BlobAnalysisDLL::SC_BlobAnalysis(SImageDLL image, unsigned char charType,
                                     _IMAGE_ROI_TAG* grey) noexcept
{
    return Analyse(image.GetParameter(), image.GetNeutral(charType), charType, grey);
}

int BlobAnalysisDLL::SC_BlobAnalysis(SROIDLL region, unsigned char charType,
                                     _IMAGE_ROI_TAG* grey) noexcept
{
    return Analyse(region.GetROIParameter(), region.GetNeutral(charType), charType, grey);
}

// Labels the pixels of `source` that match the target and measures them against `grey`, which must
// have the same width and height. Bad views, an unusable neutral level or differing sizes return
// before CleanBuffer, so they change nothing but ErrorCode. Once past that point, the previous
// result and its selection are gone whatever the outcome.
int BlobAnalysisDLL::Analyse(const _IMAGE_ROI_TAG* source, short neutral, unsigned char charType,
                             const _IMAGE_ROI_TAG* grey) noexcept
{
    // Checks that fail keep the earlier sets and time.
    GreyView sourceView;
    GreyView greyView;
    if (!veyra::detail::ResolveView(source, sourceView) ||
        !veyra::detail::ResolveView(grey, greyView)) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    veyra::detail::LabelTarget target;
    // Picks which pixels count as blob: 1 takes value 0, 2 takes value 255, 3 takes every pixel,
    // and anything else takes the source's neutral level. A neutral level of 128 with charType 0
    // targets 128, while -1 or 256 is rejected because it does not fit a pixel byte.
    switch (charType) {
    case 1: target.target = 0; break;
    case 2: target.target = 255; break;
    case 3: target.allPixels = true; break;
    default:
        if (neutral < 0 || neutral > 255) {
            ErrorCode = VeyraError::NoGreyLevel;
            return 0;
        }
        target.target = static_cast<unsigned char>(neutral);
        break;
    }
    if (greyView.width != sourceView.width || greyView.height != sourceView.height) {
        ErrorCode = VeyraError::SizeMismatch;
        return 0;
    }

    // The old map's and basic records' memory is reused when no copy of this
    // analyser holds them.
    std::shared_ptr<LabelRecord> previous = BlobParameter;
    // These local references must be taken before CleanBuffer, which would otherwise release the
    // memory. After it they are the only ones left unless another analyser shares the sets.
    std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>> previousBasic = BlobBasicFeature;
    CleanBuffer();
    CharType = charType;
    try {
        auto record = LabelRecord::Make(sourceView.width, sourceView.height, sourceView.originX,
                                        sourceView.originY, std::move(previous));
        // A count of 1 means only this local still holds the vector, so it can be overwritten.
        // With a copy of the analyser alive the count is at least 2, and a new vector is made so
        // that the copy's records stay as they were.
        auto basic = previousBasic.use_count() == 1
                         ? std::move(previousBasic)
                         : std::make_shared<std::vector<_BLOBBASICFEATURE_TAG>>();
        previousBasic.reset();
        const veyra::detail::LabelOutcome outcome =
            veyra::detail::LabelBlobs(sourceView, target, greyView, record->map.get(), *basic);
        switch (outcome.status) {
        case veyra::detail::LabelStatus::NoBlob:
            // Undoes the CharType stored above as well, so finding no blob leaves the object fully
            // empty.
            CleanBuffer();
            ErrorCode = VeyraError::NoBlob;
            return 0;
        // Here GetBlobParameter returns a record even though the call returned 0, while the basic
        // features stay null and the time stays 0.0. CharType keeps the requested value.
        case veyra::detail::LabelStatus::TooManyBlobs:
            // The record stays, with no blob and an all-zero map.
            BlobParameter = std::move(record);
            ErrorCode = VeyraError::TooManyBlobs;
            return 0;
        case veyra::detail::LabelStatus::Ok:
            break;
        }
        // Members are filled only after labelling has succeeded, so an exception inside LabelBlobs
        // never leaves a half-written result visible.
        record->tag.BlobCount = static_cast<unsigned short>(outcome.blobCount);
        BlobParameter = std::move(record);
        BlobBasicFeature = std::move(basic);
        BlobAnalysisTime = outcome.milliseconds;
    } catch (...) {
        CleanBuffer();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

// The pointer refers into a set owned through the shared pointer, so the caller must not free it.
// It can dangle once the analyser is cleaned, analysed again or destroyed. Null means there is no
// record.
_BLOBANALYSIS_TAG* BlobAnalysisDLL::GetBlobParameter() const noexcept
{
    return BlobParameter ? &BlobParameter->tag : nullptr;
}

// An empty vector is reported as null too, so a non-null result has at least one element. The
// other array getters for features follow the same rule.
_BLOBBASICFEATURE_TAG* BlobAnalysisDLL::GetBlobBasicFeature() const noexcept
{
    return BlobBasicFeature && !BlobBasicFeature->empty() ? BlobBasicFeature->data() : nullptr;
}

_BLOBADVANCEDFEATURE_TAG* BlobAnalysisDLL::GetBlobAdvancedFeature() const noexcept
{
    return BlobAdvancedFeature && !BlobAdvancedFeature->empty() ? BlobAdvancedFeature->data()
                                                                : nullptr;
}

_CONVEXHULL_TAG* BlobAnalysisDLL::GetBlobConvexHull() const noexcept
{
    return BlobConvexHull ? &BlobConvexHull->tag : nullptr;
}

unsigned short* BlobAnalysisDLL::GetBlobAdvancedFeatureIsRun() const noexcept
{
    return BlobAdvancedFeatureIsRun ? BlobAdvancedFeatureIsRun->data() : nullptr;
}

_BLOBANALYSIS_TAG* BlobAnalysisDLL::GetSelectBlobParameter() const noexcept
{
    return SelectBlobParameter ? &SelectBlobParameter->tag : nullptr;
}

_BLOBBASICFEATURE_TAG* BlobAnalysisDLL::GetSelectBlobBasicFeature() const noexcept
{
    return SelectBlobBasicFeature && !SelectBlobBasicFeature->empty()
               ? SelectBlobBasicFeature->data()
               : nullptr;
}

_BLOBADVANCEDFEATURE_TAG* BlobAnalysisDLL::GetSelectBlobAdvancedFeature() const noexcept
{
    return SelectBlobAdvancedFeature && !SelectBlobAdvancedFeature->empty()
               ? SelectBlobAdvancedFeature->data()
               : nullptr;
}

_CONVEXHULL_TAG* BlobAnalysisDLL::GetSelectBlobConvexHull() const noexcept
{
    return SelectBlobConvexHull ? &SelectBlobConvexHull->tag : nullptr;
}

unsigned short* BlobAnalysisDLL::GetSelectBlobAdvancedFeatureIsRun() const noexcept
{
    return SelectBlobAdvancedFeatureIsRun ? SelectBlobAdvancedFeatureIsRun->data() : nullptr;
}

// Reads 0 after cleaning, but also after an analysis that was run with charType 0, so it cannot
// tell whether a result exists.
unsigned char BlobAnalysisDLL::GetCharType() const noexcept
{
    return CharType;
}

// Holds the labelling time in milliseconds from the last successful analysis. It is 0.0 after a
// clean, a CopyClass, or an analysis that failed during labelling.
double BlobAnalysisDLL::GetBlobAnalysisTime() const noexcept
{
    return BlobAnalysisTime;
}

// Reading the code does not clear it. The getters and MakeSelectionSet leave it untouched.
int BlobAnalysisDLL::GetErrorCode() const noexcept
{
    return ErrorCode;
}

// ---------------------------------------------------------------------------
// CString names: each overload hands the wide form the name with its
// surrogate pairs combined and its lone surrogates kept.

namespace {

// The view is built from pointer and length, so the name's end comes from GetLength and not from a
// search for a terminator.
std::wstring WideName(const CString& name) noexcept
{
    return vy::Utf16ToWideKeepingLoneSurrogates(std::u16string_view(name.GetString(), name.GetLength()));
}

}  // namespace

// Passing a std::wstring is what selects the wide overload; handing on the CString would call this
// same function again. The temporary lives until the forwarded call returns.
int BlobAnalysisDLL::SaveTxt(const CString& path) noexcept { return SaveTxt(WideName(path)); }

int BlobAnalysisDLL::SaveBlobImage(const CString& path) noexcept { return SaveBlobImage(WideName(path)); }

int BlobAnalysisDLL::SaveSelectBlobImage(const CString& path) noexcept
{
    return SaveSelectBlobImage(WideName(path));
}

int BlobAnalysisDLL::SaveSingleBlob(SImageDLL image, int x, int y, const CString& path,
                                    unsigned char mode) noexcept
{
    return SaveSingleBlob(image, x, y, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleBlob(SROIDLL region, int x, int y, const CString& path,
                                    unsigned char mode) noexcept
{
    return SaveSingleBlob(region, x, y, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleBlob(SImageDLL image, unsigned short index, const CString& path,
                                    unsigned char mode) noexcept
{
    return SaveSingleBlob(image, index, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleBlob(SROIDLL region, unsigned short index, const CString& path,
                                    unsigned char mode) noexcept
{
    return SaveSingleBlob(region, index, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SImageDLL image, int x, int y, const CString& path,
                                          unsigned char mode) noexcept
{
    return SaveSingleSelectBlob(image, x, y, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SROIDLL region, int x, int y, const CString& path,
                                          unsigned char mode) noexcept
{
    return SaveSingleSelectBlob(region, x, y, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SImageDLL image, unsigned short index, const CString& path,
                                          unsigned char mode) noexcept
{
    return SaveSingleSelectBlob(image, index, WideName(path), mode);
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SROIDLL region, unsigned short index, const CString& path,
                                          unsigned char mode) noexcept
{
    return SaveSingleSelectBlob(region, index, WideName(path), mode);
}

// Folder and extension are converted separately and passed on as they are; no separator or dot is
// added here.
int BlobAnalysisDLL::SaveAllBlob(SImageDLL image, const CString& folder, const CString& extension,
                                 unsigned char mode) noexcept
{
    return SaveAllBlob(image, WideName(folder), WideName(extension), mode);
}

int BlobAnalysisDLL::SaveAllBlob(SROIDLL region, const CString& folder, const CString& extension,
                                 unsigned char mode) noexcept
{
    return SaveAllBlob(region, WideName(folder), WideName(extension), mode);
}

int BlobAnalysisDLL::SaveAllSelectBlob(SImageDLL image, const CString& folder, const CString& extension,
                                       unsigned char mode) noexcept
{
    return SaveAllSelectBlob(image, WideName(folder), WideName(extension), mode);
}

int BlobAnalysisDLL::SaveAllSelectBlob(SROIDLL region, const CString& folder, const CString& extension,
                                       unsigned char mode) noexcept
{
    return SaveAllSelectBlob(region, WideName(folder), WideName(extension), mode);
}
