/*
 * Fills a TRetEventoNFe from the text in its reader, which may hold an event, an answer to events,
 * or both. InterpretarXML looks for the event first and then for the answer, cutting nested groups
 * level by level. The helper functions read from the group cut last, so each has to run right
 * after its cut, and a group's own fields are read before a deeper cut replaces it.
 */
#include "documents/dcxRetEnvEventoNFe.h"

#include <exception>

#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxLeitor.h"

namespace {

TdcxTpEvento LerTpEvento(TLeitor& leitor) {
    bool ok = false;
    return TextoParaTpEvento(ok, LerTexto(leitor, "tpEvento"));
}

// The event of an event file, from its infEvento cut at level 2.
void LerEvento(TLeitor& leitor, TInfEvento& evento) {
    evento.Id = leitor.LerAtributo("Id");
    evento.SetcOrgao(LerInteiro(leitor, "cOrgao"));
    evento.tpAmb = LerTipoAmbiente(leitor);
    evento.CNPJ = LerTexto(leitor, "CNPJ");
    evento.chNFe = LerTexto(leitor, "chNFe");
    evento.dhEvento = LerDataHora(leitor, "dhEvento");
    evento.tpEvento = LerTpEvento(leitor);
    evento.nSeqEvento = LerInteiro(leitor, "nSeqEvento");
    // The version passes through a number, so the text kept is FormatarNumero's form of it, not
    // the characters of the file.
    evento.verEvento = FormatarNumero(LerDecimal2(leitor, "verEvento"));

    if (leitor.ExtrairGrupo(3, "detEvento").empty())
        return;
    TDetEvento& det = evento.detEvento;
    bool ok = false;
    det.xCorrecao = LerTexto(leitor, "xCorrecao");
    det.SetxCondUso(LerTexto(leitor, "xCondUso"));
    det.nProt = LerTexto(leitor, "nProt");
    det.xJust = LerTexto(leitor, "xJust");
    det.cOrgaoAutor = LerInteiro(leitor, "cOrgaoAutor");
    det.tpAutor = TextoParaAutorEvento(ok, LerTexto(leitor, "tpAutor"));
    det.verAplic = LerTexto(leitor, "verAplic");
    det.dhEmi = LerDataHora(leitor, "dhEmi");
    det.tpNF = TextoParaTipoNFe(ok, LerTexto(leitor, "tpNF"));
    det.IE = LerTexto(leitor, "IE");

    // From this cut on the reader sees only dest, so the three amounts below are taken from inside
    // it. Without a dest they keep the values they had.
    if (leitor.ExtrairGrupo(4, "dest").empty())
        return;
    det.dest.UF = LerTexto(leitor, "UF");
    det.dest.CNPJCPF = leitor.LerCampoCNPJCPF();
    det.dest.idEstrangeiro = LerTexto(leitor, "idEstrangeiro");
    det.dest.IE = LerTexto(leitor, "IE");
    det.vNF = Currency::FromDouble(LerDecimal2(leitor, "vNF"));
    det.vICMS = Currency::FromDouble(LerDecimal2(leitor, "vICMS"));
    det.vST = Currency::FromDouble(LerDecimal2(leitor, "vST"));
}

// One answer item, from its infEvento cut at level 2.
void LerRetorno(TLeitor& leitor, TRetInfEvento& ret) {
    ret.XML = leitor.Grupo;
    ret.Id = leitor.LerAtributo("Id");
    ret.tpAmb = LerTipoAmbiente(leitor);
    ret.verAplic = LerTexto(leitor, "verAplic");
    ret.cOrgao = LerInteiro(leitor, "cOrgao");
    ret.cStat = LerInteiro(leitor, "cStat");
    ret.xMotivo = LerTexto(leitor, "xMotivo");
    ret.chNFe = LerTexto(leitor, "chNFe");
    ret.tpEvento = LerTpEvento(leitor);
    ret.xEvento = LerTexto(leitor, "xEvento");
    ret.nSeqEvento = LerInteiro(leitor, "nSeqEvento");
    ret.CNPJDest = LerTexto(leitor, "CNPJDest");
    if (ret.CNPJDest.empty())
        ret.CNPJDest = LerTexto(leitor, "CPFDest");
    ret.emailDest = LerTexto(leitor, "emailDest");
    ret.cOrgaoAutor = LerInteiro(leitor, "cOrgaoAutor");
    ret.dhRegEvento = LerDataHora(leitor, "dhRegEvento");
    ret.nProt = LerTexto(leitor, "nProt");
    // Comes last because each cut replaces the infEvento that the fields above are read from. With
    // two pending keys, m = 1 and m = 2 add one each and the empty cut at m = 3 ends the loop.
    for (int m = 1; !leitor.ExtrairGrupo(3, "chNFePend", "", m).empty(); ++m)
        ret.chNFePend.Add().ChavePend = LerTexto(leitor, "chNFePend");
}

}  // namespace

TRetEventoNFe::TRetEventoNFe() : Leitor_(std::make_unique<TLeitor>()) {}

TRetEventoNFe::~TRetEventoNFe() = default;

bool TRetEventoNFe::InterpretarXML() {
    TLeitor& leitor = Leitor();
    try {
        if (!leitor.ExtrairGrupo(1, "evento").empty() && !leitor.ExtrairGrupo(2, "infEvento").empty())
            LerEvento(leitor, InfEvento());

        // Level 1 is cut anew from the whole text, replacing the evento cut above. A lone
        // retEvento is tried only when there is no retEnvEvento.
        if (leitor.ExtrairGrupo(1, "retEnvEvento").empty() && leitor.ExtrairGrupo(1, "retEvento").empty())
            return false;
        versao = leitor.LerAtributo("versao");
        idLote = LerInteiro(leitor, "idLote");
        tpAmb = LerTipoAmbiente(leitor);
        verAplic = LerTexto(leitor, "verAplic");
        cOrgao = LerInteiro(leitor, "cOrgao");
        cStat = LerInteiro(leitor, "cStat");
        xMotivo = LerTexto(leitor, "xMotivo");

        // The item is added before it is read, so one whose reading raises stays in the list
        // partly filled. The level 3 cuts in LerRetorno leave level 1 alone, so k keeps counting
        // within the same answer.
        for (int k = 1; !leitor.ExtrairGrupo(2, "infEvento", "", k).empty(); ++k)
            LerRetorno(leitor, retEvento().Add().RetInfEvento);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
