#pragma once

#include "documents/dcxConversao.h"
#include "platform/Text.h"

// Code tables of the NF-e: document model, layout version, schemas, and the service name and schema
// of each service layout.

enum TdcxModeloDF : int { moNFe, moNFCe };

enum TdcxVersaoDF : int { ve200, ve300, ve310, ve400 };

enum TSchemaNFe : int {
    schErro,
    schNfe,
    schcancNFe,
    schInutNFe,
    schEnvCCe,
    schEnvEventoCancNFe,
    schEnvConfRecebto,
    schEnvEPEC,
    schresNFe,
    schresEvento,
    schprocNFe,
    schprocEventoNFe,
    schconsReciNFe,
    schconsSitNFe,
    schconsStatServ,
    schconsCad,
    schenvEvento,
    schconsNFeDest,
    schdownloadNFe,
    schretEnviNFe,
    schadmCscNFCe,
    schdistDFeInt,
    scheventoEPEC
};

// The request layout of each NF-e service; the address book names them by service name.
enum TLayoutServico : int {
    loRecepcao,
    loRetRecepcao,
    loCancelamento,
    loInutilizacao,
    loConsulta,
    loStatusServico,
    loConsultaCadastro,
    loEventoExtra,
    loEvento,
    loEventoAN,
    loConsultaDest,
    loDownload,
    loAutorizacao,
    loRetAutorizacao,
    loAdministrarCSC,
    loDistribuicaoDFe,
    loEventoEPECNFCe
};

AnsiString ModeloDFParaTexto(TdcxModeloDF valor);
TdcxModeloDF TextoParaModeloDF(bool& ok, const AnsiString& texto);
// "NFCe" for moNFCe, "NFe" for any other value.
AnsiString PrefixoDoModelo(TdcxModeloDF valor);

// 2.00, 3.00, 3.10 or 4.00; 0 for a value outside the table.
double VersaoDFParaNumero(TdcxVersaoDF valor);
// The highest version not above the number (ve200 below 3); always succeeds.
TdcxVersaoDF NumeroParaVersaoDF(bool& ok, double numero);

// The member name without "sch" ("envEvento"); empty for a value outside the table.
AnsiString SchemaParaTexto(TSchemaNFe valor);
// A schema name or file stem ("envEvento_v1.00") to its member, letter case ignored; -1 when unknown.
TSchemaNFe TextoParaSchema(const AnsiString& texto);

// schErro for a layout outside the table.
TSchemaNFe LayoutParaSchema(TLayoutServico layout);
// The address book's key stem ("RecepcaoEvento"); empty for a layout outside the table.
AnsiString LayoutParaServico(TLayoutServico layout);
// The lowest layout whose service name is exactly the text; ok false (and loRecepcao) when none is.
TLayoutServico ServicoParaLayout(const AnsiString& servico, bool& ok);

// Authority status codes of an authorised or a voided NF-e.
bool CstatConfirmada(int cStat);
bool CstatCancelada(int cStat);
// Whether the model and layout version send invoices through the authorisation service.
bool UsaAutorizacao(TdcxVersaoDF VersaoDF, TdcxModeloDF ModeloDF, int cUF);
// The authority whose services a call uses: in contingency the contingency authority serves every
// state, else the given one.
AnsiString ServiceAuthority(TdcxTipoEmissao FormaEmissao, const AnsiString& UF);
