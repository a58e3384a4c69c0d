/*
 * Runs the registered benchmarks and boils them down to one comparison line. RunRow hands the
 * library a reporter that still prints to the console but also keeps the fastest time per
 * benchmark function; it then looks up the two names of the row and passes their times to
 * PrintRow. PrintRow stands on its own too, for figures that were not timed here.
 */
#include "support/BenchRow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

namespace bench {

namespace {

// The console output as usual (without colours), and the fastest time per iteration of each benchmark.
class FastestReporter : public benchmark::ConsoleReporter {
public:
    // No colours: their escape codes would stand before the lines scripts look for.
    FastestReporter() : ConsoleReporter(OO_Tabular) {}

    // May be called several times in one run, so the map is updated, not rebuilt.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as mean and median are skipped, as are failed runs; a benchmark that
            // only failed is then absent from the map.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            // Keyed by the bare function name, without suffixes such as "/iterations:20", so that
            // a Row can name the function alone.
            auto [it, fresh] = Fastest.emplace(run.run_name.function_name, seconds);
            if (!fresh)
                it->second = std::min(it->second, seconds);
        }
    }

    std::map<std::string, double> Fastest;
};

}  // namespace

void PrintRow(const std::string& name, double ours, double floor, const std::string& unit, double target) {
    // A floor of zero gives an infinite ratio, which no positive finite target meets. With ours
    // 12, floor 5 and target 3 the ratio is 2.40 and the row says "met".
    const double ratio = floor > 0 ? ours / floor : std::numeric_limits<double>::infinity();
    std::printf("ROW|%s|%.3f %s|%.3f %s|%.2f|%.2f|%s\n", name.c_str(), ours, unit.c_str(), floor,
                unit.c_str(), ratio, target,
                target <= 0       ? "report"
                : ratio <= target ? "met"
                                  : "NOT met");
    std::fflush(stdout);
}

int RunRow(int argc, char** argv, const Row& row) {
    // Takes the library's own flags out of argv, so whatever is left is unknown and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.Fastest.find(row.Ours);
    const auto floor = reporter.Fastest.find(row.Floor);
    if (ours == reporter.Fastest.end() || floor == reporter.Fastest.end()) {
        std::fprintf(stderr, "%s: both %s and %s must run\n", row.Name.c_str(), row.Ours.c_str(),
                     row.Floor.c_str());
        return 1;
    }
    // Seconds become milliseconds. The 0 returned afterwards means that both sides were measured,
    // even when the row says "NOT met".
    PrintRow(row.Name, ours->second * 1e3, floor->second * 1e3, "ms", row.Target);
    return 0;
}

}  // namespace bench
