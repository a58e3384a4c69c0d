/*
 * Passes a caller's request on with hardly any interpretation: address, SOAP action and XML are
 * taken over unchanged, and only the version is read out of the XML. The answer is whatever the
 * SOAP body holds, and no status in it is examined, so a refusal still counts as a completed call.
 */
#include "webservices/NFeEnvioWebService.h"

#include "documents/VornUtil.h"
#include "webservices/NFeServiceTexts.h"

TNFeEnvioWebService::TNFeEnvioWebService(NFeServiceHost& AOwner) : TNFeWebService(AOwner) {
    TNFeEnvioWebService::Limpar();
}

void TNFeEnvioWebService::Limpar() {
    TNFeWebService::Limpar();
    Status = stEnvioWebService;
    NomeArqEnvio.clear();
    NomeArqResposta.clear();
}

void TNFeEnvioWebService::DefinirURL() {
    URL = URLEnvio;
    // GerarVersaoDadosSoap writes this value into its element, so it must be set by then;
    // versao="4.00" gives 4.00.
    VersaoDados = ConteudoEntre(XMLEnvio, "versao=\"", "\"");
}

void TNFeEnvioWebService::DefinirServicoEAction() {
    Servico = SoapActionEnvio;
    SoapAction = Servico;
}

void TNFeEnvioWebService::DefinirDadosMsg() {
    DadosMsg = XMLEnvio;
}

// The caller reads the answer itself.
bool TNFeEnvioWebService::TratarResposta() {
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, "soap:Body");
    return true;
}

// No address book: the version is the one the caller's XML declares.
AnsiString TNFeEnvioWebService::GerarVersaoDadosSoap() {
    return "<versaoDados>" + VersaoDados + "</versaoDados>";
}

AnsiString TNFeEnvioWebService::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService: " + Servico);
}
