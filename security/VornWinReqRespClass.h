#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Text.h"
#include "platform/WinINetCore.h"
#include "security/VornDFeSSL.h"

// Failures of the request classes.
class EVornWinReqResp : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One HTTP POST through a platform HTTP service, with the certificate context as client
// certificate. The request classes perform it; this base holds the settings and the results.
class TVornWinReqResp {
public:
    TVornWinReqResp() = default;
    // The proxy password is overwritten, not just freed.
    virtual ~TVornWinReqResp();
    TVornWinReqResp(const TVornWinReqResp&) = delete;
    TVornWinReqResp& operator=(const TVornWinReqResp&) = delete;

    virtual AnsiString ClassName() const { return "TVornWinReqResp"; }

    wincrypt::PCCERT_CONTEXT CertContext = nullptr;
    AnsiString SOAPAction;
    AnsiString MimeType = "application/soap+xml";
    AnsiString Charset = "utf-8";
    AnsiString Data;
    AnsiString ProxyHost;
    AnsiString ProxyPort;
    AnsiString ProxyUser;
    AnsiString ProxyPass;
    TSSLType SSLType = LT_all;
    // Milliseconds; 0 = the carrier's default.
    int TimeOut = 0;
    AnsiString URL;
    // Ours: the authorities trusted for the server (empty = the system's) and the answer size limit.
    AnsiString CABundleFile;
    std::size_t MaxAnswerSize = std::size_t{64} << 20;

    int CodigoErroInterno = 0;
    int CodigoRetornoHttp = 0;

    // "Erro: " + the code, and " - " with its message when there is one.
    virtual AnsiString TextoErro(winnet::DWORD Codigo) const;
    // The thread's last platform error; the HTTP status of the request, 0 without one.
    virtual void AtualizarCodigos(winnet::Handle* Requisicao);
    // Posts Data; the answer's body replaces the stream.
    virtual void Execute(std::string& Stream);
    void Execute(const AnsiString& AData, std::string& Stream);

protected:
    struct TPartesURL {
        bool Seguro = false;
        AnsiString Host;
        std::uint16_t Porta = 0;
        // Without the query, which is not sent.
        AnsiString Caminho;
    };
    TPartesURL DividirURL() const;
    // ProxyHost, with ":" and ProxyPort when a port is given; empty without proxy.
    AnsiString ProxyComPorta() const;
    // Host, content type, accepted charset and SOAP action, each line ended by "\r\n".
    AnsiString Cabecalhos(const TPartesURL& Partes) const;
};
