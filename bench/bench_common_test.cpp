// Pairing of "ours/..." with "peer/..." runs, the ratio table and the
// arguments of --smoke.

#include "bench_common.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using BRun = benchmark::BenchmarkReporter::Run;

// Fills the parts of a name separately, as SplitRunName reads them. The timing fields stay empty
// unless a test sets them.
benchmark::BenchmarkName Name(const std::string& function, const std::string& args = {},
                              const std::string& threads = {})
{
    benchmark::BenchmarkName n;
    n.function_name = function;
    n.args = args;
    n.threads = threads;
    return n;
}

// A run of `iterations` iterations taking `seconds` of wall-clock time in all.
BRun MakeRun(const benchmark::BenchmarkName& name, double seconds, benchmark::IterationCount iterations,
            benchmark::TimeUnit unit = benchmark::kMillisecond)
{
    BRun r;
    r.run_name = name;
    // The total, not the time per iteration: 0.040 s over 4 iterations must come out as 10 ms.
    r.real_accumulated_time = seconds;
    r.cpu_accumulated_time = seconds * 3;  // must not be used
    r.iterations = iterations;
    r.time_unit = unit;
    return r;
}

// Takes the run by value and turns the copy into an aggregate, so a MakeRun result can be passed
// in directly.
BRun Aggregate(BRun r, const std::string& which)
{
    r.run_type = BRun::RT_Aggregate;
    r.aggregate_name = which;
    return r;
}

