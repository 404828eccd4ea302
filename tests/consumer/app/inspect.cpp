// An application program of the kit: draws a picture with a light disc and a
// light square on a dark ground, thresholds it, labels the light regions,
// and measures the disc's edge with a circle gauge. Every result is checked
// against the geometry the picture was drawn with; the exit status is 0
// only when all of them hold.

#include <BlobAnalysisDLL.h>
#include <PixmorphKit.h>
#include <qCBlob.h>
#include <qCImage.h>
#include <qCircleGauge.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kWidth = 200, kHeight = 160;
constexpr int kDark = 30, kLight = 220;
constexpr int kDiscX = 120, kDiscY = 80, kDiscR = 30;
constexpr int kSquareX = 20, kSquareY = 20, kSquareSide = 25;

int failures = 0;

void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

bool InDisc(int x, int y)
{
    return (x - kDiscX) * (x - kDiscX) + (y - kDiscY) * (y - kDiscY) <= kDiscR * kDiscR;
}

bool InSquare(int x, int y)
{
    return x >= kSquareX && x < kSquareX + kSquareSide && y >= kSquareY && y < kSquareY + kSquareSide;
}

}  // namespace

int main()
{
    qCImage picture(kWidth, kHeight, 8, 0);
    unsigned discArea = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            discArea += InDisc(x, y) ? 1u : 0u;
            picture.SetPixelGray(x, y, InDisc(x, y) || InSquare(x, y) ? kLight : kDark);
        }
    Check(picture.GetErrorCode() == 0 && !picture.IsBlank(), "picture drawn");

    // Image operation: a new 0 / 255 picture that the caller owns.
    qCImage* binary = nullptr;
    Check(qCImg_AbsoluteThreshold(&picture, binary, 128) == 1 && binary != nullptr, "threshold");
    if (binary == nullptr) return 1;
    bool exact = true;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            exact = exact && binary->GetPixelGray(x, y) == (InDisc(x, y) || InSquare(x, y) ? 255 : 0);
    Check(exact, "threshold gives 255 on the disc and the square, 0 elsewhere");

    // Labelling: two white blobs with the areas drawn.
    qCBlob blobs;
    Check(blobs.DoBlobAnalysis(binary, 2) == 1, "blob analysis");
    const _BLOBANALYSIS_TAG* labels = blobs.GetBlobParameter();
    const _BLOBBASICFEATURE_TAG* features = blobs.GetBlobBasicFeature();
    Check(labels != nullptr && labels->BlobCount == 2 && features != nullptr, "two blobs");
    if (labels != nullptr && labels->BlobCount == 2 && features != nullptr) {
        bool disc = false, square = false;
        for (int i = 0; i < 2; ++i) {
            const _BLOBBASICFEATURE_TAG& f = features[i];
            std::printf("blob %d: area %u, centre (%.2f, %.2f)\n", i, f.Area, f.GravityCenterX, f.GravityCenterY);
            disc = disc || (f.Area == discArea && std::fabs(f.GravityCenterX - kDiscX) < 1e-3f &&
                            std::fabs(f.GravityCenterY - kDiscY) < 1e-3f);
            square = square || (f.Area == kSquareSide * kSquareSide &&
                                std::fabs(f.GravityCenterX - (kSquareX + (kSquareSide - 1) / 2.0f)) < 1e-3f &&
                                std::fabs(f.GravityCenterY - (kSquareY + (kSquareSide - 1) / 2.0f)) < 1e-3f);
        }
        Check(disc, "the disc's blob");
        Check(square, "the square's blob");
    }
    delete binary;

    // Measurement: a circle gauge laid 4 pixels off the disc's edge finds it.
    qCircleGauge gauge;
    gauge.Set(qPoint(kDiscX + 2.0f, kDiscY - 1.0f), 2.0f * (kDiscR + 4), 0.0f, 1);
    gauge.SetTolerance(10.0f, 0.0f);
    gauge.SetSamplingStep(5.0f);
    gauge.SetTransitionType(GGE_EITHER);
    gauge.SetTransitionChoice(GGE_CLOSEST);
    gauge.SetThreshold(20);
    gauge.SetMinAmplitude(10);
    gauge.SetActive(1);
    gauge.Measure(&picture);
    const qCircle found = gauge.GetMeasuredCircle();
    std::printf("circle: centre (%.3f, %.3f), radius %.3f\n", found.x, found.y, found.radius);
    Check(gauge.GetErrorCode() == 0 && gauge.GetFound() == 1, "circle found");
    Check(std::fabs(found.x - kDiscX) <= 0.5f && std::fabs(found.y - kDiscY) <= 0.5f, "circle centre");
    Check(found.radius >= kDiscR - 1.0f && found.radius <= kDiscR + 0.5f, "circle radius");

    return failures == 0 ? 0 : 1;
}
