#include "documents/dcxRetDownloadNFe.h"

#include <exception>
#include <stdexcept>

#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxConsts.h"
#include "documents/dcxLeitor.h"
#include "platform/StrUtils.h"
#include "platform/TextSearch.h"

namespace {

using platform::FindText;
using platform::FindTextIgnoringCase;

AnsiString SemDeclaracaoUTF8(std::string_view texto) {
    return StringReplaceAll(texto, DECLARACAO_UTF8, "");
}

// A document of the answer without its UTF-8 declaration: a window on the answer's text when there is
// none to take out, so that delivering an invoice of megabytes copies nothing.
SharedText SemDeclaracaoUTF8(const SharedText& resposta, std::string_view documento) {
    if (FindText(documento, DECLARACAO_UTF8) == AnsiString::npos)
        return resposta.Part(documento);
    return SemDeclaracaoUTF8(documento);
}

constexpr int kDownloadDisponivel = 140;

AnsiString Descompactar(std::string_view base64) {
    return DescompactarGZip(DecodificarBase64(base64));
}

// The issue date-time of a document; an absent, blank or malformed dhEmi makes the document unreadable,
// so that no document is delivered with a zero issue date.
TDateTime DataDeEmissao(std::string_view documento) {
    const AnsiString conteudo = Trim(ConteudoEntre(documento, "<dhEmi>", "</dhEmi"));
    if (conteudo.empty())
        throw std::runtime_error("dhEmi ausente");
    try {
        return DataHoraDoConteudo(fcDataHora, conteudo);
    } catch (const std::invalid_argument&) {
        throw std::runtime_error(A("dhEmi inválido: ") + conteudo);
    }
}

// Position of a start tag "<procNFe" followed by ">" or a blank; npos when the group has none (the
// compressed forms procNFeZip and procNFeGrupoZip do not count).
std::size_t InicioDoProcNFe(std::string_view grupo) {
    constexpr std::string_view abertura = "<procNFe";
    for (std::size_t p = FindText(grupo, abertura); p != AnsiString::npos;
         p = FindText(grupo, abertura, p + 1)) {
        const std::size_t depois = p + abertura.size();
        if (depois < grupo.size() && (grupo[depois] == '>' || grupo[depois] == ' '))
            return p;
    }
    return AnsiString::npos;
}

// The text between the end of the start tag and the end tag, found in any letter case.
std::string_view ConteudoDoProcNFe(std::string_view grupo, std::size_t inicio) {
    // A start tag runs to the first ">"; a "<" or the end of the text before it means it never ends.
    const std::size_t fimDaAbertura = grupo.find_first_of("<>", inicio + 1);
    if (fimDaAbertura == AnsiString::npos || grupo[fimDaAbertura] != '>')
        throw std::runtime_error("procNFe sem fim da marca de abertura");
    const std::size_t conteudo = fimDaAbertura + 1;
    const std::size_t fechamento = FindTextIgnoringCase(grupo, "</procNFe>", conteudo);
    if (fechamento == AnsiString::npos)
        throw std::runtime_error("procNFe sem fechamento");
    return grupo.substr(conteudo, fechamento - conteudo);
}

void LerDocumentoCompactado(std::string_view grupo, TRetNFeCollectionItem& item) {
    item.NFeZip = Descompactar(ConteudoEntre(grupo, "<procNFeZip>", "</procNFeZip"));
    item.dhEmi = DataDeEmissao(item.NFeZip);
    item.procNFe = SemDeclaracaoUTF8(item.NFeZip);
}

// Document and protocol came compressed apart: the nfeProc is assembled around them.
void LerGrupoCompactado(std::string_view grupo, TRetNFeCollectionItem& item) {
    item.NFeZip = Descompactar(ConteudoEntre(grupo, "<NFeZip>", "</NFeZip"));
    item.dhEmi = DataDeEmissao(item.NFeZip);
    item.ProtNFeZip = Descompactar(ConteudoEntre(grupo, "<protNFeZip>", "</protNFeZip"));
    const AnsiString protocolo = ConteudoEntre(item.ProtNFeZip, "<protNFe", "</protNFe>");
    if (protocolo.empty())
        throw std::runtime_error("protNFe ausente no protocolo");
    const AnsiString versao = ConteudoEntre(item.NFeZip, "versao=\"", "\">").substr(0, 4);
    item.procNFe = "<nfeProc versao=\"" + versao + "\" xmlns=\"" + NAME_SPACE + "\">" +
                   SemDeclaracaoUTF8(item.NFeZip) + "<protNFe" + protocolo + "</protNFe></nfeProc>";
}

void LerDocumento(TLeitor& leitor, TRetNFeCollectionItem& item) {
    // Shares the item's text; the cut of level 3 below does not take it away.
    const SharedText grupo = leitor.Grupo;
    if (FindText(grupo, "procNFeZip") != AnsiString::npos) {
        LerDocumentoCompactado(grupo, item);
    } else if (const std::size_t inicio = InicioDoProcNFe(grupo); inicio != AnsiString::npos) {
        item.dhEmi = DataDeEmissao(grupo);
        item.procNFe = SemDeclaracaoUTF8(grupo, ConteudoDoProcNFe(grupo, inicio));
    } else if (!leitor.ExtrairGrupo(3, "procNFeGrupoZip").empty()) {
        LerGrupoCompactado(leitor.Grupo, item);
    } else if (item.cStat == kDownloadDisponivel) {
        throw std::runtime_error("documento ausente");
    }
}

// What was taken of the document goes, so that nothing of it is saved or shown as delivered.
void MarcarIlegivel(TRetNFeCollectionItem& item, const std::exception& erro) {
    item.cStat = TRetNFeCollectionItem::cStatUnreadable;
    item.xMotivo = A("Documento ilegível: ") + erro.what();
    item.procNFe.clear();
    item.dhEmi = TDateTime();
    item.NFeZip.clear();
    item.ProtNFeZip.clear();
}

// Each item stands alone: one that cannot be read is marked and the next ones are still read.
bool LerRetNFe(TLeitor& leitor, TRetNFeCollectionItem& item) {
    item.chNFe = LerTexto(leitor, "chNFe");
    item.cStat = LerInteiro(leitor, "cStat");
    item.xMotivo = LerTexto(leitor, "xMotivo");
    try {
        // An absent or garbled status reads as 0, which would pass for our own "unreadable" while the
        // document is still delivered.
        if (item.cStat == TRetNFeCollectionItem::cStatUnreadable)
            throw std::runtime_error(A("cStat ausente ou inválido"));
        LerDocumento(leitor, item);
        return true;
    } catch (const std::exception& erro) {
        MarcarIlegivel(item, erro);
        return false;
    }
}

}  // namespace

TRetDownloadNFe::TRetDownloadNFe() : Leitor_(std::make_unique<TLeitor>()) {}

TRetDownloadNFe::~TRetDownloadNFe() = default;

bool TRetDownloadNFe::InterpretarXML() {
    TLeitor& leitor = Leitor();
    XML = leitor.Arquivo;
    try {
        if (leitor.ExtrairGrupo(1, "retDownloadNFe").empty())
            return false;
        versao = leitor.LerAtributo("versao");
        tpAmb = LerTipoAmbiente(leitor);
        verAplic = LerTexto(leitor, "verAplic");
        cStat = LerInteiro(leitor, "cStat");
        xMotivo = LerTexto(leitor, "xMotivo");
        dhResp = LerDataHora(leitor, "dhResp");
        bool todosLidos = true;
        for (int k = 1; !leitor.ExtrairGrupo(2, "retNFe", "", k).empty(); ++k)
            todosLidos = LerRetNFe(leitor, retNFe().Add()) && todosLidos;
        return todosLidos;
    } catch (const std::exception&) {
        return false;
    }
}
