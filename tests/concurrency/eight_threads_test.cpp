// Eight threads at once, each with objects of its own: blob analysis with
// every feature, selection, sorting and the three merges; line, circle and
// rectangle gauges made, used and destroyed; template matching; image
// operations; picture files written and read in a folder of the thread's
// own. Each thread's results must equal, value for value and byte for
// byte, those of the same work done alone beforehand. There are four sets
// of pictures, each worked on by two threads at once: results that cross
// between threads show as well as results that the threads spoil.

#include "blob_test_support.h"
#include "gauge_test_support.h"
#include "ops_support.h"
#include "picture_support.h"

#include "BlobAnalysisDLL.h"
#include "PixmorphKit.h"
#include "qCTM.h"
#include "qCircleGauge.h"
#include "qCImage.h"
#include "qLineGauge.h"
#include "qRectangleGauge.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <barrier>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Threads 0 and 4 share variant 0, 1 and 5 share variant 1, and so on, so two threads always read
// the same Inputs object at once.
constexpr int kThreads = 8;
constexpr int kVariants = 4;  // thread t works on the pictures of variant t % 4

// ---------------------------------------------------------------- inputs

// The pictures of one thread's work, made once and only read afterwards.
struct Inputs {
    // Both blob pictures have the same size because the grey one supplies a value for each pixel
    // of the blob one.
    cv::Mat blobs;   // 1024 x 1024, blobs 255 on 0
    cv::Mat grey;    // 1024 x 1024, the blobs' grey values 1 .. 255
    cv::Mat scene;   // grey, a disc, a rotated rectangle and a straight edge
    cv::Point2d discCentre;
    double discRadius = 0;
    cv::Point2d boxCentre;
    cv::Size2d boxSize;
    double boxDegrees = 0;
    cv::Point2d edgePoint;  // a point of the edge
    double edgeDegrees = 0;
    cv::Mat search;  // grey noise for template matching
    cv::Rect templateAt;
    cv::Mat colour;  // 3 channels, for the image operations and the files
};

constexpr int kSceneW = 480;
constexpr int kSceneH = 360;

