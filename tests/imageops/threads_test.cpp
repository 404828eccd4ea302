// Several threads at once: the engine's thresholds keep no working state
// that another thread's call can touch, and every thread reads its own error
// code.

#include "ops_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <barrier>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace opstest;

namespace {

// OpenCV's own worker pool is kept out of these tests: the threads under test
// are ours, and a ThreadSanitizer build would otherwise report the pool's
// internals.
class OneOpenCVThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = cv::getNumThreads();
        cv::setNumThreads(1);
    }
    void TearDown() override { cv::setNumThreads(saved_); }

private:
    int saved_ = 1;
};

// ---- the engine's thresholds on eight threads ----

constexpr int kThreads = 8;
constexpr int kRounds = 40;

// Smooth noise of a size, brightness and channel count of its own for each
// thread, so that a result made from another thread's picture cannot pass.
cv::Mat PictureOf(int thread)
{
    const int width = 150 + 12 * thread;
    const int height = 110 + 7 * thread;
    cv::Mat noise(height, width, CV_8UC(thread % 2 == 0 ? 1 : 3));
    cv::RNG rng(1000 + thread);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, {7, 7}, 0);
    smooth.convertTo(smooth, -1, 1.0 + 0.15 * thread, -12.0 * thread);
    return smooth;
}

// Threads 2, 3, 6 and 7 work inside a region: with the channel counts above
// that makes every pairing of grey or colour with or without a region.
Roi RegionFor(int thread)
{
    if (thread % 4 < 2) return std::nullopt;
    return cv::Rect(3 + thread, 5, 120, 90);
}

const std::pair<const char*, Op> kEngineOps[] = {
    {"double", [](qCImage* s, qCImage*& d) { return qCImg_DoubleThreshold(s, d, 90, 160); }},
    {"moment", qCImg_MomentThreshold},
    {"max entropy", qCImg_MaxEntropyThreshold},
};
constexpr int kEngineOpCount = static_cast<int>(std::size(kEngineOps));

// The picture only of 0s and 1s that the moment threshold refuses (143).
const cv::Mat& Refused()
{
    static const cv::Mat zeroOne = TwoLevels(8, 4, 0, 1);
    return zeroOne;
}

struct Outcome {
    int result = -1;
    int code = -1;
    cv::Mat pixels;
    Roi region;
};

Outcome RunOnce(const Op& op, const cv::Mat& input, const Roi& roi)
{
    auto src = MakeImage(input, roi);
    DstHolder dst;
    Outcome out;
    out.result = op(src.get(), dst.ptr);
    out.code = qCImg_GetErrorCode();
    if (dst.ptr != nullptr) {
        out.pixels = Pixels(*dst.ptr);
        out.region = RegionOf(*dst.ptr);
    }
    return out;
}

bool Same(const Outcome& a, const Outcome& b)
{
    if (a.result != b.result || a.code != b.code || a.region != b.region) return false;
    if (a.pixels.size() != b.pixels.size() || a.pixels.type() != b.pixels.type()) return false;
    return a.pixels.empty() || cv::countNonZero(a.pixels.reshape(1) != b.pixels.reshape(1)) == 0;
}

