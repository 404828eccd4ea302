// qCBlob's further operations: feature calculation, selection, sorting, the
// text report, blob pictures and merging, forwarded to the engine. One script
// run through qCBlob and through the engine directly must give the same
// results and byte-identical files; a colour picture must act as its OpenCV
// grey copy and a picture with a region of interest as its crop; a null or
// blank picture is refused before the engine is reached.

#include "qCBlob.h"
#include "picture_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Drives qCBlob beside a bare BlobAnalysisDLL, or beside a second qCBlob given an equivalent
// picture, and compares what the two hold and write. Read copies an analyser's sets into plain
// values and Tree does the same for a folder's files, so comparison goes by content and not by
// address. The inner engine is reachable as qCBlob's BlobAnalysisDLL member, which lets the tests
// tell the front-end's ErrorCode from the engine's own code. Operations build on stored state,
// such as the selection and the merge list, so the order of calls matters.
constexpr unsigned char kWhite = 2;  // char type: blobs of grey 255
// Used for the colour picture, three of whose four blob colours convert to greys below 255.
constexpr unsigned char kAllGreys = 3;

// Owns a fresh folder under the system's temporary one for the life of the object. Copying is
// deleted because two owners would each remove the same folder.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the generated characters over the six X in place, so it needs a writable
        // buffer, and path_ is taken from that buffer afterwards.
        std::string pattern = (fs::temp_directory_path() / "vy-blobops-XXXXXX").string();
        // A constructor cannot use the ASSERT_ macros, since they return a value expression, hence
        // the non-fatal failure.
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Widens the folder byte by byte, which is right only while its path is ASCII; the name may
    // hold other characters. An empty name gives the folder with a trailing slash, a form that
    // some folder saves below are given.
    std::wstring Wide(const std::wstring& name) const
    {
        const std::string dir = path_.string();  // ASCII
        return std::wstring(dir.begin(), dir.end()) + L"/" + name;
    }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty file, so checks on
// names or existence have to go with it.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below a folder: its relative path and its bytes.
std::vector<std::pair<std::string, std::string>> Tree(const fs::path& root)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), root).string(), ReadAll(e.path()));
    // Directory iteration has no defined order, so without sorting two equal folders could compare
    // as different.
    std::sort(files.begin(), files.end());
    return files;
}

// Keeps Tree's sorted order. Comparing names apart from the bytes gives a readable message when
// one side lacks a file.
std::vector<std::string> Names(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Tree(root))
        names.push_back(name);
    return names;
}

SImageDLL ToImage(const cv::Mat& grey)
{
    // clone() closes the gaps between rows that a Mat cut from a larger one would have; the engine
    // is given a pointer, a width and a height, but no row step.
    const cv::Mat packed = grey.clone();
    SImageDLL image;
    // A fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(image.SetImageParameter(packed.data, packed.cols, packed.rows), 1);
    return image;
}

// Blobs of several sizes and greys on black; some touch, some are tiny.
cv::Mat Scene()
{
    cv::Mat m(48, 64, CV_8UC1, cv::Scalar(0));
    // The fixed seed makes each call return the same picture, so blob numbers stay the same
    // between runs.
    cv::RNG rng(31);
    for (int i = 0; i < 40; ++i) {
        // Drawn in separate statements because function arguments have no fixed order of
        // evaluation, and swapping two draws would change the scene.
        const int x = rng.uniform(0, 60);
        const int y = rng.uniform(0, 44);
        const int w = rng.uniform(1, 6);
        const int h = rng.uniform(1, 6);
        // The upper bounds above are exclusive: x reaches 59 and w reaches 5, so 59 + 5 = 64 just
        // fits the width, as 43 + 5 = 48 fits the height. The min() calls would start to cut only
        // if those ranges grew.
        m(cv::Rect(x, y, std::min(w, 64 - x), std::min(h, 48 - y))).setTo(255);
    }
    return m;
}

// Everything the analyser holds for one set, copied out.
struct SetValues {
    // False when the analyser has no such set, which keeps a missing set apart from one without
    // blobs.
    bool present = false;
    // A shallow copy: its LabelMap still points at the analyser's memory and may dangle after a
    // later operation, so use the map member for the labels.
    _BLOBANALYSIS_TAG tag{};
    std::vector<unsigned short> map;
    std::vector<unsigned char> basic;     // bytes of the basic records
    std::vector<unsigned char> advanced;  // bytes of the advanced records
    std::vector<unsigned short> flags;

    // Goes through the tag field by field to leave out LabelMap, a pointer that differs between
    // two analysers even when their labels agree. The labels themselves are compared through map.
    bool operator==(const SetValues& o) const
    {
        return present == o.present && tag.OriginX == o.tag.OriginX && tag.OriginY == o.tag.OriginY &&
               tag.Width == o.tag.Width && tag.Height == o.tag.Height &&
               tag.BlobCount == o.tag.BlobCount && map == o.map && basic == o.basic &&
               advanced == o.advanced && flags == o.flags;
    }
};

// Copies one set out of the analyser, so that it can still be compared after later operations have
// changed the original. Each of the last three pointers may be null on its own; its vector then
// stays empty, so features present on one side only show up as a difference.
SetValues Values(const _BLOBANALYSIS_TAG* tag, const _BLOBBASICFEATURE_TAG* basic,
                 const _BLOBADVANCEDFEATURE_TAG* advanced, const unsigned short* flags)
{
    SetValues v;
    if (tag == nullptr)
        return v;
    v.present = true;
    v.tag = *tag;
    // The cast comes before the multiplication, so the size is worked out in size_t and not in
    // int.
    v.map.assign(tag->LabelMap, tag->LabelMap + static_cast<std::size_t>(tag->Width) * tag->Height);
    // BlobCount records in a row are taken as raw bytes, so a difference in any field counts
    // without the fields being named here.
    const auto* b = reinterpret_cast<const unsigned char*>(basic);
    if (b != nullptr)
        v.basic.assign(b, b + sizeof(_BLOBBASICFEATURE_TAG) * tag->BlobCount);
    const auto* a = reinterpret_cast<const unsigned char*>(advanced);
    if (a != nullptr)
        v.advanced.assign(a, a + sizeof(_BLOBADVANCEDFEATURE_TAG) * tag->BlobCount);
    if (flags != nullptr)
        v.flags.assign(flags, flags + kBlobAdvancedFlagCount);
    return v;
}

