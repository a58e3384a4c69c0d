#include "documents/dcxDistDFeInt.h"

#include <algorithm>
#include <exception>
#include <string>

#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"
#include "documents/dcxLeitor.h"
#include "platform/StrUtils.h"

namespace {

// Each document stands alone: one that cannot be read is marked and the next ones are still read. What it
// inflates to is taken from the answer's budget.
void LerDocumento(TLeitor& Leitor, TDistributedDocument& Documento, std::size_t& Orcamento) {
    Documento.NSU = Leitor.LerAtributo("NSU");
    Documento.schema = Leitor.LerAtributo("schema");
    const AnsiString& Grupo = Leitor.Grupo;
    Documento.Raw = Grupo;
    try {
        const std::size_t Inicio = Grupo.find('>');
        const std::size_t Fim = Grupo.rfind("</docZip");
        if (Inicio == AnsiString::npos || Fim == AnsiString::npos || Fim < Inicio)
            throw ECompactacao(A("docZip sem conteúdo"));
        const std::size_t Limite = std::min(kMaxInflatedSize, Orcamento);
        try {
            Documento.Document =
                DescompactarGZip(DecodificarBase64(Grupo.substr(Inicio + 1, Fim - Inicio - 1)), Limite);
        } catch (const ECompactacao&) {
            if (Limite < kMaxInflatedSize)
                throw ECompactacao(A("a resposta passou do limite de descompactação de ") +
                                   std::to_string(kAnswerInflateBudget >> 20) + " MiB");
            throw;
        }
        Orcamento -= Documento.Document.size();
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
    std::size_t Orcamento = kAnswerInflateBudget;
    for (int k = 1; !Documentos.ExtrairGrupo(1, "docZip", "", k).empty(); ++k) {
        if (FdocZip.Count() == kMaxDocZipPerAnswer) {
            // Nothing of an answer the authority cannot have sent is trusted.
            FdocZip.Clear();
            Error = A("Resposta da distribuição com mais de ") + std::to_string(kMaxDocZipPerAnswer) +
                    " documentos";
            return;
        }
        LerDocumento(Documentos, FdocZip.Add(), Orcamento);
    }
}
