// One manifest evento signed through the component's facade on the OpenSSL road (template, C14N,
// digest, RSA-2048), beside one raw RSA-2048 SHA-1 signature of the same text with EVP.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "nfe/VornNFe.h"
#include "security/VornDFeSSL.h"
#include "support/BenchRow.h"
#include "support/RoadSetup.h"

namespace {

void SignEventThroughTheFacade(benchmark::State& state) {
    TVornNFe nfe;
    bench::OnTheOpenSSLRoad(nfe, std::filesystem::temp_directory_path() / "tarvix-bench-sign");
    const std::string evento = bench::ManifestEvent();
    for (auto _ : state)
        benchmark::DoNotOptimize(nfe.SSL().Assinar(evento, "evento", "infEvento"));
}
BENCHMARK(SignEventThroughTheFacade)->Unit(benchmark::kMicrosecond);

BENCHMARK(bench::RawRsaSha1Signature)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunRow(
        argc, argv,
        {"sign one manifest evento", "SignEventThroughTheFacade", "bench::RawRsaSha1Signature", 2.0});
}