// The full set and the selected set of one analyser, compared together so that an operation on one
// cannot change the other unnoticed.
struct Results {
    SetValues analysis, selection;
    bool operator==(const Results& o) const { return analysis == o.analysis && selection == o.selection; }
};

// Takes the engine type, so one reader serves both a bare BlobAnalysisDLL and the one inside a
// qCBlob.
Results Read(const BlobAnalysisDLL& a)
{
    return {Values(a.GetBlobParameter(), a.GetBlobBasicFeature(), a.GetBlobAdvancedFeature(),
                   a.GetBlobAdvancedFeatureIsRun()),
            Values(a.GetSelectBlobParameter(), a.GetSelectBlobBasicFeature(),
                   a.GetSelectBlobAdvancedFeature(), a.GetSelectBlobAdvancedFeatureIsRun())};
}

// The first pixel, in raster order, of a label in a set's map (0 the
// background); (-1, -1) when there is none.
cv::Point FirstPixel(const _BLOBANALYSIS_TAG* tag, int label)
{
    // A set that does not exist is answered like a label that is not found.
    if (tag == nullptr)
        return {-1, -1};
    // Positions are relative to the map, not to the picture. With a region at (7, 5), map pixel
    // (0, 0) is picture pixel (7, 5), which is why the script adds ox and oy.
    for (int y = 0; y < tag->Height; ++y)
        for (int x = 0; x < tag->Width; ++x)
            if (tag->LabelMap[static_cast<std::size_t>(y) * tag->Width + x] == label)
                return {x, y};
    return {-1, -1};
}

