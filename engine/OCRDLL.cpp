// The character recogniser: database learning from a folder of character
// pictures, recognition of a blob set, the reading order and the text report.

#include "OCRDLL.h"

#include "BlobSetOps.h"
#include "CxImage.h"
#include "ImageUtility.h"
#include "Stopwatch.h"

#include "CString.h"
#include "vyFile.h"
#include "vyFolder.h"
#include "vyText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace veyra::detail {

// The database: every template's map in one block and its label, with the
// table of pointers the object exposes.
struct TemplateStore {
    // Block i of maps, labels[i] and table[i] belong to the same template. The vectors grow in
    // step, so nothing may be added to one without the other.
    std::vector<unsigned char> maps;  // ImageUtility::kMapSize bytes per template
    std::vector<std::wstring> labels;
    std::vector<CharTemplate> table;

    // The table holds raw pointers into maps and labels, so Bind must run after the last
    // insertion: growth of either vector can move what they point to. With 760 bytes a map,
    // template 3 points at byte 2280 of the block.
    void Bind()
    {
        table.resize(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i)
            table[i] = {maps.data() + i * ImageUtility::kMapSize, labels[i].data()};
    }
};

// The results of one recognition, with the table the object exposes.
struct RecognitionStore {
    // texts[i] is the text of table[i]. The strings must stay unmoved after Bind, because a short
    // string may keep its characters inside the string object itself.
    std::vector<std::wstring> texts;
    std::vector<PRecognition> table;  // Text still to be bound

    // Needs texts to hold at least as many entries as table, since the loop runs over the table's
    // size. Both callers fill one text for each entry first.
    void Bind()
    {
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i].Text = texts[i].data();
    }
};

}  // namespace veyra::detail

