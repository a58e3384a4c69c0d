/*
 * Holds what the service requests and answers have in common. A request is written as a root
 * element around the fields that the derived class supplies through GerarCampos. An answer is read
 * from the root inwards: the common fields, then those of the derived class through LerCampos,
 * then the dates and the protocols.
 */
#include "documents/dcxServicoNFe.h"

#include <exception>
#include <utility>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxConsts.h"
#include "documents/dcxGerador.h"
#include "documents/dcxLeitor.h"

TPedidoServico::TPedidoServico() : FGerador(std::make_unique<TGerador>()) {}

// Defined here, where TGerador is a complete type, because the unique_ptr has to delete it and the
// header only declares the class.
TPedidoServico::~TPedidoServico() = default;

bool TPedidoServico::MontarXML() {
    TGerador& gerador = Gerador();
    gerador.ArquivoFormatoXML.clear();
    gerador.EscreverGrupo(TagComNameSpace(Raiz(), Versao), "");
    GerarCampos(gerador);
    gerador.EscreverGrupo("/" + Raiz(), "");
    // The whole alert list counts, and only the text is cleared above, so an alert already there
    // before the call also gives false.
    return gerador.ListaDeAlertas.empty();
}

void TPedidoServico::EscreverAmbiente(TGerador& Gerador, const AnsiString& ID, TdcxTipoAmbiente tpAmb) {
    Gerador.EscreverCampo(fcTexto, ID, "tpAmb", 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
                          A("Identificação do Ambiente"));
}

void TPedidoServico::EscreverCNPJ(TGerador& Gerador, const AnsiString& ID, const AnsiString& CNPJ) {
    // Punctuation is dropped first: 12.345.678/0001-95 is written as 12345678000195. An invalid
    // number is still written, and the alert reports it.
    const AnsiString cnpj = SoDigitos(CNPJ);
    Gerador.EscreverCampo(fcTexto, ID, "CNPJ", 14, 14, 1, cnpj, "CNPJ(MF)");
    if (!CNPJValido(cnpj))
        Gerador.RegistrarAlerta(ID, "CNPJ", "CNPJ(MF)", A("Conteúdo inválido"));
}

void TPedidoServico::EscreverNumero(TGerador& Gerador, const AnsiString& ID, const AnsiString& Tag, int Min,
                                    int Max, const AnsiString& Valor, const AnsiString& Descricao) {
    // The value stays text and is never converted to an integer, so a 15-digit number is no
    // problem. Min and Max must fit 16 bits.
    Gerador.EscreverCampo(fcTexto, ID, Tag, static_cast<std::int16_t>(Min), static_cast<std::int16_t>(Max), 1,
                          Valor, Descricao);
    if (!TextoNumerico(Valor))
        Gerador.RegistrarAlerta(ID, Tag, Descricao, A("Conteúdo inválido"));
}

TRetornoServico::TRetornoServico(AnsiString Raiz, AnsiString GrupoDados)
    : FRaiz(std::move(Raiz)), FGrupoDados(std::move(GrupoDados)), FLeitor(std::make_unique<TLeitor>()) {}

TRetornoServico::~TRetornoServico() = default;

const TProtocoloNFe& TRetornoServico::PrimeiroProtocolo() const {
    // One static empty protocol serves all calls, so the returned reference stays valid after the
    // return.
    static const TProtocoloNFe Nenhum;
    return protNFe().Count() > 0 ? protNFe()[0] : Nenhum;
}

bool TRetornoServico::InterpretarXML() {
    TLeitor& leitor = Leitor();
    try {
        if (leitor.ExtrairGrupo(1, FRaiz).empty())
            return false;
        // Read before the next cut, while the root is still the current group.
        versao = leitor.LerAtributo("versao");
        if (!FGrupoDados.empty() && leitor.ExtrairGrupo(2, FGrupoDados).empty())
            return false;
        tpAmb = LerTipoAmbiente(leitor);
        verAplic = LerTexto(leitor, "verAplic");
        cStat = LerInteiro(leitor, "cStat");
        xMotivo = LerTexto(leitor, "xMotivo");
        cUF = LerInteiro(leitor, "cUF");
        // An override that cuts a group of its own changes the current group, and the dates below
        // are then read from that one.
        LerCampos(leitor);
        // Dates last: a malformed one ends the reading.
        dhRecbto = LerDataHora(leitor, "dhRecbto");
        dhResp = LerDataHora(leitor, "dhResp");

        // Level 2 is cut from the root, not from FGrupoDados, so protocols standing beside that
        // group are found too. This replaces the data group, hence its place after the common
        // fields.
        for (int k = 1; !leitor.ExtrairGrupo(2, "protNFe", "", k).empty(); ++k) {
            TProtocoloNFe& protocolo = protNFe().Add();
            protocolo.Id = leitor.LerAtributo("Id", "infProt");
            protocolo.chNFe = LerTexto(leitor, "chNFe");
            protocolo.dhRecbto = LerDataHora(leitor, "dhRecbto");
            protocolo.nProt = LerTexto(leitor, "nProt");
            protocolo.digVal = LerTexto(leitor, "digVal");
            protocolo.cStat = LerInteiro(leitor, "cStat");
            protocolo.xMotivo = LerTexto(leitor, "xMotivo");
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