// Runs in a folder and goes back to the previous working folder after.
class WorkingFolder {
public:
    // The initialiser saves the old folder before the body changes it. The working folder belongs
    // to the whole process, so no other thread may rely on it meanwhile.
    explicit WorkingFolder(const fs::path& to) : back_(fs::current_path()) { fs::current_path(to); }
    ~WorkingFolder()
    {
        std::error_code ignored;
        // The non-throwing form, as this runs in a destructor.
        fs::current_path(back_, ignored);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path back_;
};

// ---------------------------------------------------------------------------

// The same script through the front-end and through the engine, on the whole
// picture and on a region of it: every step's result and code agree, the
// results agree after each step, and the two folders end up byte-identical.
// Names reach the engine unchanged in both string forms.
TEST(BlobFrontEndOps, ScriptThroughTheFrontEndMatchesTheEngine)
{
    const cv::Mat grey = Scene();
    // An empty optional stands for the whole picture, so the script runs twice. The region ends at
    // x = 57 and y = 41, inside the 64 x 48 scene.
    const std::optional<cv::Rect> regions[] = {std::nullopt, cv::Rect(7, 5, 50, 36)};
    for (const std::optional<cv::Rect>& rect : regions) {
        SCOPED_TRACE(rect ? "region" : "whole picture");
        auto picture = MakePicture(grey);
        ASSERT_TRUE(picture);
        SImageDLL image = ToImage(grey);
        SROIDLL region;
        if (rect) {
            ASSERT_EQ(picture->SetROI(rect->x, rect->y, rect->width, rect->height), 1);
            ASSERT_EQ(region.SetROIParameter(image, rect->x, rect->y, rect->width, rect->height), 1);
        }
        // Engine calls that have no image parameter take this record: the region's if there is
        // one, otherwise the whole image's. The analysis step uses the same record.
        _IMAGE_ROI_TAG* record = rect ? region.GetROIParameter() : image.GetParameter();
        // Added to map positions to get picture coordinates; both offsets are 0 for the whole
        // picture.
        const int ox = rect ? rect->x : 0;
        const int oy = rect ? rect->y : 0;

        TempDir front;
        TempDir engine;
        // Only these two subfolders are made. The step that saves into "none" relies on that
        // folder being absent.
        for (const TempDir* d : {&front, &engine}) {
            fs::create_directory(d->Path() / "all");
            fs::create_directory(d->Path() / "sel\xC3\xA4");
        }
        qCBlob blob;
        // Both analysers keep their state through the whole table, so a step sees what the earlier
        // steps left.
        BlobAnalysisDLL direct;

        // One operation in two forms. The front-end form is handed the picture, while the engine
        // form gets its image, region or record by capture.
        struct Step {
            const char* name;
            std::function<int(qCBlob&, qCImage*, const TempDir&)> front;
            std::function<int(BlobAnalysisDLL&, const TempDir&)> engine;
        };
        // Engine calls that take the image or the region, as the front-end converts.
        auto at = [&](auto&& withImage, auto&& withRegion) {
            // Only the chosen callable runs; both give an int, so the conditional has a single
            // type.
            return rect ? withRegion(region) : withImage(image);
        };
        // Being const with constant initialisers, these can be read even by the lambdas that
        // capture nothing.
        const unsigned short i0 = 0, i1 = 1, i2 = 2;
        // The order is part of the test: analysis comes first, selecting and sorting prepare the
        // set that the select calls save, and the merge list is filled before the merge. Steps
        // bound to fail sit in between, to show that both sides refuse alike and that later steps
        // still work.
        const Step steps[] = {
            {"analysis", [](qCBlob& b, qCImage* p, const TempDir&) { return b.DoBlobAnalysis(p, kWhite); },
             [&](BlobAnalysisDLL& a, const TempDir&) {
                 return at([&](SImageDLL i) { return a.SC_BlobAnalysis(i, kWhite, record); },
                           [&](SROIDLL r) { return a.SC_BlobAnalysis(r, kWhite, record); });
             }},
            {"advanced features",
             [](qCBlob& b, qCImage* p, const TempDir&) { return b.CalculateAdvancedFeature(p, 24); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.CalculateAdvancedFeature(record, 24); }},
            {"select", [](qCBlob& b, qCImage*, const TempDir&) { return b.SelectBlobUsingFeature(1, 3, 2, 30); },
             [](BlobAnalysisDLL& a, const TempDir&) { return a.SelectBlobUsingFeature(1, 3, 2, 30); }},
            {"sort", [](qCBlob& b, qCImage*, const TempDir&) { return b.SortBlobUsingFeature(6, 2); },
             [](BlobAnalysisDLL& a, const TempDir&) { return a.SortBlobUsingFeature(6, 2); }},
            {"selection grey average",
             [](qCBlob& b, qCImage* p, const TempDir&) { return b.CalculateSelectBlobAdvancedFeature(p, 15); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.CalculateSelectBlobAdvancedFeature(record, 15); }},
            {"bad feature code",
             [](qCBlob& b, qCImage* p, const TempDir&) { return b.CalculateAdvancedFeature(p, 9); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.CalculateAdvancedFeature(record, 9); }},
            {"report", [](qCBlob& b, qCImage*, const TempDir& d) { return b.SaveTxt(d.File("r.txt")); },
             [](BlobAnalysisDLL& a, const TempDir& d) { return a.SaveTxt(d.File("r.txt")); }},
            {"report in the working folder",
             [](qCBlob& b, qCImage*, const TempDir& d) {
                 // SaveTxt without a name writes BlobAnalysisDLL.txt to the working folder, so
                 // each side has to move into its own folder or the second report would replace
                 // the first. The guard goes back once the result has been computed.
                 WorkingFolder in(d.Path());
                 return b.SaveTxt();
             },
             [](BlobAnalysisDLL& a, const TempDir& d) {
                 WorkingFolder in(d.Path());
                 return a.SaveTxt();
             }},
            {"label picture", [](qCBlob& b, qCImage*, const TempDir& d) { return b.SaveBlobImage(d.File("all.png")); },
             [](BlobAnalysisDLL& a, const TempDir& d) { return a.SaveBlobImage(d.File("all.png")); }},
            {"label picture, wide name",
             [](qCBlob& b, qCImage*, const TempDir& d) { return b.SaveBlobImage(d.Wide(L"\u00E4ll.bmp")); },
             [](BlobAnalysisDLL& a, const TempDir& d) { return a.SaveBlobImage(d.File("\xC3\xA4ll.bmp")); }},
            {"selection picture",
             [](qCBlob& b, qCImage*, const TempDir& d) { return b.SaveSelectBlobImage(d.File("sel.BMP")); },
             [](BlobAnalysisDLL& a, const TempDir& d) { return a.SaveSelectBlobImage(d.File("sel.BMP")); }},
            {"selection picture, wide name",
             [](qCBlob& b, qCImage*, const TempDir& d) { return b.SaveSelectBlobImage(d.Wide(L"sel.tga")); },
             [](BlobAnalysisDLL& a, const TempDir& d) { return a.SaveSelectBlobImage(d.Wide(L"sel.tga")); }},
            {"one blob at a position",
             [&](qCBlob& b, qCImage* p, const TempDir& d) {
                 // The position comes from this side's own map. Both states matched after the
                 // previous step, so the engine side finds the same pixel of label 3.
                 const cv::Point q = FirstPixel(b.GetBlobParameter(), 3);
                 return b.SaveSingleBlob(p, ox + q.x, oy + q.y, d.File("at.png"), 1);
             },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 const cv::Point q = FirstPixel(a.GetBlobParameter(), 3);
                 return at([&](SImageDLL i) { return a.SaveSingleBlob(i, ox + q.x, oy + q.y, d.File("at.png"), 1); },
                           [&](SROIDLL r) { return a.SaveSingleBlob(r, ox + q.x, oy + q.y, d.File("at.png"), 1); });
             }},
            {"the last blob's position, wide name",
             [&](qCBlob& b, qCImage* p, const TempDir& d) {
                 // Labels start at 1, 0 being the background, so BlobCount is also the label of
                 // the last blob.
                 const cv::Point q = FirstPixel(b.GetBlobParameter(), b.GetBlobParameter()->BlobCount);
                 return b.SaveSingleBlob(p, ox + q.x, oy + q.y, d.Wide(L"last.png"), 2);
             },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 const cv::Point q = FirstPixel(a.GetBlobParameter(), a.GetBlobParameter()->BlobCount);
                 const int x = ox + q.x;
                 const int y = oy + q.y;
                 return at([&](SImageDLL i) { return a.SaveSingleBlob(i, x, y, d.Wide(L"last.png"), 2); },
                           [&](SROIDLL r) { return a.SaveSingleBlob(r, x, y, d.Wide(L"last.png"), 2); });
             }},
            {"one blob by index",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveSingleBlob(p, i2, d.File("i.pcx"), 1); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveSingleBlob(i, i2, d.File("i.pcx"), 1); },
                           [&](SROIDLL r) { return a.SaveSingleBlob(r, i2, d.File("i.pcx"), 1); });
             }},
            {"one blob by index, wide name",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveSingleBlob(p, i1, d.Wide(L"i.ppm"), 2); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveSingleBlob(i, i1, d.Wide(L"i.ppm"), 2); },
                           [&](SROIDLL r) { return a.SaveSingleBlob(r, i1, d.Wide(L"i.ppm"), 2); });
             }},
            {"a selected blob at a position",
             [&](qCBlob& b, qCImage* p, const TempDir& d) {
                 // The selection has a map and numbering of its own, so label 1 here need not be
                 // blob 1 of the full set.
                 const cv::Point q = FirstPixel(b.GetSelectBlobParameter(), 1);
                 return b.SaveSingleSelectBlob(p, ox + q.x, oy + q.y, d.File("s.bmp"), 1);
             },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 const cv::Point q = FirstPixel(a.GetSelectBlobParameter(), 1);
                 const int x = ox + q.x;
                 const int y = oy + q.y;
                 return at([&](SImageDLL i) { return a.SaveSingleSelectBlob(i, x, y, d.File("s.bmp"), 1); },
                           [&](SROIDLL r) { return a.SaveSingleSelectBlob(r, x, y, d.File("s.bmp"), 1); });
             }},
            {"a selected blob at a position, wide name, on the background",
             [&](qCBlob& b, qCImage* p, const TempDir& d) {
                 // Label 0 finds a background pixel, where there is no selected blob to save.
                 const cv::Point q = FirstPixel(b.GetSelectBlobParameter(), 0);
                 return b.SaveSingleSelectBlob(p, ox + q.x, oy + q.y, d.Wide(L"bg.bmp"), 1);
             },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 const cv::Point q = FirstPixel(a.GetSelectBlobParameter(), 0);
                 const int x = ox + q.x;
                 const int y = oy + q.y;
                 return at([&](SImageDLL i) { return a.SaveSingleSelectBlob(i, x, y, d.Wide(L"bg.bmp"), 1); },
                           [&](SROIDLL r) { return a.SaveSingleSelectBlob(r, x, y, d.Wide(L"bg.bmp"), 1); });
             }},
            {"a selected blob by index",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveSingleSelectBlob(p, i0, d.File("s0.png"), 2); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveSingleSelectBlob(i, i0, d.File("s0.png"), 2); },
                           [&](SROIDLL r) { return a.SaveSingleSelectBlob(r, i0, d.File("s0.png"), 2); });
             }},
            {"a selected blob by index, wide name",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveSingleSelectBlob(p, i1, d.Wide(L"s1.png"), 1); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveSingleSelectBlob(i, i1, d.Wide(L"s1.png"), 1); },
                           [&](SROIDLL r) { return a.SaveSingleSelectBlob(r, i1, d.Wide(L"s1.png"), 1); });
             }},
            {"every blob",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveAllBlob(p, d.File("all"), "Png", 2); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveAllBlob(i, d.File("all"), std::string("Png"), 2); },
                           [&](SROIDLL r) { return a.SaveAllBlob(r, d.File("all"), std::string("Png"), 2); });
             }},
            {"every blob, wide folder, missing",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveAllBlob(p, d.Wide(L"none"), "png", 2); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveAllBlob(i, d.Wide(L"none"), std::string("png"), 2); },
                           [&](SROIDLL r) { return a.SaveAllBlob(r, d.Wide(L"none"), std::string("png"), 2); });
             }},
            {"every selected blob, wide folder",
             [&](qCBlob& b, qCImage* p, const TempDir& d) {
                 // The wide U+00E4 and the bytes C3 A4 on the engine side name the same subfolder,
                 // made before the steps run.
                 return b.SaveAllSelectBlob(p, d.Wide(L"sel\u00E4"), "bmp", 1);
             },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveAllSelectBlob(i, d.File("sel\xC3\xA4"), std::string("bmp"), 1); },
                           [&](SROIDLL r) { return a.SaveAllSelectBlob(r, d.File("sel\xC3\xA4"), std::string("bmp"), 1); });
             }},
            {"every selected blob, narrow folder, unknown format",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveAllSelectBlob(p, d.Str(), "bmpx", 1); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 // "bmpx" begins like a format that is accepted above, so a comparison by prefix
                 // alone would let it through.
                 return at([&](SImageDLL i) { return a.SaveAllSelectBlob(i, d.Str(), std::string("bmpx"), 1); },
                           [&](SROIDLL r) { return a.SaveAllSelectBlob(r, d.Str(), std::string("bmpx"), 1); });
             }},
            {"list two blobs by number", [](qCBlob& b, qCImage*, const TempDir&) { return b.AddMergeList(i1) + b.AddMergeList(i2); },
             [](BlobAnalysisDLL& a, const TempDir&) { return a.AddMergeList(i1) + a.AddMergeList(i2); }},
            {"list one by position",
             [&](qCBlob& b, qCImage*, const TempDir&) {
                 // Adds an entry to the two listed by number above, this time through a pixel of
                 // label 5.
                 const cv::Point q = FirstPixel(b.GetSelectBlobParameter(), 5);
                 return b.AddMergeList(ox + q.x, oy + q.y);
             },
             [&](BlobAnalysisDLL& a, const TempDir&) {
                 const cv::Point q = FirstPixel(a.GetSelectBlobParameter(), 5);
                 return a.AddMergeList(ox + q.x, oy + q.y);
             }},
            {"list one twice", [](qCBlob& b, qCImage*, const TempDir&) { return b.AddMergeList(i1); },
             [](BlobAnalysisDLL& a, const TempDir&) { return a.AddMergeList(i1); }},
            {"merge", [](qCBlob& b, qCImage* p, const TempDir&) { return b.Merge(p); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.Merge(record); }},
            {"merged picture",
             [](qCBlob& b, qCImage*, const TempDir& d) { return b.SaveSelectBlobImage(d.File("merged.png")); },
             [](BlobAnalysisDLL& a, const TempDir& d) { return a.SaveSelectBlobImage(d.File("merged.png")); }},
            {"free a blob by number", [](qCBlob& b, qCImage*, const TempDir&) { return b.SingleBlobFree(i2); },
             [](BlobAnalysisDLL& a, const TempDir&) { return a.SingleBlobFree(i2); }},
            {"free a blob by position",
             [&](qCBlob& b, qCImage*, const TempDir&) {
                 const cv::Point q = FirstPixel(b.GetSelectBlobParameter(), 2);
                 // This overload takes unsigned short. On the whole picture a missing label would
                 // give (-1, -1), which the casts turn into 65535 while the engine call still gets
                 // -1, so the comparison depends on label 2 being present.
                 return b.SingleBlobFree(static_cast<unsigned short>(ox + q.x),
                                         static_cast<unsigned short>(oy + q.y));
             },
             [&](BlobAnalysisDLL& a, const TempDir&) {
                 const cv::Point q = FirstPixel(a.GetSelectBlobParameter(), 2);
                 return a.SingleBlobFree(ox + q.x, oy + q.y);
             }},
            {"list and clean", [](qCBlob& b, qCImage*, const TempDir&) { return b.AddMergeList(i0) + b.CleanMergeList(); },
             [](BlobAnalysisDLL& a, const TempDir&) { return a.AddMergeList(i0) + a.CleanMergeList(); }},
            {"merge with an empty list", [](qCBlob& b, qCImage* p, const TempDir&) { return b.Merge(p); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.Merge(record); }},
            {"merge by size", [](qCBlob& b, qCImage* p, const TempDir&) { return b.AutoMerge(p, 12, 9); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.AutoMerge(record, 12, 9); }},
            {"merge by size, too wide", [](qCBlob& b, qCImage* p, const TempDir&) { return b.AutoMerge(p, 500, 9); },
             [&](BlobAnalysisDLL& a, const TempDir&) { return a.AutoMerge(record, 500, 9); }},
            {"every merged blob",
             [&](qCBlob& b, qCImage* p, const TempDir& d) { return b.SaveAllSelectBlob(p, d.Str(), "tga", 2); },
             [&](BlobAnalysisDLL& a, const TempDir& d) {
                 return at([&](SImageDLL i) { return a.SaveAllSelectBlob(i, d.Str(), std::string("tga"), 2); },
                           [&](SROIDLL r) { return a.SaveAllSelectBlob(r, d.Str(), std::string("tga"), 2); });
             }},
        };

        // Of the 36 steps, 7 are meant to fail: the bad feature code, the background position, the
        // missing folder, the unknown format, the blob listed twice, the merge with an empty list
        // and the width that is too large. That leaves the 29 expected below, a number to adjust
        // whenever a step is added.
        int succeeded = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            // Each side works on its own analyser and folder, and the comparison follows at once,
            // before a later step can hide a difference.
            const int frontResult = s.front(blob, picture.get(), front);
            const int engineResult = s.engine(direct, engine);
            EXPECT_EQ(frontResult, engineResult);
            // Two codes are checked: the one qCBlob reports and the one its inner engine holds.
            // With a valid picture they agree, also for steps that fail.
            EXPECT_EQ(blob.GetErrorCode(), direct.GetErrorCode());
            EXPECT_EQ(blob.BlobAnalysisDLL.GetErrorCode(), direct.GetErrorCode());
            // Comparing the whole state after each step pins a difference to the step that caused
            // it.
            EXPECT_TRUE(Read(blob.BlobAnalysisDLL) == Read(direct));
            // Counted by error code and not by return value, since a step that adds up two calls
            // does not return a plain 1 on success.
            succeeded += direct.GetErrorCode() == 0 ? 1 : 0;
        }
        // Every step meant to succeed did, so the script exercises real work.
        EXPECT_EQ(succeeded, 29);
        // The front-end's own field is still 0 although the engine reported errors on the way, as
        // no picture was refused.
        EXPECT_EQ(blob.ErrorCode, 0);

        const auto frontFiles = Tree(front.Path());
        const auto engineFiles = Tree(engine.Path());
        // Names come first for a readable message; the byte comparison after it only tells that
        // something differs.
        EXPECT_EQ(Names(front.Path()), Names(engine.Path()));
        EXPECT_TRUE(frontFiles == engineFiles) << "file contents differ";
        // Equal folders would also pass if both sides missed a file or used the same wrong name,
        // so some names are checked outright.
        EXPECT_TRUE(fs::exists(front.Path() / "\xC3\xA4ll.bmp"));
        EXPECT_TRUE(fs::exists(front.Path() / "sel\xC3\xA4" / " 0.bmp"));
        EXPECT_TRUE(fs::exists(front.Path() / "last.png"));
        EXPECT_TRUE(fs::exists(front.Path() / "s.bmp"));
        EXPECT_TRUE(fs::exists(front.Path() / "BlobAnalysisDLL.txt"));
    }
}