namespace {

using veyra::detail::RecognitionStore;
using veyra::detail::TemplateStore;

constexpr int kMaxRows = 255;
constexpr const char* kDefaultReportName = "OCRDLL.txt";

// A centre as an unsigned 16-bit value: truncated, with anything outside the
// range (or not a number) held at the nearest end.
unsigned short CentreValue(float value) noexcept
{
    // The negated comparison is what catches a not-a-number value, which is neither above nor
    // below zero. Negative values and zero take the same exit.
    if (!(value > 0.0f))
        return 0;
    // Both ends are handled before the cast, because converting a float outside the target's range
    // is undefined in C++. 12.9 passes both tests and becomes 12.
    if (value >= 65535.0f)
        return 65535;
    return static_cast<unsigned short>(value);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // A folder that already ends in '/' gets no second one: "a/" and "a" both give "a/b" for the
    // name "b". An empty folder would give "/b", but the caller refuses empty names first.
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// UTF-8 of a wide text; characters that have no UTF-8 form become U+FFFD.
std::string TextToUtf8(std::wstring_view text)
{
    std::string out;
    // The whole text is tried in one go. Only when that fails does the loop below convert it one
    // wchar_t at a time, so one bad character costs just itself and not the text.
    if (vy::WideToUtf8(text, out))
        return out;
    // Clearing keeps whatever the failed attempt may have left in out from appearing before the
    // second result.
    out.clear();
    for (const wchar_t c : text) {
        std::string piece;
        if (!vy::WideToUtf8(std::wstring_view(&c, 1), piece))
            piece = "\xEF\xBF\xBD";
        out += piece;
    }
    return out;
}

// The width is a minimum. "12.0" in 6 columns gets two leading spaces, while a four-digit index in
// 3 columns is written whole and pushes the rest of the line right.
void PutRightAligned(std::string& out, std::string_view text, std::size_t width)
{
    if (text.size() < width)
        out.append(width - text.size(), ' ');
    out.append(text);
}

std::string Decimal(long long value)
{
    // A 64-bit value needs at most 20 characters with its sign, so the conversion cannot run out
    // of room. std::to_chars writes no terminating zero, which is why the string is built up to
    // r.ptr.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Object management

OCRDLL::OCRDLL() noexcept = default;
// The memberwise copy takes the raw array pointers together with the shared_ptr that owns their
// target, so the copy's pointers are valid from the start. The error code is copied too.
OCRDLL::OCRDLL(const OCRDLL&) noexcept = default;
OCRDLL& OCRDLL::operator=(const OCRDLL&) noexcept = default;
OCRDLL::~OCRDLL() = default;

// Releases this object's share and clears the pointer with it, as the array may be gone
// afterwards. The polarity is reset as well, so a caller that still needs it must save it first.
// The error code is left for the caller to set.
void OCRDLL::DropDataBase() noexcept
{
    TemplateStorage.reset();
    Templates = nullptr;
    TemplateCount = 0;
    DataBaseLoaded = 0;
    DataBaseCharType = 0;
}

// The result counterpart of DropDataBase. It also zeroes the last char type, so Recognise has to
// store that value again after calling this.
void OCRDLL::DropResults() noexcept
{
    ResultStorage.reset();
    SortResult = nullptr;
    RecognitionCount = 0;
    OCRTime = 0.0;
    LastCharType = 0;
}

PRecognition* OCRDLL::GetSortResult() const noexcept { return SortResult; }
unsigned short OCRDLL::GetRecognitionCount() const noexcept { return RecognitionCount; }
double OCRDLL::GetOCRTime() const noexcept { return OCRTime; }
int OCRDLL::GetErrorCode() const noexcept { return ErrorCode; }
CharTemplate* OCRDLL::GetTemplates() const noexcept { return Templates; }
unsigned short OCRDLL::GetTemplateCount() const noexcept { return TemplateCount; }
unsigned char OCRDLL::GetDataBaseCharType() const noexcept { return DataBaseCharType; }
unsigned char OCRDLL::GetLastCharType() const noexcept { return LastCharType; }
int OCRDLL::GetDataBaseLoaded() const noexcept { return DataBaseLoaded; }

// ---------------------------------------------------------------------------
// Database

int OCRDLL::SetDataBaseCharacterType(unsigned char type) noexcept
{
    // A refused value leaves the stored polarity as it was. An accepted one is only stored:
    // templates already learned are not rebuilt.
    if (type != 1 && type != 2) {
        ErrorCode = VeyraError::BadCharacterType;
        return 0;
    }
    DataBaseCharType = type;
    ErrorCode = VeyraError::None;
    return 1;
}

int OCRDLL::CleanDataBaseBuffer() noexcept
{
    // The Templates pointer decides whether there is a database, so a second call in a row fails.
    // A polarity that was set without learning does not count as one.
    if (Templates == nullptr) {
        ErrorCode = VeyraError::NoDataBaseToClean;
        return 0;
    }
    DropDataBase();
    ErrorCode = VeyraError::None;
    return 1;
}

std::wstring OCRDLL::LabelFromTitle(const std::wstring& title) const noexcept
{
    try {
        // The length test comes first so that the title "_" stays "_" and does not become empty.
        // "01_A" gives "A", "a_b_c" gives "b_c" because only the first underscore splits, and "A_"
        // gives an empty label.
        if (title.size() <= 1)
            return title;
        const std::size_t underscore = title.find(L'_');
        if (underscore == std::wstring::npos)
            return title;
        return title.substr(underscore + 1);
    } catch (...) {
        // The method is noexcept, so running out of memory ends in an empty label here and not in
        // an exception.
        return std::wstring();
    }
}

int OCRDLL::DistanceTransformDataBase(const std::wstring& folder) noexcept
{
    // These two checks repeat those of the narrow form because a name that fails conversion never
    // gets there. Doing them first also means that an empty name or a bad polarity leaves the
    // current database in place.
    if (folder.empty()) {
        ErrorCode = VeyraError::FolderNotListed;
        return 0;
    }
    if (DataBaseCharType != 1 && DataBaseCharType != 2) {
        ErrorCode = VeyraError::BadCharacterType;
        return 0;
    }
    try {
        // Once the conversion succeeds, the narrow form does all the work and sets the error code.
        std::string narrow;
        if (vy::WideToUtf8(folder, narrow))
            return DistanceTransformDataBase(narrow);
    } catch (...) {
    }
    // A name with no UTF-8 form names no folder.
    DropDataBase();
    ErrorCode = VeyraError::FolderNotListed;
    return 0;
}

int OCRDLL::DistanceTransformDataBase(const std::string& folder) noexcept
{
    if (folder.empty()) {
        ErrorCode = VeyraError::FolderNotListed;
        return 0;
    }
    if (DataBaseCharType != 1 && DataBaseCharType != 2) {
        ErrorCode = VeyraError::BadCharacterType;
        return 0;
    }
    // The polarity set for this learning stays in force after the old
    // database (and with it the polarity) is dropped.
    const unsigned char polarity = DataBaseCharType;
    // From here until the end of a successful run the polarity is 0, so after a failure
    // SetDataBaseCharacterType must be called again before a new attempt.
    DropDataBase();

    try {
        std::vector<std::string> names;
        if (folder.find('\0') != std::string::npos || !vy::ListFolderFiles(folder, names)) {
            ErrorCode = VeyraError::FolderNotListed;
            return 0;
        }

        const ImageUtility utility;
        struct PictureFile {
            std::string path;
            std::string title;
            int format;
        };
        std::vector<PictureFile> files;
        // The order of names is kept in files and then in the template indices, and those decide
        // which template wins when two score the same.
        for (const std::string& name : names) {
            std::string path = JoinPath(folder, name);
            const int format = utility.FormatFromExtension(utility.FileExtension(path));
            if (format == 0)
                continue;
            // The extension names a format, so the last '.' lies in the name.
            std::string title = name.substr(0, name.rfind('.'));
            files.push_back({std::move(path), std::move(title), format});
        }
        // Files without a known format were skipped silently, so a folder holding only such files
        // ends here, before any picture is decoded.
        if (files.empty()) {
            ErrorCode = VeyraError::NoTemplate;
            return 0;
        }

        // The new database is built in a local store and handed to the object only when every
        // picture has been handled. An early return just lets the store go.
        auto store = std::make_shared<TemplateStore>();
        std::vector<unsigned char> grey;
        unsigned char map[ImageUtility::kMapSize];
        for (const PictureFile& file : files) {
            CxImage picture(file.path.c_str(), static_cast<unsigned>(file.format));
            const unsigned bpp = picture.GetBpp();
            const unsigned width = picture.GetWidth();
            const unsigned height = picture.GetHeight();
            const unsigned char* bits = picture.GetBits(0);
            // One unusable picture refuses the whole folder. The limits on width, height and row
            // size must be tested before the casts below, since the helpers take int.
            if ((bpp != 8 && bpp != 24) || bits == nullptr || width == 0 || height == 0 ||
                width > INT_MAX || height > INT_MAX || picture.GetEffWidth() > INT_MAX) {
                ErrorCode = VeyraError::BadBitDepth;
                return 0;
            }
            const int w = static_cast<int>(width);
            const int h = static_cast<int>(height);
            const int stride = static_cast<int>(picture.GetEffWidth());
            // The product is formed in std::size_t because int would overflow on large pictures:
            // 50000 x 50000 is 2.5 thousand million. The buffer is reused from picture to picture.
            grey.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            // Either branch leaves rows of exactly w bytes in grey, which is why the later steps
            // take only w and h and no stride.
            const bool copied = bpp == 8
                                    ? utility.CopyGreyRows(bits, stride, w, h, grey.data())
                                    : utility.ExtractFirstChannel(bits, w, h, stride, grey.data(), 24);
            if (!copied) {
                ErrorCode = VeyraError::BadBitDepth;
                return 0;
            }
            // Inverting after binarising brings dark-on-bright pictures to the same form as
            // bright-on-dark ones, so all the steps below see a single polarity.
            utility.Binarize(grey.data(), w, h, ImageUtility::kBinaryLevel);
            if (polarity == 1)
                utility.InvertGrey(grey.data(), w, h);
            CharBox box{};
            utility.CharBoundingBox(grey.data(), w, h, &box, 0, 255);
            if (box.Found == 0)
                continue;  // a blank picture gives no template
            // A refusal here is treated as lack of memory. The throw goes to the handler below,
            // which drops everything and reports BadArgument.
            if (!utility.NormaliseCharacter(grey.data(), w, box, map, 8))
                throw std::bad_alloc();
            // A blank picture was skipped before this point, so map and label are added together
            // and their indices stay equal.
            store->maps.insert(store->maps.end(), map, map + ImageUtility::kMapSize);
            store->labels.push_back(LabelFromTitle(vy::Utf8ToWideLenient(file.title)));
        }
        // No template at all, or more than a 16-bit count holds.
        if (store->labels.empty() || store->labels.size() > 65535) {
            ErrorCode = VeyraError::NoTemplate;
            return 0;
        }
        // Binding is done when no more templates will be added. Moving the shared_ptr afterwards
        // does not move the store, so the bound pointers remain good.
        store->Bind();
        TemplateStorage = std::move(store);
        Templates = TemplateStorage->table.data();
        TemplateCount = static_cast<unsigned short>(TemplateStorage->table.size());
        DataBaseLoaded = 1;
        // The templates are now all in bright-on-dark form, whatever polarity the pictures had.
        // Recognise reads this value to draw the blobs the same way.
        DataBaseCharType = 2;
    } catch (...) {
        DropDataBase();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

// ---------------------------------------------------------------------------
// Recognition

int OCRDLL::SortReadingOrder(const float* x, const float* y, const int* q, int n,
                             int* order) noexcept
{
    if (x == nullptr || y == nullptr || q == nullptr || order == nullptr || n <= 0)
        return -1;
    if (n == 1) {
        order[0] = 0;
        return 1;
    }
    try {
        const auto count = static_cast<std::size_t>(n);
        // The sum is 64 bits wide so that many large values cannot overflow it.
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < count; ++k)
            sum += q[k];
        // Integer division drops the fraction. Values 10, 10 and 13 give 33 / 3 + 1 = 12, while 3
        // and 3 give 4, which is raised to 6.
        const std::int64_t tolerance = std::max<std::int64_t>(sum / n + 1, 6);

        struct Row {
            double key;
            std::vector<int> members;
        };
        std::vector<Row> rows;
        std::vector<char> assigned(count, 0);
        std::size_t left = count;
        while (left > 0) {
            // The seed: the unassigned character with the least x, the first
            // in index order on ties.
            std::size_t seed = count;
            for (std::size_t k = 0; k < count; ++k)
                if (!assigned[k] && (seed == count || x[k] < x[seed]))
                    seed = k;
            // Tested only while characters are still left, so exactly 255 rows are accepted and
            // the need for a 256th makes the call fail.
            if (rows.size() == kMaxRows)
                return 0;
            Row row;
            row.key = y[seed];
            // The key stays at the seed's y for ordering the rows, while ref follows the y of each
            // character taken. The scan runs in index order and not by x, so the numbering of the
            // characters affects how far ref moves.
            double ref = y[seed];
            for (std::size_t k = 0; k < count; ++k) {
                if (assigned[k])
                    continue;
                const double truncated = std::isfinite(y[k]) ? std::trunc(static_cast<double>(y[k]))
                                                             : static_cast<double>(y[k]);
                // The candidate's y is truncated but ref is not. With ref 100.8 and tolerance 6, a
                // y of 106.9 counts as 106 and is taken. ref then becomes 106.9, and the next
                // character may lie as far down as 112.9.
                if (truncated >= ref - static_cast<double>(tolerance) &&
                    truncated <= ref + static_cast<double>(tolerance)) {
                    assigned[k] = 1;
                    row.members.push_back(static_cast<int>(k));
                    ref = y[k];
                }
            }
            // A character whose y compares with nothing (not a number) still
            // forms a row of its own, so the gathering always ends.
            if (row.members.empty()) {
                assigned[seed] = 1;
                row.members.push_back(static_cast<int>(seed));
            }
            // Each row holds at least one character by now, so left shrinks on every pass and the
            // loop ends.
            left -= row.members.size();
            std::stable_sort(row.members.begin(), row.members.end(),
                             [x](int a, int b) { return x[a] < x[b]; });
            rows.push_back(std::move(row));
        }
        // Rows with the same key keep the order in which they were gathered, because the sort is
        // stable.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.key < b.key; });
        // Each character is in exactly one row, so position ends at n and the caller's array needs
        // n entries.
        std::size_t position = 0;
        for (const Row& row : rows)
            for (const int k : row.members)
                order[position++] = k;
        return 1;
    } catch (...) {
        return -1;
    }
}

int OCRDLL::DistanceTransformRecognition(SImageDLL image, const BlobAnalysisDLL& blobs) noexcept
{
    // The image supplies only its size record for a comparison. The last argument picks the full
    // blob set (false) or the selection (true).
    return Recognise(image.GetParameter(), blobs, false);
}

int OCRDLL::DistanceTransformRecognition(SROIDLL region, const BlobAnalysisDLL& blobs) noexcept
{
    return Recognise(region.GetROIParameter(), blobs, false);
}

int OCRDLL::SelectDistanceTransformRecognition(SImageDLL image, const BlobAnalysisDLL& blobs) noexcept
{
    return Recognise(image.GetParameter(), blobs, true);
}

int OCRDLL::SelectDistanceTransformRecognition(SROIDLL region, const BlobAnalysisDLL& blobs) noexcept
{
    return Recognise(region.GetROIParameter(), blobs, true);
}

// Works in stages: check everything, drop the old results, match each blob in blob order, sort,
// then build the result table. Refusals in the first stage return before DropResults, so the
// earlier result table survives them.
int OCRDLL::Recognise(const _IMAGE_ROI_TAG* target, const BlobAnalysisDLL& blobs,
                      bool selection) noexcept
{
    if (DataBaseLoaded == 0 || Templates == nullptr || !TemplateStorage) {
        ErrorCode = VeyraError::NoDataBase;
        return 0;
    }
    // The set and its feature records must come from the same source, because record k describes
    // the blob labelled k + 1 in that set's map.
    const _BLOBANALYSIS_TAG* set = selection ? blobs.GetSelectBlobParameter() : blobs.GetBlobParameter();
    const _BLOBBASICFEATURE_TAG* basic =
        selection ? blobs.GetSelectBlobBasicFeature() : blobs.GetBlobBasicFeature();
    if (set == nullptr || target == nullptr) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    if (set->BlobCount == 0) {
        ErrorCode = VeyraError::NoCharacter;
        return 0;
    }
    if (set->Width != target->Width || set->Height != target->Height) {
        ErrorCode = VeyraError::OcrSizeMismatch;
        return 0;
    }
    LastCharType = blobs.GetCharType();
    if (LastCharType == 0 || LastCharType > 6) {
        ErrorCode = VeyraError::BadBlobCharType;
        return 0;
    }

    const int count = set->BlobCount;
    const int mapWidth = set->Width;
    const int mapHeight = set->Height;
    std::vector<veyra::detail::BlobBox> boxes;
    try {
        // Every box must lie in the map before a label is read.
        if (basic == nullptr || set->LabelMap == nullptr || mapWidth <= 0 || mapHeight <= 0) {
            ErrorCode = VeyraError::BadArgument;
            return 0;
        }
        boxes.resize(static_cast<std::size_t>(count));
        // The drawing loops below index the label map with these coordinates and make no test of
        // their own, so every box has to pass here first. This also has to happen while a refusal
        // can still keep the old results.
        for (int k = 0; k < count; ++k)
            if (!veyra::detail::ReadBlobBox(basic[k], mapWidth, mapHeight,
                                            boxes[static_cast<std::size_t>(k)])) {
                ErrorCode = VeyraError::BadArgument;
                return 0;
            }
    } catch (...) {
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }

    DropResults();
    // Stored a second time because DropResults has just set it to 0.
    LastCharType = blobs.GetCharType();
    // The count is set before there is a result table, so each failure path below has to put it
    // back to 0 to agree with the null SortResult.
    RecognitionCount = static_cast<unsigned short>(count);

    try {
        const ImageUtility utility;
        // Type 2, the state after learning, draws the blob as 255 on 0, and type 1 draws it as 0
        // on 255.
        const unsigned char blobValue = DataBaseCharType == 1 ? 0 : 255;
        const auto otherValue = static_cast<unsigned char>(255 - blobValue);
        const std::size_t templateCount = TemplateStorage->table.size();
        const CharTemplate* templates = Templates;

        // Holds the winning template index for each blob, by blob number. The reading order is
        // applied only when the results are built.
        std::vector<std::size_t> best(static_cast<std::size_t>(count));
        std::vector<unsigned char> picture;
        unsigned char scaled[ImageUtility::kCharWidth * ImageUtility::kCharHeight];
        unsigned char padded[ImageUtility::kMapSize];
        unsigned char map[ImageUtility::kMapSize];

        // The measured time covers drawing, scaling, the distance transform and the matching of
        // all blobs, but not the sorting or the building of the results.
        veyra::Stopwatch stopwatch;
        stopwatch.Start();
        for (int k = 0; k < count; ++k) {
            const veyra::detail::BlobBox& box = boxes[static_cast<std::size_t>(k)];
            // Both box edges are included: minX 10 and maxX 14 make a width of 5.
            const int w = box.maxX - box.minX + 1;
            const int h = box.maxY - box.minY + 1;
            // Labels in the map start at 1, so blob 0 is drawn from the pixels labelled 1.
            const auto label = static_cast<unsigned short>(k + 1);
            picture.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            unsigned char* out = picture.data();
            // Only pixels with this blob's own label count as character. Parts of a neighbour that
            // reach into the box are drawn as background and do not disturb the match.
            for (int yy = box.minY; yy <= box.maxY; ++yy) {
                const unsigned short* labels =
                    set->LabelMap + static_cast<std::size_t>(yy) * static_cast<std::size_t>(mapWidth);
                for (int xx = box.minX; xx <= box.maxX; ++xx)
                    *out++ = labels[xx] == label ? blobValue : otherValue;
            }
            // A box of any size ends up in the same fixed character size, is padded to the map
            // size and turned into a distance map, which makes it comparable byte for byte with
            // the templates.
            utility.ResizeBilinear(picture.data(), w, h, scaled, ImageUtility::kCharWidth,
                                   ImageUtility::kCharHeight);
            utility.PadTemplate(padded, scaled, ImageUtility::kMapWidth, ImageUtility::kMapHeight);
            utility.ChamferDistance(padded, ImageUtility::kMapWidth, ImageUtility::kMapHeight, map,
                                    ImageUtility::kDistanceStart, ImageUtility::kDistanceDiagonal,
                                    ImageUtility::kDistanceOrthogonal);

            // The first least score wins: a later template must be strictly
            // better, so its sum may stop as soon as it reaches the best.
            std::size_t winner = 0;
            // Reading templates[0] needs no check, since learning never publishes an empty
            // database. INT_MAX as the limit lets the first sum run to its end.
            int winnerSum = utility.TemplateDistanceSum(templates[0].DistanceMap, map, INT_MAX);
            for (std::size_t t = 1; t < templateCount; ++t) {
                const int sum = utility.TemplateDistanceSum(templates[t].DistanceMap, map, winnerSum);
                // If the best sum so far is 900, a later sum that stopped at 900 or more fails
                // this test, so a cut-off sum is never taken for a winner.
                if (sum < winnerSum) {
                    winnerSum = sum;
                    winner = t;
                }
            }
            best[static_cast<std::size_t>(k)] = winner;
        }
        stopwatch.Stop();
        OCRTime = stopwatch.Elapsed(1);

        std::vector<float> xs(static_cast<std::size_t>(count));
        std::vector<float> ys(static_cast<std::size_t>(count));
        std::vector<int> heights(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            xs[static_cast<std::size_t>(k)] = basic[k].LimitCenterX;
            ys[static_cast<std::size_t>(k)] = basic[k].LimitCenterY;
            // A third of the height feeds the row tolerance: characters 30 high give 10 each, and
            // SortReadingOrder makes that a tolerance of 11.
            heights[static_cast<std::size_t>(k)] = basic[k].LimitHeight / 3;
        }
        std::vector<int> order(static_cast<std::size_t>(count));
        const int sorted = SortReadingOrder(xs.data(), ys.data(), heights.data(), count, order.data());
        // SortReadingOrder is static and sets no error code, so its 0 and -1 are translated here.
        // The old results are already gone at this point.
        if (sorted != 1) {
            RecognitionCount = 0;
            ErrorCode = sorted == 0 ? VeyraError::TooManyRows : VeyraError::BadArgument;
            return 0;
        }

        auto store = std::make_shared<RecognitionStore>();
        store->texts.reserve(static_cast<std::size_t>(count));
        store->table.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // i is the place in reading order and b the blob's own number. The result table is
            // indexed by i, the features and the winners by b.
            const int b = order[static_cast<std::size_t>(i)];
            PRecognition& result = store->table[static_cast<std::size_t>(i)];
            result.CenterX = CentreValue(basic[b].LimitCenterX);
            result.CenterY = CentreValue(basic[b].LimitCenterY);
            // The label is copied, so the results stay readable after the database is dropped or
            // replaced.
            store->texts.emplace_back(templates[best[static_cast<std::size_t>(b)]].Label);
        }
        store->Bind();
        // The table is handed over last, once nothing more can fail, so SortResult never points at
        // a half-built result.
        ResultStorage = std::move(store);
        SortResult = ResultStorage->table.data();
    } catch (...) {
        RecognitionCount = 0;
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    ErrorCode = VeyraError::None;
    return 1;
}

// ---------------------------------------------------------------------------
// Results

int OCRDLL::CleanBuffer() noexcept
{
    if (SortResult == nullptr) {
        ErrorCode = VeyraError::NoRecognition;
        return 0;
    }
    DropResults();
    ErrorCode = VeyraError::None;
    return 1;
}

int OCRDLL::CopyClass(const OCRDLL& other) noexcept
{
    // An empty source still costs this object its own results.
    if (other.SortResult == nullptr || other.RecognitionCount == 0) {
        DropResults();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    std::shared_ptr<RecognitionStore> store;
    try {
        // Built before this object's results go, so that other may be *this.
        const std::size_t count = other.RecognitionCount;
        store = std::make_shared<RecognitionStore>();
        store->texts.reserve(count);
        store->table.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const PRecognition& source = other.SortResult[i];
            store->table[i].CenterX = source.CenterX;
            store->table[i].CenterY = source.CenterY;
            // A null text is stored as an empty string, so each copied entry has a valid pointer
            // after Bind.
            store->texts.emplace_back(source.Text != nullptr ? source.Text : L"");
        }
        store->Bind();
    } catch (...) {
        DropResults();
        ErrorCode = VeyraError::BadArgument;
        return 0;
    }
    // Read before DropResults, which would set the count to 0 when other is this same object.
    const unsigned short count = other.RecognitionCount;
    DropResults();
    ResultStorage = std::move(store);
    SortResult = ResultStorage->table.data();
    RecognitionCount = count;
    ErrorCode = VeyraError::None;
    return 1;
}

int OCRDLL::SaveTxt() noexcept
{
    try {
        // Building the name can throw, hence the try block. On success the error code set by the
        // called form is left as it is.
        if (SaveTxt(std::string(kDefaultReportName)) == 1)
            return 1;
    } catch (...) {
    }
    ErrorCode = VeyraError::NothingToWorkOn;
    return 0;
}

int OCRDLL::SaveTxt(const std::wstring& path) noexcept
{
    try {
        std::string narrow;
        // Without results the name is not even converted, and the call ends in the same error as a
        // name that has no UTF-8 form.
        if (SortResult != nullptr && vy::WideToUtf8(path, narrow))
            return SaveTxt(narrow);
    } catch (...) {
    }
    ErrorCode = VeyraError::NothingToWorkOn;
    return 0;
}

int OCRDLL::SaveTxt(const std::string& path) noexcept
{
    // A name with a NUL in it would name another file.
    if (SortResult == nullptr || path.empty() || path.find('\0') != std::string::npos) {
        ErrorCode = VeyraError::NothingToWorkOn;
        return 0;
    }
    try {
        // The whole report is built in memory and written in a single call, so a failure while
        // building it never touches the file.
        std::string out = "OCRDLL Data\n\nTotal of Character's Number : ";
        out += Decimal(RecognitionCount);
        out += "\n\n";
        for (std::size_t i = 0; i < RecognitionCount; ++i) {
            const PRecognition& result = SortResult[i];
            // "%3d" of the index, "%6.1f" of the whole-number centres.
            out += " No. ";
            // Numbering starts at 0, matching the index into GetSortResult.
            PutRightAligned(out, Decimal(static_cast<long long>(i)), 3);
            out += " , Center Address : X-axis = ";
            // The centre is already a whole number, so ".0" is simply appended: 123 becomes "
            // 123.0" and 5 becomes "   5.0". 65535 gives seven characters and widens the column by
            // one.
            PutRightAligned(out, Decimal(result.CenterX) + ".0", 6);
            out += " Y-axis = ";
            PutRightAligned(out, Decimal(result.CenterY) + ".0", 6);
            out += " , OCR Result = ";
            if (result.Text != nullptr)
                out += TextToUtf8(result.Text);
            out += "\n\n";
        }
        if (!vy::ReplaceFile(path.c_str(), out.data(), out.size())) {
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

// ---------------------------------------------------------------------------
// CString names: as BlobAnalysisDLL's, the wide form gets the name with its
// surrogate pairs combined and its lone surrogates kept.

namespace {

std::wstring WideName(const CString& name) noexcept
{
    // The view is given the explicit length, so a zero character inside the name does not cut it
    // short.
    return vy::Utf16ToWideKeepingLoneSurrogates(std::u16string_view(name.GetString(), name.GetLength()));
}

}  // namespace

int OCRDLL::DistanceTransformDataBase(const CString& folder) noexcept
{
    // The name goes from CString to the wide form and from there to UTF-8, so the checks and error
    // codes are those of the other two forms.
    return DistanceTransformDataBase(WideName(folder));
}

int OCRDLL::SaveTxt(const CString& path) noexcept { return SaveTxt(WideName(path)); }
