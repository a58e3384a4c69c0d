/*
 * Settles which layout and which address a batch service uses. The first loaded NF-e speaks for
 * the whole batch: its XML and key take precedence over the configured version, model and state,
 * which serve alone when nothing is loaded. The environment is different: a note that disagrees
 * with the configuration raises an exception instead of overriding it.
 */
#include "webservices/NFeServicoDoLote.h"

#include "dfe/VornNFeConfiguracoes.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxAuxiliar.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "platform/StrUtils.h"
#include "webservices/NFeServiceTexts.h"

namespace {

// The environment written in a loaded NF-e's own XML; false when it has none.
bool AmbienteDaNota(const NotaFiscal& Nota, TdcxTipoAmbiente& tpAmb) {
    bool ok = false;
    // tpAmb is assigned even when the conversion fails, so callers must check the result before
    // using it.
    tpAmb = TextoParaTipoAmbiente(ok, Trim(ConteudoDoElemento(Nota.XML, "tpAmb")));
    return ok;
}

// The layout version of a loaded NF-e's own XML; the given one when it has none.
TdcxVersaoDF VersaoDaNota(const NotaFiscal& Nota, TdcxVersaoDF Padrao) {
    TLeitor Leitor;
    Leitor.Arquivo = Nota.XML;
    if (Leitor.ExtrairGrupo(1, "infNFe").empty())
        return Padrao;
    // A missing or unreadable versao becomes 0 and leads to Padrao, just like XML without an
    // infNFe group.
    const double Versao = TextoParaNumeroPadrao(Leitor.LerAtributo("versao"), 0);
    bool ok = false;
    return Versao > 0 ? NumeroParaVersaoDF(ok, Versao) : Padrao;
}

}  // namespace

TNFeServicoDoLote::TNFeServicoDoLote(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TLayoutServico TNFeServicoDoLote::LayoutDoLote(TLayoutServico Autorizacao, TLayoutServico Recepcao) const {
    const TGeralConfNFe& Geral = FConfiguracoesNFe.Geral();
    TdcxVersaoDF Versao = Geral.VersaoDF;
    TdcxModeloDF Modelo = Geral.ModeloDF();
    int cUF = FConfiguracoesNFe.WebServices().UFCodigo();
    if (FNotasFiscais.Count() > 0) {
        const NotaFiscal& Nota = FNotasFiscais.Items(0);
        Versao = VersaoDaNota(Nota, Versao);
        // A key with model 65 gives moNFCe and one with 55 gives moNFe; for other keys the
        // configured model's prefix comes back, so the configured choice stands.
        Modelo = ModeloDaChaveOu(Nota.Chave, PrefixoDoModelo(Modelo)) == "NFCe" ? moNFCe : moNFe;
        // 0 means that the key yields no state, and the configured one is kept.
        if (const int UFDaNota = UFDaChave(Nota.Chave); UFDaNota != 0)
            cUF = UFDaNota;
    }
    return UsaAutorizacao(Versao, Modelo, cUF) ? Autorizacao : Recepcao;
}

void TNFeServicoDoLote::DefinirURL() {
    const TdcxTipoAmbiente Ambiente = FConfiguracoesNFe.WebServices().Ambiente();
    AnsiString UF = FConfiguracoesNFe.WebServices().UF();
    AnsiString Modelo = FOwnerNFe.GetNomeModeloDFe();
    if (FNotasFiscais.Count() > 0) {
        const NotaFiscal& Nota = FNotasFiscais.Items(0);
        TdcxTipoAmbiente tpAmb = Ambiente;
        // The read must come first, since it fills the tpAmb compared after it. A note without a
        // readable environment is not treated as a mismatch.
        if (AmbienteDaNota(Nota, tpAmb) && tpAmb != Ambiente)
            throw EVornNFeException(
                A("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                  "(Configuracoes.WebServices.Ambiente)"));
        UF = SiglaDaUF(UFDaChave(Nota.Chave));
        Modelo = ModeloDaChaveOu(Nota.Chave, Modelo);
    }
    LocalizarServico(Modelo, UFDoServico(UF), Ambiente);
}

AnsiString TNFeServicoDoLote::PedidoDoRecibo(const AnsiString& Recibo) {
    TConsReciNFe Pedido;
    // The environment comes from the configuration and not from a note, so a receipt can be
    // queried with no NF-e loaded.
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.nRec = Recibo;
    return GerarPedido(Pedido);
}