// A colour picture is worked on as its OpenCV grey copy: same features, same
// cut-outs, same merges.
TEST(BlobFrontEndOps, ColourPictureActsAsItsGreyCopy)
{
    // Blobs of equal grey but different colours, so a wrong grey conversion
    // changes the blobs' greys and the features measured on them.
    cv::Mat colour(40, 56, CV_8UC3, cv::Scalar(0, 0, 0));
    // The order is blue, green, red. With the weights 0.299 R + 0.587 G + 0.114 B the colours
    // become about 128, 79, 96 and 255. Taking red for blue would turn the second one into about
    // 43.
    const cv::Scalar palette[] = {{10, 200, 30}, {10, 30, 200}, {200, 100, 50}, {255, 255, 255}};
    // Makes two rows of six blobs. Columns start 9 apart and blobs are at most 6 wide; rows start
    // 18 apart and blobs are at most 8 high, so no two touch. For i = 0 the rectangle starts at
    // (2, 3) and is 3 wide and 4 high, which covers the position (3, 4) used below.
    for (int i = 0; i < 12; ++i)
        colour(cv::Rect(2 + (i % 6) * 9, 3 + (i / 6) * 18, 3 + i % 4, 4 + i % 5)).setTo(palette[i % 4]);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);

    auto colourPicture = MakePicture(colour);
    auto greyPicture = MakePicture(grey);
    ASSERT_TRUE(colourPicture && greyPicture);
    TempDir fromColour;
    TempDir fromGrey;
    // A fatal assertion leaves only the lambda, so the comparisons below still run after a
    // failure. Nothing is selected explicitly here, so the selection measured in the last call is
    // the one AutoMerge left.
    auto run = [](qCImage* p, const TempDir& d, qCBlob& b) {
        ASSERT_EQ(b.DoBlobAnalysis(p, kAllGreys), 1);
        ASSERT_EQ(b.CalculateAdvancedFeature(p, 24), 1);
        ASSERT_EQ(b.SaveAllBlob(p, d.Str(), "png", 1), 1) << b.GetErrorCode();
        ASSERT_EQ(b.SaveSingleBlob(p, 3, 4, d.File("at.png"), 2), 1) << b.GetErrorCode();
        ASSERT_EQ(b.AutoMerge(p, 20, 30), 1) << b.GetErrorCode();
        ASSERT_EQ(b.CalculateSelectBlobAdvancedFeature(p, 15), 1) << b.GetErrorCode();
    };
    qCBlob a;
    qCBlob b;
    run(colourPicture.get(), fromColour, a);
    run(greyPicture.get(), fromGrey, b);
    EXPECT_TRUE(Read(a.BlobAnalysisDLL) == Read(b.BlobAnalysisDLL));
    EXPECT_TRUE(Tree(fromColour.Path()) == Tree(fromGrey.Path()));
    // One cut-out for each blob, plus at.png.
    EXPECT_EQ(Names(fromColour.Path()).size(), a.GetBlobParameter()->BlobCount + 1u);

    // The blob at (3, 4), whose box starts at (2, 3), has the grey OpenCV
    // gives its colour.
    const cv::Mat cut = cv::imread(fromColour.File("at.png"), cv::IMREAD_GRAYSCALE);
    // imread returns an empty Mat for an unreadable file, and reading a pixel of that would be
    // invalid.
    ASSERT_FALSE(cut.empty());
    // at() takes the row before the column, so grey (3, 2) is x = 2, y = 3, the blob's top left
    // corner. The blob has a single colour, so the pixel read from the cut-out need not be the
    // same one.
    EXPECT_EQ(cut.at<unsigned char>(3, 3), grey.at<unsigned char>(3, 2));
}

