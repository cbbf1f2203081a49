// The console table of Google Benchmark, then figures made from its runs:
// each benchmark's adjusted real time is kept by name, and `finish` prints
// the ratios a program cares about. Colour only on a terminal, so that saved
// figures stay plain text.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orb::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Times = std::map<std::string, double>;  // name -> real time per iteration in ns

    explicit RatioReporter(std::function<void(const Times&)> finish)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular), finish_(std::move(finish)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = NanosOf(r);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        finish_(times_);
        std::fflush(stdout);
    }

private:
    // The run's time comes in its own ->Unit(); the ratios want one unit.
    static double NanosOf(const Run& r) {
        return r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
    }

    std::function<void(const Times&)> finish_;
    Times times_;
};

// "what: a / b = r x" when both were measured.
inline void PrintRatio(const RatioReporter::Times& t, const char* what, const std::string& a, const std::string& b,
                       double unit = 1000, const char* unitName = "us") {
    const auto x = t.find(a), y = t.find(b);
    if (x == t.end() || y == t.end() || y->second <= 0) return;
    std::printf("%s: %.1f %s / %.1f %s = %.2f x\n", what, x->second / unit, unitName, y->second / unit, unitName,
                x->second / y->second);
}

// The whole main() of a benchmark program with such a reporter.
inline int RunBenchmarks(int argc, char** argv, std::function<void(const RatioReporter::Times&)> finish) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(finish));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace orb::bench