Inputs MakeInputs(int variant)
{
    Inputs in;
    // The seed depends on the variant alone, so each variant has a repeatable set of pictures that
    // differs from the other three.
    cv::RNG rng(1000 + variant);

    // Ellipses of many sizes: touching ones form larger blobs, and a few are
    // small enough to count as character fragments.
    in.blobs = cv::Mat(1024, 1024, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < 500; ++i) {
        const cv::Point centre(rng.uniform(0, 1024), rng.uniform(0, 1024));
        const cv::Size axes(rng.uniform(1, 24), rng.uniform(1, 24));
        cv::ellipse(in.blobs, centre, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(255), cv::FILLED);
    }
    in.grey = cv::Mat(1024, 1024, CV_8UC1);
    // The upper bound of a uniform fill is exclusive, so the values run from 1 to 255. With no
    // zero among them, every blob has a grey sum above zero.
    rng.fill(in.grey, cv::RNG::UNIFORM, 1, 256);

    using namespace gauge_test;
    // The shapes move a little with the variant, so a measurement that leaked from another
    // variant's thread differs in value. Variant 0 has its disc at x 120.3 with radius 60, variant
    // 3 at 123.3 with radius 58.5.
    in.discCentre = {120.3 + variant, 120.6};
    in.discRadius = 60.0 - variant * 0.5;
    in.boxCentre = {340.2, 125.4 + variant};
    in.boxSize = {140.0, 90.0};
    in.boxDegrees = 10.0 + 3.0 * variant;
    in.edgePoint = {240.0, 290.5 - variant};
    in.edgeDegrees = 2.0 + 0.5 * variant;
    // y grows downwards, so a positive angle makes the edge fall to the right. For variant 0 the
    // slope is about 0.0349, which puts the edge at y 282.05 for x = -2 and at y 298.92 for x =
    // 481.
    const double slope = std::tan(in.edgeDegrees * kPiD / 180.0);
    // The polygon reaches past the left, right and bottom borders of the scene, so only its
    // slanted upper side appears as an edge in the picture.
    const std::vector<cv::Point2d> below = {
        {-2.0, in.edgePoint.y + slope * (-2.0 - in.edgePoint.x)},
        {kSceneW + 1.0, in.edgePoint.y + slope * (kSceneW + 1.0 - in.edgePoint.x)},
        {kSceneW + 1.0, kSceneH + 1.0},
        {-2.0, kSceneH + 1.0}};
    // Drawn at 8 x 8 sub-pixels and averaged, as the gauge tests draw.
    cv::Mat super(kSceneH * kSuper, kSceneW * kSuper, CV_8UC1, cv::Scalar(kLight));
    // With a shift, cv::circle reads both centre and radius as fixed-point numbers with kShift
    // fractional bits. The radius is therefore scaled to sub-pixels first and then by 1 << kShift,
    // and rounded only at the end.
    cv::circle(super, SuperPoint(in.discCentre.x, in.discCentre.y),
               static_cast<int>(std::lround(in.discRadius * kSuper * (1 << kShift))), cv::Scalar(kDark), cv::FILLED,
               cv::LINE_8, kShift);
    for (const std::vector<cv::Point2d>& polygon :
         {RectangleCorners(in.boxCentre.x, in.boxCentre.y, in.boxSize.width, in.boxSize.height, in.boxDegrees),
          below}) {
        // fillPoly takes integer points, so the corners go through SuperPoint, the same conversion
        // as the disc's centre, and all shapes share one coordinate system.
        std::vector<cv::Point> points;
        for (const cv::Point2d& p : polygon)
            points.push_back(SuperPoint(p.x, p.y));
        cv::fillPoly(super, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(kDark), cv::LINE_8, kShift);
    }
    in.scene = AreaSampled(super);

    in.search = cv::Mat(256, 256, CV_8UC1);
    rng.fill(in.search, cv::RNG::UNIFORM, 0, 256);
    // An empty size lets OpenCV derive the kernel from sigma.
    cv::GaussianBlur(in.search, in.search, cv::Size(), 1.0);
    // The cut stays inside the 256 x 256 picture for every variant: the last one starts at (81,
    // 87) and ends before (105, 107).
    in.templateAt = cv::Rect(30 + 17 * variant, 60 + 9 * variant, 24, 20);

    in.colour = cv::Mat(240, 320, CV_8UC3);
    rng.fill(in.colour, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(in.colour, in.colour, cv::Size(), 2.0);
    cv::rectangle(in.colour, cv::Rect(40 + 10 * variant, 50, 120, 90), cv::Scalar(40, 200, 90), cv::FILLED);
    return in;
}

// ---------------------------------------------------------------- results

// Everything one thread's work produced, by step name.
struct Outcome {
    // A repeated step name would overwrite the earlier entry, so each name has to be unique within
    // one thread's work.
    std::map<std::string, int> results;                 // what the calls returned
    std::map<std::string, int> errors;                  // the error codes after them
    // The vectors are compared with ==, without a tolerance. A NaN would fail even against itself.
    std::map<std::string, std::vector<double>> values;  // measurements, compared exactly
    std::map<std::string, cv::Mat> pictures;            // pixels
    std::map<std::string, blobtest::SetCopy> sets;      // blob result sets
};

template <class Value, class Same>
void ExpectSameEntries(const std::map<std::string, Value>& alone, const std::map<std::string, Value>& together,
                       Same same)
{
    // Equal sizes, together with every name of the first map being found in the second, mean that
    // the two maps hold the same names. A failed ASSERT leaves only this helper, so the other maps
    // of the outcome are still compared.
    ASSERT_EQ(together.size(), alone.size());
    for (const auto& [name, value] : alone) {
        SCOPED_TRACE(name);
        ASSERT_EQ(together.count(name), 1u);
        same(value, together.at(name));
    }
}

void ExpectSameOutcome(const Outcome& alone, const Outcome& together)
{
    const auto equal = [](const auto& a, const auto& b) { EXPECT_EQ(b, a); };
    ExpectSameEntries(alone.results, together.results, equal);
    ExpectSameEntries(alone.errors, together.errors, equal);
    ExpectSameEntries(alone.values, together.values, equal);
    ExpectSameEntries(alone.pictures, together.pictures,
                      [](const cv::Mat& a, const cv::Mat& b) { EXPECT_TRUE(opstest::SameMat(b, a)); });
    // ExpectSameSet receives the set from the run alone first and the one from the threaded run
    // second, like the lambdas above.
    ExpectSameEntries(alone.sets, together.sets, blobtest::ExpectSameSet);
}

// ---------------------------------------------------------------- the work

void BlobWork(const Inputs& in, Outcome& out)
{
    const SImageDLL image = blobtest::ToImage(in.blobs);
    const SImageDLL greyImage = blobtest::ToImage(in.grey);
    // The pointer comes from greyImage, which stays in scope to the end of the function and so
    // outlives each call that is handed the pointer.
    _IMAGE_ROI_TAG* grey = greyImage.GetParameter();

    BlobAnalysisDLL analyser;
    out.results["blob analyse"] = analyser.SC_BlobAnalysis(image, 2, grey);
    out.results["blob all features"] = analyser.CalculateAdvancedFeature(grey, BlobFeature::AllFeatures);
    // The analysis set is recorded before the selection below, so it shows the full analysis with
    // all its features.
    out.sets["analysis"] = blobtest::CopyAnalysisSet(analyser);

    // Selecting, sorting and computing features run in this order because the set recorded
    // afterwards is the starting point of the merges. ExpectSound measures the blob counts of two
    // of them against it.
    out.results["blob select"] = analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 30, 0);
    out.results["blob sort"] = analyser.SortBlobUsingFeature(BlobFeature::Area, 2);
    out.results["blob selection features"] =
        analyser.CalculateSelectBlobAdvancedFeature(grey, BlobFeature::AllFeatures);
    out.sets["sorted selection"] = blobtest::CopySelectionSet(analyser);

    // Each of the three merges runs on an object copied from analyser after the sort, so none of
    // them starts from another's result. The copying itself is thereby also exercised on all
    // threads at once.
    BlobAnalysisDLL merged = analyser;
    // The blobs are only put on the list here and Merge joins them afterwards. The index is part
    // of the name, so the result of each call is kept and checked.
    for (const unsigned short index : {0, 2, 5})
        out.results["blob merge list " + std::to_string(index)] = merged.AddMergeList(index);
    out.results["blob merge"] = merged.Merge(grey);
    out.errors["blob merge"] = merged.GetErrorCode();
    out.sets["merged"] = blobtest::CopySelectionSet(merged);

    BlobAnalysisDLL autoMerged = analyser;
    out.results["blob auto merge"] = autoMerged.AutoMerge(grey, 40, 30);
    out.errors["blob auto merge"] = autoMerged.GetErrorCode();
    out.sets["auto merged"] = blobtest::CopySelectionSet(autoMerged);

    BlobAnalysisDLL chars = analyser;
    // Unlike the other two, this copy has its selection cleaned before the merge. ExpectSound sets
    // no blob count for it, so its set is checked only against the run alone.
    chars.CleanSelectBuffer();
    out.results["blob merge char"] = chars.MergeChar(grey);
    out.errors["blob merge char"] = chars.GetErrorCode();
    out.sets["char merged"] = blobtest::CopySelectionSet(chars);
}

