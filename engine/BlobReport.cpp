// The blob text report: the analysis set and the selection set (when there is
// one) as tables of five blobs, with CR LF line ends. Numbers are formatted
// with std::to_chars, which formats as printf does in the C locale, so the
// file never depends on the process locale.

#include "BlobAnalysisDLL.h"
#include "BlobStore.h"

#include "vyFile.h"
#include "vyText.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view kEol = "\r\n";
constexpr int kBlobsPerBlock = 5;

// The report file, written through one buffer into a new file that replaces
// the old one only once complete (vy::ReplacingFile): a report that cannot be
// written leaves the old file as it was.
class ReportFile {
public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    bool Open(const std::string& path)
    {
        if (!file_.Begin(path.c_str()))
            return false;
        buffer_.reserve(kBufferSize + 256);
        return true;
    }

    std::string& Buffer() noexcept { return buffer_; }

    // Writes the buffer out once it is full.
    void Spill()
    {
        if (buffer_.size() >= kBufferSize)
            Flush();
    }

    // Writes what is left and puts the file in place. False when any write
    // or the replacing failed (a failed write abandons the new file, and
    // the commit of an abandoned file fails).
    bool Close()
    {
        Flush();
        return file_.Commit();
    }

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

    void Flush()
    {
        static_cast<void>(file_.Append(buffer_.data(), buffer_.size()));  // after a failure, a no-op
        buffer_.clear();
    }

    vy::ReplacingFile file_;  // abandoned unless Close succeeds
    std::string buffer_;
};

// ---------------------------------------------------------------------------
// Number formatting, right-aligned in 12 columns like "%12d", "%12.1f".

constexpr int kWidth = 12;

void PutPadded(std::string& out, const char* first, const char* last)
{
    const auto length = static_cast<int>(last - first);
    if (length < kWidth)
        out.append(static_cast<std::size_t>(kWidth - length), ' ');
    out.append(first, last);
}

void PutInt(std::string& out, std::int64_t value)
{
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    PutPadded(out, text, r.ptr);
}

void PutUnsigned(std::string& out, std::uint64_t value)
{
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    PutPadded(out, text, r.ptr);
}

void PutFixed(std::string& out, float value, int precision)
{
    // A float in fixed notation needs at most 39 digits before the point.
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                                 std::chars_format::fixed, precision);
    if (r.ec != std::errc())
        return PutPadded(out, text, text);
    PutPadded(out, text, r.ptr);
}

// ---------------------------------------------------------------------------
// Rows

enum class Conversion { Signed, Unsigned, Fixed1, Fixed4 };

struct Value {
    Conversion conversion;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    float f = 0.0f;
};

void PutValue(std::string& out, const Value& v)
{
    switch (v.conversion) {
    case Conversion::Signed: PutInt(out, v.i); break;
    case Conversion::Unsigned: PutUnsigned(out, v.u); break;
    case Conversion::Fixed1: PutFixed(out, v.f, 1); break;
    case Conversion::Fixed4: PutFixed(out, v.f, 4); break;
    }
}

Value Signed(std::int64_t v) { return {Conversion::Signed, v, 0, 0.0f}; }
Value Unsigned(std::uint64_t v) { return {Conversion::Unsigned, 0, v, 0.0f}; }
Value Fixed1(float v) { return {Conversion::Fixed1, 0, 0, v}; }
Value Fixed4(float v) { return {Conversion::Fixed4, 0, 0, v}; }

struct BasicRow {
    std::string_view label;  // 20 characters
    Value (*value)(const _BLOBBASICFEATURE_TAG&);
};

struct AdvancedRow {
    std::string_view label;
    Value (*value)(const _BLOBADVANCEDFEATURE_TAG&);
};

