// The window's two calls for one key (manifest, then download) through the component against the local
// server over real TLS on loopback, from the second key on; beside them, one TLS handshake and two
// HTTP round trips with libcurl to the same server. Also counts the connections the component opened.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "security/VornDFeHttpOpenSSL.h"
#include "support/BenchRow.h"
#include "support/LocalNfeServer.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;

// One key warms the component up and twenty timed iterations take the next twenty, so 21 of the
// 128 are used and no invoice is manifested twice by the same component.
constexpr int kKeys = 128;
const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);

// The members depend on their order: Folder must exist as a value before Keys writes the invoices
// below it, and Server is given that same invoices folder last.
struct Bench {
    fs::path Folder = fs::temp_directory_path() / ("tarvix-bench-road-" + std::to_string(getpid()));
    std::vector<std::string> Keys = testsupport::MakeTestInvoices(Folder / "invoices", kIssuer, kCNPJ, kKeys);
    testsupport::LocalNfeServer Server{Folder / "invoices", {}};
    ~Bench() { fs::remove_all(Folder); }
};

// Built on first use, by whichever benchmark runs first, and then shared, so both sides talk to
// the same server.
Bench& Shared() {
    static Bench bench;
    return bench;
}

// Both lists live in the component and outlast a call, so each is cleared before its one entry is
// added; otherwise the second key would send two events and two keys, the third three.
void ManifestAndDownload(TVornNFe& nfe, const std::string& key) {
    nfe.EventoNFe().Evento().Clear();
    TInfEvento& evento = nfe.EventoNFe().Evento().Add().InfEvento;
    evento.SetcOrgao(91);
    evento.CNPJ = kCNPJ;
    evento.chNFe = key;
    evento.dhEvento = Now();
    evento.tpEvento = teManifDestConfirmacao;
    nfe.EnviarEvento(1);
    TDownloadNFe& pedido = nfe.DownloadNFe().Download();
    pedido.CNPJ = kCNPJ;
    pedido.Chaves().Clear();
    pedido.Chaves().Add().chNFe = key;
    nfe.Download();
}

// Written at the end of each run of the component's benchmark and read by main once the runs are
// over; with repetitions the last run's figures remain.
double gCalls = 0;
double gConnections = 0;

void ManifestAndDownloadOneKey(benchmark::State& state) {
    Bench& bench = Shared();
    TVornNFe nfe;
    testsupport::ApontarParaServidor(nfe, bench.Server, bench.Folder / "component");
    std::size_t next = 0;
    ManifestAndDownload(nfe, bench.Keys[next++]);  // the first key opens the connection
    // The cast is to a reference, so a component set up with another transport throws
    // std::bad_cast here instead of reporting a false count.
    auto& http = dynamic_cast<TDFeHttpOpenSSL&>(nfe.SSL().SSLHttpClass());
    // Read after the warm-up key, so its connection is left out of the difference taken below.
    const long before = http.ConnectionsOpened();
    // The clock starts with this loop; the setup and the first key above are not timed.
    for (auto _ : state)
        ManifestAndDownload(nfe, bench.Keys[next++ % bench.Keys.size()]);
    // Two calls per key: 20 iterations make 40 calls, and one reconnection among them would show
    // as 1 / 40 = 0.025 connections per call.
    gCalls = 2.0 * static_cast<double>(state.iterations());
    gConnections = static_cast<double>(http.ConnectionsOpened() - before);
    state.counters["connections_per_call"] = gConnections / gCalls;
}
BENCHMARK(ManifestAndDownloadOneKey)->Unit(benchmark::kMillisecond)->Iterations(20);

// A new connection with its full handshake, then two POSTs of a small text over it.
void OneHandshakeTwoRoundTrips(benchmark::State& state) {
    Bench& bench = Shared();
    const std::string url = bench.Server.Url(testsupport::kLocalDownloadPath);
    const std::string cert = testsupport::TestPkiFile("company.pem").string();
    const std::string key = testsupport::TestPkiFile("company.key").string();
    const std::string ca = testsupport::TestPkiFile("ca-bundle.pem").string();
    const std::string body = "<x/>";
    for (auto _ : state) {
        // The handle owns the connection cache, so a new one per iteration forces a new handshake,
        // while the second trip can reuse the first one's connection.
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_SSLCERT, cert.c_str());
        curl_easy_setopt(curl, CURLOPT_SSLKEY, key.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        // libcurl keeps only the pointer, so body must outlive both trips.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        // The plus sign turns the lambda into a plain function pointer, which a variadic call
        // needs. Returning the full size tells libcurl that the data was consumed; any other count
        // would abort the transfer.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION,
            +[](char*, size_t size, size_t count, void*) { return size * count; });
        for (int trip = 0; trip < 2; ++trip) {
            if (curl_easy_perform(curl) != CURLE_OK)
                state.SkipWithError("the round trip failed");
        }
        curl_easy_cleanup(curl);
    }
}
BENCHMARK(OneHandshakeTwoRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // RunRow must come before the printf, since running the benchmarks fills the two globals. A
    // target of 0 makes the row read "report" instead of a verdict.
    const int result = bench::RunRow(argc, argv,
                                     {"manifest + download of one key, local server",
                                      "ManifestAndDownloadOneKey", "OneHandshakeTwoRoundTrips", 0});
    std::printf("connections opened by the component: %.0f for %.0f calls\n", gConnections, gCalls);
    return result;
}
