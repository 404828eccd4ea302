/*
 * Runs the registered benchmarks and prints a table comparing the two sides of each case.
 * RunBenchmarkMain builds the argument list, lets Google Benchmark parse it and passes a
 * PairingReporter to the run. That reporter forwards every batch of runs to the library's own
 * reporter and also feeds each run to a RatioTable, which splits the name into side and key and
 * gathers times per key. The table is reduced to one time per side only when it is printed, after
 * the run has ended. Times stored by RecordTime live in a separate process-wide map and do not
 * enter the table.
 */
#include "bench_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string_view>
#include <utility>

namespace vybench {
namespace {

// Prefix of the messages on stderr. RunBenchmarkMain replaces it, so a Fatal call before that
// prints "benchmark".
std::string g_program = "benchmark";

std::string Basename(const char* path)
{
    if (path == nullptr || *path == '\0')
        return "benchmark";
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? std::string(slash + 1) : std::string(path);
}

// The multiplier is the number of units in one second, so 25000 us becomes 25000 * 1e3 / 1e6 = 25
// ms.
double ToMilliseconds(double value, benchmark::TimeUnit unit)
{
    return value * 1e3 / benchmark::GetTimeUnitMultiplier(unit);
}

// An error wins over a time, since a side can have good samples and a failed run. A dash means
// that the side never delivered a time.
std::string FormatMs(const RatioTable::Entry& e)
{
    if (e.error)
        return "error";
    if (!e.ms)
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", *e.ms);
    return buf;
}

std::string FormatRatio(const RatioTable::Row& row)
{
    // The ratio needs a clean time on both sides, and a peer time above zero keeps the division
    // finite.
    if (row.ours.error || row.peer.error || !row.ours.ms || !row.peer.ms || *row.peer.ms <= 0.0)
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", *row.ours.ms / *row.peer.ms);
    return buf;
}

// Puts a backslash before each regex operator so that a case name matches literally: "a.b" becomes
// "a\.b" and no longer matches "axb".
std::string EscapeRegex(std::string_view text)
{
    static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
    std::string out;
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

struct TimeSample {
    benchmark::IterationCount iterations;
    double ms;
};

// The function-local static is built on first use, so recording does not depend on the
// initialisation order of globals.
std::map<std::string, std::vector<TimeSample>>& RecordedTimes()
{
    static std::map<std::string, std::vector<TimeSample>> times;
    return times;
}

// Hands everything to the reporter chosen by the --benchmark_format,
// --benchmark_color and --benchmark_counters_tabular flags, and collects the
// paired runs on the way.
class PairingReporter final : public benchmark::BenchmarkReporter {
public:
    PairingReporter(benchmark::BenchmarkReporter* inner, RatioTable* table)
        : inner_(inner), table_(table)
    {
        // This reporter takes over the streams of the inner one, so both write to the same places.
        SetOutputStream(&inner_->GetOutputStream());
        SetErrorStream(&inner_->GetErrorStream());
    }

    bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Counts errors of all runs, including those whose name has no side and which the
            // table therefore skips.
            any_error_ = any_error_ || run.error_occurred;
            table_->Add(run);
        }
        inner_->ReportRuns(runs);
    }

    void Finalize() override { inner_->Finalize(); }

    bool AnyError() const { return any_error_; }

private:
    benchmark::BenchmarkReporter* inner_;
    RatioTable* table_;
    bool any_error_ = false;
};

}  // namespace