std::vector<double> Crosses(qShape& gauge)
{
    std::vector<double> out;
    // The qualified name picks the gauge_test helper and not this function of the same name. Its
    // points are flattened to x, y, x, y, so two runs can be compared as plain vectors of doubles.
    for (const gauge_test::Px& p : gauge_test::Crosses(gauge)) {
        out.push_back(p.x);
        out.push_back(p.y);
    }
    return out;
}

// The operator's program's settings, sampled at every pixel: on a colour
// picture so many samples are measured in stripes on OpenCV's threads.
template <class Gauge>
void Settings(Gauge& g)
{
    gauge_test::OperatorSettings(g);
    // This comes after the operator's settings so that a step of one pixel holds whatever those
    // settings chose.
    g.SetSamplingStep(1.0f);
}

// The gauges are made, used and destroyed in each round; between rounds a
// batch of gauges is made and destroyed unused.
void GaugeWork(const Inputs& in, Outcome& out)
{
    constexpr double kRadians = gauge_test::kPiD / 180.0;
    // One picture serves all gauges and rounds of this thread. It is made inside the function, so
    // no other thread holds it.
    const std::unique_ptr<qCImage> image = gauge_test::FromGrey(in.scene, 3);
    // ExpectSound checks only round 0 against the drawn shapes. The later rounds are compared with
    // the same round of the run alone, which shows state left behind by gauges destroyed earlier.
    for (int round = 0; round < 3; ++round) {
        const std::string r = " round " + std::to_string(round);
        {
            // The block ends the gauge's life before the next one is made, so construction,
            // measurement and destruction alternate within every round.
            qLineGauge g;
            g.Set(qPoint(static_cast<float>(in.edgePoint.x), static_cast<float>(in.edgePoint.y)), 300.0f,
                  static_cast<float>(in.edgeDegrees * kRadians));
            g.SetTolerance(8.0f, 0.0f);
            Settings(g);
            // Thickness and sampling area are set after the common settings, so these values are
            // the ones in force when measuring.
            g.SetThickness(1);
            g.SetTransitionRectangularSamplingArea(1);
            g.Measure(image.get());
            const qLine m = g.GetMeasuredLine();
            out.errors["line" + r] = g.GetErrorCode();
            // ExpectSound reads this vector by position: 0 is the found flag and 5 the angle. A
            // value inserted before them would shift what it checks.
            out.values["line" + r] = {static_cast<double>(g.GetFound()), static_cast<double>(g.GetNumSamples()),
                                      static_cast<double>(g.GetNumValidSamples()), m.x, m.y, m.angle,
                                      m.halfLength};
            out.values["line points" + r] = Crosses(g);
        }
        {
            qCircleGauge g;
            // The gauge starts slightly off the drawn disc, by 1.2 and -0.7 pixels, and for
            // variant 0 with 122 in place of the true diameter of 120. A gauge that merely
            // returned its own placement would miss the half-pixel check on the centre.
            g.Set(qPoint(static_cast<float>(in.discCentre.x + 1.2), static_cast<float>(in.discCentre.y - 0.7)),
                  static_cast<float>(2.0 * in.discRadius + 2.0), 0.0f, 1);
            g.SetTolerance(8.0f, 0.0f);
            Settings(g);
            g.SetThickness(1);
            g.Measure(image.get());
            const qCircle m = g.GetMeasuredCircle();
            out.errors["circle" + r] = g.GetErrorCode();
            // The positions matter here too: ExpectSound takes 3 and 4 as the centre and 5 as the
            // radius.
            out.values["circle" + r] = {static_cast<double>(g.GetFound()), static_cast<double>(g.GetNumSamples()),
                                        static_cast<double>(g.GetNumValidSamples()), m.x, m.y, m.radius};
            out.values["circle points" + r] = Crosses(g);
        }
        {
            qRectangleGauge g;
            // Centre, size and angle all start off the drawn rectangle. For variant 0 the gauge is
            // 141 x 89 at 10.8 degrees, the drawing 140 x 90 at 10.
            g.Set(qPoint(static_cast<float>(in.boxCentre.x + 1.1), static_cast<float>(in.boxCentre.y - 0.8)),
                  static_cast<float>(in.boxSize.width + 1.0), static_cast<float>(in.boxSize.height - 1.0),
                  static_cast<float>((in.boxDegrees + 0.8) * kRadians));
            g.SetTolerance(8.0f);
            Settings(g);
            g.Measure(image.get());
            const qRectangle m = g.GetMeasuredRectangle();
            out.errors["rectangle" + r] = g.GetErrorCode();
            out.values["rectangle" + r] = {static_cast<double>(g.GetFound()),
                                           static_cast<double>(g.GetNumSamples()),
                                           static_cast<double>(g.GetNumValidSamples()),
                                           m.x,
                                           m.y,
                                           m.angle,
                                           m.halfSizeX,
                                           m.halfSizeY};
            out.values["rectangle points" + r] = Crosses(g);
        }
        // The 60 gauges all live until the round ends and are then destroyed together, while other
        // threads may be constructing or measuring theirs.
        std::vector<std::unique_ptr<qShape>> batch;
        for (int i = 0; i < 20; ++i) {
            batch.push_back(std::make_unique<qLineGauge>());
            batch.push_back(std::make_unique<qCircleGauge>());
            batch.push_back(std::make_unique<qRectangleGauge>());
        }
    }
}

