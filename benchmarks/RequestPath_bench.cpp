// The whole road of one manifest without the network: the component writes the batch, signs and
// validates it, wraps it in its envelope, "posts" it to a recorder that answers at once, reads the
// answer and saves the request, answer and event files. Beside it, one raw RSA-2048 SHA-1 signature.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "documents/dcxConsts.h"
#include "documents/dcxEnvEventoNFe.h"
#include "nfe/VornNFe.h"
#include "platform/DateTime.h"
#include "support/BenchRow.h"
#include "support/RecordingHttp.h"
#include "support/RoadSetup.h"
#include "support/TestPki.h"

namespace {

const std::string kChave = "43150612345678000195550010000012341123456789";

std::string Answer() {
    const std::string servico = "http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento";
    return "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
           "<nfeRecepcaoEventoResult xmlns=\"" +
           servico + "\"><retEnvEvento xmlns=\"" + NAME_SPACE +
           "\" versao=\"1.00\"><idLote>1</idLote><tpAmb>2</tpAmb><verAplic>AN_1.4.0</verAplic>"
           "<cOrgao>91</cOrgao><cStat>128</cStat><xMotivo>Lote de evento processado</xMotivo>"
           "<retEvento versao=\"1.00\"><infEvento Id=\"ID891150000012345\"><tpAmb>2</tpAmb>"
           "<verAplic>AN_1.4.0</verAplic><cOrgao>91</cOrgao><cStat>135</cStat><xMotivo>Evento registrado"
           "</xMotivo><chNFe>" +
           kChave +
           "</chNFe><tpEvento>210200</tpEvento><xEvento>Confirmacao da Operacao</xEvento><nSeqEvento>1"
           "</nSeqEvento><dhRegEvento>2015-06-05T10:20:35-03:00</dhRegEvento><nProt>891150000012345"
           "</nProt></infEvento></retEvento></retEnvEvento></nfeRecepcaoEventoResult></soap:Body>"
           "</soap:Envelope>";
}

void ManifestRequestPath(benchmark::State& state) {
    TVornNFe nfe;
    // Files go to memory when it can hold them: the row weighs our work, not the disk's flush, which
    // docs/performance.md reports apart.
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path folder =
        std::filesystem::is_directory(memory) && !std::getenv("TARVIX_BENCH_ON_DISK")
            ? memory
            : std::filesystem::temp_directory_path();
    bench::OnTheOpenSSLRoad(nfe, folder / ("tarvix-bench-request-" + std::to_string(getpid())));
    TRecordingHttp& http = TRecordingHttp::Instalar(nfe.SSL());
    http.RespostaPadrao = Answer();
    for (auto _ : state) {
        nfe.EventoNFe().Evento().Clear();
        TInfEvento& evento = nfe.EventoNFe().Evento().Add().InfEvento;
        evento.SetcOrgao(91);
        evento.CNPJ = std::string(testsupport::kTestPkiCNPJ);
        evento.chNFe = kChave;
        evento.dhEvento = Now();
        evento.tpEvento = teManifDestConfirmacao;
        if (!nfe.EnviarEvento(1))
            state.SkipWithError("the manifest was not accepted");
        http.Posts.clear();
    }
}
BENCHMARK(ManifestRequestPath)->Unit(benchmark::kMicrosecond);

BENCHMARK(bench::RawRsaSha1Signature)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunRow(argc, argv,
                         {"request path of one manifest, no network", "ManifestRequestPath",
                          "bench::RawRsaSha1Signature", 3.0});
}
