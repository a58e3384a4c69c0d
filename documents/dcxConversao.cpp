/*
 * Converts the enums of the NF-e documents to the codes written in the XML and back. Each enum has
 * a constant table whose row order follows the enum, and shared helpers search it in either
 * direction. The event table holds three texts per row, so its functions also say which column
 * they want. Reading functions report through `ok` whether the code was found, and only the event
 * description raises an exception of its own when it is blank.
 */
#include "documents/dcxConversao.h"

#include <array>
#include <string_view>

#include "documents/VornDFeException.h"
#include "documents/dcxTabelaCodigos.h"

namespace {

// In this table and those below, the position is the enum value and the text is the code. Moving
// an entry without changing the enum would silently change the codes written.
constexpr std::array<std::string_view, 2> kTipoAmbiente{"1", "2"};
constexpr std::array<std::string_view, 9> kTipoEmissao{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::array<std::string_view, 2> kTipoNFe{"0", "1"};
// The codes skip 4, 7 and 8, so a code cannot be computed from the enum value: position 3 holds
// "5".
constexpr std::array<std::string_view, 6> kAutorEvento{"1", "2", "3", "5", "6", "9"};
constexpr std::array<std::string_view, 3> kIndicadorNFe{"0", "1", "2"};
constexpr std::array<std::string_view, 2> kIndicadorEmissor{"0", "1"};
constexpr std::array<std::string_view, 2> kIndicadorContinuacao{"0", "1"};

// One row per event type. The conversions pick a column by member pointer, so code, short name and
// description share the same row order.
struct Evento {
    std::string_view codigo;
    std::string_view nomeCurto;
    std::string_view descricao;  // empty: the type has no description
};

// The codes are all distinct, but the other columns are not: 110113 and 110140 share the name
// "EPEC", and four rows read "Evento Fisco". Only the code identifies an event.
constexpr std::array<Evento, 34> kEventos{{
    {"110110", "CCe", "Carta de Correcao"},
    {"110111", "Cancelamento", "Cancelamento"},
    {"210200", "Confirmacao", "Confirmacao da Operacao"},
    {"210210", "Ciencia", "Ciencia da Operacao"},
    {"210220", "Desconhecimento", "Desconhecimento da Operacao"},
    {"210240", "NaoRealizada", "Operacao nao Realizada"},
    {"110112", "Encerramento", "Encerramento"},
    {"110113", "EPEC", "EPEC"},
    {"110114", "IncCondutor", "Inclusao Condutor"},
    {"110160", "Multimodal", "Registro Multimodal"},
    {"310620", "RegPassagem", "Registro de Passagem"},
    {"510620", "RegPassagemBRId", "Registro de Passagem BRId"},
    {"110140", "EPEC", "EPEC"},
    {"610600", "RegCTe", "CT-e Autorizado para NF-e"},
    {"610501", "RegPassagemNFeCancelado", "Registro de Passagem para NF-e Cancelado"},
    {"610550", "RegPassagemNFeRFID", "Registro de Passagem para NF-e RFID"},
    {"610601", "CTeCancelado", "CT-e Cancelado"},
    {"610611", "MDFeCancelado", "MDF-e Cancelado"},
    {"990900", "VistoriaSuframa", "Vistoria SUFRAMA"},
    {"111500", "PedProrrog1", "Pedido de Prorrogacao"},
    {"111501", "PedProrrog2", "Pedido de Prorrogacao"},
    {"111502", "CanPedProrrog1", "Cancelamento de Pedido de Prorrogacao"},
    {"111503", "CanPedProrrog2", "Cancelamento de Pedido de Prorrogacao"},
    {"411500", "EventoFiscoPP1", "Evento Fisco"},
    {"411501", "EventoFiscoPP2", "Evento Fisco"},
    {"411502", "EventoFiscoCPP1", "Evento Fisco"},
    {"411503", "EventoFiscoCPP2", "Evento Fisco"},
    {"610500", "RegPassagemNFe", "Registro de Passagem NF-e"},
    {"990910", "ConfInternalizacao", "Confirmacao de Internalizacao da Mercadoria na SUFRAMA"},
    {"000000", "CTeAutorizado", "CT-e Autorizado"},
    {"610610", "MDFeAutorizado", "MDF-e Autorizado"},
    {"610110", "PrestDesacordo", ""},
    {"110170", "GTV", ""},
    {"310610", "", "MDF-e Autorizado"},
}};
// Ties the row count to the last enumerator, so adding one without the other fails to compile. It
// compares only the count: two swapped rows would still pass.
static_assert(kEventos.size() == teMDFeAutorizado2 + 1);

}  // namespace

AnsiString TipoAmbienteParaTexto(TdcxTipoAmbiente valor) {
    return dcx::ValorParaCodigo(kTipoAmbiente, valor);
}

// A caller that ignores `ok` cannot tell an unknown code from a real one; LerTipoAmbiente does so
// and takes production in that case.
TdcxTipoAmbiente TextoParaTipoAmbiente(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxTipoAmbiente>(ok, texto, kTipoAmbiente);
}

AnsiString TpEventoParaTexto(TdcxTpEvento valor) {
    return dcx::ValorParaCodigo(kEventos, valor, &Evento::codigo);
}

TdcxTpEvento TextoParaTpEvento(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxTpEvento>(ok, texto, kEventos, dcx::Coincidencia::Primeira,
                                              &Evento::codigo);
}

// May be empty without raising: 310610 has a description but no short name.
AnsiString TpEventoParaNomeCurto(TdcxTpEvento valor) {
    return dcx::ValorParaCodigo(kEventos, valor, &Evento::nomeCurto);
}

AnsiString TpEventoParaDescricao(TdcxTpEvento valor) {
    const AnsiString descricao = dcx::ValorParaCodigo(kEventos, valor, &Evento::descricao);
    // The rows 610110 and 110170 have no description and raise here, although their codes and
    // short names can still be read.
    if (descricao.empty())
        throw EventoException(A("Descrição do Evento não Implementado!"));
    return descricao;
}

AnsiString TipoEmissaoParaTexto(TdcxTipoEmissao valor) {
    return dcx::ValorParaCodigo(kTipoEmissao, valor);
}

TdcxTipoEmissao TextoParaTipoEmissao(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxTipoEmissao>(ok, texto, kTipoEmissao);
}

AnsiString TipoNFeParaTexto(TdcxTipoNFe valor) {
    return dcx::ValorParaCodigo(kTipoNFe, valor);
}

TdcxTipoNFe TextoParaTipoNFe(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxTipoNFe>(ok, texto, kTipoNFe);
}

AnsiString AutorEventoParaTexto(TdcxAutorEvento valor) {
    return dcx::ValorParaCodigo(kAutorEvento, valor);
}

TdcxAutorEvento TextoParaAutorEvento(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxAutorEvento>(ok, texto, kAutorEvento);
}

// TConsNFeDest writes this result into a field of exactly one character, as it does with the
// issuer indicator, so the codes in both tables must stay one character long.
AnsiString IndicadorNFeParaTexto(TdcxIndicadorNFe valor) {
    return dcx::ValorParaCodigo(kIndicadorNFe, valor);
}

TdcxIndicadorNFe TextoParaIndicadorNFe(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxIndicadorNFe>(ok, texto, kIndicadorNFe);
}

AnsiString IndicadorEmissorParaTexto(TdcxIndicadorEmissor valor) {
    return dcx::ValorParaCodigo(kIndicadorEmissor, valor);
}

TdcxIndicadorEmissor TextoParaIndicadorEmissor(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxIndicadorEmissor>(ok, texto, kIndicadorEmissor);
}

AnsiString IndicadorContinuacaoParaTexto(TdcxIndicadorContinuacao valor) {
    return dcx::ValorParaCodigo(kIndicadorContinuacao, valor);
}

TdcxIndicadorContinuacao TextoParaIndicadorContinuacao(bool& ok, const AnsiString& texto) {
    return dcx::CodigoParaValor<TdcxIndicadorContinuacao>(ok, texto, kIndicadorContinuacao);
}
