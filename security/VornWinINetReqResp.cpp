/*
 * Performs one HTTP POST over WinINet, with the settings and text helpers of the base class.
 * Execute opens the session, connection and request, sets options on the session and then on the
 * request, sends headers and body, and collects the answer in the stream. Setup failures raise
 * EVornWinReqResp with a fixed text, while the check after sending adds the platform error. The
 * HTTP status is stored but not judged, so the caller has to look at CodigoRetornoHttp.
 */
#include "security/VornWinINetReqResp.h"

#include <array>
#include <memory>

#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "platform/WinINet.h"

namespace {

// Closes a WinINet handle when its owner goes out of scope, also while an exception unwinds;
// unique_ptr does not call it for null.
struct TFecharHandle {
    void operator()(wininet::HINTERNET Handle) const { wininet::InternetCloseHandle(Handle); }
};
using THandle = std::unique_ptr<winnet::Handle, TFecharHandle>;

// Size of the read buffer; longer answers are gathered over several passes of the loop in Execute.
constexpr wininet::DWORD kTamanhoPedaco = 4097;

// Sets a text option and raises with the given message on failure. The length passed is that of
// the text without its terminating null.
void Definir(wininet::HINTERNET Handle, wininet::DWORD Opcao, const AnsiString& Texto, const char* Falha) {
    if (!wininet::InternetSetOptionA(Handle, Opcao, Texto.c_str(),
                                     static_cast<wininet::DWORD>(Texto.size()))) {
        throw EVornWinReqResp(Falha);
    }
}

}  // namespace

// Stores the last error through the base before querying, since the query may itself change that
// error. The status is requested as a number, so 200 arrives as the integer 200. Without a
// request, or when the query fails, the result is 0.
void TVornWinINetReqResp::AtualizarCodigos(winnet::Handle* Requisicao) {
    TVornWinReqResp::AtualizarCodigos(Requisicao);
    wininet::DWORD Status = 0;
    wininet::DWORD Tamanho = sizeof Status;
    CodigoRetornoHttp =
        Requisicao && wininet::HttpQueryInfoA(
                          Requisicao, wininet::HTTP_QUERY_STATUS_CODE | wininet::HTTP_QUERY_FLAG_NUMBER,
                          &Status, &Tamanho, nullptr)
            ? static_cast<int>(Status)
            : 0;
}

