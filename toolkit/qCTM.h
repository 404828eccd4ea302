#pragma once
// Template matching: finds every occurrence of a grey template in a picture
// by the normalised correlation coefficient, keeps up to 100 matches with
// their scores in percent, and lets the caller select, sort, draw and save
// them.
//
// Matching runs cv::matchTemplate (TM_CCOEFF_NORMED) over the whole picture
// and then takes peaks in order of decreasing score (ties in raster order).
// Each peak taken blanks a filled disc of radius template width / 2 around it
// in the score map, also when the peak is skipped for being above MaxScore;
// the search ends at the first peak below MinScore, when MaxCount (or 100)
// matches are recorded, or when every position is blanked.
//
// A flat (constant) template, and so every 1 x 1 template, scores 100 %
// everywhere under the correlation coefficient: the search then tiles up to
// 100 matches over the picture, as many as the discs leave room for.
//
// Regions of interest are ignored: the whole picture and the whole template
// are used, and the picture's region is left as it was.
//
// None of the operations throws.

#include "TesselKitExport.h"
#include "qCImage.h"

#include <cstddef>
#include <vector>

// One match: centre of the matched area in whole-picture pixels, score in
// percent.
struct MATCH_ENTRY {
    int x;
    int y;
    double score;
};
static_assert(offsetof(MATCH_ENTRY, x) == 0);
static_assert(offsetof(MATCH_ENTRY, y) == 4);
static_assert(offsetof(MATCH_ENTRY, score) == 8);
static_assert(sizeof(MATCH_ENTRY) == 16);

// Error codes of qCTM (toolkit numbering).
namespace qTMError {
enum : int {
    None = 0,
    PictureBlank = 109,      // searched picture missing or blank
    CannotMake = 110,        // a working picture could not be made
    TemplateNotLoaded = 113, // template file missing or not decoded
    GreyCopyFailed = 114,    // grey copy of the template failed
    TemplateBlank = 144,     // template picture missing or blank
    NoTemplate = 151,        // this object holds no template
    NotMatched = 152,        // no match result
    BadSortKey = 153,        // sort key or order not recognised
    ListNotWritten = 154,    // list file could not be written
    TemplateTooLarge = 155,  // template wider or higher than the picture
};
}  // namespace qTMError

class TESSELKIT_API qCTM {
public:
    // Public fields, in this order; the operator's program reads SelectCount
    // and SelectList[i] directly. MatchList and SelectList point into storage
    // this object owns; they are null (and the counts -1) after Release.
    int ErrorCode;            // code of the last failure, 0 after success
    unsigned char Matched;    // 1 after a successful DoTemplateMatching
    unsigned char TemplateSet; // 1 while this object holds a template
    MATCH_ENTRY* MatchList;   // the full list, capacity 100
    float MinScore;           // lowest score kept, default 80
    float MaxScore;           // highest score kept, default 100
    int MaxCount;             // most matches wanted, default 100; 0, negative or above 100: 100
    int MatchCount;           // entries of MatchList filled by the last matching
    int SelectCount;          // entries of SelectList
    MATCH_ENTRY* SelectList;  // the selected list, exactly SelectCount entries
    qCImage* Template;        // the template, 8-bit grey; owned
    qCImage* ColorImage;      // 24-bit copy of the last searched picture; owned

    qCTM();
    ~qCTM();
    qCTM(const qCTM&) = delete;
    qCTM& operator=(const qCTM&) = delete;

    // Frees both lists (null, counts -1) and the pictures of both working
    // images, and clears Matched and TemplateSet. The object stays usable: a
    // new template makes matching work again. Returns 1.
    int Release() noexcept;

    // The template becomes a grey copy of the whole picture. Null or blank:
    // 144; copy failed: 114. The old template is kept on failure.
    int SetTemplateImage(qCImage* picture) noexcept;
    // Loads a picture file (UTF-8 or wide path) as the template: 113 when it
    // cannot be loaded, 114 when the grey copy fails.
    int LoadTemplateImage(const char* path) noexcept;
    int LoadTemplateImage(const wchar_t* path) noexcept;

    // Stores the score range and the count; the results stay in memory but
    // are refused with 152 until the next matching.
    int SetProperty(float minScore, float maxScore, int maxCount) noexcept;
    float GetPropertyMin() noexcept;
    float GetPropertyMax() noexcept;
    int GetPropertyMaxCount() noexcept;

    // Searches the whole picture (8, 24 or 32 bits). Null or blank: 109; no
    // template: 151; template wider or higher than the picture: 155. These
    // leave the lists as they were and Matched 0. On success the selected
    // list is a copy of the full list; the result is 1 also when nothing was
    // found.
    int DoTemplateMatching(qCImage* picture) noexcept;

    // Selections start from the full list and keep its order; the bounds are
    // inclusive and the upper one comes first. Result: the new SelectCount, or
    // -1 with 152 when nothing was matched.
    int ClearSelect() noexcept;  // 1, or 0 with 152
    int SelectMatchByX(int upper, int lower) noexcept;
    int SelectMatchByY(int upper, int lower) noexcept;
    int SelectMatchByScore(double upper, double lower) noexcept;

    // Sorts the selected list stably. key 0 score, 1 x, 2 y; order 0
    // descending, 1 ascending; anything else: 153, list unchanged.
    int SortMatch(int key, int order) noexcept;

    // Result pictures: out becomes a 24-bit copy of the searched picture with
    // the matches drawn (index label in green, score in blue, blue frame of
    // the template's size). A null out gets a new qCImage that the caller
    // owns. Nothing matched: out is left blank, 152.
    int GetAllMatchingImage(qCImage*& out) noexcept;     // the full list
    int GetSelectMatchingImage(qCImage*& out) noexcept;  // the selected list
    // The selected list with thin frames, entry `index` framed in yellow; an
    // index outside the selected list draws no yellow frame.
    int GetRemarkMatchingImage(qCImage*& out, int index) noexcept;
    // Entry `index` of the selected list alone; outside the selected list
    // nothing is drawn (out is a plain copy), result 1.
    int GetSingleMatchingImage(qCImage*& out, int index) noexcept;

    // Three lines per entry: "(x, y) = (x, y)", "Score = " with six
    // significant digits, and ten dashes; "\n" line ends, C-locale numbers.
    // A null path or a file that cannot be written: 154, and the old file is
    // left as it was (vy::ReplaceFile).
    int SaveAllMatchingList(const char* path) noexcept;
    int SaveSelectMatchingList(const char* path) noexcept;

    int GetErrorCode() noexcept;

private:
    std::vector<MATCH_ENTRY> matchStore_;
    std::vector<MATCH_ENTRY> selectStore_;
    // Size of the template of the last successful matching, for drawing.
    int matchedWidth_ = 0;
    int matchedHeight_ = 0;

    int AdoptTemplate(qCImage* picture) noexcept;
    int SelectBy(int field, double upper, double lower) noexcept;
    int DrawResult(qCImage*& out, int mode, int index) noexcept;
    int SaveList(const char* path, bool selected) noexcept;
};
