#pragma once
// Shared main routine of the benchmark programs.
//
// Every comparison is a pair of benchmarks whose first name component is the
// side: "ours/<case>" times our code, "peer/<case>" the library we measure
// against. The two are paired by the rest of the name plus the argument and
// thread suffixes Google Benchmark appends ("/N:1024", "/threads:4"); the
// suffixes that only say how a run was timed ("/real_time", "/iterations:N",
// "/min_time:...", "/repeats:N") are ignored, so the two sides may be timed
// with different settings and still meet in one row.
//
// After the normal Google Benchmark output the program prints one row per
// case: our wall-clock time, the peer's and the ratio ours/peer, in ms.
// When a case was repeated (--benchmark_repetitions) the median is used.
//
// A program registers its benchmarks and then returns RunBenchmarkMain(...)
// from main(). All standard --benchmark_* flags work. The extra flag --smoke
// runs only the cases given by MainOptions::smoke_filter, with a tiny minimum
// time, and fails when nothing matched or any run reported an error.

#include <benchmark/benchmark.h>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vybench {

inline constexpr const char* kOursPrefix = "ours/";
inline constexpr const char* kPeerPrefix = "peer/";

struct MainOptions {
    // --benchmark_filter regex used by --smoke; empty runs every case.
    std::string smoke_filter;
    // --benchmark_min_time (seconds) used by --smoke.
    double smoke_min_time = 0.01;
};

// Registers nothing; runs what the program registered. Returns the exit code.
int RunBenchmarkMain(int argc, char** argv, const MainOptions& options);

// A filter regex selecting both sides of each listed case, e.g.
// SmokeFilter({"staircase/N:1024"}) selects "ours/staircase/N:1024/real_time"
// and "peer/staircase/N:1024" but not "ours/staircase/N:10240".
std::string SmokeFilter(const std::vector<std::string>& cases);

// Prints "<program>: FATAL: <message>" to stderr and aborts. For broken
// preconditions of a benchmark (for example two sides that disagree).
[[noreturn]] void Fatal(const std::string& message);

// ---- timings a program keeps itself, for lines printed after the table ----

// The median of `values` (the mean of the middle two for an even count);
// `values` must not be empty.
double Median(std::vector<double> values);

// Records one run under `name`: its iteration count and its wall-clock
// milliseconds per iteration.
void RecordTime(const std::string& name, benchmark::IterationCount iterations, double ms);

// The median over the runs recorded under `name` with the most iterations:
// the measured runs and their repetitions, not Google Benchmark's trial
// runs. nullopt when nothing was recorded.
std::optional<double> MedianMs(const std::string& name);

// Runs `body` once per iteration of `state` and records the run under
// `name` (a run without iterations is not recorded).
template <typename Body>
void Timed(benchmark::State& state, const std::string& name, Body body)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const auto stop = std::chrono::steady_clock::now();
    if (state.iterations() > 0)
        RecordTime(name, state.iterations(),
                   std::chrono::duration<double, std::milli>(stop - start).count() /
                       static_cast<double>(state.iterations()));
}

// ---- pieces of the above, exposed for the self test ----

enum class Side { Ours, Peer };

struct PairedName {
    Side side;
    std::string key;  // the case: name without the side, plus args and threads
};

// Side and pairing key of a run's name; nullopt when the first component is
// neither "ours" nor "peer" or nothing follows it.
std::optional<PairedName> SplitRunName(const benchmark::BenchmarkName& name);

// Collects the runs of paired benchmarks and prints the ratio table.
class RatioTable {
public:
    struct Entry {
        std::optional<double> ms;  // real time per iteration
        bool error = false;
    };
    struct Row {
        std::string key;
        Entry ours;
        Entry peer;
    };

    void Add(const benchmark::BenchmarkReporter::Run& run);
    std::vector<Row> Rows() const;  // in order of first appearance
    bool AnyError() const { return any_error_; }
    void Print(std::ostream& out) const;

private:
    struct Samples {
        std::vector<double> ms;
        std::optional<double> median;
        std::optional<double> mean;
        bool error = false;
    };
    struct Slot {
        std::string key;
        Samples ours;
        Samples peer;
    };
    static Entry Resolve(const Samples& samples);

    std::vector<Slot> slots_;
    bool any_error_ = false;
};

// The arguments handed to Google Benchmark: argv without --smoke, and in
// smoke mode the smoke filter and minimum time placed before the caller's
// own flags (so that a flag given explicitly still wins).
std::vector<std::string> BenchmarkArguments(int argc, const char* const* argv,
                                            const MainOptions& options, bool* smoke);

}  // namespace vybench