// The whole first component must equal "ours" or "peer", in lower case. A longer word that begins
// alike, a side further back and a side with nothing after it are all refused.
TEST(SplitRunName, SideIsTheFirstComponentOnly)
{
    auto a = vybench::SplitRunName(Name("ours/noise30/threads=1"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->side, vybench::Side::Ours);
    EXPECT_EQ(a->key, "noise30/threads=1");

    auto b = vybench::SplitRunName(Name("peer/noise30/threads=1"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->side, vybench::Side::Peer);
    EXPECT_EQ(b->key, a->key);

    EXPECT_FALSE(vybench::SplitRunName(Name("ourselves/x")));
    EXPECT_FALSE(vybench::SplitRunName(Name("x/ours/y")));
    EXPECT_FALSE(vybench::SplitRunName(Name("Ours/x")));
    EXPECT_FALSE(vybench::SplitRunName(Name("ours")));
    EXPECT_FALSE(vybench::SplitRunName(Name("ours/")));
}

// Only one of the two names carries timing suffixes, yet both must give the same key. If any
// suffix leaked into the key, the pair would split into two rows.
TEST(SplitRunName, TimingSuffixesAreIgnoredButArgsAndThreadsKept)
{
    benchmark::BenchmarkName ours = Name("ours/stairs", "N:1024", "threads:2");
    ours.time_type = "real_time";
    ours.iterations = "iterations:10";
    ours.min_time = "min_time:0.500";
    ours.repetitions = "repeats:3";
    const benchmark::BenchmarkName peer = Name("peer/stairs", "N:1024", "threads:2");

    auto a = vybench::SplitRunName(ours);
    auto b = vybench::SplitRunName(peer);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->key, "stairs/N:1024/threads:2");
    EXPECT_EQ(a->key, b->key);

    // The side alone with an argument is still a case.
    auto c = vybench::SplitRunName(Name("ours", "7"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->key, "7");
}

// The sides differ in time unit, iteration count and name suffixes but must share one row. The
// peer's 0.050 s over 2 iterations is 25000 us per iteration, which has to be converted back to 25
// ms.
TEST(RatioTable, PairsRunsTimedDifferentlyAndUsesRealTime)
{
    vybench::RatioTable t;
    benchmark::BenchmarkName ours = Name("ours/page/threads=1");
    ours.time_type = "real_time";
    ours.iterations = "iterations:4";
    t.Add(MakeRun(ours, 0.040, 4));                                        // 10 ms
    t.Add(MakeRun(Name("peer/page/threads=1"), 0.050, 2, benchmark::kMicrosecond));  // 25 ms

    const auto rows = t.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "page/threads=1");
    ASSERT_TRUE(rows[0].ours.ms && rows[0].peer.ms);
    EXPECT_DOUBLE_EQ(*rows[0].ours.ms, 10.0);
    EXPECT_DOUBLE_EQ(*rows[0].peer.ms, 25.0);
    EXPECT_FALSE(t.AnyError());

    std::ostringstream out;
    t.Print(out);
    EXPECT_NE(out.str().find("ours/peer"), std::string::npos);
    EXPECT_NE(out.str().find("page/threads=1"), std::string::npos);
    EXPECT_NE(out.str().find("10.000"), std::string::npos);
    EXPECT_NE(out.str().find("25.000"), std::string::npos);
    // The ratio column: 10 ms / 25 ms = 0.400, so a value below 1 means that our side is faster.
    EXPECT_NE(out.str().find("0.400"), std::string::npos);
}

// Five runs give three rows: N:2048 is a full pair, while N:1024 with and without a thread suffix
// are two cases with one side each.
TEST(RatioTable, DifferentArgsOrThreadsAreDifferentCases)
{
    vybench::RatioTable t;
    t.Add(MakeRun(Name("ours/s", "N:1024"), 0.001, 1));
    t.Add(MakeRun(Name("ours/s", "N:2048"), 0.004, 1));
    t.Add(MakeRun(Name("peer/s", "N:2048"), 0.002, 1));
    t.Add(MakeRun(Name("peer/s", "N:1024", "threads:2"), 0.002, 1));
    t.Add(MakeRun(Name("helper/s", "N:1024"), 0.5, 1));  // no side: not in the table

    const auto rows = t.Rows();
    ASSERT_EQ(rows.size(), 3u);  // in order of first appearance
    EXPECT_EQ(rows[0].key, "s/N:1024");
    EXPECT_TRUE(rows[0].ours.ms);
    EXPECT_FALSE(rows[0].peer.ms);
    EXPECT_EQ(rows[1].key, "s/N:2048");
    // 0.004 s against 0.002 s, one iteration each, gives 4 ms / 2 ms.
    EXPECT_DOUBLE_EQ(*rows[1].ours.ms / *rows[1].peer.ms, 2.0);
    EXPECT_EQ(rows[2].key, "s/N:1024/threads:2");
    EXPECT_FALSE(rows[2].ours.ms);

    std::ostringstream out;
    t.Print(out);
    // An unpaired row shows a dash, not a made-up ratio.
    const std::string text = out.str();
    // The trailing blank picks the row whose key ends there; "s/N:1024/threads:2" has a slash at
    // that place.
    const auto line = text.find("s/N:1024 ");
    ASSERT_NE(line, std::string::npos);
    // Cuts out this single line, so a dash in the ruler or in another row cannot satisfy the
    // check.
    const std::string row = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(row.find(" -"), std::string::npos) << row;
}

TEST(RatioTable, RepeatedRunsUseTheMedian)
{
    vybench::RatioTable t;
    // Repetitions without aggregates in the stream: median of the samples.
    for (double s : {0.010, 0.030, 0.011, 0.012})
        t.Add(MakeRun(Name("ours/r"), s, 1));
    // With aggregates: the median aggregate wins over the mean and the samples;
    // stddev, cv, BigO and RMS are not times of the case.
    for (double s : {0.100, 0.300, 0.200})
        t.Add(MakeRun(Name("peer/r"), s, 1));
    // The mean arrives before the median and differs from it, so the result must be 200 ms and not
    // 250. The four 900 ms entries after them would show up if a spread or fit aggregate were
    // taken for a time.
    t.Add(Aggregate(MakeRun(Name("peer/r"), 0.250, 1), "mean"));
    t.Add(Aggregate(MakeRun(Name("peer/r"), 0.200, 1), "median"));
    t.Add(Aggregate(MakeRun(Name("peer/r"), 0.900, 1), "stddev"));
    t.Add(Aggregate(MakeRun(Name("peer/r"), 0.900, 1), "cv"));
    t.Add(Aggregate(MakeRun(Name("peer/r"), 0.900, 1), "BigO"));
    t.Add(Aggregate(MakeRun(Name("peer/r"), 0.900, 1), "RMS"));

    const auto rows = t.Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The samples sort to 10, 11, 12 and 30 ms, and the middle two average to 11.5.
    EXPECT_DOUBLE_EQ(*rows[0].ours.ms, 11.5);
    EXPECT_DOUBLE_EQ(*rows[0].peer.ms, 200.0);
}

// With neither a median nor samples, the mean is the time of the case: 0.006 s over 2 iterations
// is 3 ms.
TEST(RatioTable, MeanAggregateAloneIsUsed)
{
    vybench::RatioTable t;
    t.Add(Aggregate(MakeRun(Name("ours/m"), 0.006, 2), "mean"));
    const auto rows = t.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(*rows[0].ours.ms, 3.0);
}

// One failed side must not hide the case: the row stays, shows "error" for that side, and the
// table as a whole reports the failure.
TEST(RatioTable, ErrorsAreShownAndReported)
{
    vybench::RatioTable t;
    BRun bad = MakeRun(Name("ours/e"), 0.0, 0);
    bad.error_occurred = true;
    bad.error_message = "broken";
    t.Add(bad);
    t.Add(MakeRun(Name("peer/e"), 0.010, 1));
    EXPECT_TRUE(t.AnyError());
    const auto rows = t.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].ours.error);
    std::ostringstream out;
    t.Print(out);
    EXPECT_NE(out.str().find("error"), std::string::npos);
}

// With no rows, even the title and the column headings are left out.
TEST(RatioTable, EmptyTablePrintsNothing)
{
    vybench::RatioTable t;
    std::ostringstream out;
    t.Print(out);
    EXPECT_TRUE(out.str().empty());
}

