// Blob pictures of BlobAnalysisDLL: the colour label picture of a set and the
// grey cut-outs of single blobs, written through Picbase's codec.

#include "BlobAnalysisDLL.h"

#include "BlobLabelling.h"
#include "BlobSetOps.h"
#include "BlobStore.h"
#include "CxImage.h"
#include "ImageUtility.h"

#include "vyFolder.h"
#include "vyText.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using veyra::detail::GreyView;

// The result records of one set as callers see them, with the number of
// basic records really held: callers may edit the records in place, so a
// BlobCount is not trusted as the size of the array.
struct SetRef {
    // The pointers are borrowed from the analyser's shared arrays and hold no reference of their
    // own, so a SetRef must not outlive the member call that made it.
    const _BLOBANALYSIS_TAG* tag = nullptr;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    // The real length of the vector. HasReadableBox tests an index against this as well as against
    // the editable BlobCount before it touches a record.
    std::size_t basicCount = 0;

    // A set whose map can be read.
    bool Usable() const noexcept
    {
        // Says nothing about `basic`: the label picture needs only the map, and the cut-outs check
        // their records blob by blob through HasReadableBox.
        return tag != nullptr && tag->LabelMap != nullptr && tag->Width > 0 && tag->Height > 0;
    }
};

// Gathers raw pointers from one pair of shared arrays. A set that was never made leaves `tag`
// null, which Usable then refuses, so the public methods need no null test of their own.
SetRef MakeSet(const std::shared_ptr<veyra::detail::LabelRecord>& record,
               const std::shared_ptr<std::vector<_BLOBBASICFEATURE_TAG>>& basic) noexcept
{
    SetRef set;
    if (record)
        set.tag = &record->tag;
    // An empty vector leaves `basic` null, so a non-null `basic` means that at least one record is
    // there to read.
    if (basic && !basic->empty()) {
        set.basic = basic->data();
        set.basicCount = basic->size();
    }
    return set;
}

// The name as the file system gets it: narrow names unchanged, wide ones as
// UTF-8. None for a name no file can have (a NUL, or a wide character that
// has no UTF-8 form).
std::optional<std::string> FileSystemName(const std::string& name)
{
    // The label picture's path is handed on through c_str(), so a name with a NUL inside would be
    // cut short there and would name a different file.
    if (name.find('\0') != std::string::npos)
        return std::nullopt;
    return name;
}

std::optional<std::string> FileSystemName(const std::wstring& name)
{
    std::string out;
    // The search for a NUL runs on the converted bytes, and only when the conversion succeeded,
    // because `out` has no dependable content otherwise.
    if (!vy::WideToUtf8(name, out) || out.find('\0') != std::string::npos)
        return std::nullopt;
    return out;
}

// Changes only the letters A to Z and ignores the locale, so "BMP" becomes "bmp" and characters
// beyond ASCII stay as they are. The text is taken by value, which leaves the caller's path in its
// original case for the file name.
template <class Char>
std::basic_string<Char> LowerAscii(std::basic_string<Char> text)
{
    for (Char& c : text)
        if (c >= static_cast<Char>('A') && c <= static_cast<Char>('Z'))
            c = static_cast<Char>(c - 'A' + 'a');
    return text;
}

// Checks the extension of a path, lower-cased, and gives its format number
// or the code of the failing check.
template <class Char>
int PathFormat(const std::basic_string<Char>& path, int& format)
{
    // Works on the path as the caller gave it, before any conversion to UTF-8. A wide name that
    // has both a bad extension and no UTF-8 form therefore reports the extension.
    const ImageUtility utility;
    const std::basic_string<Char> extension = LowerAscii(utility.FileExtension(path));
    if (extension.empty())
        return VeyraError::NoExtension;
    // `format` is written even when the extension is unknown, so callers must look at the returned
    // code before they use it. An empty extension leaves it untouched.
    format = utility.FormatFromExtension(extension);
    return format == CxFormat::Unknown ? VeyraError::UnknownFormat : VeyraError::None;
}

// The root of a record chain that ResolveView accepted.
const _IMAGE_ROI_TAG* RootOf(const _IMAGE_ROI_TAG* record) noexcept
{
    // Blob positions and the pixel reads for cut-outs are in root coordinates, so a nested region
    // has to be followed up to the record without a parent. `record` must not be null, which is
    // why callers run ResolveView first.
    while (record->Parent != nullptr)
        record = record->Parent;
    return record;
}

