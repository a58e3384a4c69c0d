#pragma once

#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Posts the caller's XML to the caller's address with the caller's SOAP action, and saves nothing.
class TNFeEnvioWebService : public TNFeWebService {
public:
    explicit TNFeEnvioWebService(NFeServiceHost& AOwner);
    AnsiString ClassName() const override { return "TNFeEnvioWebService"; }
    void Limpar() override;

    AnsiString URLEnvio;
    AnsiString SoapActionEnvio;
    AnsiString XMLEnvio;  // its versao attribute becomes versaoDados

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString GerarVersaoDadosSoap() override;
    AnsiString MontarTextoErro(const std::exception& E) override;
};