void TVornWinINetReqResp::Execute(std::string& Stream) {
    const TPartesURL Partes = DividirURL();
    // The certificate needs both an HTTPS address and a context; with either missing, the request
    // goes out without one.
    const bool ComCertificado = Partes.Seguro && CertContext != nullptr;

    const AnsiString Proxy = ProxyComPorta();
    // Without a proxy of our own, the system's configured access type applies and the proxy name
    // is null.
    const THandle Internet(wininet::InternetOpenA(
        "Borland SOAP 1.2",
        Proxy.empty() ? wininet::INTERNET_OPEN_TYPE_PRECONFIG : wininet::INTERNET_OPEN_TYPE_PROXY,
        Proxy.empty() ? nullptr : Proxy.c_str(), nullptr, 0));
    if (!Internet) {
        throw EVornWinReqResp("Erro: Internet Open or Proxy");
    }

    // A zero or negative TimeOut sets nothing and leaves the platform's own limits in force.
    if (TimeOut > 0) {
        const auto Milissegundos = static_cast<wininet::DWORD>(TimeOut);
        // The answer is bounded by the same time as the connection, so no call hangs.
        for (const wininet::DWORD Opcao :
             {wininet::INTERNET_OPTION_CONNECT_TIMEOUT, wininet::INTERNET_OPTION_SEND_TIMEOUT,
              wininet::INTERNET_OPTION_RECEIVE_TIMEOUT}) {
            if (!wininet::InternetSetOptionA(Internet.get(), Opcao, &Milissegundos, sizeof Milissegundos)) {
                throw EVornWinReqResp(A("Erro ao definir TimeOut de Conexão"));
            }
        }
    }
    if (!CABundleFile.empty()) {
        const std::string Arquivo = platform::ToSystemPath(CABundleFile).string();
        // The size includes the terminating null of the path.
        if (!wininet::InternetSetOptionA(Internet.get(), wininet::INTERNET_OPTION_CA_BUNDLE_FILE,
                                         Arquivo.c_str(), static_cast<wininet::DWORD>(Arquivo.size() + 1))) {
            throw EVornWinReqResp("Erro: CABundleFile");
        }
    }
    if (!wininet::InternetSetOptionA(Internet.get(), wininet::INTERNET_OPTION_MAX_ANSWER_SIZE, &MaxAnswerSize,
                                     sizeof MaxAnswerSize)) {
        throw EVornWinReqResp("Erro: MaxAnswerSize");
    }

    // The proxy's credentials go to the proxy alone (below), never to the server.
    const THandle Conexao(wininet::InternetConnectA(Internet.get(), Partes.Host.c_str(), Partes.Porta,
                                                    nullptr, nullptr, wininet::INTERNET_SERVICE_HTTP, 0, 0));
    if (!Conexao) {
        throw EVornWinReqResp("Erro: Internet Connect or Host");
    }

    // HTTPS requests keep the connection open and stay out of the cache on disk; plain HTTP uses
    // no flags.
    const wininet::DWORD Flags = Partes.Seguro ? wininet::INTERNET_FLAG_SECURE |
                                                     wininet::INTERNET_FLAG_KEEP_CONNECTION |
                                                     wininet::INTERNET_FLAG_NO_CACHE_WRITE
                                               : 0;
    const THandle Requisicao(wininet::HttpOpenRequestA(Conexao.get(), "POST", Partes.Caminho.c_str(), nullptr,
                                                       nullptr, nullptr, Flags, 0));
    if (!Requisicao) {
        throw EVornWinReqResp("Erro: Open Request");
    }
    // From here on the code members belong to this request. The setup failures above raise without
    // touching them, so they still hold the values of an earlier call.
    AtualizarCodigos(Requisicao.get());

    const AnsiString Cabecalho = Cabecalhos(Partes);
    if (ComCertificado &&
        !wininet::InternetSetOptionA(Requisicao.get(), wininet::INTERNET_OPTION_CLIENT_CERT_CONTEXT,
                                     CertContext, sizeof(wincrypt::CERT_CONTEXT))) {
        throw EVornWinReqResp("Erro: Problema ao inserir o certificado");
    }
    // Trimming serves only the test for a blank value: " " sets no option, while " ana" is passed
    // on with its leading space. Both credentials must be set before the request is sent.
    if (!TrimView(ProxyUser).empty()) {
        Definir(Requisicao.get(), wininet::INTERNET_OPTION_PROXY_USERNAME, ProxyUser, "Erro: Proxy User");
    }
    if (!TrimView(ProxyPass).empty()) {
        Definir(Requisicao.get(), wininet::INTERNET_OPTION_PROXY_PASSWORD, ProxyPass, "Erro: Proxy Password");
    }
    wininet::HttpAddRequestHeadersA(Requisicao.get(), Cabecalho.c_str(),
                                    static_cast<wininet::DWORD>(Cabecalho.size()),
                                    wininet::HTTP_ADDREQ_FLAG_ADD | wininet::HTTP_ADDREQ_FLAG_REPLACE);

    Stream.clear();
    // Headers added earlier and the whole body go out in this one call. When it fails, the loop is
    // skipped and Stream stays empty, which the check at the end turns into an exception.
    if (wininet::HttpSendRequestA(Requisicao.get(), nullptr, 0, Data.data(),
                                  static_cast<wininet::DWORD>(Data.size()))) {
        std::array<char, kTamanhoPedaco> Pedaco{};
        wininet::DWORD Lidos = 0;
        while (wininet::InternetReadFile(Requisicao.get(), Pedaco.data(), kTamanhoPedaco, &Lidos) &&
               Lidos > 0) {
            Stream.append(Pedaco.data(), Lidos);
        }
    }
    // Has to precede the check below, because TextoErro is given the CodigoErroInterno stored
    // here, and the status needs the request still open.
    AtualizarCodigos(Requisicao.get());
    // Emptiness is the test for failure, so an answer without a body raises too, with
    // CodigoRetornoHttp already set for the caller to inspect.
    if (Stream.empty()) {
        throw EVornWinReqResp(A("Erro: Requisição não enviada.\r\n") + TextoErro(CodigoErroInterno));
    }
}