// The image or region must be the analysed area: same size, same origin in
// the root image.
bool SameGeometry(const _BLOBANALYSIS_TAG& tag, const GreyView& view) noexcept
{
    // The origin matters as much as the size: an equally large region elsewhere in the root would
    // lay the label map over the wrong pixels. Grey values are not compared, so passing the
    // analysed image itself is up to the caller.
    return view.width == tag.Width && view.height == tag.Height && view.originX == tag.OriginX &&
           view.originY == tag.OriginY;
}

// ---------------------------------------------------------------------------
// Label picture

// Colour of label L > 0: B = (13 L + 171), G = (117 L + 251), R = (219 L + 71),
// each modulo 255, so colours repeat every 255 labels.
struct LabelColours {
    // Indexed by label % 255, which gives the same colour as the full label because each formula
    // is taken modulo 255. Label 1 gives B 184, G 113, R 35, and entry 0 serves labels 255, 510
    // and so on.
    std::array<std::array<unsigned char, 3>, 255> bgr{};
    LabelColours()
    {
        // The 255 entries all differ, since 13 and 255 share no factor and B takes each value
        // once. B is 0 only at r = 183, where G is 242, so no blob is ever drawn in the black of
        // the background.
        for (int r = 0; r < 255; ++r) {
            bgr[static_cast<std::size_t>(r)] = {static_cast<unsigned char>((13 * r + 171) % 255),
                                                static_cast<unsigned char>((117 * r + 251) % 255),
                                                static_cast<unsigned char>((219 * r + 71) % 255)};
        }
    }
};

// Turns the label map into pixels row by row and lets the codec write them. It checks neither the
// tag nor the path, so SaveLabelPicture must have passed both.
bool WriteLabelPicture(const _BLOBANALYSIS_TAG& tag, const std::string& path, int format)
{
    // Built once, on the first call, and only read afterwards; the language makes that first
    // construction happen once even when several threads arrive together.
    static const LabelColours colours;
    CxImage picture(static_cast<unsigned>(tag.Width), static_cast<unsigned>(tag.Height), 24, 0);
    // The loop below writes three bytes per pixel, so it may run only on a picture that really has
    // 24 bits per pixel.
    if (picture.GetBpp() != 24)
        return false;
    const auto width = static_cast<std::size_t>(tag.Width);
    for (int y = 0; y < tag.Height; ++y) {
        // The address is asked for again on each row, so the loop needs no knowledge of how the
        // picture pads its rows. The map has no padding: row y starts at entry width * y.
        unsigned char* out = picture.GetBits(static_cast<unsigned>(y));
        if (out == nullptr)
            return false;
        const unsigned short* labels = tag.LabelMap + width * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            const unsigned label = labels[x];
            if (label == 0) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            // Label 256 lands on entry 1 and so looks the same as label 1. Equal colours in the
            // picture do not prove equal labels once a set has more than 255 blobs.
            const auto& c = colours.bgr[label % 255];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
        }
    }
    return picture.Save(path.c_str(), static_cast<unsigned>(format));
}

// The order of the checks decides which code a caller sees when several things are wrong: empty
// path, then missing set, then extension, then the name and the write. The code for an empty path
// is a parameter because the analysis and selection forms report different ones.
template <class Char>
int SaveLabelPicture(const SetRef& set, const std::basic_string<Char>& path, int emptyPathCode)
{
    if (path.empty())
        return emptyPathCode;
    if (!set.Usable())
        return VeyraError::NothingToWorkOn;
    int format = 0;
    if (const int code = PathFormat(path, format); code != VeyraError::None)
        return code;
    const std::optional<std::string> name = FileSystemName(path);
    // A name that cannot be encoded and a picture that cannot be written share one code. The name
    // is tested first, so it is never dereferenced when absent.
    if (!name || !WriteLabelPicture(*set.tag, *name, format))
        return VeyraError::NothingToWorkOn;
    return VeyraError::None;
}

// ---------------------------------------------------------------------------
// Cut-outs

constexpr bool ValidMode(unsigned char mode) noexcept
{
    // Must be checked before ReferenceGrey or the grey choice in SaveBlobAt, because both treat
    // every mode other than 1 as mode 2.
    return mode == 1 || mode == 2;
}