double Median(std::vector<double> values)
{
    // Sorts its own copy; the caller's vector keeps its order.
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void RecordTime(const std::string& name, benchmark::IterationCount iterations, double ms)
{
    RecordedTimes()[name].push_back({iterations, ms});
}

std::optional<double> MedianMs(const std::string& name)
{
    // Uses find instead of operator[] so that a query for an unknown name does not create an empty
    // entry.
    const auto it = RecordedTimes().find(name);
    if (it == RecordedTimes().end() || it->second.empty()) return std::nullopt;
    // Two passes: the first finds the highest iteration count, the second keeps only the times
    // recorded with exactly that count. Runs of 1, 10, 40, 40 and 40 iterations leave the last
    // three.
    benchmark::IterationCount most = 0;
    for (const TimeSample& s : it->second) most = std::max(most, s.iterations);
    std::vector<double> ms;
    for (const TimeSample& s : it->second)
        if (s.iterations == most) ms.push_back(s.ms);
    return Median(std::move(ms));
}

std::optional<PairedName> SplitRunName(const benchmark::BenchmarkName& name)
{
    const std::string& fn = name.function_name;
    // Without a slash, substr(0, npos) yields the whole name, so a bare "ours" is still recognised
    // as a side.
    const std::size_t slash = fn.find('/');
    const std::string side = fn.substr(0, slash);
    PairedName out{Side::Ours, {}};
    if (side == "ours")
        out.side = Side::Ours;
    else if (side == "peer")
        out.side = Side::Peer;
    else
        return std::nullopt;

    // The check for npos is needed because npos + 1 wraps to 0, which would make the side itself
    // part of the key.
    const std::string rest = slash == std::string::npos ? std::string() : fn.substr(slash + 1);
    // Joins the non-empty parts in a fixed order: "stairs", "N:1024" and "threads:2" give
    // "stairs/N:1024/threads:2". Both sides must build the key identically or they land in
    // different rows.
    for (const std::string* part : {&rest, &name.args, &name.threads}) {
        if (part->empty())
            continue;
        if (!out.key.empty())
            out.key += '/';
        out.key += *part;
    }
    if (out.key.empty())
        return std::nullopt;
    return out;
}

void RatioTable::Add(const benchmark::BenchmarkReporter::Run& run)
{
    using Run = benchmark::BenchmarkReporter::Run;
    const std::optional<PairedName> name = SplitRunName(run.run_name);
    if (!name)
        return;
    const bool aggregate = run.run_type == Run::RT_Aggregate;
    // Only the central aggregates carry a time; stddev, cv, BigO and RMS do not.
    if (aggregate && run.aggregate_name != "median" && run.aggregate_name != "mean")
        return;

    // A linear search over a vector keeps the rows in order of first appearance.
    auto it = std::find_if(slots_.begin(), slots_.end(),
                           [&](const Slot& s) { return s.key == name->key; });
    if (it == slots_.end()) {
        slots_.push_back(Slot{name->key, {}, {}});
        // push_back may reallocate and invalidate iterators, so the position is taken afresh.
        it = std::prev(slots_.end());
    }
    Samples& samples = name->side == Side::Ours ? it->ours : it->peer;

    // The flag is never cleared, so one failed repetition marks this side of the row even if
    // others succeed. No time is taken from the failed run.
    if (run.error_occurred) {
        samples.error = true;
        any_error_ = true;
        return;
    }
    // The adjusted time is already per iteration and in the run's own unit, so only the unit is
    // left to convert.
    const double ms = ToMilliseconds(run.GetAdjustedRealTime(), run.time_unit);
    if (!aggregate)
        samples.ms.push_back(ms);
    else if (run.aggregate_name == "median")
        samples.median = ms;
    else
        samples.mean = ms;
}

// Order of preference: median aggregate, mean aggregate, then the median of the single samples.
// Median is reached only with at least one sample, as it requires.
RatioTable::Entry RatioTable::Resolve(const Samples& samples)
{
    Entry e;
    e.error = samples.error;
    if (samples.median)
        e.ms = samples.median;
    else if (samples.mean)
        e.ms = samples.mean;
    else if (!samples.ms.empty())
        e.ms = Median(samples.ms);
    return e;
}

std::vector<RatioTable::Row> RatioTable::Rows() const
{
    std::vector<Row> rows;
    rows.reserve(slots_.size());
    for (const Slot& s : slots_)
        rows.push_back(Row{s.key, Resolve(s.ours), Resolve(s.peer)});
    return rows;
}

void RatioTable::Print(std::ostream& out) const
{
    const std::vector<Row> rows = Rows();
    if (rows.empty())
        return;
    // Starts at the length of the heading "case", so the heading fits even when all keys are
    // shorter.
    std::size_t width = 4;
    for (const Row& r : rows)
        width = std::max(width, r.key.size());

    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
        char buf[64];
        out << a << std::string(width - std::min(width, a.size()) + 2, ' ');
        std::snprintf(buf, sizeof buf, "%12s  %12s  %10s", b.c_str(), c.c_str(), d.c_str());
        out << buf << '\n';
    };
    out << "\nours vs peer (wall-clock time per iteration in ms; median when repeated)\n";
    line("case", "ours ms", "peer ms", "ours/peer");
    out << std::string(width + 2 + 12 + 2 + 12 + 2 + 10, '-') << '\n';
    for (const Row& r : rows)
        line(r.key, FormatMs(r.ours), FormatMs(r.peer), FormatRatio(r));
    out.flush();
}

