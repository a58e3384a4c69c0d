/*
 * Builds the envEvento batch: one evento element for each event in the collection, in collection
 * order. For each event the Id is formed first, then the common fields are written, and then a
 * detail part chosen by the event type. All the functions write into the one generator owned by
 * the TEventoNFe, so the order of the calls is the order of the elements in the XML. Bad values
 * form alerts and writing goes on; a missing authority code or event description raises an
 * exception instead.
 */
#include "documents/dcxEnvEventoNFe.h"

#include <cstdint>

#include <fmt/format.h>

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxAuxiliar.h"
#include "documents/dcxConsts.h"
#include "documents/dcxGerador.h"

namespace {

// Starts with a space so that it can be appended straight to a group name. The value goes in
// unescaped, so it must hold no quote or markup.
AnsiString Atributo(const AnsiString& nome, const AnsiString& valor) {
    return " " + nome + "=\"" + valor + "\"";
}

// The local date-time with the offset of the authority's state at that moment.
AnsiString DataHoraComFuso(TDateTime dataHora, int orgao) {
    return DataHoraXML(dataHora) + DeslocamentoFusoHorario(SiglaDoOrgao(orgao), dataHora);
}

// CPF for 11 digits, CNPJ for 14, nothing otherwise; an invalid number forms an alert.
void EscreverCNPJCPF(TGerador& gerador, const AnsiString& idCNPJ, const AnsiString& idCPF,
                     const AnsiString& documento) {
    const AnsiString digitos = SoDigitos(documento);
    if (digitos.size() == 11) {
        gerador.EscreverCampo(fcTexto, idCPF, "CPF", 11, 11, 1, digitos, "CPF");
        if (!CPFValido(digitos))
            gerador.RegistrarAlerta(idCPF, "CPF", "CPF", A("Conteúdo inválido"));
    } else if (digitos.size() == 14) {
        gerador.EscreverCampo(fcTexto, idCNPJ, "CNPJ", 14, 14, 1, digitos, "CNPJ(MF)");
        if (!CNPJValido(digitos))
            gerador.RegistrarAlerta(idCNPJ, "CNPJ", "CNPJ(MF)", A("Conteúdo inválido"));
    }
}

void EscreverIdentificacaoDest(TGerador& gerador, const TDestinatario& dest) {
    gerador.EscreverCampo(fcTexto, "P27", "UF", 2, 2, 1, dest.UF);
    // A recipient with UF "EX" takes this branch even when idEstrangeiro is empty, so its CNPJCPF
    // is not written.
    if (!dest.idEstrangeiro.empty() || dest.UF == "EX")
        gerador.EscreverCampo(fcTexto, "P30", "idEstrangeiro", 5, 20, 1, dest.idEstrangeiro);
    else
        EscreverCNPJCPF(gerador, "P28", "P29", dest.CNPJCPF);
}

void EscreverValoresEPEC(TGerador& gerador, const TDetEvento& det) {
    gerador.EscreverCampo(fcDecimal2, "P32", "vNF", 1, 15, 1, det.vNF, "Valor Total do DF-e");
    gerador.EscreverCampo(fcDecimal2, "P33", "vICMS", 1, 15, 1, det.vICMS, "Valor do ICMS");
}

// An NF-e (model 55) always carries the recipient with its values inside; other models carry the
// recipient only when it is identified, and the values outside it.
void EscreverDestinatarioEPEC(TGerador& gerador, const AnsiString& chave, const TDetEvento& det) {
    const TDestinatario& dest = det.dest;
    const AnsiString digitos = SoDigitos(chave);
    // In the access key, two digits of state, four of year and month and fourteen of CNPJ come
    // before the model, hence position 20. The size is tested first because compare would throw on
    // a text shorter than the position.
    if (digitos.size() >= 22 && digitos.compare(20, 2, "55") == 0) {
        gerador.EscreverGrupo("dest", "");
        EscreverIdentificacaoDest(gerador, dest);
        if (!dest.IE.empty())
            gerador.EscreverCampo(fcTexto, "P31", "IE", 2, 14, 1, dest.IE);
        EscreverValoresEPEC(gerador, det);
        // Only the NF-e form has vST; the form for other models ends with vICMS.
        gerador.EscreverCampo(fcDecimal2, "P34", "vST", 1, 15, 1, det.vST,
                              A("Valor TOTAL Icms substituição Tributária"));
        gerador.EscreverGrupo("/dest", "");
        return;
    }
    // A UF alone does not identify a recipient: without a document number or foreign id the whole
    // group is left out.
    if (!dest.UF.empty() && (!dest.CNPJCPF.empty() || !dest.idEstrangeiro.empty())) {
        gerador.EscreverGrupo("dest", "");
        EscreverIdentificacaoDest(gerador, dest);
        gerador.EscreverGrupo("/dest", "");
    }
    EscreverValoresEPEC(gerador, det);
}

void EscreverDetalhe(TGerador& gerador, const TInfEvento& evento) {
    const TDetEvento& det = evento.detEvento;
    // Types that need no data of their own, such as teManifDestCiencia, fall to the default, and
    // their detEvento holds only descEvento.
    switch (evento.tpEvento) {
        case teCCe:
            gerador.EscreverCampo(fcTexto, "HP20", "xCorrecao", 15, 1000, 1, det.xCorrecao);
            gerador.EscreverCampo(fcTexto, "HP20a", "xCondUso", 1, 5000, 1, det.xCondUso());
            break;
        case teCancelamento:
            gerador.EscreverCampo(fcTexto, "HP20", "nProt", 15, 15, 1, det.nProt);
            gerador.EscreverCampo(fcTexto, "HP21", "xJust", 15, 255, 1, det.xJust);
            break;
        case teManifDestOperNaoRealizada:
            gerador.EscreverCampo(fcTexto, "HP21", "xJust", 15, 255, 1, det.xJust);
            break;
        case tePedProrrog1:
        case tePedProrrog2:
            gerador.EscreverCampo(fcTexto, "P19", "nProt", 15, 15, 1, det.nProt);
            for (const auto& item : det.itemPedido) {
                // The item number is an attribute, so it is part of the opening group name; the
                // closing call takes the bare name.
                gerador.EscreverGrupo("itemPedido" + Atributo("numItem", std::to_string(item->numItem)), "");
                gerador.EscreverCampo(fcDecimal2, "P22", "qtdeItem", 1, 15, 1, item->qtdeItem, "***");
                gerador.EscreverGrupo("/itemPedido", "");
            }
            break;
        case teCanPedProrrog1:
        case teCanPedProrrog2:
            // 54 characters is also the length of an Id as EscreverEvento forms it.
            gerador.EscreverCampo(fcTexto, "P19", "idPedidoCancelado", 54, 54, 1, det.idPedidoCancelado);
            gerador.EscreverCampo(fcTexto, "P20", "nProt", 15, 15, 1, det.nProt);
            break;
        case teEPECNFe:
            gerador.EscreverCampo(fcInteiro, "P20", "cOrgaoAutor", 1, 2, 1, std::int64_t{det.cOrgaoAutor});
            gerador.EscreverCampo(fcTexto, "P21", "tpAutor", 1, 1, 1, AutorEventoParaTexto(det.tpAutor));
            gerador.EscreverCampo(fcTexto, "P22", "verAplic", 1, 20, 1, det.verAplic);
            // The offset here follows cOrgaoAutor, while dhEvento uses the authority of the event
            // itself; the two may differ.
            gerador.EscreverCampo(fcTexto, "P23", "dhEmi", 1, 50, 1,
                                  DataHoraComFuso(det.dhEmi, det.cOrgaoAutor));
            gerador.EscreverCampo(fcTexto, "P24", "tpNF", 1, 1, 1, TipoNFeParaTexto(det.tpNF));
            gerador.EscreverCampo(fcTexto, "P25", "IE", 2, 14, 1, det.IE);
            EscreverDestinatarioEPEC(gerador, evento.chNFe, det);
            break;
        default:
            break;
    }
}

void EscreverEvento(TGerador& gerador, TInfEvento& evento, const AnsiString& versao) {
    // TipoEvento and cOrgao may raise. Both run before this event writes its first group, but the
    // batch opening and the earlier events are already in the generator's text, so after an
    // exception that text is incomplete.
    const AnsiString codigo = evento.TipoEvento();
    // "ID", a six-digit type code, the 44 digits of the key and a two-digit sequence make 2 + 6 +
    // 44 + 2 = 54 characters; sequence 3 is written as "03". The Id is stored in the event, so the
    // caller can read it after the call.
    evento.Id = "ID" + codigo + SoDigitos(evento.chNFe) + fmt::format("{:02d}", evento.nSeqEvento);
    const int orgao = evento.cOrgao();

    gerador.EscreverGrupo(TagComNameSpace("evento", versao), "");
    gerador.EscreverGrupo("infEvento" + Atributo("Id", evento.Id), "");
    // A key with 43 digits gives an Id of 53 characters and ends up here. The Id has already been
    // written by then.
    if (evento.Id.size() < 54)
        gerador.RegistrarAlerta("HP07", "ID", "", A("ID de Evento inválido"));
    gerador.EscreverCampo(fcInteiro, "HP08", "cOrgao", 1, 2, 1, std::int64_t{orgao});
    gerador.EscreverCampo(fcTexto, "HP09", "tpAmb", 1, 1, 1, TipoAmbienteParaTexto(evento.tpAmb),
                          A("Identificação do Ambiente"));
    EscreverCNPJCPF(gerador, "HP10", "HP11", evento.CNPJ);
    gerador.EscreverCampo(fcTexto, "HP12", "chNFe", 44, 44, 1, evento.chNFe, "Chave do DFe");
    if (!ChaveAcessoValida(evento.chNFe))
        gerador.RegistrarAlerta("HP12", "chNFe", "", A("Chave de NFe inválida"));
    gerador.EscreverCampo(fcTexto, "HP13", "dhEvento", 1, 50, 1, DataHoraComFuso(evento.dhEvento, orgao));
    // The conversion cannot meet an empty text, because TipoEvento raises for a type without a
    // code.
    gerador.EscreverCampo(fcInteiro, "HP14", "tpEvento", 6, 6, 1, std::int64_t{std::stoll(codigo)});
    gerador.EscreverCampo(fcInteiro, "HP15", "nSeqEvento", 1, 2, 1, std::int64_t{evento.nSeqEvento});
    // Fixed, unlike the versao attributes, which follow the version of the batch.
    gerador.EscreverCampo(fcTexto, "HP16", "verEvento", 1, 4, 1, AnsiString("1.00"));
    gerador.EscreverGrupo("detEvento" + Atributo("versao", versao), "");
    // Raises for a type without a description, at a point where evento, infEvento and detEvento
    // are still open in the text.
    gerador.EscreverCampo(fcTexto, "HP19", "descEvento", 5, 60, 1, evento.descEvento());
    EscreverDetalhe(gerador, evento);
    gerador.EscreverGrupo("/detEvento", "");
    gerador.EscreverGrupo("/infEvento", "");
    gerador.EscreverGrupo("/evento", "");
}

}  // namespace

TEventoNFe::TEventoNFe() : Gerador_(std::make_unique<TGerador>()) {}

// Needs the complete TGerador, which the header only declares.
TEventoNFe::~TEventoNFe() = default;

bool TEventoNFe::MontarXML() {
    TGerador& gerador = Gerador();
    // Each call rebuilds the text from the start, so calling again after changing an event does
    // not append a second batch.
    gerador.ArquivoFormatoXML.clear();
    gerador.EscreverGrupo(TagComNameSpace("envEvento", Versao), "");
    gerador.EscreverCampo(fcInteiro, "HP03", "idLote", 1, 15, 1, std::int64_t{idLote}, "Numero do Lote");
    for (auto& item : Evento())
        EscreverEvento(gerador, item->InfEvento, Versao);
    gerador.EscreverGrupo("/envEvento", "");
    return gerador.ListaDeAlertas.empty();
}
