/*
 * Performs one HTTP POST over WinHTTP and leaves the answer's body in the caller's stream. Execute
 * opens a session, a connection and a request in turn, setting the session's options before
 * connecting and the request's certificate and headers before sending. URL parts, proxy text and
 * headers come from the base class. A failed step refreshes the two code members and raises
 * EVornWinReqResp with the error text. An HTTP error status does not raise, so the caller reads
 * CodigoRetornoHttp afterwards.
 */
#include "security/VornWinHTTPReqResp.h"

#include <array>
#include <memory>

#include "platform/FileNames.h"
#include "platform/WinHttp.h"

namespace {

// Lets unique_ptr close the handle on every way out, exceptions included. A null handle never
// reaches it, because unique_ptr skips its deleter then.
struct TFecharHandle {
    void operator()(winhttp::HINTERNET Handle) const { winhttp::WinHttpCloseHandle(Handle); }
};
using THandle = std::unique_ptr<winnet::Handle, TFecharHandle>;

// Upper limit of one read, not of the answer: with full reads, 10000 bytes arrive as 4097, 4097
// and 1806.
constexpr winhttp::DWORD kTamanhoPedaco = 4097;

// The protocols allowed for the choice; 0 leaves the carrier's default (TLS 1.2 and later), which
// is what any other value gets: SSL 2.0, SSL 3.0 and TLS 1.0 are no longer safe to allow together.
winhttp::DWORD Protocolos(TSSLType Tipo) {
    // Each named version allows that protocol alone. With no default label, a compiler can warn
    // when a new enumerator is left out; such a value would reach the final return 0.
    switch (Tipo) {
        case LT_SSLv2:
            return winhttp::WINHTTP_FLAG_SECURE_PROTOCOL_SSL2;
        case LT_SSLv3:
            return winhttp::WINHTTP_FLAG_SECURE_PROTOCOL_SSL3;
        case LT_TLSv1:
            return winhttp::WINHTTP_FLAG_SECURE_PROTOCOL_TLS1;
        case LT_TLSv1_1:
            return winhttp::WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1;
        case LT_TLSv1_2:
            return winhttp::WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        case LT_all:
        case LT_SSHv2:
            break;
    }
    return 0;
}

}  // namespace

// The base call comes first because it reads the thread's last error, which the header query below
// may replace. The number flag makes the query fill Status with an integer instead of text, so a
// 500 answer gives CodigoRetornoHttp 500. A null request or a failed query gives 0, so no status
// from an earlier call remains.
void TVornWinHTTPReqResp::AtualizarCodigos(winnet::Handle* Requisicao) {
    TVornWinReqResp::AtualizarCodigos(Requisicao);
    winhttp::DWORD Status = 0;
    winhttp::DWORD Tamanho = sizeof Status;
    CodigoRetornoHttp =
        Requisicao && winhttp::WinHttpQueryHeaders(
                          Requisicao, winhttp::WINHTTP_QUERY_STATUS_CODE | winhttp::WINHTTP_QUERY_FLAG_NUMBER,
                          nullptr, &Status, &Tamanho, nullptr)
            ? static_cast<int>(Status)
            : 0;
}

