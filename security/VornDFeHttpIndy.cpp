/*
 * Sends SOAP requests over the WinINet-based request component. Enviar checks the URL, copies the
 * facade's settings into the component and executes the request. Before the post, the component
 * calls back into AntesDePostar, which sets on the open request handle what has to be set there:
 * client certificate, proxy credentials and content type. Failures from either stage come out of
 * Enviar as one exception type with both error codes in its text.
 */
#include "security/VornDFeHttpIndy.h"
#include "security/TransportPolicy.h"

#include <string>

#include "documents/VornDFeException.h"
#include "platform/FileNames.h"
#include "platform/Secrets.h"
#include "platform/StrUtils.h"

namespace {

void Definir(wininet::HINTERNET Requisicao, wininet::DWORD Opcao, const void* Valor, wininet::DWORD Tamanho,
             const char* Falha) {
    // The error code is read straight after the failed call, as a later system call could replace
    // it.
    if (!wininet::InternetSetOptionA(Requisicao, Opcao, Valor, Tamanho)) {
        throw EVornDFeException(Falha + std::to_string(wininet::GetLastError()));
    }
}

}  // namespace

int TDFeHttpIndy::CodigoErroInterno() {
    // This is the calling thread's last-error value at the moment of the call, not a code stored
    // with the request, so it has to be read soon after the failure.
    return static_cast<int>(wininet::GetLastError());
}

void TDFeHttpIndy::ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                                  const AnsiString& MimeType) {
    soaphttp::THTTPReqResp& Req = FHTTPReqResp;
    const bool ComProxy = !FpDFeSSL.ProxyHost().empty();
    // Host "proxy" and port "3128" give "proxy:3128". Without a host, the proxy, user and password
    // are all emptied, so nothing remains from an earlier call.
    Req.Proxy = ComProxy ? FpDFeSSL.ProxyHost() + ":" + FpDFeSSL.ProxyPort() : AnsiString();
    Req.UserName = ComProxy ? FpDFeSSL.ProxyUser() : AnsiString();
    platform::ReplaceSecret(Req.Password, ComProxy ? FpDFeSSL.ProxyPass() : AnsiString());
    Req.ConnectTimeout = FpDFeSSL.TimeOut();
    Req.SendTimeout = FpDFeSSL.TimeOut();
    Req.ReceiveTimeout = FpDFeSSL.TimeOut();
    FMimeType = MimeType;
    // The handler captures this object and runs later, inside Execute. It receives only the
    // request handle, which is why the MIME type is kept in FMimeType.
    Req.OnBeforePost = [this](wininet::HINTERNET Requisicao) { AntesDePostar(Requisicao); };
    Req.SoapAction = SoapAction;
    Req.URL = URL;
    Req.CABundleFile = FpDFeSSL.CABundleFile().empty()
                           ? std::string()
                           : platform::ToSystemPath(FpDFeSSL.CABundleFile()).string();
    Req.MaxAnswerSize = FpDFeSSL.MaxAnswerSize();
}

void TDFeHttpIndy::AntesDePostar(wininet::HINTERNET Requisicao) {
    if (FpDFeSSL.UseCertificateHTTP()) {
        Definir(Requisicao, wininet::INTERNET_OPTION_CLIENT_CERT_CONTEXT, FpDFeSSL.ContextoCertificado(),
                sizeof(wincrypt::CERT_CONTEXT), "Erro ao ajustar INTERNET_OPTION_CLIENT_CERT_CONTEXT: ");
    }
    const AnsiString& Usuario = FpDFeSSL.ProxyUser();
    // The trimmed view serves only for the test: a user name of blanks counts as none, while any
    // other is passed on with its blanks. The password below follows the same rule.
    if (!TrimView(Usuario).empty()) {
        Definir(Requisicao, wininet::INTERNET_OPTION_PROXY_USERNAME, Usuario.c_str(),
                static_cast<wininet::DWORD>(Usuario.size()),
                "Erro ao ajustar INTERNET_OPTION_PROXY_USERNAME: ");
    }
    const AnsiString& Senha = FpDFeSSL.ProxyPass();
    if (!TrimView(Senha).empty()) {
        Definir(Requisicao, wininet::INTERNET_OPTION_PROXY_PASSWORD, Senha.c_str(),
                static_cast<wininet::DWORD>(Senha.size()),
                "Erro ao ajustar INTERNET_OPTION_PROXY_PASSWORD: ");
    }
    const AnsiString Tipo = "Content-Type: " + FMimeType;
    // ADD together with REPLACE overwrites a Content-Type already on the request, or adds one if
    // there is none.
    wininet::HttpAddRequestHeadersA(Requisicao, Tipo.c_str(), static_cast<wininet::DWORD>(Tipo.size()),
                                    wininet::HTTP_ADDREQ_FLAG_ADD | wininet::HTTP_ADDREQ_FLAG_REPLACE);
}

AnsiString TDFeHttpIndy::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL,
                                const AnsiString& SoapAction, const AnsiString& MimeType) {
    RequireHttps(URL);
    ConfigurarHTTP(URL, SoapAction, MimeType);
    std::string Resposta;
    try {
        FHTTPReqResp.Execute(ConteudoXML, Resposta);
    } catch (const std::runtime_error& E) {
        // The component's failures and the before-post handler's alike.
        throw EVornDFeException("Erro Interno: " + std::to_string(CodigoErroInterno()) +
                                "\r\nErro HTTP: " + std::to_string(CodigoRetornoHttp()) + "\r\n" + E.what());
    }
    return Resposta;
}