std::string SmokeFilter(const std::vector<std::string>& cases)
{
    if (cases.empty())
        return {};
    std::string alternatives;
    for (const std::string& c : cases) {
        if (!alternatives.empty())
            alternatives += '|';
        alternatives += EscapeRegex(c);
    }
    // The inner group keeps each '|' between the cases; without it the anchors would bind only to
    // the first and last alternative. The tail accepts a further component or the end of the name,
    // but not more digits.
    return "^(ours|peer)/(" + alternatives + ")(/|$)";
}

std::vector<std::string> BenchmarkArguments(int argc, const char* const* argv,
                                            const MainOptions& options, bool* smoke)
{
    // The caller's flags are held back until the whole line is read, because --smoke may stand
    // anywhere and its flags must precede them.
    std::vector<std::string> own;
    bool isSmoke = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--smoke")
            isSmoke = true;
        else
            own.emplace_back(argv[i]);
    }
    std::vector<std::string> args;
    args.emplace_back(argc > 0 && argv[0] != nullptr ? argv[0] : "benchmark");
    if (isSmoke) {
        if (!options.smoke_filter.empty())
            args.push_back("--benchmark_filter=" + options.smoke_filter);
        char buf[64];
        std::snprintf(buf, sizeof buf, "--benchmark_min_time=%g", options.smoke_min_time);
        args.emplace_back(buf);
    }
    args.insert(args.end(), own.begin(), own.end());
    if (smoke != nullptr)
        *smoke = isSmoke;
    return args;
}

void Fatal(const std::string& message)
{
    // abort() need not flush buffered output, so what was printed so far is pushed out before the
    // message.
    std::cout.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: FATAL: %s\n", g_program.c_str(), message.c_str());
    std::fflush(stderr);
    std::abort();
}

int RunBenchmarkMain(int argc, char** argv, const MainOptions& options)
{
    g_program = Basename(argc > 0 ? argv[0] : nullptr);

    bool smoke = false;
    std::vector<std::string> args = BenchmarkArguments(argc, argv, options, &smoke);
    // The pointers refer to the buffers of the strings in args, so args must not change or go away
    // while they are in use. The closing null follows the convention for argv.
    std::vector<char*> ptrs;
    ptrs.reserve(args.size() + 1);
    for (std::string& a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    int count = static_cast<int>(args.size());

    // Initialize removes the flags it knows and lowers count; whatever remains besides the program
    // name is unknown and ends the program with code 1.
    benchmark::Initialize(&count, ptrs.data());
    if (benchmark::ReportUnrecognizedArguments(count, ptrs.data()))
        return 1;

    // The library keeps the default display reporter for the whole process;
    // it is not ours to delete.
    benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
    RatioTable table;
    PairingReporter reporter(display, &table);
    const std::string filter = benchmark::GetBenchmarkFilter();
    const std::size_t matched = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The table goes with the console output; next to JSON or CSV on stdout it
    // would spoil the format, so it goes to stderr then.
    const bool console = dynamic_cast<benchmark::ConsoleReporter*>(display) != nullptr;
    table.Print(console ? display->GetOutputStream() : std::cerr);

    // Only a smoke run fails when nothing matched; a normal run with such a filter still returns
    // 0. The message shows the filter in effect, which may be the caller's own.
    if (smoke && matched == 0) {
        std::fprintf(stderr, "%s: --smoke matched no benchmark (filter '%s')\n",
                     g_program.c_str(), filter.c_str());
        return 1;
    }
    if (reporter.AnyError()) {
        std::fprintf(stderr, "%s: at least one benchmark reported an error\n", g_program.c_str());
        return 1;
    }
    return 0;
}

}  // namespace vybench
