#pragma once

#include <memory>

#include "security/VornDFeSSL.h"
#include "security/VornWinReqRespClass.h"

// HTTPS through the platform's HTTP services: WinINet for httpWinINet, WinHTTP otherwise. The client
// certificate is the certificate back-end's context.
class TDFeHttpWinHttp : public TDFeSSLHttpClass {
public:
    TDFeHttpWinHttp(TDFeSSL& ADFeSSL, TSSLHttpLib Lib);

    AnsiString ClassName() const override { return "TDFeHttpWinHttp"; }

    int CodigoRetornoHttp() override { return FReqResp->CodigoRetornoHttp; }
    int CodigoErroInterno() override { return FReqResp->CodigoErroInterno; }
    void ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                        const AnsiString& MimeType) override;
    AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                      const AnsiString& MimeType) override;

    TVornWinReqResp& ReqResp() { return *FReqResp; }

private:
    std::unique_ptr<TVornWinReqResp> FReqResp;
};