// Reference grey of blob `index` for the index and save-all forms: mode 1
// the grey of its first pixel, mode 2 its polarity. -1 when the blob's
// record does not describe a readable blob.
int ReferenceGrey(const SetRef& set, int index, const _IMAGE_ROI_TAG* root, unsigned char mode)
{
    const ImageUtility utility;
    // The result stays an int so that -1 can be told from the greys 0 to 255. Callers must test
    // for a negative value before they narrow it to a byte.
    return mode == 1 ? utility.BlobFirstGray(set.tag, set.basic, index, root)
                     : utility.BlobPolarity(set.tag, set.basic, index, root);
}

// True when blob `index` has a record whose box lies inside the map.
bool HasReadableBox(const SetRef& set, int index) noexcept
{
    veyra::detail::BlobBox box;
    // The tests run from cheap to deep, and each one guards the next: the record is read only
    // after the index has passed both counts. `set.tag` is used without a test, so Usable must
    // have held. The box itself is dropped; only the verdict counts.
    return set.basic != nullptr && index >= 0 && index < set.tag->BlobCount &&
           static_cast<std::size_t>(index) < set.basicCount &&
           veyra::detail::ReadBlobBox(set.basic[index], set.tag->Width, set.tag->Height, box);
}

// Finds the blob under a root-image position: the position is moved into the map, the label there
// is read, and label - 1 is the blob's index. Every argument and the blob's record are checked
// before the codec is asked to write.
template <class Char>
int SaveBlobAt(const SetRef& set, const _IMAGE_ROI_TAG* record, int x, int y,
               const std::basic_string<Char>& path, unsigned char mode)
{
    if (path.empty())
        return VeyraError::EmptyName;
    // Root-image coordinates start at 0, so a negative one is refused before the image or the set
    // is looked at.
    if (x < 0 || y < 0)
        return VeyraError::BadArgument;
    GreyView view;
    if (!veyra::detail::ResolveView(record, view))
        return VeyraError::BadArgument;
    if (!set.Usable())
        return VeyraError::NothingToWorkOn;
    int format = 0;
    if (const int code = PathFormat(path, format); code != VeyraError::None)
        return code;
    const _BLOBANALYSIS_TAG& tag = *set.tag;
    // This comes before any use of the position, because the map and the root's pixels describe
    // the same place only when size and origin agree.
    if (!SameGeometry(tag, view))
        return VeyraError::SizeMismatch;
    // Widened to 64 bits before the subtraction, so no pair of int values can overflow. With
    // origin (100, 50) and a map 10 wide, position (103, 52) becomes (3, 2), which is entry 2 * 10
    // + 3 = 23.
    const std::int64_t mapX = static_cast<std::int64_t>(x) - tag.OriginX;
    const std::int64_t mapY = static_cast<std::int64_t>(y) - tag.OriginY;
    // Both axes need their own test: a mapX beyond the right edge would otherwise read a label
    // from the following row.
    if (mapX < 0 || mapY < 0 || mapX >= tag.Width || mapY >= tag.Height)
        return VeyraError::BadArgument;
    const unsigned label = tag.LabelMap[mapY * tag.Width + mapX];
    // Label 0 is background. The mode is tested only after this, so a background position with a
    // bad mode reports the missing blob.
    if (label == 0)
        return VeyraError::NoSuchBlob;
    if (!ValidMode(mode))
        return VeyraError::BadValueMode;
    // Labels count from 1 and records from 0. Callers may edit the map, so a label need not have a
    // record, and the next check covers that.
    const int index = static_cast<int>(label) - 1;
    if (!HasReadableBox(set, index))
        return VeyraError::NoSuchBlob;

    const _IMAGE_ROI_TAG* root = RootOf(record);
    int value = 0;
    // Mode 1 takes the grey under the given position, not that of the blob's first pixel as the
    // index form does. The two forms can therefore produce different pictures of one blob when its
    // greys vary.
    if (mode == 1) {
        // (x, y) lies inside the analysed area, which lies inside the root.
        value = root->Data[static_cast<std::ptrdiff_t>(y) * root->Width + x];
    } else {
        value = ImageUtility().BlobPolarity(set.tag, set.basic, index, root);
        if (value < 0)
            return VeyraError::NoSuchBlob;
    }
    const std::optional<std::string> name = FileSystemName(path);
    // The crop receives the root record rather than the region, in keeping with the root
    // coordinates used for the reference grey.
    if (!name || !ImageUtility().SaveBlobCrop(static_cast<unsigned char>(value), *name, format,
                                              set.tag, set.basic, index, root))
        return VeyraError::NothingToWorkOn;
    return VeyraError::None;
}

