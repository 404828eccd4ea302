#pragma once
// The engine's character recogniser. It learns a database of characters from
// a folder of small pictures (one character a file, its text taken from the
// file name), then reads the blobs of a blob analysis as characters in
// reading order and writes them as a text report.

#include "BlobAnalysisDLL.h"
#include "SImageDLL.h"
#include "VeyraErrors.h"
#include "VeyraExport.h"

#include <cstddef>
#include <memory>
#include <string>

// One learned character.
struct CharTemplate {
    unsigned char* DistanceMap;  // 760 bytes: the 20 x 38 distance map, row by row
    wchar_t* Label;              // zero-terminated text of the character
};

// One recognised character, in reading order.
struct PRecognition {
    unsigned short CenterX;  // the blob's LimitCenterX, truncated
    unsigned short CenterY;  // the blob's LimitCenterY, truncated
    wchar_t* Text;           // zero-terminated copy of the best template's label
};

static_assert(offsetof(CharTemplate, DistanceMap) < offsetof(CharTemplate, Label));
static_assert(offsetof(PRecognition, CenterX) < offsetof(PRecognition, CenterY) &&
              offsetof(PRecognition, CenterY) < offsetof(PRecognition, Text));

namespace veyra::detail {
struct TemplateStore;
struct RecognitionStore;
}  // namespace veyra::detail

// Every operation returns 1 on success and 0 on failure and keeps its code in
// the object (GetErrorCode, 0 after success). Nothing is thrown.
//
// The database and the results are reference-counted: copies of a
// recogniser (by value or by assignment) share them, the last owner frees
// them, and CleanDataBaseBuffer / CleanBuffer drop only this object's share.
// The pointers the getters return point into that storage and stay valid
// while this object keeps its share.
class VEYRA_API OCRDLL {
public:
    OCRDLL() noexcept;
    OCRDLL(const OCRDLL&) noexcept;
    OCRDLL& operator=(const OCRDLL&) noexcept;
    virtual ~OCRDLL();

    // ---- Database -----------------------------------------------------------

    // Polarity of the pictures to learn: 1 dark characters on a bright
    // ground, 2 bright on dark. Any other value fails with 11101.
    int SetDataBaseCharacterType(unsigned char type) noexcept;

    // Learns every picture file of the folder (not its sub-folders), in file
    // name order (bytes): files whose extension, compared exactly, names a
    // codec format; 8- or 24-bit pictures (24-bit ones by their blue
    // channel), binarised at 128 and, with polarity 1, inverted. A picture
    // with no character pixel is passed over. Each template's label is
    // LabelFromTitle of the file name without its extension, decoded from
    // UTF-8 (ill-formed bytes become U+FFFD). Narrow names are UTF-8.
    // Codes in the order checked: 107 empty name, 11101 polarity, then, with
    // the previous database already dropped, 107 not a readable folder,
    // 11102 no picture file or no template, 103 a picture that is not 8 or
    // 24 bits (also one that cannot be decoded). A failure leaves no
    // database. After success the polarity reads 2.
    int DistanceTransformDataBase(const std::wstring& folder) noexcept;
    int DistanceTransformDataBase(const std::string& folder) noexcept;
    // As the wide form, with the name converted as BlobAnalysisDLL's CString
    // names are.
    int DistanceTransformDataBase(const CString& folder) noexcept;

    // Drops the database; polarity 0. Fails with 11108 when there is none.
    int CleanDataBaseBuffer() noexcept;

    // The label of a file title: the text after its first '_', or the whole
    // title when it holds no '_' or is one character long.
    std::wstring LabelFromTitle(const std::wstring& title) const noexcept;

    // ---- Recognition --------------------------------------------------------

