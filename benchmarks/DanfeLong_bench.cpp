// The DANFE of a 1000-item invoice (several pages), beside cairo and pango drawing as many text boxes.
#include "support/BenchRow.h"
#include "support/DanfeBench.h"

namespace {

constexpr int kItems = 1000;

void DanfeThousandItems(benchmark::State& State) {
    bench::RenderDanfeOf(State, kItems);
}
BENCHMARK(DanfeThousandItems)->Unit(benchmark::kMillisecond);

void CairoTextBoxesThousandItems(benchmark::State& State) {
    bench::CairoTextBoxes(State, bench::DanfeTextBoxes(kItems));
}
BENCHMARK(CairoTextBoxesThousandItems)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunRow(
        argc, argv,
        {"DANFE of a 1000-item invoice", "DanfeThousandItems", "CairoTextBoxesThousandItems", 3.0});
}