void MatchWork(const Inputs& in, Outcome& out)
{
    const std::unique_ptr<qCImage> picture = MakePicture(in.search);
    // clone() gives the cut a buffer of its own with packed rows, 24 bytes apart, where the view
    // into the search picture keeps that picture's row step of 256.
    const std::unique_ptr<qCImage> templ = MakePicture(in.search(in.templateAt).clone());
    qCTM tm;
    out.results["tm template"] = tm.SetTemplateImage(templ.get());
    out.results["tm property"] = tm.SetProperty(50.0f, 100.0f, 5);
    out.results["tm match"] = tm.DoTemplateMatching(picture.get());
    out.results["tm sort"] = tm.SortMatch(1, 1);
    std::vector<double> matches;
    // The list is read after SortMatch, so the order of the matches is part of what is compared.
    // Each match adds three numbers, and ExpectSound walks the vector in steps of three.
    for (int i = 0; i < tm.SelectCount; ++i) {
        matches.push_back(tm.SelectList[i].x);
        matches.push_back(tm.SelectList[i].y);
        matches.push_back(tm.SelectList[i].score);
    }
    out.values["tm matches"] = matches;
    qCImage* drawn = nullptr;
    out.results["tm drawing"] = tm.GetAllMatchingImage(drawn);
    out.errors["tm"] = tm.GetErrorCode();
    // The holder is made only after the call above has set drawn, because it takes the pointer's
    // value at this point.
    const opstest::DstHolder hold(drawn);
    out.pictures["tm drawing"] = opstest::Pixels(*drawn);
}