// A picture with a region of interest acts as its crop, with positions in
// picture coordinates.
TEST(BlobFrontEndOps, RegionActsAsItsCropWithPositionsInThePicture)
{
    const cv::Mat grey = Scene();
    const cv::Rect rect(9, 6, 41, 30);
    auto picture = MakePicture(grey);
    auto crop = MakePicture(grey(rect).clone());
    ASSERT_TRUE(picture && crop);
    ASSERT_EQ(picture->SetROI(rect.x, rect.y, rect.width, rect.height), 1);

    TempDir ofRegion;
    TempDir ofCrop;
    qCBlob r;
    qCBlob c;
    ASSERT_EQ(r.DoBlobAnalysis(picture.get(), kWhite), 1);
    ASSERT_EQ(c.DoBlobAnalysis(crop.get(), kWhite), 1);
    // The first pixel of the crop's blob 4.
    const _BLOBANALYSIS_TAG* tag = c.GetBlobParameter();
    // The position used below is taken from blob 4; without it, first would stay at (-1, -1).
    ASSERT_GE(tag->BlobCount, 4);
    // Only a header over the analyser's own map, not a copy. It is read just below, before a later
    // operation could replace that memory.
    const cv::Mat labels(tag->Height, tag->Width, CV_16U, tag->LabelMap);
    cv::Point first(-1, -1);
    // k counts pixels in raster order: with 41 columns, k = 100 is row 2, column 18. The loop ends
    // at the first hit, as soon as first.x is no longer negative.
    for (int k = 0; k < labels.rows * labels.cols && first.x < 0; ++k)
        if (labels.at<unsigned short>(k / labels.cols, k % labels.cols) == 4)
            first = {k % labels.cols, k / labels.cols};
    const int x = first.x;
    const int y = first.y;

    EXPECT_EQ(r.CalculateAdvancedFeature(picture.get(), 24), 1);
    EXPECT_EQ(c.CalculateAdvancedFeature(crop.get(), 24), 1);
    // The same pixel in two coordinate systems: (0, 0) in the crop is (9, 6) in the picture.
    EXPECT_EQ(r.SaveSingleBlob(picture.get(), rect.x + x, rect.y + y, ofRegion.File("at.bmp"), 1), 1);
    EXPECT_EQ(c.SaveSingleBlob(crop.get(), x, y, ofCrop.File("at.bmp"), 1), 1);
    EXPECT_EQ(r.SaveAllBlob(picture.get(), ofRegion.Str(), "bmp", 2), 1);
    EXPECT_EQ(c.SaveAllBlob(crop.get(), ofCrop.Str(), "bmp", 2), 1);
    // Two blobs are listed, one by position and one by number, so the merge below has something to
    // join.
    EXPECT_EQ(r.AddMergeList(rect.x + x, rect.y + y), 1);
    EXPECT_EQ(c.AddMergeList(x, y), 1);
    EXPECT_EQ(r.AddMergeList(static_cast<unsigned short>(1)), 1);
    EXPECT_EQ(c.AddMergeList(static_cast<unsigned short>(1)), 1);
    EXPECT_EQ(r.Merge(picture.get()), 1);
    EXPECT_EQ(c.Merge(crop.get()), 1);
    EXPECT_EQ(r.SaveSelectBlobImage(ofRegion.File("merged.png")), 1);
    EXPECT_EQ(c.SaveSelectBlobImage(ofCrop.File("merged.png")), 1);

    // Same blobs and features, positions apart by the region's origin.
    Results region = Read(r.BlobAnalysisDLL);
    const Results cropped = Read(c.BlobAnalysisDLL);
    EXPECT_EQ(region.analysis.tag.OriginX, rect.x);
    EXPECT_EQ(region.selection.tag.OriginY, rect.y);
    // The origin is where the two sides must differ, so it is checked first and then zeroed for
    // the comparison. Label maps and feature records get no such adjustment and have to match as
    // they are.
    region.analysis.tag.OriginX = region.analysis.tag.OriginY = 0;
    region.selection.tag.OriginX = region.selection.tag.OriginY = 0;
    EXPECT_TRUE(region == cropped);
    EXPECT_TRUE(Tree(ofRegion.Path()) == Tree(ofCrop.Path()));
    // One cut-out for each blob, plus at.bmp and merged.png.
    EXPECT_EQ(Names(ofRegion.Path()).size(), r.GetBlobParameter()->BlobCount + 2u);

    // The merged picture is the crop's, coloured by the selection's labels.
    const cv::Mat merged = cv::imread(ofRegion.File("merged.png"), cv::IMREAD_COLOR);
    ASSERT_EQ(merged.size(), rect.size());
    // x and y are crop positions, which fit because the merged picture has the region's size.
    // Vec3b holds blue, green, red.
    EXPECT_EQ(merged.at<cv::Vec3b>(y, x), cv::Vec3b(184, 113, 35));  // listed blobs became blob 1
}

