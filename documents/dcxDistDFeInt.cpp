#include "documents/dcxDistDFeInt.h"

#include <exception>

#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"
#include "documents/dcxLeitor.h"
#include "platform/StrUtils.h"

namespace {

// Each document stands alone: one that cannot be read is marked and the next ones are still read.
void LerDocumento(TLeitor& Leitor, TDistributedDocument& Documento) {
    Documento.NSU = Leitor.LerAtributo("NSU");
    Documento.schema = Leitor.LerAtributo("schema");
    try {
        const AnsiString& Grupo = Leitor.Grupo;
        const std::size_t Inicio = Grupo.find('>');
        const std::size_t Fim = Grupo.rfind("</docZip");
        if (Inicio == AnsiString::npos || Fim == AnsiString::npos || Fim < Inicio)
            throw ECompactacao(A("docZip sem conteúdo"));
        Documento.Document = DescompactarGZip(DecodificarBase64(Grupo.substr(Inicio + 1, Fim - Inicio - 1)));
    } catch (const std::exception& Erro) {
        Documento.Document.clear();
        Documento.Error = A("Documento ilegível: ") + Erro.what();
    }
}

}  // namespace

void TDistDFeInt::GerarCampos(TGerador& Gerador) {
    // Sequence numbers travel with all their fifteen digits.
    const auto EscreverNSU = [&Gerador](const AnsiString& ID, const AnsiString& Grupo, const AnsiString& Tag,
                                        const AnsiString& Valor) {
        Gerador.EscreverGrupo(Grupo, ID);
        EscreverNumero(Gerador, ID + "a", Tag, 15, 15, ZerosEsquerda(Trim(Valor), 15), "NSU");
        Gerador.EscreverGrupo("/" + Grupo, "");
    };
    EscreverAmbiente(Gerador, "A03", tpAmb);
    Gerador.EscreverCampo(fcInteiro, "A04", "cUFAutor", 2, 2, 0, cUFAutor, A("Código da UF do Autor"));
    Gerador.EscreverCampoCNPJCPF("A05", "A06", CNPJCPF, 1, false);
    if (!Trim(chNFe).empty()) {
        Gerador.EscreverGrupo("consChNFe", "A11");
        Gerador.EscreverCampo(fcTexto, "A12", "chNFe", 44, 44, 1, Trim(chNFe), "Chave da NF-e");
        Gerador.EscreverGrupo("/consChNFe", "");
    } else if (!Trim(NSU).empty()) {
        EscreverNSU("A09", "consNSU", "NSU", NSU);
    } else {
        EscreverNSU("A07", "distNSU", "ultNSU", ultNSU);
    }
}

void TRetDistDFeInt::LerCampos(TLeitor& Leitor) {
    ultNSU = LerTexto(Leitor, "ultNSU");
    maxNSU = LerTexto(Leitor, "maxNSU");
    // A reader of its own: the answer's reader must keep its group for the fields read after these.
    TLeitor Documentos;
    Documentos.Arquivo = Leitor.Grupo;
    for (int k = 1; !Documentos.ExtrairGrupo(1, "docZip", "", k).empty(); ++k)
        LerDocumento(Documentos, FdocZip.Add());
}