void OperationsWork(const Inputs& in, Outcome& out)
{
    const std::unique_ptr<qCImage> src = opstest::MakeImage(in.colour);
    const std::unique_ptr<qCImage> regional = opstest::MakeImage(in.colour, cv::Rect(50, 40, 200, 150));
    // The lambdas capture src and regional by reference, so the table must not outlive this
    // function. The two double thresholds pass their limits in opposite order, 70 and 160 against
    // 160 and 70.
    const std::vector<std::pair<const char*, std::function<int(qCImage*&)>>> steps = {
        {"gaussian", [&](qCImage*& d) { return qCImg_ConvGaussian(src.get(), d, 2, 3); }},
        {"open disk", [&](qCImage*& d) { return qCImg_OpenDisk(src.get(), d, 2, 1); }},
        {"double threshold", [&](qCImage*& d) { return qCImg_DoubleThreshold(src.get(), d, 70, 160); }},
        {"double threshold region", [&](qCImage*& d) { return qCImg_DoubleThreshold(regional.get(), d, 160, 70); }},
        {"moment threshold", [&](qCImage*& d) { return qCImg_MomentThreshold(src.get(), d); }},
        {"moment threshold region", [&](qCImage*& d) { return qCImg_MomentThreshold(regional.get(), d); }},
        {"max entropy threshold", [&](qCImage*& d) { return qCImg_MaxEntropyThreshold(src.get(), d); }},
    };
    for (const auto& [name, step] : steps) {
        opstest::DstHolder dst;
        out.results[name] = step(dst.ptr);
        // The code belongs to the calling thread and describes its latest operation, so it is read
        // before the next step runs.
        out.errors[name] = qCImg_GetErrorCode();
        out.pictures[name] = opstest::Pixels(*dst.ptr);
    }
}

