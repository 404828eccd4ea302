#pragma once
// The kit's image: one OpenCV IplImage of 8-bit channels (1, 3 or 4), with
// the bookkeeping the rest of the kit relies on.

#include "TesselKitExport.h"
#include "qDeviceContext.h"

#include <opencv2/core/core_c.h>

#ifdef TESSEL_SECOND_BUILD
#include "CString.h"
#endif

// A rectangle passed by value for regions of interest.
struct tag_REC {
    int x;
    int y;
    int width;
    int height;
};

// Error codes kept in qCImage::ErrorCode (toolkit numbering).
namespace qImageError {
enum : unsigned {
    None = 0,
    SourceBlank = 109,      // source image missing or blank
    CreateRefused = 110,    // Create refused its arguments or the picture could not be made
    NeverConstructed = 111, // IsBlank asked of an object that was never constructed
    NoPicture = 112,        // the operation needs a picture and the object holds none
    Undecodable = 113,      // nothing could be decoded from the file (libTesselLib: missing files too)
    OutOfRange = 115,       // an argument is out of range
    NoFile = 116,           // the file does not exist
    DrawFailed = 117,       // Draw could not make its zoomed picture
    ROIRefused = 118,       // region of interest refused
    WriteFailed = 119,      // a file could not be written
};
}  // namespace qImageError

class TESSELKIT_API qCImage {
public:
    // Public fields, in this order; the image operations and the gauges read
    // Image directly.
    IplImage* BorderImage;  // never built: bordered cuts are cut directly
    unsigned char Created;  // 1 once any constructor has run
    unsigned ErrorCode;     // code of the last failure, 0 after success
    IplImage* Image;        // the picture; null when blank
    unsigned char ROIActive;   // 1 while a region of interest is set on Image
    unsigned char BorderValid; // cleared by every pixel change

    qCImage();
    qCImage(int width, int height, unsigned char bitsPerPixel, unsigned int origin);
    qCImage(qCImage& other);
    qCImage(qCImage&&) = delete;
    ~qCImage();

    // Copies other's picture into this object (as GetCopy), clears BorderValid.
    qCImage* operator=(qCImage* other);
    qCImage& operator=(const qCImage& other);
    qCImage& operator=(qCImage&&) = delete;

    int Create(int width, int height, unsigned char bitsPerPixel, unsigned int origin);
    bool IsBlank();
    int Release();
    int GetCameraImage(const char* buffer, int width, int height, unsigned char bitsPerPixel);

    int GetBitsPerPixel();
    int GetBitsPerRow();
    int GetSize();
    int GetWidth();
    int GetHeight();
    int GetPlanes();
    int SetOrigin(int origin);
    int GetOrigin();
    unsigned char* GetImagePtr();
    int GetErrorCode();

    int GetCopy(qCImage* source);
    int GetGrayCopy(qCImage* source);
    int SetSize(int width, int height);
    int SetSize(float scaleX, float scaleY);

    int GetPixelGray(int x, int y);
    int GetPixelRed(int x, int y);
    int GetPixelGreen(int x, int y);
    int GetPixelBlue(int x, int y);
    int SetPixelGray(int x, int y, int value);
    int SetPixelRed(int x, int y, int value);
    int SetPixelGreen(int x, int y, int value);
    int SetPixelBlue(int x, int y, int value);

    // libTesselKit tests for the file first: a missing file, a null path
    // and a wide path that does not convert give 116. libTesselLib has no
    // such test: every path that does not decode gives 113. Every failed
    // Save gives 119, a null or unconvertible path included.
    int Load(const char* path);     // UTF-8 path
    int Load(const wchar_t* path);
    int Save(const char* path);     // format chosen by the extension
    int Save(const wchar_t* path);
#ifdef TESSEL_SECOND_BUILD
    // The path converted strictly to UTF-8, then as the narrow form. A path
    // that does not convert (a lone surrogate) or that holds a zero unit
    // names no file: 0 with 113 (Load) or 119 (Save).
    int Load(const CString& path);
    int Save(const CString& path);
#endif

    int SetROI(tag_REC rect);
    int SetROI(int x, int y, int width, int height);
    int ResetROI();
    tag_REC GetROI();

    // Display and cuts.
    int Draw(HDC deviceContext, float zoomX, float zoomY);
    int GetROIImage(qCImage*& out);
    int GetROIImage(qCImage*& out, int x, int y, int width, int height, int border);

private:
    // Pixel access in whole-picture coordinates; channel -1 is grey, 0..2 are
    // blue, green and red.
    int ReadPixel(int x, int y, int channel);
    int WritePixel(int x, int y, int value, int channel);

    // Work on the whole picture: remembers the region (GetROI), lifts it
    // (ResetROI) and, when it goes out of scope, sets the same rectangle again
    // (SetROI), restores ROIActive and clears the error. The owner sets its
    // own error code after the region is back.
    class RegionLift {
    public:
        explicit RegionLift(qCImage& image) noexcept;
        ~RegionLift();
        RegionLift(const RegionLift&) = delete;
        RegionLift& operator=(const RegionLift&) = delete;
        void Restore() noexcept;

    private:
        qCImage& image_;
        tag_REC rect_{0, 0, 0, 0};
        unsigned char active_ = 0;
        bool lifted_ = false;
    };
};