// Does the work of SaveBlobAt for a blob that is already known by number, so no position is mapped
// and mode 1 uses the blob's first pixel. Here the blob's existence is tested before the
// extension, so a bad index hides a bad extension, whereas SaveBlobAt reports the extension first.
template <class Char>
int SaveBlobByIndex(const SetRef& set, const _IMAGE_ROI_TAG* record, unsigned short index,
                    const std::basic_string<Char>& path, unsigned char mode)
{
    if (path.empty())
        return VeyraError::EmptyName;
    GreyView view;
    if (!veyra::detail::ResolveView(record, view))
        return VeyraError::BadArgument;
    if (!set.Usable())
        return VeyraError::NothingToWorkOn;
    // The index is 0-based: a BlobCount of 5 accepts 0 to 4, and a set without blobs refuses every
    // index.
    if (index >= set.tag->BlobCount)
        return VeyraError::NoSuchBlob;
    int format = 0;
    if (const int code = PathFormat(path, format); code != VeyraError::None)
        return code;
    if (!SameGeometry(*set.tag, view))
        return VeyraError::SizeMismatch;
    if (!ValidMode(mode))
        return VeyraError::BadValueMode;
    // BlobCount alone does not prove that a record exists, since callers can change it; this
    // compares the index with the number of records held and checks the box.
    if (!HasReadableBox(set, index))
        return VeyraError::NoSuchBlob;

    const _IMAGE_ROI_TAG* root = RootOf(record);
    const int value = ReferenceGrey(set, index, root, mode);
    // Must come before the cast to unsigned char below, which would turn -1 into the valid grey
    // 255.
    if (value < 0)
        return VeyraError::NoSuchBlob;
    const std::optional<std::string> name = FileSystemName(path);
    if (!name || !ImageUtility().SaveBlobCrop(static_cast<unsigned char>(value), *name, format,
                                              set.tag, set.basic, index, root))
        return VeyraError::NothingToWorkOn;
    return VeyraError::None;
}

// " 0" ... " 9", "10", ...: the index printed at least two wide.
std::string PaddedIndex(int index)
{
    // The longest int, with its sign, takes 11 characters, so the conversion always fits and its
    // error code need not be looked at.
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, index);
    std::string out(text, r.ptr);
    // Pads with a space, not a zero: 7 gives " 7", 42 gives "42" and 123 gives "123".
    if (out.size() < 2)
        out.insert(out.begin(), ' ');
    return out;
}

// Folder and extension have separate character types so that a wide folder can go with a narrow
// extension. The work is done in two passes, first checking every blob and then writing, so only a
// failed write can leave an incomplete series behind.
template <class FolderChar, class ExtensionChar>
int SaveEveryBlob(const SetRef& set, const _IMAGE_ROI_TAG* record,
                  const std::basic_string<FolderChar>& folder,
                  const std::basic_string<ExtensionChar>& extension, unsigned char mode)
{
    if (folder.empty())
        return VeyraError::BadArgument;
    GreyView view;
    if (!veyra::detail::ResolveView(record, view))
        return VeyraError::BadArgument;
    if (!set.Usable())
        return VeyraError::NothingToWorkOn;
    const std::optional<std::string> folderName = FileSystemName(folder);
    // Tested once here, before the extension and the blobs, so an unusable folder gets its own
    // code instead of the general one for a failed write.
    if (!folderName || !vy::IsReadableFolder(*folderName))
        return VeyraError::FolderNotListed;
    const std::basic_string<ExtensionChar> lower = LowerAscii(extension);
    // The extension comes without its dot, which is added when the file names are built.
    if (lower.empty())
        return VeyraError::NoExtension;
    const int format = ImageUtility().FormatFromExtension(lower);
    if (format == CxFormat::Unknown)
        return VeyraError::UnknownFormat;
    if (!SameGeometry(*set.tag, view))
        return VeyraError::SizeMismatch;
    if (!ValidMode(mode))
        return VeyraError::BadValueMode;

    // Every blob is checked, and its reference grey taken, before any file
    // is written.
    const _IMAGE_ROI_TAG* root = RootOf(record);
    // A count of 0 skips both loops, so an empty set succeeds without writing a file.
    const int count = set.tag->BlobCount;
    std::vector<unsigned char> values(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        // ReferenceGrey runs only for a blob whose box is readable; the -1 stands for either
        // failure, and one bad blob stops the whole operation.
        const int value = HasReadableBox(set, index) ? ReferenceGrey(set, index, root, mode) : -1;
        if (value < 0)
            return VeyraError::NoSuchBlob;
        values[static_cast<std::size_t>(index)] = static_cast<unsigned char>(value);
    }

    // The extension is one of the format table's names, so plain ASCII.
    const std::string suffix = "." + std::string(lower.begin(), lower.end());
    const ImageUtility utility;
    for (int index = 0; index < count; ++index) {
        // With folder "out", extension "BMP" and index 7 the name is "out/ 7.bmp". The extension
        // is written in lower case, unlike in the single-blob forms, which keep the caller's path
        // as given.
        const std::string name = *folderName + "/" + PaddedIndex(index) + suffix;
        if (!utility.SaveBlobCrop(values[static_cast<std::size_t>(index)], name, format, set.tag,
                                  set.basic, index, root))
            return VeyraError::NothingToWorkOn;
    }
    return VeyraError::None;
}

