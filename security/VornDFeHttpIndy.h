#pragma once

#include "platform/WinINetSoap.h"
#include "security/VornDFeSSL.h"

// HTTPS through the platform's SOAP HTTP request component, with the certificate context set as
// client certificate right before each post.
class TDFeHttpIndy : public TDFeSSLHttpClass {
public:
    using TDFeSSLHttpClass::TDFeSSLHttpClass;

    AnsiString ClassName() const override { return "TDFeHttpIndy"; }

    int CodigoErroInterno() override;
    void ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                        const AnsiString& MimeType) override;
    AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                      const AnsiString& MimeType) override;

private:
    soaphttp::THTTPReqResp FHTTPReqResp;
    AnsiString FMimeType;

    void AntesDePostar(wininet::HINTERNET Requisicao);
};
