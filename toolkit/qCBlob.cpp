/*
 * Puts qCImage pictures in front of the engine's blob analyser, which holds the blob sets and
 * results. Operations that need pixels first convert the picture into Source and then hand the
 * analyser a container or record from it; a refused picture ends the call with 0 before the
 * analyser is reached. The other operations, apart from the getters, clear Refused and forward
 * their arguments. Refused is the state shared by both kinds, and it decides whether GetErrorCode
 * answers for this object or for the analyser. Selecting, sorting, merging and saving work on what
 * the analyser already holds, so an analysis has to come first.
 */
#include "qCBlob.h"

// Refused starts false through its initialiser in the class, so GetErrorCode answers with the
// analyser's code from the start. Inside the class, the name BlobAnalysisDLL means the member, not
// the engine type it shares its name with.
qCBlob::qCBlob() noexcept : ErrorCode(0)
{
    BlobAnalysisDLL.CleanBuffer();
}

qCBlob::~qCBlob()
{
    // Runs while the members are still alive, since they are destroyed only after this body.
    BlobAnalysisDLL.CleanBuffer();
}

// The gate for every method that takes a picture. Source must be converted here before
// Source.Record() or Source.Apply() is used, as both describe the picture converted last.
bool qCBlob::ConvertPicture(qCImage* picture) noexcept
{
    // Assigned on both outcomes, so a good picture also ends a refusal left by an earlier call.
    // ErrorCode is written only on refusal and keeps its 144 afterwards.
    Refused = !Source.Convert(picture);
    if (Refused)
        ErrorCode = qBlobError::BlankPicture;
    return !Refused;
}

// The callers pass lambdas with a const auto& parameter, so one body compiles for whichever
// container type Apply hands over. The 0 for a refusal is returned without running the lambda;
// GetErrorCode tells it apart from a 0 that came from the engine.
template <class Call> int qCBlob::OnPicture(qCImage* picture, const Call& call) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return Source.Apply(call);
}

int qCBlob::DoBlobAnalysis(qCImage* picture, unsigned char charType) noexcept
{
    // The engine only reads the pixels it labels, so one conversion serves as
    // the labelled image and as the grey source.
    return OnPicture(picture, [&](const auto& source) {
        // The container and the record both come from the conversion OnPicture has just made, so
        // they describe the same pixels.
        return BlobAnalysisDLL.SC_BlobAnalysis(source, charType, Source.Record());
    });
}

// ---------------------------------------------------------------------------
// Further operations. Every forwarder that reaches the analyser ends the
// refused state, since the analyser's code is then the current one.

int qCBlob::CalculateAdvancedFeature(qCImage* picture, int code) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    // Only an engine result of 1 counts as success; any other value is folded into 0, so callers
    // never see the engine's other return values here.
    return BlobAnalysisDLL.CalculateAdvancedFeature(Source.Record(), code) == 1 ? 1 : 0;
}

int qCBlob::CalculateSelectBlobAdvancedFeature(qCImage* picture, int code) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.CalculateSelectBlobAdvancedFeature(Source.Record(), code) == 1 ? 1 : 0;
}

int qCBlob::SelectBlobUsingFeature(int feature, int mode, int low, int high) noexcept
{
    // Without this reset, GetErrorCode would go on reporting 144 from an earlier refused picture
    // instead of the outcome of this selection. The same holds for each forwarder below that sets
    // Refused.
    Refused = false;
    return BlobAnalysisDLL.SelectBlobUsingFeature(feature, mode, low, high);
}

int qCBlob::SortBlobUsingFeature(int feature, int order) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SortBlobUsingFeature(feature, order);
}

int qCBlob::SaveTxt() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveTxt();
}

int qCBlob::SaveTxt(const tessel::FileName& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveTxt(path);
}

int qCBlob::SaveBlobImage(const tessel::FileName& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveBlobImage(path);
}

int qCBlob::SaveSelectBlobImage(const tessel::FileName& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveSelectBlobImage(path);
}

// Position and index overloads differ in their number of arguments, so a plain int index still
// reaches the index form, where it is narrowed to unsigned short.
int qCBlob::SaveSingleBlob(qCImage* picture, int x, int y, const tessel::FileName& path,
                           unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleBlob(source, x, y, path, mode);
    });
}

int qCBlob::SaveSingleBlob(qCImage* picture, unsigned short index, const tessel::FileName& path,
                           unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleBlob(source, index, path, mode);
    });
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, int x, int y, const tessel::FileName& path,
                                 unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleSelectBlob(source, x, y, path, mode);
    });
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, unsigned short index, const tessel::FileName& path,
                                 unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleSelectBlob(source, index, path, mode);
    });
}

// The picture is converted once for the whole set; the analyser then walks its blobs with that one
// container.
int qCBlob::SaveAllBlob(qCImage* picture, const tessel::FileName& folder,
                        const tessel::FileName& extension, unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveAllBlob(source, folder, extension, mode);
    });
}

int qCBlob::SaveAllSelectBlob(qCImage* picture, const tessel::FileName& folder,
                              const tessel::FileName& extension, unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveAllSelectBlob(source, folder, extension, mode);
    });
}