constexpr BasicRow kBasicRows[] = {
    {" Area               ", [](const _BLOBBASICFEATURE_TAG& b) { return Unsigned(b.Area); }},
    {" LimitCenterX       ", [](const _BLOBBASICFEATURE_TAG& b) { return Fixed1(b.LimitCenterX); }},
    {" LimitCenterY       ", [](const _BLOBBASICFEATURE_TAG& b) { return Fixed1(b.LimitCenterY); }},
    {" LimitHeight        ", [](const _BLOBBASICFEATURE_TAG& b) { return Signed(b.LimitHeight); }},
    {" LimitWidth         ", [](const _BLOBBASICFEATURE_TAG& b) { return Signed(b.LimitWidth); }},
    {" GravityCenterX     ", [](const _BLOBBASICFEATURE_TAG& b) { return Fixed4(b.GravityCenterX); }},
    {" GravityCenterY     ", [](const _BLOBBASICFEATURE_TAG& b) { return Fixed4(b.GravityCenterY); }},
    {" CentroidCenterX    ", [](const _BLOBBASICFEATURE_TAG& b) { return Fixed4(b.CentroidCenterX); }},
    {" CentroidCenterY    ", [](const _BLOBBASICFEATURE_TAG& b) { return Fixed4(b.CentroidCenterY); }},
};

