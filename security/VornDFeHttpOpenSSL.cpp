/*
 * Posts SOAP requests through libcurl with a client certificate read from PKCS#12 data in memory.
 * ConfigurarHTTP rebuilds the request from the facade's settings for each call, while the transfer
 * object and the decoded certificate live on in TCliente, so that later calls can reuse them.
 * Enviar then adds URL and body, posts, and records libcurl's result and the HTTP status. Anything
 * but a completed transfer with status 200, 201 or 202 becomes an exception, whose text
 * TextoDaFalha builds from the state the transfer left behind.
 */
#include "security/VornDFeHttpOpenSSL.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/CurlTransfer.h"
#include "platform/FileNames.h"
#include "platform/Secrets.h"
#include "platform/TrustStore.h"
#include "security/Pkcs12.h"
#include "security/TransportPolicy.h"

namespace {

using curltransfer::ClientIdentity;

// Bound of a call when the facade's TimeOut gives none: the facade's default.
constexpr long kTimeOutPadraoMs = 5000;

// Wipes the copy of a secret when it goes out of scope.
class TSegredo {
public:
    explicit TSegredo(std::string Texto) : FTexto(std::move(Texto)) {}
    ~TSegredo() { OPENSSL_cleanse(FTexto.data(), FTexto.size()); }
    TSegredo(const TSegredo&) = delete;
    TSegredo& operator=(const TSegredo&) = delete;
    const std::string& Texto() const { return FTexto; }

private:
    std::string FTexto;
};

const char* NomeSSLType(TSSLType Tipo) {
    // The names are indexed by the enumeration's value, so their order must follow TSSLType. A
    // value beyond the table makes at() throw std::out_of_range.
    static constexpr std::array<const char*, 7> Nomes = {"LT_all",     "LT_SSLv2",   "LT_SSLv3", "LT_TLSv1",
                                                         "LT_TLSv1_1", "LT_TLSv1_2", "LT_SSHv2"};
    return Nomes.at(Tipo);
}

// Whether this OpenSSL offers a protocol method for the choice; libcurl dropped SSL 2 and 3 over
// OpenSSL altogether.
bool OpenSSLSuporta(TSSLType Tipo) {
    // The switch has no default, so a compiler can warn when a new protocol is not handled. Such a
    // value would end in the false below.
    switch (Tipo) {
        case LT_all:
            return true;
        case LT_TLSv1:
#ifdef OPENSSL_NO_TLS1_METHOD
            return false;
#else
            return true;
#endif
        case LT_TLSv1_1:
#ifdef OPENSSL_NO_TLS1_1_METHOD
            return false;
#else
            return true;
#endif
        case LT_TLSv1_2:
#ifdef OPENSSL_NO_TLS1_2_METHOD
            return false;
#else
            return true;
#endif
        case LT_SSLv2:
        case LT_SSLv3:
        case LT_SSHv2:
            break;
    }
    return false;
}

curltransfer::TlsVersion VersaoTLS(TSSLType Tipo) {
    switch (Tipo) {
        case LT_TLSv1:
            return curltransfer::TlsVersion::TLSv1_0;
        case LT_TLSv1_1:
            return curltransfer::TlsVersion::TLSv1_1;
        case LT_TLSv1_2:
            return curltransfer::TlsVersion::TLSv1_2;
        // LT_all lands here and leaves the version to the transfer's default. The SSL and SSH
        // choices would too, but ConfigurarHTTP has already refused them through OpenSSLSuporta.
        default:
            return curltransfer::TlsVersion::Default;
    }
}

std::string UltimoErroOpenSSL() {
    // Takes the most recent error of the thread's queue, then empties the queue so that older
    // entries cannot be blamed for a later failure.
    const unsigned long Codigo = ERR_peek_last_error();
    ERR_clear_error();
    if (Codigo == 0) {
        return "erro desconhecido";
    }
    std::array<char, 256> Texto{};
    ERR_error_string_n(Codigo, Texto.data(), Texto.size());
    return Texto.data();
}

ClientIdentity LerPKCS12(std::string_view Dados, const Pkcs12Password& Senha) {
    std::optional<Pkcs12Contents> Conteudo = ReadPkcs12(Dados, Senha);
    if (!Conteudo) {
        throw EVornDFeException(A("Certificado do cliente não pôde ser lido dos dados PKCS#12: ") +
                                UltimoErroOpenSSL());
    }
    ClientIdentity Identidade;
    // Each release hands the object over to the identity, so exactly one owner frees it, also when
    // the check below throws.
    Identidade.Key.reset(Conteudo->Key.release());
    Identidade.Certificate.reset(Conteudo->Certificate.release());
    Identidade.Chain.reset(Conteudo->Chain.release());
    // Left-over errors of the attempts would be taken for the TLS layer's.
    ERR_clear_error();
    if (!Identidade) {
        throw EVornDFeException(A("Dados PKCS#12 sem certificado ou sem chave privada"));
    }
    return Identidade;
}

}  // namespace

