/*
 * Sends SOAP requests through one of two Windows HTTP stacks behind a common request object. The
 * constructor picks the stack once; after that both are driven alike. Enviar checks the URL,
 * copies the facade's settings into the object, executes, and turns a failure into one exception
 * type carrying both codes.
 */
#include "security/VornDFeHttpWinApi.h"

#include <string>

#include "documents/VornDFeException.h"
#include "platform/Secrets.h"
#include "security/TransportPolicy.h"
#include "security/VornWinHTTPReqResp.h"
#include "security/VornWinINetReqResp.h"

TDFeHttpWinHttp::TDFeHttpWinHttp(TDFeSSL& ADFeSSL, TSSLHttpLib Lib) : TDFeSSLHttpClass(ADFeSSL) {
    if (Lib == httpWinINet) {
        FReqResp = std::make_unique<TVornWinINetReqResp>();
    } else {
        // Any library choice other than httpWinINet ends up with WinHTTP.
        FReqResp = std::make_unique<TVornWinHTTPReqResp>();
    }
}

void TDFeHttpWinHttp::ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                                     const AnsiString& MimeType) {
    TVornWinReqResp& Req = *FReqResp;
    // The request object is reused, so the context is set to null explicitly when no certificate
    // is wanted; otherwise the previous one would remain.
    Req.CertContext = FpDFeSSL.UseCertificateHTTP() ? FpDFeSSL.ContextoCertificado() : nullptr;
    Req.SSLType = FpDFeSSL.SSLType();
    Req.ProxyHost = FpDFeSSL.ProxyHost();
    Req.ProxyPort = FpDFeSSL.ProxyPort();
    Req.ProxyUser = FpDFeSSL.ProxyUser();
    platform::ReplaceSecret(Req.ProxyPass, FpDFeSSL.ProxyPass());
    Req.TimeOut = FpDFeSSL.TimeOut();
    Req.CABundleFile = FpDFeSSL.CABundleFile();
    Req.MaxAnswerSize = FpDFeSSL.MaxAnswerSize();
    Req.URL = URL;
    Req.SOAPAction = SoapAction;
    Req.MimeType = MimeType;
}

AnsiString TDFeHttpWinHttp::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL,
                                   const AnsiString& SoapAction, const AnsiString& MimeType) {
    RequireHttps(URL);
    ConfigurarHTTP(URL, SoapAction, MimeType);
    std::string Resposta;
    AnsiString Falha;
    bool Falhou = false;
    try {
        FReqResp->Execute(ConteudoXML, Resposta);
        const int Status = FReqResp->CodigoRetornoHttp;
        // A refused status raises nothing in Execute's catch, so Falha stays empty and the message
        // ends after the HTTP code.
        Falhou = Status != 200 && Status != 201 && Status != 202;
    } catch (const EVornWinReqResp& E) {
        Falhou = true;
        Falha = E.what();
    }
    if (Falhou) {
        throw EVornDFeException("Erro Interno: " + std::to_string(FReqResp->CodigoErroInterno) +
                                "\r\nErro HTTP: " + std::to_string(FReqResp->CodigoRetornoHttp) + "\r\n" +
                                Falha);
    }
    return Resposta;
}