    // Reads every blob of the analysis set (or, for the Select forms, of the
    // selection set) as one character: its label-map box is drawn as a
    // character picture, normalised like a template and matched against
    // every template (the least distance wins; on equal distances the
    // template learned first). The results are put in reading order.
    // The image or region only has to match the set's size.
    // Checks in order: 11103 no database; 105 no set, or no image or region
    // record; 11104 a set without blobs; 11109 size; 11105 the set's char
    // type is 0 or above 6; 105 a blob record whose box is not whole, not
    // ordered or not inside the map. A refused call keeps the previous
    // results. After the checks the previous results are dropped; 11107
    // (more than 255 text rows) leaves none.
    int DistanceTransformRecognition(SImageDLL image, const BlobAnalysisDLL& blobs) noexcept;
    int DistanceTransformRecognition(SROIDLL region, const BlobAnalysisDLL& blobs) noexcept;
    int SelectDistanceTransformRecognition(SImageDLL image, const BlobAnalysisDLL& blobs) noexcept;
    int SelectDistanceTransformRecognition(SROIDLL region, const BlobAnalysisDLL& blobs) noexcept;

    // Drops the results; count, time and last char type become 0. Fails with
    // 106 when there are none.
    int CleanBuffer() noexcept;

    // Replaces this object's results with copies of the other's (centres and
    // texts); the database, time and last char type are not copied, and the
    // time and last char type become 0. Fails with 105, leaving no results,
    // when the other has none. a.CopyClass(a) keeps a's results.
    int CopyClass(const OCRDLL& other) noexcept;

    // Writes the text report ("\n" line ends, texts in UTF-8) to "OCRDLL.txt"
    // in the working folder, or to the given path (narrow paths are UTF-8).
    // 104 when there are no results, the name is unusable, or the file cannot
    // be written; then the old file is left as it was (vy::ReplaceFile).
    int SaveTxt() noexcept;
    int SaveTxt(const std::wstring& path) noexcept;
    int SaveTxt(const std::string& path) noexcept;
    int SaveTxt(const CString& path) noexcept;

    // ---- Getters (they leave the error code alone) -------------------------

    PRecognition* GetSortResult() const noexcept;  // null without results
    unsigned short GetRecognitionCount() const noexcept;
    double GetOCRTime() const noexcept;  // milliseconds of the last matching pass
    int GetErrorCode() const noexcept;

    CharTemplate* GetTemplates() const noexcept;  // null without a database
    unsigned short GetTemplateCount() const noexcept;
    unsigned char GetDataBaseCharType() const noexcept;
    unsigned char GetLastCharType() const noexcept;
    int GetDataBaseLoaded() const noexcept;

    // Reading order of n characters with centres (x[k], y[k]) and heights
    // q[k]: rows are gathered from the leftmost unassigned character, taking
    // in index order every character whose truncated y lies within the
    // tolerance of the row's running y; the tolerance is the integer mean of
    // q plus 1, at least 6. Rows are emitted by the y of their first
    // character, each left to right (stable). Writes n indices to `order`
    // and returns 1; returns 0 when the characters need more than 255 rows,
    // and -1 for bad arguments or no memory (order is then unspecified).
    static int SortReadingOrder(const float* x, const float* y, const int* q, int n,
                                int* order) noexcept;

private:
    int Recognise(const _IMAGE_ROI_TAG* target, const BlobAnalysisDLL& blobs,
                  bool selection) noexcept;
    void DropDataBase() noexcept;
    void DropResults() noexcept;

    unsigned char DataBaseCharType = 0;
    unsigned char LastCharType = 0;
    unsigned short TemplateCount = 0;
    unsigned short RecognitionCount = 0;
    CharTemplate* Templates = nullptr;
    int DataBaseLoaded = 0;
    PRecognition* SortResult = nullptr;
    double OCRTime = 0.0;
    int ErrorCode = 0;
    // The storage the two arrays above point into.
    std::shared_ptr<veyra::detail::TemplateStore> TemplateStorage;
    std::shared_ptr<veyra::detail::RecognitionStore> ResultStorage;
};
