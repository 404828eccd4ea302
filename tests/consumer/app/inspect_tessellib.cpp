// An application program of the toolkit's second build: saves and loads a
// picture through a UTF-16 file name, then measures a straight edge with a
// line gauge whose flags are set down its shape tree. The UTF-16 name and
// the two-argument flag setter exist only in the second build's
// declarations. The exit status is 0 only when every check holds.
//
//   inspect_tessellib <writable folder>

#include <CString.h>
#include <qCImage.h>
#include <qLineGauge.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 160, kHeight = 100;
constexpr int kEdgeRow = 50;  // rows from here down are light
constexpr int kDark = 30, kLight = 220;

int failures = 0;

void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: inspect_tessellib <writable folder>\n");
        return 2;
    }
    qCImage drawn(kWidth, kHeight, 8, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) drawn.SetPixelGray(x, y, y >= kEdgeRow ? kLight : kDark);

    std::u16string path;
    for (char c : std::string(argv[1])) path += static_cast<char16_t>(static_cast<unsigned char>(c));
    path += u"/Kante \u00e4\u4e2d.png";
    const CString name(path);
    Check(drawn.Save(name) == 1, "saved through a UTF-16 name");
    qCImage picture;
    Check(picture.Load(name) == 1 && picture.GetWidth() == kWidth && picture.GetHeight() == kHeight,
          "loaded through a UTF-16 name");
    bool same = picture.GetBitsPerPixel() == 8;
    for (int y = 0; same && y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) same = same && picture.GetPixelGray(x, y) == drawn.GetPixelGray(x, y);
    Check(same, "the loaded picture is the saved one");

    qLineGauge gauge;
    gauge.Set(qPoint(80.0f, kEdgeRow + 3.0f), 120.0f, 0.0f);
    gauge.SetTolerance(8.0f, 0.0f);
    gauge.SetSamplingStep(5.0f);
    gauge.SetTransitionType(GGE_EITHER);
    gauge.SetTransitionChoice(GGE_CLOSEST);
    gauge.SetThreshold(20);
    gauge.SetMinAmplitude(10);
    gauge.SetActive(1, 1);
    gauge.Measure(&picture);
    const qLine found = gauge.GetMeasuredLine();
    std::printf("line: centre (%.3f, %.3f), angle %.5f\n", found.x, found.y, found.angle);
    Check(gauge.GetErrorCode() == 0 && gauge.GetFound() == 1, "edge found");
    // The edge lies between rows kEdgeRow - 1 and kEdgeRow.
    Check(found.y >= kEdgeRow - 1.0f && found.y <= kEdgeRow && std::fabs(found.angle) < 1e-3f, "edge position");

    return failures == 0 ? 0 : 1;
}