// The medians behind the lines a program prints after the table: only the
// runs with the most iterations count (Google Benchmark's trial runs have
// fewer), an even count takes the mean of the middle two.
TEST(RecordedTimes, MedianOfTheRunsWithTheMostIterations)
{
    // An unknown name gives nullopt, not zero. The names in this test have a prefix of their own
    // because the recorded times are shared by the whole process.
    EXPECT_FALSE(vybench::MedianMs("recorded/none").has_value());

    vybench::RecordTime("recorded/odd", 1, 100.0);   // trial runs
    vybench::RecordTime("recorded/odd", 10, 900.0);
    vybench::RecordTime("recorded/odd", 40, 3.0);
    vybench::RecordTime("recorded/odd", 40, 1.0);
    vybench::RecordTime("recorded/odd", 40, 2.0);
    ASSERT_TRUE(vybench::MedianMs("recorded/odd").has_value());
    // Only the three runs with 40 iterations count: 3, 1 and 2 have the median 2. With the trial
    // runs included it would be 3.
    EXPECT_DOUBLE_EQ(*vybench::MedianMs("recorded/odd"), 2.0);

    // Four runs with 7 iterations give (2 + 3) / 2 = 2.5. The later run with 6 iterations must
    // stay out, although it comes last; with it the median would be 3.
    for (double ms : {4.0, 1.0, 3.0, 2.0}) vybench::RecordTime("recorded/even", 7, ms);
    vybench::RecordTime("recorded/even", 6, 50.0);
    ASSERT_TRUE(vybench::MedianMs("recorded/even").has_value());
    EXPECT_DOUBLE_EQ(*vybench::MedianMs("recorded/even"), 2.5);

    EXPECT_DOUBLE_EQ(vybench::Median({5.0}), 5.0);
    // The input is unsorted on purpose: in order it is -1, 4, 6, 9, and the middle two average to
    // 5.
    EXPECT_DOUBLE_EQ(vybench::Median({9.0, -1.0, 4.0, 6.0}), 5.0);
}

TEST(SmokeFilter, SelectsBothSidesOfExactlyTheListedCases)
{
    const std::regex re(vybench::SmokeFilter({"staircase/threads=1/N:1024", "a.b"}),
                        std::regex::extended | std::regex::nosubs);
    // regex_search accepts a match anywhere in the text, so the rejections below depend on the
    // anchors in the filter itself.
    auto match = [&](const char* s) { return std::regex_search(s, re); };
    EXPECT_TRUE(match("ours/staircase/threads=1/N:1024/real_time"));
    EXPECT_TRUE(match("peer/staircase/threads=1/N:1024"));
    // N:10240 begins with the listed N:1024 but goes on with a digit, where the filter wants a
    // slash or the end.
    EXPECT_FALSE(match("ours/staircase/threads=1/N:10240/real_time"));
    EXPECT_FALSE(match("ours/staircase/threads=1/N:2048/real_time"));
    EXPECT_FALSE(match("xours/staircase/threads=1/N:1024"));
    EXPECT_FALSE(match("helper/staircase/threads=1/N:1024"));
    EXPECT_TRUE(match("ours/a.b"));
    EXPECT_FALSE(match("ours/axb"));  // the dot is literal
    // No cases give an empty filter, which BenchmarkArguments takes as no filter flag at all.
    EXPECT_TRUE(vybench::SmokeFilter({}).empty());
}

TEST(BenchmarkArguments, SmokeIsStrippedAndItsFlagsComeFirst)
{
    vybench::MainOptions options;
    options.smoke_filter = "^(ours|peer)/x(/|$)";
    options.smoke_min_time = 0.01;
    // --smoke stands between two other flags, to show that its position does not matter and that
    // the others keep their order.
    const char* argv[] = {"prog", "--benchmark_color=false", "--smoke", "--benchmark_min_time=2"};
    bool smoke = false;
    const auto args = vybench::BenchmarkArguments(4, argv, options, &smoke);
    EXPECT_TRUE(smoke);
    // The minimum time appears twice: 0.01 from smoke mode first, then the caller's 2, so that the
    // later one takes effect.
    const std::vector<std::string> expected = {
        "prog", "--benchmark_filter=^(ours|peer)/x(/|$)", "--benchmark_min_time=0.01",
        "--benchmark_color=false", "--benchmark_min_time=2"};
    EXPECT_EQ(args, expected);

    // smoke is still true from the first call, so the check for false also shows that the function
    // writes the flag in both cases. Without --smoke the options add nothing.
    const char* plain[] = {"prog", "--benchmark_filter=foo"};
    const auto normal = vybench::BenchmarkArguments(2, plain, options, &smoke);
    EXPECT_FALSE(smoke);
    EXPECT_EQ(normal, (std::vector<std::string>{"prog", "--benchmark_filter=foo"}));
}

}  // namespace