// Runs a file operation and keeps its code in `errorCode`; anything it throws
// (only std::bad_alloc is possible) means that the file could not be written.
// Gives 1 on success, else 0.
template <class Operation>
int Run(int& errorCode, Operation&& operation) noexcept
{
    // The public methods are noexcept, so an exception that got past this point would end the
    // program. Both branches set `errorCode`, so the code of an earlier operation never survives.
    try {
        errorCode = operation();
    } catch (...) {
        errorCode = VeyraError::NothingToWorkOn;
    }
    return errorCode == VeyraError::None ? 1 : 0;
}

// The record of the image or region a set was analysed from.
const _IMAGE_ROI_TAG* RecordOf(const SImageDLL& image) noexcept
{
    // The two overloads let the image and region forms share the same templates. The pointer is
    // not tested here; ResolveView is the first to look at it.
    return image.GetParameter();
}

const _IMAGE_ROI_TAG* RecordOf(const SROIDLL& region) noexcept
{
    return region.GetROIParameter();
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole-set pictures

int BlobAnalysisDLL::SaveBlobImage(const std::wstring& path) noexcept
{
    // The lambda may capture everything by reference because Run calls it before returning, while
    // the set and the parameters are still alive.
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveLabelPicture(set, path, VeyraError::EmptyName); });
}

int BlobAnalysisDLL::SaveBlobImage(const std::string& path) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveLabelPicture(set, path, VeyraError::EmptyName); });
}

// Works only on the selection set. When there is none the result is a failure, with no fallback to
// the analysis set.
int BlobAnalysisDLL::SaveSelectBlobImage(const std::wstring& path) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    // An empty path gives BadArgument here, where the analysis form gives EmptyName.
    return Run(ErrorCode, [&] { return SaveLabelPicture(set, path, VeyraError::BadArgument); });
}

int BlobAnalysisDLL::SaveSelectBlobImage(const std::string& path) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveLabelPicture(set, path, VeyraError::BadArgument); });
}

// ---------------------------------------------------------------------------
// One blob by position

int BlobAnalysisDLL::SaveSingleBlob(SImageDLL image, int x, int y, const std::wstring& path,
                                    unsigned char mode) noexcept
{
    // `image` is a by-value parameter and lives until this method returns, so the record taken
    // from it stays usable for the whole operation.
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(image), x, y, path, mode); });
}

int BlobAnalysisDLL::SaveSingleBlob(SImageDLL image, int x, int y, const std::string& path,
                                    unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(image), x, y, path, mode); });
}

// The position is still in root-image coordinates. For a region with origin (100, 50), its top
// left pixel is (100, 50) and not (0, 0).
int BlobAnalysisDLL::SaveSingleBlob(SROIDLL region, int x, int y, const std::wstring& path,
                                    unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(region), x, y, path, mode); });
}

int BlobAnalysisDLL::SaveSingleBlob(SROIDLL region, int x, int y, const std::string& path,
                                    unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(region), x, y, path, mode); });
}

