/*
 * Supplies what the concrete request classes share: splitting the URL, composing the proxy and
 * header texts, and turning platform error codes into messages. A derived Execute takes the URL
 * parts first, passes them on to Cabecalhos, and relies on AtualizarCodigos to store the error
 * that TextoErro then describes. The base's own one-argument Execute only raises, so a usable
 * class must override it.
 */
#include "security/VornWinReqRespClass.h"

#include <charconv>

#include "platform/CurlTransfer.h"
#include "platform/Secrets.h"
#include "platform/StrUtils.h"
#include "platform/WinINet.h"

// The platform's message wins, and the table below serves only codes for which it is blank. Code
// 12002 without a platform message gives "Erro: 12002 - TimeOut de Requisição"; an unlisted code
// without one gives just "Erro: " and the number.
AnsiString TVornWinReqResp::TextoErro(winnet::DWORD Codigo) const {
    AnsiString Texto = "Erro: " + std::to_string(Codigo);
    AnsiString Mensagem = AnsiString(TrimView(wininet::InternetErrorMessage(Codigo)));
    if (Mensagem.empty()) {
        switch (Codigo) {
            case 12002:
                Mensagem = A("TimeOut de Requisição");
                break;
            case 12007:
                Mensagem = A("O nome do servidor não pode ser resolvido");
                break;
            case 12029:
                Mensagem = A("Conexão com o Servidor falhou");
                break;
            case 12030:
                Mensagem =
                    A("A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL "
                      "incompatível foi encontrado");
                break;
            case 12031:
                Mensagem = A("A conexão com o servidor foi redefinida");
                break;
            case 12045:
                Mensagem = A("Certificado raiz não é confiável pelo provedor de confiança");
                break;
            case 12057:
                Mensagem =
                    A("Revogação do Certificado não pode ser verificada porque o servidor de "
                      "revogação está offline");
                break;
            case 12157:
                Mensagem = A("Erro relacionado ao Canal Seguro");
                break;
            case 12175:
                // Then which certificate, and how to trust its authority when it is one of the ICP-Brasil.
                Mensagem = A("Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) "
                             "enviado pelo servidor") +
                           (winnet::LastDetail().empty() ? std::string() : " (" + winnet::LastDetail() + ")");
                break;
            case 12185:
                Mensagem =
                    A("O contexto para o certificado de cliente SSL não tem uma chave privada associada "
                      "a ele. O certificado de cliente pode ter sido importado para o computador sem a "
                      "chave privada");
                break;
            case 12186:
                Mensagem = A("Falha ao obter a Chave Privada do Certificado para comunicação segura");
                break;
            default:
                break;
        }
    }
    if (!Mensagem.empty()) {
        Texto += " - " + Mensagem;
    }
    return Texto;
}

// The last error belongs to the calling thread and later platform calls can replace it, so call
// this on the same thread right after the step of interest. Overrides call it first and then add
// the HTTP status.
void TVornWinReqResp::AtualizarCodigos(winnet::Handle*) {
    CodigoErroInterno = static_cast<int>(winnet::GetLastError());
}

// ClassName is virtual, so the message names the actual class that lacks an override.
void TVornWinReqResp::Execute(std::string&) {
    throw EVornWinReqResp(A("Metodo \"Execute\" não implementado em ") + ClassName());
}

// Stores the body in Data, where it remains after the call, and then reaches the derived class
// through the virtual one-argument overload.
void TVornWinReqResp::Execute(const AnsiString& AData, std::string& Stream) {
    Data = AData;
    Execute(Stream);
}

TVornWinReqResp::TPartesURL TVornWinReqResp::DividirURL() const {
    const curltransfer::UrlParts Url = curltransfer::SplitUrl(URL);
    TPartesURL Partes;
    Partes.Seguro = UpperCase(Url.Scheme) == "HTTPS";
    Partes.Host = Url.Host;
    Partes.Caminho = Url.Path.empty() ? "/" : Url.Path;
    // libcurl only gives a port that is a number from 1 to 65535.
    std::uint16_t Porta = 0;
    // An empty port text makes from_chars report an error, which selects the scheme's default port
    // below.
    if (std::from_chars(Url.Port.data(), Url.Port.data() + Url.Port.size(), Porta).ec == std::errc()) {
        Partes.Porta = Porta;
    } else {
        Partes.Porta =
            Partes.Seguro ? wininet::INTERNET_DEFAULT_HTTPS_PORT : wininet::INTERNET_DEFAULT_HTTP_PORT;
    }
    return Partes;
}

// A port of "0" counts as no port: "proxyhost" with "3128" gives "proxyhost:3128", with "0" just
// "proxyhost". Both request classes take the empty result as the sign to use the system's proxy
// setting.
AnsiString TVornWinReqResp::ProxyComPorta() const {
    if (ProxyHost.empty()) {
        return {};
    }
    return ProxyPort.empty() || ProxyPort == "0" ? ProxyHost : ProxyHost + ":" + ProxyPort;
}

AnsiString TVornWinReqResp::Cabecalhos(const TPartesURL& Partes) const {
    AnsiString Host = Partes.Host;
    // The Host header names the port only when it is neither 80 nor 443, so 8443 yields
    // "host:8443".
    if (Partes.Porta != wininet::INTERNET_DEFAULT_HTTP_PORT &&
        Partes.Porta != wininet::INTERNET_DEFAULT_HTTPS_PORT) {
        Host += ":" + std::to_string(Partes.Porta);
    }
    // A MIME type that already names its charset gets it once.
    const bool ComCharset = LowerCase(MimeType).find("charset=") != AnsiString::npos;
    // With MimeType "text/xml" and Charset "utf-8" the type line reads "Content-Type: text/xml;
    // charset=utf-8". Each line needs its "\r\n", as the block is handed over as a single string.
    AnsiString Texto = "Host: " + Host + "\r\n" + "Content-Type: " + MimeType +
                       (ComCharset ? AnsiString() : "; charset=" + Charset) + "\r\n" +
                       "Accept-Charset: " + Charset + "\r\n";
    // The action is sent in double quotes, and the whole header is left out when none is set.
    if (!SOAPAction.empty()) {
        Texto += "SOAPAction: \"" + SOAPAction + "\"\r\n";
    }
    return Texto;
}

TVornWinReqResp::~TVornWinReqResp() {
    platform::WipeSecret(ProxyPass);
}
