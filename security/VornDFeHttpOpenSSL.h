#pragma once

#include <memory>

#include "platform/Text.h"
#include "security/VornDFeSSL.h"

// HTTPS over libcurl with OpenSSL. The client certificate and key come from the PKCS#12 bytes in
// memory; the server's certificate is always verified (chain, validity, host name) against the
// system store or the facade's CABundleFile.
class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
public:
    explicit TDFeHttpOpenSSL(TDFeSSL& ADFeSSL);
    ~TDFeHttpOpenSSL() override;

    AnsiString ClassName() const override { return "TDFeHttpOpenSSL"; }

    // The HTTP status of the last request, 0 when none arrived.
    int CodigoRetornoHttp() override { return FCodigoRetornoHttp; }
    // The libcurl result code of the last request (0 when it completed).
    int CodigoErroInterno() override { return FCodigoErroInterno; }
    void ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                        const AnsiString& MimeType) override;
    AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                      const AnsiString& MimeType) override;
    // Connections opened so far: calls with the same certificate, trust, TLS and proxy settings go
    // over one connection and TLS session.
    long ConnectionsOpened() const;

private:
    struct TCliente;
    std::unique_ptr<TCliente> FCliente;
    int FCodigoRetornoHttp = 0;
    int FCodigoErroInterno = 0;

    AnsiString TextoDaFalha(int Resultado) const;
};