constexpr AdvancedRow kAdvancedRows[] = {
    {" SigmaX             ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.SigmaX); }},
    {" SigmaY             ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.SigmaY); }},
    {" SigmaXY            ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.SigmaXY); }},
    {" SigmaXX            ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.SigmaXX); }},
    {" SigmaYY            ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.SigmaYY); }},
    {" PixelGrayAverage   ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.PixelGrayAverage); }},
    {" PixelGrayMin       ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Signed(a.PixelGrayMin); }},
    {" PixelGrayMax       ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Signed(a.PixelGrayMax); }},
    {" EllipseHeight      ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.EllipseHeight); }},
    {" EllipseWidth       ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.EllipseWidth); }},
    {" EllipseAngle       ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Fixed1(a.EllipseAngle); }},
    {" SumPixelGray       ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Unsigned(a.SumPixelGray); }},
    {" SumPixelGraySquare ", [](const _BLOBADVANCEDFEATURE_TAG& a) { return Unsigned(a.SumPixelGraySquare); }},
};

constexpr std::string_view kHeaderLabel = "   Feature - Blob   ";

// One set as the report shows it.
struct SetView {
    unsigned count = 0;
    const _BLOBBASICFEATURE_TAG* basic = nullptr;
    const _BLOBADVANCEDFEATURE_TAG* advanced = nullptr;  // null: no advanced rows
};

// A table of the blobs first..first+n-1: the index header, a rule, and one
// row per feature. Every cell is "| " + 12 columns + " ".
void PutTable(ReportFile& file, const SetView& set, unsigned first, unsigned n, std::size_t ruleLength)
{
    std::string& out = file.Buffer();
    out += kHeaderLabel;
    for (unsigned i = 0; i < n; ++i) {
        out += "| ";
        PutInt(out, static_cast<std::int64_t>(first + i));
        out += ' ';
    }
    out += kEol;
    out.append(ruleLength, '-');
    out += kEol;
    file.Spill();

    for (const BasicRow& row : kBasicRows) {
        out += row.label;
        for (unsigned i = 0; i < n; ++i) {
            out += "| ";
            PutValue(out, row.value(set.basic[first + i]));
            out += ' ';
        }
        out += kEol;
    }
    if (set.advanced != nullptr) {
        for (const AdvancedRow& row : kAdvancedRows) {
            out += row.label;
            for (unsigned i = 0; i < n; ++i) {
                out += "| ";
                PutValue(out, row.value(set.advanced[first + i]));
                out += ' ';
            }
            out += kEol;
        }
    }
    file.Spill();
}

// Full blocks of five, each followed by an empty line pair, then the table of
// the remaining blobs (written even when none remain).
void PutSet(ReportFile& file, const SetView& set)
{
    const unsigned blocks = set.count / kBlobsPerBlock;
    for (unsigned b = 0; b < blocks; ++b) {
        PutTable(file, set, b * kBlobsPerBlock, kBlobsPerBlock, 94);
        file.Buffer() += kEol;
        file.Buffer() += kEol;
    }
    const unsigned rest = set.count % kBlobsPerBlock;
    PutTable(file, set, blocks * kBlobsPerBlock, rest, 20 + 15 * std::size_t{rest});
}

void PutLine(std::string& out, std::string_view text)
{
    out += text;
    out += kEol;
}

// A number as "%d" writes it, without padding.
void PutDecimal(std::string& out, std::int64_t value)
{
    char digits[32];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}

void PutLine(std::string& out, std::string_view text, std::int64_t value)
{
    out += text;
    PutDecimal(out, value);
    out += kEol;
}

// The records of a set, or false when they cannot be read for its count.
bool ViewSet(const _BLOBANALYSIS_TAG& tag, const std::vector<_BLOBBASICFEATURE_TAG>* basic,
             const std::vector<_BLOBADVANCEDFEATURE_TAG>* advanced, SetView& view)
{
    view.count = tag.BlobCount;
    if (view.count == 0)
        return true;
    if (basic == nullptr || basic->size() < view.count)
        return false;
    view.basic = basic->data();
    if (advanced != nullptr && advanced->size() >= view.count)
        view.advanced = advanced->data();
    return true;
}

}  // namespace

int BlobAnalysisDLL::SaveTxt() noexcept
{
    try {
        if (SaveTxt(std::string("BlobAnalysisDLL.txt")) == 1)
            return 1;
    } catch (...) {
    }
    ErrorCode = VeyraError::NothingToWorkOn;
    return 0;
}

int BlobAnalysisDLL::SaveTxt(const std::wstring& path) noexcept
{
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    if (path.empty()) {
        ErrorCode = VeyraError::EmptyName;
        return 0;
    }
    try {
        std::string narrow;
        if (!vy::WideToUtf8(path, narrow)) {
            ErrorCode = VeyraError::EmptyName;
            return 0;
        }
        return SaveTxt(narrow);
    } catch (...) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
}

int BlobAnalysisDLL::SaveTxt(const std::string& path) noexcept
{
    if (!BlobParameter) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    // A name with a NUL in it would name another file.
    if (path.empty() || path.find('\0') != std::string::npos) {
        ErrorCode = VeyraError::EmptyName;
        return 0;
    }
    try {
        SetView analysis;
        SetView selection;
        if (!ViewSet(BlobParameter->tag, BlobBasicFeature.get(), BlobAdvancedFeature.get(), analysis) ||
            (SelectBlobParameter && !ViewSet(SelectBlobParameter->tag, SelectBlobBasicFeature.get(),
                                             SelectBlobAdvancedFeature.get(), selection))) {
            ErrorCode = VeyraError::NothingToWorkOn;
            return 0;
        }

        ReportFile file;
        if (!file.Open(path)) {
            ErrorCode = VeyraError::NothingToWorkOn;
            return 0;
        }
        std::string& out = file.Buffer();
        const _BLOBANALYSIS_TAG& tag = BlobParameter->tag;
        PutLine(out, "BlobAnalysisDLL Data");
        PutLine(out, "");
        out += "Image Size : ";
        PutDecimal(out, tag.Width);
        PutLine(out, " * ", tag.Height);
        PutLine(out, "Blob Number : ", tag.BlobCount);
        PutLine(out, "Blob Basic and Advance Feature : ");
        PutSet(file, analysis);
        if (SelectBlobParameter) {
            PutLine(out, "");
            PutLine(out, "");
            PutLine(out, "SelectBlob Number : ", SelectBlobParameter->tag.BlobCount);
            PutLine(out, "SelectBlob Basic and Advance Feature : ");
            PutSet(file, selection);
        }
        if (!file.Close()) {
            ErrorCode = VeyraError::NothingToWorkOn;
            return 0;
        }
    } catch (...) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}