// Every operation that converts a picture refuses a null or blank one with 0
// and 144 without reaching the engine: its code, results and merge list stay,
// and no file is made. The first operation that reaches the engine ends the
// refused state.
TEST(BlobFrontEndOps, NullOrBlankPictureIsRefusedBeforeTheEngine)
{
    const cv::Mat grey = Scene();
    auto picture = MakePicture(grey);
    ASSERT_TRUE(picture);
    qCImage blank;
    TempDir dir;
    const unsigned short i0 = 0;

    using Call = std::function<int(qCBlob&, qCImage*)>;
    struct Case {
        const char* name;
        Call call;
    };
    const std::string at = dir.File("x.bmp");
    // Sixteen entries, with narrow and wide names apart, each run with a null and with a blank
    // picture. That makes 32 rounds.
    const Case converting[] = {
        {"CalculateAdvancedFeature", [](qCBlob& b, qCImage* p) { return b.CalculateAdvancedFeature(p, 24); }},
        {"CalculateSelectBlobAdvancedFeature",
         [](qCBlob& b, qCImage* p) { return b.CalculateSelectBlobAdvancedFeature(p, 24); }},
        {"SaveSingleBlob at", [&](qCBlob& b, qCImage* p) { return b.SaveSingleBlob(p, 1, 1, at, 1); }},
        {"SaveSingleBlob at, wide", [&](qCBlob& b, qCImage* p) { return b.SaveSingleBlob(p, 1, 1, dir.Wide(L"x.bmp"), 1); }},
        {"SaveSingleBlob index", [&](qCBlob& b, qCImage* p) { return b.SaveSingleBlob(p, i0, at, 1); }},
        {"SaveSingleBlob index, wide", [&](qCBlob& b, qCImage* p) { return b.SaveSingleBlob(p, i0, dir.Wide(L"x.bmp"), 1); }},
        {"SaveSingleSelectBlob at", [&](qCBlob& b, qCImage* p) { return b.SaveSingleSelectBlob(p, 1, 1, at, 1); }},
        {"SaveSingleSelectBlob at, wide",
         [&](qCBlob& b, qCImage* p) { return b.SaveSingleSelectBlob(p, 1, 1, dir.Wide(L"x.bmp"), 1); }},
        {"SaveSingleSelectBlob index", [&](qCBlob& b, qCImage* p) { return b.SaveSingleSelectBlob(p, i0, at, 1); }},
        {"SaveSingleSelectBlob index, wide",
         [&](qCBlob& b, qCImage* p) { return b.SaveSingleSelectBlob(p, i0, dir.Wide(L"x.bmp"), 1); }},
        {"SaveAllBlob", [&](qCBlob& b, qCImage* p) { return b.SaveAllBlob(p, dir.Str(), "bmp", 1); }},
        {"SaveAllBlob, wide", [&](qCBlob& b, qCImage* p) { return b.SaveAllBlob(p, dir.Wide(L""), "bmp", 1); }},
        {"SaveAllSelectBlob", [&](qCBlob& b, qCImage* p) { return b.SaveAllSelectBlob(p, dir.Str(), "bmp", 1); }},
        {"SaveAllSelectBlob, wide", [&](qCBlob& b, qCImage* p) { return b.SaveAllSelectBlob(p, dir.Wide(L""), "bmp", 1); }},
        {"Merge", [](qCBlob& b, qCImage* p) { return b.Merge(p); }},
        {"AutoMerge", [](qCBlob& b, qCImage* p) { return b.AutoMerge(p, 10, 10); }},
    };
    for (const Case& c : converting) {
        for (qCImage* refused : {static_cast<qCImage*>(nullptr), &blank}) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", blank" : ", null"));
            // A fresh analyser for each round, brought into a state in which an unwanted engine
            // call would show: a selection, two listed blobs and an error code.
            qCBlob blob;
            ASSERT_EQ(blob.DoBlobAnalysis(picture.get(), kWhite), 1);
            ASSERT_EQ(blob.SelectBlobUsingFeature(1, 1, 1, 0), 1);
            ASSERT_EQ(blob.AddMergeList(static_cast<unsigned short>(1)), 1);
            ASSERT_EQ(blob.AddMergeList(static_cast<unsigned short>(2)), 1);
            // Sort order 9 is refused. An operation that got through to the engine would replace
            // this code with its own result.
            ASSERT_EQ(blob.SortBlobUsingFeature(1, 9), 0);  // leaves a code of the engine's own
            // Held by value, so it still shows the old state when compared after the call.
            const Results before = Read(blob.BlobAnalysisDLL);

            EXPECT_EQ(c.call(blob, refused), 0);
            // The front-end's field and its GetErrorCode both show 144, while the inner engine
            // keeps the code of the bad sort.
            EXPECT_EQ(blob.ErrorCode, 144);
            EXPECT_EQ(blob.GetErrorCode(), 144);
            EXPECT_EQ(blob.BlobAnalysisDLL.GetErrorCode(), VeyraError::BadSortOrder);
            EXPECT_TRUE(Read(blob.BlobAnalysisDLL) == before);
            // The folder is shared by all rounds, so it has to stay empty throughout.
            EXPECT_TRUE(Names(dir.Path()).empty());

            // The merge list survived: merging the two listed blobs works.
            EXPECT_EQ(blob.Merge(picture.get()), 1);
            EXPECT_EQ(blob.GetErrorCode(), 0);
            // Two listed blobs become one, so the selection has one blob fewer than before.
            EXPECT_EQ(blob.GetSelectBlobParameter()->BlobCount, before.selection.tag.BlobCount - 1);
            // The field keeps 144 after the merge has gone through, while GetErrorCode already
            // reads 0. Ending the refused state does not clear ErrorCode, so code that wants the
            // current status has to call GetErrorCode.
            EXPECT_EQ(blob.ErrorCode, 144);
        }
    }

    // Any operation that reaches the engine ends the refused state; the code
    // read is then the engine's.
    struct Reaching {
        const char* name;
        Call call;
        // The engine's code after the call, 0 for success. An error proves as much as a success,
        // since a front-end still in the refused state would report 144.
        int code;
    };
    // Expected codes depend on the setup in the loop below: number 1 is already listed there, so
    // the AddMergeList entry repeats it and expects an error.
    const Reaching reaching[] = {
        {"SelectBlobUsingFeature", [](qCBlob& b, qCImage*) { return b.SelectBlobUsingFeature(1, 3, 5, 5); }, 10114},
        {"SortBlobUsingFeature", [](qCBlob& b, qCImage*) { return b.SortBlobUsingFeature(1, 1); }, 0},
        {"SaveTxt", [&](qCBlob& b, qCImage*) { return b.SaveTxt(dir.File("none/r.txt")); }, 104},
        {"SaveBlobImage", [](qCBlob& b, qCImage*) { return b.SaveBlobImage(std::string("x")); }, 101},
        {"SaveBlobImage, wide", [](qCBlob& b, qCImage*) { return b.SaveBlobImage(std::wstring(L"x.xyz")); }, 102},
        {"SaveSelectBlobImage", [](qCBlob& b, qCImage*) { return b.SaveSelectBlobImage(std::string()); }, 105},
        {"SaveSelectBlobImage, wide", [](qCBlob& b, qCImage*) { return b.SaveSelectBlobImage(std::wstring()); }, 105},
        {"AddMergeList", [](qCBlob& b, qCImage*) { return b.AddMergeList(static_cast<unsigned short>(1)); }, 10112},
        {"AddMergeList at", [](qCBlob& b, qCImage*) { return b.AddMergeList(-1, 0); }, 105},
        {"SingleBlobFree", [](qCBlob& b, qCImage*) { return b.SingleBlobFree(static_cast<unsigned short>(60000)); }, 10106},
        {"SingleBlobFree at", [](qCBlob& b, qCImage*) {
             // Row 60000 lies far below the 48 rows of the picture but still fits an unsigned
             // short.
             return b.SingleBlobFree(static_cast<unsigned short>(0), static_cast<unsigned short>(60000));
         }, 105},
        {"CleanMergeList", [](qCBlob& b, qCImage*) { return b.CleanMergeList(); }, 0},
        {"CalculateAdvancedFeature on a picture",
         [](qCBlob& b, qCImage* p) { return b.CalculateAdvancedFeature(p, 25); }, 10108},
        {"SaveAllBlob on a picture", [&](qCBlob& b, qCImage* p) { return b.SaveAllBlob(p, dir.Str(), "", 1); }, 101},
    };
    for (const Reaching& c : reaching) {
        SCOPED_TRACE(c.name);
        qCBlob blob;
        ASSERT_EQ(blob.DoBlobAnalysis(picture.get(), kWhite), 1);
        ASSERT_EQ(blob.AddMergeList(static_cast<unsigned short>(1)), 1);
        // The refused merge puts the front-end into the state that the next call has to end.
        ASSERT_EQ(blob.Merge(nullptr), 0);
        ASSERT_EQ(blob.GetErrorCode(), 144);
        // The return value is dropped because the table mixes calls that succeed with calls that
        // fail; the code tells which happened.
        c.call(blob, picture.get());
        EXPECT_EQ(blob.GetErrorCode(), c.code);
        // GetErrorCode passes on the engine's code again, even though the field still holds 144.
        EXPECT_EQ(blob.GetErrorCode(), blob.BlobAnalysisDLL.GetErrorCode());
        EXPECT_EQ(blob.ErrorCode, 144);
    }
    // The failing saves and the report aimed at a missing subfolder must not leave a file behind.
    EXPECT_TRUE(Names(dir.Path()).empty());
}

}  // namespace