void TVornWinHTTPReqResp::Execute(std::string& Stream) {
    const TPartesURL Partes = DividirURL();
    // Builds the exception but leaves the throw to the caller. The codes must be updated before
    // TextoErro runs, since its argument is the freshly stored CodigoErroInterno. This happens
    // before unwinding closes the handles, which could change the last error.
    const auto Falha = [this](const AnsiString& Texto, winnet::Handle* Requisicao) {
        AtualizarCodigos(Requisicao);
        return EVornWinReqResp(Texto + TextoErro(CodigoErroInterno));
    };

    // The user's proxy setting is looked up only when none was given. The result is stored in the
    // member, so once it is filled, later calls on this object skip the lookup.
    if (ProxyHost.empty()) {
        winhttp::WINHTTP_CURRENT_USER_IE_PROXY_CONFIG Configuracao;
        if (winhttp::WinHttpGetIEProxyConfigForCurrentUser(&Configuracao)) {
            ProxyHost = winhttp::Ansi(Configuracao.lpszProxy);
        }
    }
    const AnsiString Proxy = ProxyComPorta();
    // The UTF-16 temporaries live until the call returns, so their c_str pointers are valid
    // throughout it. The handles are declared in order session, connection, request, and are
    // therefore closed in the reverse order.
    const THandle Sessao(winhttp::WinHttpOpen(
        winhttp::Utf16("WinHTTP Vorn/1.0").c_str(),
        Proxy.empty() ? winhttp::WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : winhttp::WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        Proxy.empty() ? nullptr : winhttp::Utf16(Proxy).c_str(), nullptr, 0));
    if (!Sessao) {
        throw Falha("Falha abrindo HTTP ou Proxy. Erro:", nullptr);
    }

    if (TimeOut > 0) {
        const auto Milissegundos = static_cast<winhttp::DWORD>(TimeOut);
        // The answer is bounded by the same time as the connection, so no call hangs.
        for (const winhttp::DWORD Opcao :
             {winhttp::WINHTTP_OPTION_CONNECT_TIMEOUT, winhttp::WINHTTP_OPTION_SEND_TIMEOUT,
              winhttp::WINHTTP_OPTION_RECEIVE_TIMEOUT}) {
            if (!winhttp::WinHttpSetOption(Sessao.get(), Opcao, &Milissegundos, sizeof Milissegundos)) {
                throw Falha("Falha ajustando WINHTTP_OPTION_CONNECT_TIMEOUT. Erro:", nullptr);
            }
        }
    }
    if (Partes.Seguro) {
        // A 0 from Protocolos, as for LT_all, skips the option altogether instead of passing an
        // empty set of protocols.
        if (const winhttp::DWORD Flags = Protocolos(SSLType);
            Flags != 0 && !winhttp::WinHttpSetOption(Sessao.get(), winhttp::WINHTTP_OPTION_SECURE_PROTOCOLS,
                                                     &Flags, sizeof Flags)) {
            throw Falha("Falha ajustando WINHTTP_OPTION_SECURE_PROTOCOLS. Erro:", nullptr);
        }
    }
    if (!CABundleFile.empty()) {
        const std::string Arquivo = platform::ToSystemPath(CABundleFile).string();
        // The length counts the terminating null as well, hence the + 1.
        if (!winhttp::WinHttpSetOption(Sessao.get(), winhttp::WINHTTP_OPTION_CA_BUNDLE_FILE, Arquivo.c_str(),
                                       static_cast<winhttp::DWORD>(Arquivo.size() + 1))) {
            throw Falha("Falha ajustando CABundleFile. Erro:", nullptr);
        }
    }
    // Passed by address with its own size, so the option receives a size_t. The default of 64 <<
    // 20 is 67108864 bytes.
    if (!winhttp::WinHttpSetOption(Sessao.get(), winhttp::WINHTTP_OPTION_MAX_ANSWER_SIZE, &MaxAnswerSize,
                                   sizeof MaxAnswerSize)) {
        throw Falha("Falha ajustando MaxAnswerSize. Erro:", nullptr);
    }

    const THandle Conexao(
        winhttp::WinHttpConnect(Sessao.get(), winhttp::Utf16(Partes.Host).c_str(), Partes.Porta, 0));
    // Runs on success too: the null argument resets CodigoRetornoHttp to 0 before a request
    // exists.
    AtualizarCodigos(nullptr);
    if (!Conexao) {
        throw Falha("Falha ao conectar no Host. Erro:", nullptr);
    }

    const THandle Requisicao(
        winhttp::WinHttpOpenRequest(Conexao.get(), u"POST", winhttp::Utf16(Partes.Caminho).c_str(), nullptr,
                                    nullptr, nullptr, Partes.Seguro ? winhttp::WINHTTP_FLAG_SECURE : 0));
    AtualizarCodigos(Requisicao.get());
    if (!Requisicao) {
        throw Falha(A("Falha ao fazer requisição POST. Erro:"), nullptr);
    }

    // The certificate is attached only for HTTPS and only when a context was set; plain HTTP
    // ignores CertContext.
    if (Partes.Seguro && CertContext &&
        !winhttp::WinHttpSetOption(Requisicao.get(), winhttp::WINHTTP_OPTION_CLIENT_CERT_CONTEXT, CertContext,
                                   sizeof(wincrypt::CERT_CONTEXT))) {
        throw Falha("Falha ajustando WINHTTP_OPTION_CLIENT_CERT_CONTEXT. Erro:", Requisicao.get());
    }
    const std::u16string Cabecalho = winhttp::Utf16(Cabecalhos(Partes));
    // Add and replace together insert a missing header and overwrite one already present, so no
    // header is doubled.
    winhttp::WinHttpAddRequestHeaders(
        Requisicao.get(), Cabecalho.c_str(), static_cast<winhttp::DWORD>(Cabecalho.size()),
        winhttp::WINHTTP_ADDREQ_FLAG_ADD | winhttp::WINHTTP_ADDREQ_FLAG_REPLACE);

    // Cleared only now, so a failure in the setup above leaves the caller's old content in place.
    Stream.clear();
    const auto Tamanho = static_cast<winhttp::DWORD>(Data.size());
    // Announces the total length but carries no body; the write that follows has to supply those
    // Tamanho bytes before the response is requested.
    if (!winhttp::WinHttpSendRequest(Requisicao.get(), nullptr, 0, nullptr, 0, Tamanho, 0)) {
        throw Falha(A("Falha no Envio da Requisição.\r\n"), Requisicao.get());
    }
    winhttp::DWORD Escritos = 0;
    if (!winhttp::WinHttpWriteData(Requisicao.get(), Data.data(), Tamanho, &Escritos)) {
        throw Falha("Falha Enviando Dados. Erro:", Requisicao.get());
    }
    if (!winhttp::WinHttpReceiveResponse(Requisicao.get(), nullptr)) {
        throw Falha("Falha Recebendo Dados. Erro:", Requisicao.get());
    }
    std::array<char, kTamanhoPedaco> Pedaco{};
    for (;;) {
        winhttp::DWORD Lidos = 0;
        if (!winhttp::WinHttpReadData(Requisicao.get(), Pedaco.data(), kTamanhoPedaco, &Lidos)) {
            throw Falha("Falha Lendo dados. Erro:", Requisicao.get());
        }
        if (Lidos == 0) {
            break;
        }
        // The explicit length keeps zero bytes in the body and leaves out what remains in the
        // buffer from an earlier read.
        Stream.append(Pedaco.data(), Lidos);
    }
    // The status is known once the response has arrived, and must be read while the request handle
    // is still open.
    AtualizarCodigos(Requisicao.get());
}
