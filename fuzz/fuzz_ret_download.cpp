// The download answer reader. The first byte chooses what the rest is: the whole answer, or the
// document of an item delivered plain, compressed (procNFeZip) or compressed apart from its protocol
// (procNFeGrupoZip). Compressed documents are gzipped and Base64-encoded here, so that mutations reach
// the reading of the inflated document and not only the checks in front of it; a second byte may
// damage one byte of the gzip data.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/VornCompactacao.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetDownloadNFe.h"
#include "fuzz/FuzzSupport.h"

namespace {

enum Forma { kResposta, kSimples, kCompactado, kGrupoCompactado, kFormas };

const AnsiString kChave = "43150612345678000195550010000012341123456789";
const AnsiString kOutraChave = "43150612345678000195650010000012351123456780";

AnsiString RetNFe(const AnsiString& chave, int cStat, const AnsiString& documento) {
    return "<retNFe><chNFe>" + chave + "</chNFe><cStat>" + std::to_string(cStat) +
           "</cStat><xMotivo>M</xMotivo>" + documento + "</retNFe>";
}

AnsiString Resposta(const AnsiString& itens) {
    return "<retDownloadNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>"
           "<verAplic>AN_1.2.0</verAplic><cStat>139</cStat><xMotivo>Pedido de Download processado</xMotivo>"
           "<dhResp>2015-06-10T14:05:06-03:00</dhResp>" +
           itens + "</retDownloadNFe>";
}

// `dano` 0 leaves the data whole; otherwise one byte of it is changed.
AnsiString Compactado(const std::string& dados, std::uint8_t dano) {
    std::string gzip = fuzz::GZip(dados);
    if (dano != 0)
        gzip[dano % gzip.size()] ^= static_cast<char>(dano);
    return CodificarBase64(gzip);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const auto forma = static_cast<Forma>(fdp.ConsumeIntegralInRange<int>(0, kFormas - 1));
    const std::uint8_t dano = forma >= kCompactado ? fdp.ConsumeIntegral<std::uint8_t>() : 0;
    AnsiString documento, protocolo;
    if (forma == kGrupoCompactado)
        documento = fdp.ConsumeRandomLengthString();
    (forma == kGrupoCompactado ? protocolo : documento) = fdp.ConsumeRemainingBytesAsString();

    AnsiString texto;
    switch (forma) {
        case kResposta:
            texto = documento;
            break;
        case kSimples:
            texto = "<procNFe schema=\"procNFe_v3.10.xsd\">" + documento + "</procNFe>";
            break;
        case kCompactado:
            texto = "<procNFeZip>" + Compactado(documento, dano) + "</procNFeZip>";
            break;
        default:
            texto = "<procNFeGrupoZip><NFeZip>" + Compactado(documento, dano) + "</NFeZip><protNFeZip>" +
                    Compactado(protocolo, dano) + "</protNFeZip></procNFeGrupoZip>";
            break;
    }
    if (forma != kResposta)
        texto = Resposta(RetNFe(kChave, 140, texto) + RetNFe(kOutraChave, 632, ""));

    TRetDownloadNFe retorno;
    retorno.Leitor().Arquivo = texto;
    retorno.InterpretarXML();

    for (std::size_t i = 0; i < retorno.retNFe().Count(); ++i) {
        const TRetNFeCollectionItem& item = retorno.retNFe()[i];
        if (item.cStat == TRetNFeCollectionItem::cStatUnreadable)
            fuzz::Exigir(item.procNFe.empty() && item.NFeZip.empty() && item.ProtNFeZip.empty(),
                         "an unreadable item keeps part of its document");
    }
    if (forma < kCompactado)
        return 0;
    // Base64 text holds no markup, so the frame around the compressed data always reads.
    fuzz::Exigir(retorno.retNFe().Count() == 2, "an item was lost");
    const TRetNFeCollectionItem& primeiro = retorno.retNFe()[0];
    const TRetNFeCollectionItem& segundo = retorno.retNFe()[1];
    fuzz::Exigir(segundo.chNFe == kOutraChave && segundo.cStat == 632,
                 "the item after the document was misread");
    fuzz::Exigir(primeiro.cStat == 140 || primeiro.cStat == TRetNFeCollectionItem::cStatUnreadable,
                 "the document's item got a foreign status");
    if (primeiro.cStat == 140 && dano == 0)
        fuzz::Exigir(primeiro.NFeZip == documento, "the inflated document differs from what was compressed");
    return 0;
}
