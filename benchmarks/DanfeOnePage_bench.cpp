// The DANFE of a two-item invoice (one page), beside cairo and pango drawing as many text boxes.
#include "support/BenchRow.h"
#include "support/DanfeBench.h"

namespace {

constexpr int kItems = 2;

void DanfeOnePage(benchmark::State& State) {
    bench::RenderDanfeOf(State, kItems);
}
BENCHMARK(DanfeOnePage)->Unit(benchmark::kMillisecond);

void CairoTextBoxesOnePage(benchmark::State& State) {
    bench::CairoTextBoxes(State, bench::DanfeTextBoxes(kItems));
}
BENCHMARK(CairoTextBoxesOnePage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunRow(
        argc, argv, {"DANFE of a two-item invoice (1 page)", "DanfeOnePage", "CairoTextBoxesOnePage", 3.0});
}