void FileWork(const Inputs& in, Outcome& out)
{
    // Every thread uses the same file names, picture.png and so on, so only the separate folders
    // keep one thread from reading another's file.
    const blobtest::TempDir folder("vy-concurrency");
    const std::unique_ptr<qCImage> picture = MakePicture(in.colour);
    for (const char* extension : {"png", "bmp", "tif", "pam"}) {
        const std::string path = folder.File(std::string("picture.") + extension);
        out.results[std::string("save ") + extension] = picture->Save(path.c_str());
        qCImage back;
        out.results[std::string("load ") + extension] = back.Load(path.c_str());
        out.errors[std::string("load ") + extension] = back.GetErrorCode();
        // Without an image an empty matrix is stored, so a failed load shows up in the comparison
        // and no null image is read. clone() lets the pixels outlive back, which is destroyed at
        // the end of each pass.
        out.pictures[std::string("loaded ") + extension] = back.Image ? Rows(back).clone() : cv::Mat();
    }
}

Outcome Work(const Inputs& in)
{
    Outcome out;
    BlobWork(in, out);
    GaugeWork(in, out);
    MatchWork(in, out);
    OperationsWork(in, out);
    FileWork(in, out);
    return out;
}

// The single-thread results make sense on their own: the work did what it
// was asked, against independent oracles where they are cheap.
void ExpectSound(const Inputs& in, const Outcome& out)
{
    // The calls recorded here report success as 1, while the error codes read 0 when nothing went
    // wrong.
    for (const auto& [name, result] : out.results)
        EXPECT_EQ(result, 1) << name;
    for (const auto& [name, code] : out.errors)
        EXPECT_EQ(code, 0) << name;
    EXPECT_GT(out.sets.at("analysis").tag.BlobCount, 200);
    // Joining listed blobs has to leave fewer blobs than the sorted selection had. Equal counts
    // would mean that the merge had joined nothing.
    EXPECT_LT(out.sets.at("merged").tag.BlobCount, out.sets.at("sorted selection").tag.BlobCount);
    EXPECT_LT(out.sets.at("auto merged").tag.BlobCount, out.sets.at("sorted selection").tag.BlobCount);
    EXPECT_TRUE(out.sets.at("merged").hasHulls);

    const std::vector<double>& line = out.values.at("line round 0");
    EXPECT_EQ(line[0], 1.0);
    // The tolerance is in radians; 0.01 is a little under 0.6 degrees.
    EXPECT_NEAR(line[5], in.edgeDegrees * gauge_test::kPiD / 180.0, 0.01);
    const std::vector<double>& circle = out.values.at("circle round 0");
    EXPECT_EQ(circle[0], 1.0);
    EXPECT_NEAR(circle[3], in.discCentre.x, 0.5);
    EXPECT_NEAR(circle[4], in.discCentre.y, 0.5);
    EXPECT_NEAR(circle[5], in.discRadius, 1.0);
    const std::vector<double>& box = out.values.at("rectangle round 0");
    EXPECT_EQ(box[0], 1.0);
    EXPECT_NEAR(box[3], in.boxCentre.x, 1.5);
    EXPECT_NEAR(box[4], in.boxCentre.y, 1.5);

    const std::vector<double>& matches = out.values.at("tm matches");
    // At least one whole match is needed. A failure here leaves ExpectSound only, and the
    // HasFailure check in the test then stops the run.
    ASSERT_GE(matches.size(), 3u);
    bool found = false;
    // Writing i + 2 < size avoids subtracting from an unsigned size. A match is reported at the
    // template's centre: for variant 1 the cut starts at (47, 69), so (59, 79) is expected.
    for (std::size_t i = 0; i + 2 < matches.size(); i += 3)
        found = found || (matches[i] == in.templateAt.x + in.templateAt.width / 2 &&
                          matches[i + 1] == in.templateAt.y + in.templateAt.height / 2 && matches[i + 2] > 99.9);
    EXPECT_TRUE(found) << "the template's own place is not among the matches";

    // Every file format written reads back as the picture (all are lossless).
    for (const auto& [name, picture] : out.pictures)
        if (name.rfind("loaded ", 0) == 0) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(opstest::SameMat(picture, in.colour));
        }
}