// Everything that outlasts a single call. Pedido.Identity points into the Identidade member, so
// the cached identity must not change between configuring and posting.
struct TDFeHttpOpenSSL::TCliente {
    curltransfer::Transfer Transferencia;
    curltransfer::Request Pedido;
    // The client certificate taken from the PKCS#12 data, kept while the data and the password stay the
    // same: reading PKCS#12 costs more than a call over the kept connection.
    Pkcs12Cache<ClientIdentity> Identidade;
    AnsiString CABundleFile;

    ~TCliente() { platform::WipeSecret(Pedido.ProxyPass); }
};

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL) {
    try {
        FCliente = std::make_unique<TCliente>();
    } catch (const curltransfer::Error& E) {
        throw EVornDFeException(E.what());
    }
}

// Defaulted here and not in the header, because unique_ptr can delete TCliente only where that
// type is complete.
TDFeHttpOpenSSL::~TDFeHttpOpenSSL() = default;

void TDFeHttpOpenSSL::ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                                     const AnsiString& MimeType) {
    TCliente& Cliente = *FCliente;
    // The password is wiped before the request is reset, since plain assignment could release its
    // memory with the text still in it.
    platform::WipeSecret(Cliente.Pedido.ProxyPass);
    Cliente.Pedido = {};
    // Both codes start at 0, so a failure before the post does not show those of the previous
    // call.
    FCodigoRetornoHttp = 0;
    FCodigoErroInterno = 0;

    const TSegredo Dados(FpDFeSSL.UseCertificateHTTP() ? FpDFeSSL.SSLCryptClass().DadosPFXCertificado()
                                                       : std::string());
    if (Dados.Texto().empty()) {
        // Without certificate data, the identity of an earlier call is dropped and cannot be
        // presented by this one.
        Cliente.Identidade.Clear();
    } else {
        Cliente.Identidade.Get(Dados.Texto(), Pkcs12Password(FpDFeSSL), LerPKCS12);
    }

    const TSSLType Tipo = FpDFeSSL.SSLType();
    if (!OpenSSLSuporta(Tipo)) {
        throw EVornDFeException(OpenSSL_version(OPENSSL_VERSION) + A(", não suporta ") + NomeSSLType(Tipo));
    }

    curltransfer::Request& Pedido = Cliente.Pedido;
    Pedido.Tls = VersaoTLS(Tipo);
    Cliente.CABundleFile = FpDFeSSL.CABundleFile();
    if (!Cliente.CABundleFile.empty()) {
        Pedido.CABundleFile = platform::ToSystemPath(Cliente.CABundleFile);
    }
    Pedido.Identity = &Cliente.Identidade.Value();

    // A TimeOut of 0 or less becomes 5000 ms, while 30000 stays as it is. The same figure limits
    // the connection phase and the whole call.
    const long TimeOut = FpDFeSSL.TimeOut() > 0 ? FpDFeSSL.TimeOut() : kTimeOutPadraoMs;
    Pedido.TimeoutMs = TimeOut;
    Pedido.ConnectTimeoutMs = TimeOut;

    Pedido.Proxy = FpDFeSSL.ProxyHost();
    const AnsiString& Porta = FpDFeSSL.ProxyPort();
    // Host "proxy" with port "3128" gives "proxy:3128". An empty port or "0" leaves just "proxy".
    if (!Pedido.Proxy.empty() && !Porta.empty() && Porta != "0") {
        Pedido.Proxy += ":" + Porta;
    }
    Pedido.ProxyUser = FpDFeSSL.ProxyUser();
    platform::ReplaceSecret(Pedido.ProxyPass, FpDFeSSL.ProxyPass());

    Pedido.Headers.push_back("Content-Type: " + MimeType);
    const std::string Host = curltransfer::SplitUrl(URL).Host;
    if (!Host.empty()) {
        Pedido.Headers.push_back("Host: " + Host);
    }
    if (!SoapAction.empty()) {
        // SOAP 1.1 wants the action in quotes. An empty action sends no such header.
        Pedido.Headers.push_back("SOAPAction: \"" + SoapAction + "\"");
    }
    Pedido.MaxAnswerSize = FpDFeSSL.MaxAnswerSize();
}

