// The distribution answer reader. The first byte chooses what the rest is: the whole answer, or the
// document of the second of three docZip elements, gzipped and Base64-encoded here so that mutations
// reach the inflating; a second byte may damage one byte of the gzip data.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/VornCompactacao.h"
#include "documents/dcxDistDFeInt.h"
#include "documents/dcxLeitor.h"
#include "fuzz/FuzzSupport.h"

namespace {

const std::string kResumo =
    "<resNFe versao=\"1.01\"><chNFe>43150612345678000195550010000012341123456789</chNFe>"
    "</resNFe>";

std::string DocZip(int nsu, const std::string& base64) {
    return "<docZip NSU=\"00000000000000" + std::to_string(nsu) + "\" schema=\"resNFe_v1.01.xsd\">" + base64 +
           "</docZip>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const bool inteira = fdp.ConsumeBool();
    const std::uint8_t dano = inteira ? 0 : fdp.ConsumeIntegral<std::uint8_t>();
    const std::string resto = fdp.ConsumeRemainingBytesAsString();

    std::string texto = resto;
    if (!inteira) {
        std::string gzip = fuzz::GZip(resto);
        if (dano != 0)
            gzip[dano % gzip.size()] ^= static_cast<char>(dano);
        const std::string resumo = CodificarBase64(fuzz::GZip(kResumo));
        texto =
            "<retDistDFeInt versao=\"1.01\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
            "<verAplic>1</verAplic><cStat>138</cStat><xMotivo>Documento localizado</xMotivo>"
            "<dhResp>2026-12-16T10:20:30-03:00</dhResp><ultNSU>000000000000003</ultNSU>"
            "<maxNSU>000000000000003</maxNSU><loteDistDFeInt>" +
            DocZip(1, resumo) + DocZip(2, CodificarBase64(gzip)) + DocZip(3, resumo) +
            "</loteDistDFeInt></retDistDFeInt>";
    }

    TRetDistDFeInt retorno;
    retorno.Leitor().Arquivo = texto;
    retorno.InterpretarXML();
    for (const auto& documento : retorno.docZip())
        fuzz::Exigir(documento->Error.empty() || documento->Document.empty(),
                     "an unreadable document keeps part of its text");
    if (inteira)
        return 0;
    // Base64 text holds no markup, so the frame around the compressed data always reads.
    fuzz::Exigir(retorno.docZip().Count() == 3, "a document was lost");
    fuzz::Exigir(retorno.docZip()[0].Document == kResumo && retorno.docZip()[2].Document == kResumo,
                 "a document beside the damaged one was misread");
    if (dano == 0)
        fuzz::Exigir(retorno.docZip()[1].Document == resto,
                     "the inflated document differs from what was compressed");
    return 0;
}