TEST(EightThreads, EachThreadGetsWhatItsWorkGivesAlone)
{
    std::vector<Inputs> inputs;
    std::vector<Outcome> alone;
    for (int v = 0; v < kVariants; ++v) {
        inputs.push_back(MakeInputs(v));
        alone.push_back(Work(inputs[v]));
        SCOPED_TRACE(testing::Message() << "variant " << v);
        ExpectSound(inputs[v], alone.back());
    }
    // ExpectSound's failures do not end the test by themselves. Stopping here keeps the threads
    // from being compared with a baseline that is already wrong.
    ASSERT_FALSE(HasFailure());

    // The vector has its full size before any thread starts, so each thread writes an element of
    // its own and nothing is moved or locked.
    std::vector<Outcome> together(kThreads);
    {
        // The barrier releases the threads together once all eight have arrived, so their work
        // overlaps. It is declared outside the thread functions and outlives them, because they
        // are joined in the same block.
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        // t is captured by copy, since the loop changes it while threads already started still use
        // it.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                together[t] = Work(inputs[t % kVariants]);
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    // Comparing starts only after every join, so all writes to together are complete and visible,
    // and failures are reported from the main thread with the right trace.
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        ExpectSameOutcome(alone[t % kVariants], together[t]);
    }
}

// The image operations' error code is the calling thread's own: one thread's
// failure is not overwritten by the others' successes after it, and a thread
// that has run no operation reads 0.
TEST(EightThreads, ImageOperationCodeBelongsToTheCallingThread)
{
    const cv::Mat pixels = opstest::Input(3);
    // -1 is neither of the values expected of before and results, so a slot that no thread wrote
    // fails its check.
    std::vector<int> before(kThreads, -1), after(kThreads, -1), results(kThreads, -1);
    // The same barrier separates all the phases, so every thread has to arrive exactly three
    // times. One that skipped a wait would leave the others blocked.
    std::barrier phase(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::unique_ptr<qCImage> src = opstest::MakeImage(pixels);
            opstest::DstHolder dst;
            // This runs before any operation on the new thread, so it must read 0.
            before[t] = qCImg_GetErrorCode();
            phase.arrive_and_wait();
            if (t == 0)
                results[t] = qCImg_ConvGaussian(nullptr, dst.ptr, 1, 1);  // no source: 144
            // The other seven start only once thread 0 has failed. Otherwise a success could come
            // first, and the order under test would not be certain.
            phase.arrive_and_wait();
            if (t != 0)
                results[t] = qCImg_ConvLowPass1(src.get(), dst.ptr);
            // Thread 0 reads its code only after the seven successes are complete. A code shared
            // by the process would have been overwritten by then.
            phase.arrive_and_wait();
            after[t] = qCImg_GetErrorCode();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_EQ(before[t], 0);
        // Thread 0's failed call returns 0 and the others' successful ones return 1, the reverse
        // of what 0 means for an error code.
        EXPECT_EQ(results[t], t == 0 ? 0 : 1);
        EXPECT_EQ(after[t], t == 0 ? pixmorph::kNoSource : pixmorph::kDone);
    }
}

}  // namespace