#ifndef TESSEL_SECOND_BUILD

// The wide overloads pass the path on as std::wstring, with no conversion to UTF-8 here, and
// otherwise follow the same steps as the FileName ones.
int qCBlob::SaveBlobImage(const std::wstring& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveBlobImage(path);
}

int qCBlob::SaveSelectBlobImage(const std::wstring& path) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SaveSelectBlobImage(path);
}

int qCBlob::SaveSingleBlob(qCImage* picture, int x, int y, const std::wstring& path,
                           unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleBlob(source, x, y, path, mode);
    });
}

int qCBlob::SaveSingleBlob(qCImage* picture, unsigned short index, const std::wstring& path,
                           unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleBlob(source, index, path, mode);
    });
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, int x, int y, const std::wstring& path,
                                 unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleSelectBlob(source, x, y, path, mode);
    });
}

int qCBlob::SaveSingleSelectBlob(qCImage* picture, unsigned short index, const std::wstring& path,
                                 unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveSingleSelectBlob(source, index, path, mode);
    });
}

// Only the folder is wide; the extension stays a std::string.
int qCBlob::SaveAllBlob(qCImage* picture, const std::wstring& folder, const std::string& extension,
                        unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveAllBlob(source, folder, extension, mode);
    });
}

int qCBlob::SaveAllSelectBlob(qCImage* picture, const std::wstring& folder,
                              const std::string& extension, unsigned char mode) noexcept
{
    return OnPicture(picture, [&](const auto& source) {
        return BlobAnalysisDLL.SaveAllSelectBlob(source, folder, extension, mode);
    });
}

#endif

// Merging needs the picture's record but no typed container, so it calls ConvertPicture directly
// instead of going through OnPicture.
int qCBlob::Merge(qCImage* picture) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.Merge(Source.Record());
}

int qCBlob::AutoMerge(qCImage* picture, int maxWidth, int maxHeight) noexcept
{
    if (!ConvertPicture(picture))
        return 0;
    return BlobAnalysisDLL.AutoMerge(Source.Record(), maxWidth, maxHeight);
}

// Takes no picture and so cannot be refused; the list it fills is kept by the analyser.
int qCBlob::AddMergeList(unsigned short index) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.AddMergeList(index);
}

int qCBlob::AddMergeList(int x, int y) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.AddMergeList(x, y);
}

int qCBlob::SingleBlobFree(unsigned short index) noexcept
{
    Refused = false;
    return BlobAnalysisDLL.SingleBlobFree(index);
}

int qCBlob::SingleBlobFree(unsigned short x, unsigned short y) noexcept
{
    Refused = false;
    // The casts make both arguments int before the analyser's overload is chosen.
    return BlobAnalysisDLL.SingleBlobFree(static_cast<int>(x), static_cast<int>(y));
}

int qCBlob::CleanMergeList() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.CleanMergeList();
}

// The getters leave Refused alone. After a refused DoBlobAnalysis they still hand out the previous
// analysis's results while GetErrorCode reports 144, so check the return value before reading
// them.
_BLOBANALYSIS_TAG* qCBlob::GetBlobParameter() noexcept
{
    return BlobAnalysisDLL.GetBlobParameter();
}

_BLOBANALYSIS_TAG* qCBlob::GetSelectBlobParameter() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobParameter();
}

_BLOBBASICFEATURE_TAG* qCBlob::GetBlobBasicFeature() noexcept
{
    return BlobAnalysisDLL.GetBlobBasicFeature();
}

_BLOBBASICFEATURE_TAG* qCBlob::GetSelectBlobBasicFeature() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobBasicFeature();
}

_BLOBADVANCEDFEATURE_TAG* qCBlob::GetBlobAdvancedFeature() noexcept
{
    return BlobAnalysisDLL.GetBlobAdvancedFeature();
}

_BLOBADVANCEDFEATURE_TAG* qCBlob::GetSelectBlobAdvancedFeature() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobAdvancedFeature();
}

_CONVEXHULL_TAG* qCBlob::GetBlobConvexHull() noexcept
{
    return BlobAnalysisDLL.GetBlobConvexHull();
}

_CONVEXHULL_TAG* qCBlob::GetSelectBlobConvexHull() noexcept
{
    return BlobAnalysisDLL.GetSelectBlobConvexHull();
}

double qCBlob::GetBlobAnalysisTime() noexcept
{
    return BlobAnalysisDLL.GetBlobAnalysisTime();
}

// Ends a refusal like the other forwarders, but leaves ErrorCode as it is.
int qCBlob::CleanBuffer() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.CleanBuffer();
}

int qCBlob::CleanSelectBuffer() noexcept
{
    Refused = false;
    return BlobAnalysisDLL.CleanSelectBuffer();
}

int qCBlob::GetErrorCode() noexcept
{
    // On a refusal the analyser was not called, so its own code belongs to an earlier operation
    // and must not be returned. For example, a blank picture gives 144 here; after a following
    // SortBlobUsingFeature this returns the analyser's code, while the ErrorCode field still reads
    // 144.
    return Refused ? static_cast<int>(qBlobError::BlankPicture) : BlobAnalysisDLL.GetErrorCode();
}
