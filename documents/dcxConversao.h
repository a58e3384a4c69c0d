#pragma once

#include "platform/Text.h"

// Code tables of the fiscal documents: each enumeration and the code text its XML field carries.
// Member to code gives an empty text for a value outside the table; code to member compares without
// regard to letter case, the last matching entry wins, and an unknown code gives the first member
// with ok false. The enumerations have a fixed underlying type so that any stored ordinal is a valid
// value to convert.

enum TdcxTipoAmbiente : int { taProducao, taHomologacao };

enum TdcxTpEvento : int {
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEncerramento,
    teEPEC,
    teInclusaoCondutor,
    teMultiModal,
    teRegistroPassagem,
    teRegistroPassagemBRId,
    teEPECNFe,
    teRegistroCTe,
    teRegistroPassagemNFeCancelado,
    teRegistroPassagemNFeRFID,
    teCTeCancelado,
    teMDFeCancelado,
    teVistoriaSuframa,
    tePedProrrog1,
    tePedProrrog2,
    teCanPedProrrog1,
    teCanPedProrrog2,
    teEventoFiscoPP1,
    teEventoFiscoPP2,
    teEventoFiscoCPP1,
    teEventoFiscoCPP2,
    teRegistroPassagemNFe,
    teConfInternalizacao,
    teCTeAutorizado,
    teMDFeAutorizado,
    tePrestDesacordo,
    teGTV,
    teMDFeAutorizado2
};

enum TdcxTipoEmissao : int {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};

enum TdcxTipoNFe : int { tnEntrada, tnSaida };

enum TdcxAutorEvento : int { aeAutor1, aeAutor2, aeAutor3, aeAutor5, aeAutor6, aeAutor9 };

enum TdcxIndicadorNFe : int { inTodas, inSemManifestacaoComCiencia, inSemManifestacaoSemCiencia };

enum TdcxIndicadorEmissor : int { ieTodos, ieRaizCNPJDiferente };

enum TdcxIndicadorContinuacao : int { icNaoPossuiMaisDocumentos, icPossuiMaisDocumentos };

// Enumerations of the documents that have no code text.
enum TDetFormato : int { tdetInteger, tdetMascara };

enum TdcxTagAssinatura : int { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };

enum TPosRecibo : int { prCabecalho, prRodape };

AnsiString TipoAmbienteParaTexto(TdcxTipoAmbiente valor);
TdcxTipoAmbiente TextoParaTipoAmbiente(bool& ok, const AnsiString& texto);

// The event table is searched in order and its first match wins.
AnsiString TpEventoParaTexto(TdcxTpEvento valor);
TdcxTpEvento TextoParaTpEvento(bool& ok, const AnsiString& texto);
// Used to name folders; empty for teMDFeAutorizado2.
AnsiString TpEventoParaNomeCurto(TdcxTpEvento valor);
// The event's descEvento; raises EventoException for a type without one.
AnsiString TpEventoParaDescricao(TdcxTpEvento valor);

AnsiString TipoEmissaoParaTexto(TdcxTipoEmissao valor);
TdcxTipoEmissao TextoParaTipoEmissao(bool& ok, const AnsiString& texto);

AnsiString TipoNFeParaTexto(TdcxTipoNFe valor);
TdcxTipoNFe TextoParaTipoNFe(bool& ok, const AnsiString& texto);

AnsiString AutorEventoParaTexto(TdcxAutorEvento valor);
TdcxAutorEvento TextoParaAutorEvento(bool& ok, const AnsiString& texto);

AnsiString IndicadorNFeParaTexto(TdcxIndicadorNFe valor);
TdcxIndicadorNFe TextoParaIndicadorNFe(bool& ok, const AnsiString& texto);

AnsiString IndicadorEmissorParaTexto(TdcxIndicadorEmissor valor);
TdcxIndicadorEmissor TextoParaIndicadorEmissor(bool& ok, const AnsiString& texto);

AnsiString IndicadorContinuacaoParaTexto(TdcxIndicadorContinuacao valor);
TdcxIndicadorContinuacao TextoParaIndicadorContinuacao(bool& ok, const AnsiString& texto);