// The label is read from the selection's own map. A position whose blob was dropped from the
// selection is background there and gives NoSuchBlob, even though the analysis form would find it.
int BlobAnalysisDLL::SaveSingleSelectBlob(SImageDLL image, int x, int y, const std::wstring& path,
                                          unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(image), x, y, path, mode); });
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SImageDLL image, int x, int y, const std::string& path,
                                          unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(image), x, y, path, mode); });
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SROIDLL region, int x, int y, const std::wstring& path,
                                          unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(region), x, y, path, mode); });
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SROIDLL region, int x, int y, const std::string& path,
                                          unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobAt(set, RecordOf(region), x, y, path, mode); });
}

// ---------------------------------------------------------------------------
// One blob by index

int BlobAnalysisDLL::SaveSingleBlob(SImageDLL image, unsigned short index,
                                    const std::wstring& path, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobByIndex(set, RecordOf(image), index, path, mode); });
}

int BlobAnalysisDLL::SaveSingleBlob(SImageDLL image, unsigned short index, const std::string& path,
                                    unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobByIndex(set, RecordOf(image), index, path, mode); });
}

// The index counts the blobs of the set; the region only supplies the pixels and must match the
// analysed area.
int BlobAnalysisDLL::SaveSingleBlob(SROIDLL region, unsigned short index, const std::wstring& path,
                                    unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveBlobByIndex(set, RecordOf(region), index, path, mode); });
}

int BlobAnalysisDLL::SaveSingleBlob(SROIDLL region, unsigned short index, const std::string& path,
                                    unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveBlobByIndex(set, RecordOf(region), index, path, mode); });
}

// The index follows the selection's numbering, which sorting and merging change, so the same
// number can mean another blob than in the analysis set.
int BlobAnalysisDLL::SaveSingleSelectBlob(SImageDLL image, unsigned short index,
                                          const std::wstring& path, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobByIndex(set, RecordOf(image), index, path, mode); });
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SImageDLL image, unsigned short index,
                                          const std::string& path, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode, [&] { return SaveBlobByIndex(set, RecordOf(image), index, path, mode); });
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SROIDLL region, unsigned short index,
                                          const std::wstring& path, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveBlobByIndex(set, RecordOf(region), index, path, mode); });
}

int BlobAnalysisDLL::SaveSingleSelectBlob(SROIDLL region, unsigned short index,
                                          const std::string& path, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveBlobByIndex(set, RecordOf(region), index, path, mode); });
}

// ---------------------------------------------------------------------------
// Every blob

int BlobAnalysisDLL::SaveAllBlob(SImageDLL image, const std::wstring& folder,
                                 const std::wstring& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(image), folder, extension, mode); });
}

// The folder is converted to UTF-8, while the narrow extension only has to match a known format
// name.
int BlobAnalysisDLL::SaveAllBlob(SImageDLL image, const std::wstring& folder,
                                 const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(image), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllBlob(SImageDLL image, const std::string& folder,
                                 const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(image), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllBlob(SROIDLL region, const std::wstring& folder,
                                 const std::wstring& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(region), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllBlob(SROIDLL region, const std::wstring& folder,
                                 const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(region), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllBlob(SROIDLL region, const std::string& folder,
                                 const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(BlobParameter, BlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(region), folder, extension, mode); });
}

// Files are numbered by the selection's own order from 0, with the same name pattern as
// SaveAllBlob. Saving both sets to one folder with one extension makes them compete for the same
// names, such as " 0.bmp".
int BlobAnalysisDLL::SaveAllSelectBlob(SImageDLL image, const std::wstring& folder,
                                       const std::wstring& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(image), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllSelectBlob(SImageDLL image, const std::wstring& folder,
                                       const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(image), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllSelectBlob(SImageDLL image, const std::string& folder,
                                       const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(image), folder, extension, mode); });
}

// As in the other region forms, the region must have the size and origin of the analysed area, or
// nothing is written.
int BlobAnalysisDLL::SaveAllSelectBlob(SROIDLL region, const std::wstring& folder,
                                       const std::wstring& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(region), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllSelectBlob(SROIDLL region, const std::wstring& folder,
                                       const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(region), folder, extension, mode); });
}

int BlobAnalysisDLL::SaveAllSelectBlob(SROIDLL region, const std::string& folder,
                                       const std::string& extension, unsigned char mode) noexcept
{
    const SetRef set = MakeSet(SelectBlobParameter, SelectBlobBasicFeature);
    return Run(ErrorCode,
               [&] { return SaveEveryBlob(set, RecordOf(region), folder, extension, mode); });
}