AnsiString TDFeHttpOpenSSL::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL,
                                   const AnsiString& SoapAction, const AnsiString& MimeType) {
    RequireHttps(URL);
    ConfigurarHTTP(URL, SoapAction, MimeType);
    TCliente& Cliente = *FCliente;
    // URL and body are set only now because ConfigurarHTTP replaces the whole request.
    Cliente.Pedido.Url = URL;
    Cliente.Pedido.Body = ConteudoXML;
    try {
        const CURLcode Resultado = Cliente.Transferencia.Post(Cliente.Pedido);
        // The codes are stored before the outcome is judged, as TextoDaFalha and the public
        // accessors read them. A completed transfer with status 500 thus reports internal error 0
        // and HTTP error 500.
        FCodigoErroInterno = Resultado;
        const long Status = Cliente.Transferencia.Status();
        FCodigoRetornoHttp = static_cast<int>(Status);
        if (Resultado != CURLE_OK || (Status != 200 && Status != 201 && Status != 202)) {
            Cliente.Transferencia.DropAnswer();
            throw EVornDFeException(TextoDaFalha(Resultado));
        }
    } catch (const curltransfer::Error& E) {
        throw EVornDFeException(E.what());
    }
    return Cliente.Transferencia.TakeAnswer();
}

long TDFeHttpOpenSSL::ConnectionsOpened() const {
    return FCliente->Transferencia.ConnectionsOpened();
}

// The codes, and for a refused server certificate which check failed and where the trusted
// authorities came from.
AnsiString TDFeHttpOpenSSL::TextoDaFalha(int Resultado) const {
    AnsiString Texto = "Erro Interno: " + std::to_string(FCodigoErroInterno) +
                       "\r\nErro HTTP: " + std::to_string(FCodigoRetornoHttp);
    const AnsiString& Bundle = FCliente->CABundleFile;
    const std::string& Importadas = FCliente->Transferencia.ExtraTrust();
    // Names the trust source in use: the configured bundle if there is one, otherwise the system
    // store, with the imported authorities' file when the transfer reports one.
    const AnsiString Autoridades = !Bundle.empty()      ? "CABundleFile \"" + Bundle + "\""
                                   : Importadas.empty() ? A("repositório do sistema (CABundleFile vazio)")
                                                        : A("repositório do sistema e as importadas em \"") +
                                                              platform::FromSystemPath(Importadas) +
                                                              A("\" (CABundleFile vazio)");
    // A write error alone does not prove an oversized answer, so the transfer's own flag is needed
    // too. Without it, the text ends with the two codes.
    if (Resultado == CURLE_WRITE_ERROR && FCliente->Transferencia.AnswerTooLarge()) {
        return Texto + A("\r\nResposta do servidor maior que o limite de ") +
               std::to_string(FCliente->Pedido.MaxAnswerSize) +
               A(" bytes (MaxAnswerSize): chamada interrompida");
    }
    if (Resultado == CURLE_PARTIAL_FILE || Resultado == CURLE_RECV_ERROR || Resultado == CURLE_GOT_NOTHING) {
        return Texto + A("\r\nConexão encerrada pelo servidor antes do fim da resposta");
    }
    if (Resultado == CURLE_SSL_CACERT_BADFILE) {
        return Texto + A("\r\nArquivo de autoridades confiáveis ilegível: ") + Autoridades;
    }
    if (Resultado != CURLE_PEER_FAILED_VERIFICATION) {
        return Texto;
    }
    const long Verificacao = FCliente->Transferencia.VerifyResult();
    AnsiString Verificado;
    AnsiString Motivo;
    // libcurl checks the name after the handshake accepted the chain and before it records the
    // chain's result, which then still holds its "not verified" mark (1).
    if (Verificacao == X509_V_OK || Verificacao == X509_V_ERR_UNSPECIFIED) {
        Verificado = "nome do servidor";
        Motivo = FCliente->Transferencia.ErrorText();
    } else {
        // An expired or not yet valid certificate is reported as "validade". Any other result,
        // such as a missing issuer, counts as a failure of the chain.
        Verificado =
            Verificacao == X509_V_ERR_CERT_HAS_EXPIRED || Verificacao == X509_V_ERR_CERT_NOT_YET_VALID
                ? "validade"
                : A("cadeia de certificação");
        Motivo = X509_verify_cert_error_string(Verificacao);
    }
    Texto += A("\r\nCertificado do servidor recusado na verificação de ") + Verificado + ": " + Motivo +
             A("; autoridades confiáveis: ") + Autoridades;
    const std::string& Emissor = FCliente->Transferencia.PeerIssuer();
    // This compares with the literal assigned above, so both texts must change together. A wrong
    // host name is not cured by importing authorities, hence no import advice for it.
    if (Verificado == "nome do servidor" || Emissor.empty()) {
        return Texto;
    }
    // The usual cause: the authority's chain is missing from the system's store.
    return Texto + A("\r\nO servidor ") + curltransfer::SplitUrl(FCliente->Pedido.Url).Host +
           A(" apresentou um certificado emitido por \"") + UTF8ParaAnsi(Emissor) +
           A("\". Se essa autoridade é da ICP-Brasil, importe a cadeia publicada por ela com: ") +
           platform::kTrustImportCommand + A(" ARQUIVO (zip, PEM ou PKCS#7)");
}
