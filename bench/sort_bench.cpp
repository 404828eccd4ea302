// Sorting the selection: the engine's SortBlobUsingFeature (keys, the exact
// tie order of the adjacent-swap sort, records and label map renumbered)
// against std::stable_sort of the same (key, index) pairs.
//
// Picture: isolated pixels on the even coordinates of a side x side grid,
// less the last two, so side 512 gives 65,534 blobs. By Area every blob ties
// (one group of 65,534); by LimitCenterX there are side/2 values with side/2
// ties each. Both orders.
//
// Each timed call of ours starts from a private, unsorted selection made by
// CopyClass from a prepared analyser outside the timed region.

#include "bench_common.h"

#include <BlobAnalysisDLL.h>
#include <SImageDLL.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Prepared {
    SImageDLL image;
    BlobAnalysisDLL analyser;  // with a selection of every blob, in label order
    std::vector<std::uint32_t> areas;
    std::vector<float> centres;
};

const Prepared& Get(int side)
{
    static std::map<int, std::unique_ptr<Prepared>> cache;
    auto it = cache.find(side);
    if (it != cache.end())
        return *it->second;
    auto p = std::make_unique<Prepared>();
    cv::Mat picture(side, side, CV_8UC1, cv::Scalar(0));
    int left = (side / 2) * (side / 2) - 2;
    for (int y = 0; y < side && left > 0; y += 2)
        for (int x = 0; x < side && left > 0; x += 2, --left)
            picture.at<unsigned char>(y, x) = 255;
    if (p->image.SetImageParameter(picture.data, side, side) != 1)
        vybench::Fatal("cannot make the picture");
    if (p->analyser.SC_BlobAnalysis(p->image, 2, p->image.GetParameter()) != 1)
        vybench::Fatal("analysis failed with " + std::to_string(p->analyser.GetErrorCode()));
    if (p->analyser.SelectBlobUsingFeature(BlobFeature::Area, 1, 0, 0) != 1)
        vybench::Fatal("selection failed");
    const int count = p->analyser.GetSelectBlobParameter()->BlobCount;
    if (count != (side / 2) * (side / 2) - 2)
        vybench::Fatal("unexpected blob count " + std::to_string(count));
    const _BLOBBASICFEATURE_TAG* basic = p->analyser.GetSelectBlobBasicFeature();
    for (int i = 0; i < count; ++i) {
        p->areas.push_back(basic[i].Area);
        p->centres.push_back(basic[i].LimitCenterX);
    }
    return *cache.emplace(side, std::move(p)).first->second;
}

// Checks a sorted copy once: the keys run in order, and for all-equal keys
// the adjacent-swap order is the reverse of the label order.
void CheckResult(const BlobAnalysisDLL& sorted, int feature, int order)
{
    const _BLOBANALYSIS_TAG* record = sorted.GetSelectBlobParameter();
    const _BLOBBASICFEATURE_TAG* basic = sorted.GetSelectBlobBasicFeature();
    for (int i = 1; i < record->BlobCount; ++i) {
        const float a = feature == BlobFeature::Area ? static_cast<float>(basic[i - 1].Area)
                                                     : basic[i - 1].LimitCenterX;
        const float b = feature == BlobFeature::Area ? static_cast<float>(basic[i].Area)
                                                     : basic[i].LimitCenterX;
        if (order == 1 ? a > b : a < b)
            vybench::Fatal("keys out of order at blob " + std::to_string(i + 1));
    }
    if (feature == BlobFeature::Area && basic[0].LeftTopY != static_cast<float>(record->Height - 2))
        vybench::Fatal("ties not in the reverse of the label order");
    if (record->LabelMap[0] == 0 || basic[record->LabelMap[0] - 1].LeftTopX != 0.0f)
        vybench::Fatal("label map not renumbered with the records");
}

void Ours(benchmark::State& state, int feature, int order)
{
    const Prepared& p = Get(static_cast<int>(state.range(0)));
    BlobAnalysisDLL work;
    for (auto _ : state) {
        state.PauseTiming();
        work.CopyClass(p.analyser);
        state.ResumeTiming();
        if (work.SortBlobUsingFeature(feature, order) != 1) {
            state.SkipWithError("SortBlobUsingFeature failed");
            return;
        }
    }
    CheckResult(work, feature, order);
    state.SetLabel("blobs=" + std::to_string(p.areas.size()));
}

template <class K>
void Peer(benchmark::State& state, const std::vector<K>& keys, int order)
{
    std::vector<std::pair<K, std::uint32_t>> unsorted(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        unsorted[i] = {keys[i], static_cast<std::uint32_t>(i)};
    std::vector<std::pair<K, std::uint32_t>> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = unsorted;
        state.ResumeTiming();
        if (order == 1)
            std::stable_sort(work.begin(), work.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        else
            std::stable_sort(work.begin(), work.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetLabel("blobs=" + std::to_string(keys.size()));
}

void Register(const std::string& name, int feature, int order)
{
    auto finish = [](benchmark::internal::Benchmark* b) {
        b->ArgName("side")->Arg(64)->Arg(512)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    finish(benchmark::RegisterBenchmark(("ours/" + name).c_str(), [feature, order](benchmark::State& s) {
        Ours(s, feature, order);
    }));
    finish(benchmark::RegisterBenchmark(("peer/" + name).c_str(), [feature, order](benchmark::State& s) {
        const Prepared& p = Get(static_cast<int>(s.range(0)));
        if (feature == BlobFeature::Area)
            Peer(s, p.areas, order);
        else
            Peer(s, p.centres, order);
    }));
}

}  // namespace

int main(int argc, char** argv)
{
    Register("area_ascending", BlobFeature::Area, 1);
    Register("area_descending", BlobFeature::Area, 2);
    Register("centrex_ascending", BlobFeature::LimitCenterX, 1);
    Register("centrex_descending", BlobFeature::LimitCenterX, 2);
    vybench::MainOptions options;
    options.smoke_filter = vybench::SmokeFilter({"area_ascending/side:64", "centrex_descending/side:64"});
    return vybench::RunBenchmarkMain(argc, argv, options);
}