// Each thread thresholds its own picture with each engine method, round after
// round, all threads starting each round together; the odd threads also have
// a call refused in between, so that codes 0 and 143 interleave. Every
// outcome (result, code, pixels, region) must be the one the same call gave
// on a single thread.
TEST_F(OneOpenCVThread, EngineThresholdsOnEightThreadsMatchOneThread)
{
    std::vector<cv::Mat> pictures;
    std::vector<std::vector<Outcome>> expected(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        pictures.push_back(PictureOf(t));
        for (const auto& [name, op] : kEngineOps) {
            expected[t].push_back(RunOnce(op, pictures[t], RegionFor(t)));
            ASSERT_EQ(expected[t].back().result, 1) << name << ", thread " << t;
        }
    }
    const Outcome refused = RunOnce(qCImg_MomentThreshold, Refused(), std::nullopt);
    ASSERT_EQ(refused.result, 0);
    ASSERT_EQ(refused.code, 143);

    // mismatches[t][op]: rounds in which thread t's outcome differed.
    std::vector<std::vector<int>> mismatches(kThreads, std::vector<int>(kEngineOpCount + 1, 0));
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                for (int op = 0; op < kEngineOpCount; ++op) {
                    if (!Same(RunOnce(kEngineOps[op].second, pictures[t], RegionFor(t)),
                              expected[t][op]))
                        ++mismatches[t][op];
                    if (t % 2 == 1 &&
                        !Same(RunOnce(qCImg_MomentThreshold, Refused(), std::nullopt), refused))
                        ++mismatches[t][kEngineOpCount];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        for (int op = 0; op < kEngineOpCount; ++op)
            EXPECT_EQ(mismatches[t][op], 0)
                << kEngineOps[op].first << " on thread " << t << ", of " << kRounds << " rounds";
        EXPECT_EQ(mismatches[t][kEngineOpCount], 0) << "refusal on thread " << t;
    }
}

// ---- the error code, one per thread ----

using Action = int (*)();

int FailOn146()
{
    qCImage* none = nullptr;
    return qCImg_Median(nullptr, none, 4);
}

int FailOn144()
{
    qCImage* none = nullptr;
    return qCImg_Rotation1(nullptr, none, 10.0f);
}

int FailOn143()
{
    auto src = MakeImage(Refused());
    DstHolder dst;
    return qCImg_MomentThreshold(src.get(), dst.ptr);
}

int Succeed()
{
    auto src = MakeImage(Input(3));
    DstHolder dst;
    return qCImg_DoubleThreshold(src.get(), dst.ptr, 90, 170);
}

// A refusal that leaves the code as it was.
int RefuseKeepingTheCode()
{
    auto src = MakeImage(Input(1));
    DstHolder dst;
    return qCImg_AbsoluteThreshold(src.get(), dst.ptr, 256);
}

// The main thread's own code, planted before the other threads run.
void PlantOnThisThread147()
{
    auto grey = MakeImage(Input(1));
    DstHolder dst;
    ASSERT_EQ(qCImg_RGB2GRAY(grey.get(), dst.ptr), 0);
    ASSERT_EQ(qCImg_GetErrorCode(), 147);
}

// Thread A calls `first`; only then thread B calls `second`; only after both
// have returned does each thread read its code. A code shared by the threads
// would give both the second call's code. The main thread's 147 stays.
TEST_F(OneOpenCVThread, EachThreadReadsTheCodeOfItsOwnCalls)
{
    struct Case {
        const char* name;
        Action first;
        Action second;
        int firstResult, secondResult;
        int firstCode, secondCode;
    };
    const Case cases[] = {
        {"failure, then success", FailOn146, Succeed, 0, 1, 146, 0},
        {"success, then engine failure", Succeed, FailOn143, 1, 0, 0, 143},
        {"two different failures", FailOn146, FailOn144, 0, 0, 146, 144},
        // A new thread starts at 0, and a refusal that keeps the code keeps
        // that thread's own.
        {"failure, then a refusal keeping the code", FailOn146, RefuseKeepingTheCode, 0, 0, 146,
         0},
    };
    PlantOnThisThread147();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::barrier turn(2);
        int results[2] = {-1, -1};
        int codes[2] = {-1, -1};
        std::thread a([&] {
            results[0] = c.first();
            turn.arrive_and_wait();  // B may call
            turn.arrive_and_wait();  // B has returned
            codes[0] = qCImg_GetErrorCode();
        });
        std::thread b([&] {
            turn.arrive_and_wait();  // A has returned
            results[1] = c.second();
            turn.arrive_and_wait();
            codes[1] = qCImg_GetErrorCode();
        });
        a.join();
        b.join();
        EXPECT_EQ(results[0], c.firstResult);
        EXPECT_EQ(results[1], c.secondResult);
        EXPECT_EQ(codes[0], c.firstCode) << "thread A";
        EXPECT_EQ(codes[1], c.secondCode) << "thread B";
        EXPECT_EQ(qCImg_GetErrorCode(), 147) << "main thread";
    }
}

}  // namespace
