#include "security/VornDFeHttpOpenSSL.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "dfe/VornDFeException.h"
#include "platform/FileNames.h"
#include "security/VornDFeOpenSSL.h"

namespace {

template <auto Funcao>
struct TLiberar {
    template <class T>
    void operator()(T* p) const {
        Funcao(p);
    }
};

void LiberarPilhaX509(STACK_OF(X509) * Pilha) {
    sk_X509_pop_free(Pilha, X509_free);
}

using TCurl = std::unique_ptr<CURL, TLiberar<curl_easy_cleanup>>;
using TCurlLista = std::unique_ptr<curl_slist, TLiberar<curl_slist_free_all>>;
using TCurlUrl = std::unique_ptr<CURLU, TLiberar<curl_url_cleanup>>;
using TCurlTexto = std::unique_ptr<char, TLiberar<curl_free>>;
using TBio = std::unique_ptr<BIO, TLiberar<BIO_free>>;
using TPkcs12 = std::unique_ptr<PKCS12, TLiberar<PKCS12_free>>;
using TX509 = std::unique_ptr<X509, TLiberar<X509_free>>;
using TChave = std::unique_ptr<EVP_PKEY, TLiberar<EVP_PKEY_free>>;
using TPilhaX509 = std::unique_ptr<STACK_OF(X509), TLiberar<LiberarPilhaX509>>;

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

void IniciarCurl() {
    // Process-wide and not thread-safe: done once, before the first handle exists.
    static const CURLcode Resultado = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (Resultado != CURLE_OK) {
        throw EVornDFeException(AnsiString("curl_global_init: ") + curl_easy_strerror(Resultado));
    }
}

const char* NomeSSLType(TSSLType Tipo) {
    static constexpr std::array<const char*, 7> Nomes = {"LT_all",     "LT_SSLv2",   "LT_SSLv3", "LT_TLSv1",
                                                         "LT_TLSv1_1", "LT_TLSv1_2", "LT_SSHv2"};
    return Nomes.at(Tipo);
}

// Whether this OpenSSL offers a protocol method for the choice; libcurl dropped SSL 2 and 3 over
// OpenSSL altogether.
bool OpenSSLSuporta(TSSLType Tipo) {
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

long VersaoCurl(TSSLType Tipo) {
    switch (Tipo) {
        case LT_TLSv1:
            return long{CURL_SSLVERSION_TLSv1_0} | long{CURL_SSLVERSION_MAX_TLSv1_0};
        case LT_TLSv1_1:
            return long{CURL_SSLVERSION_TLSv1_1} | long{CURL_SSLVERSION_MAX_TLSv1_1};
        case LT_TLSv1_2:
            return long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};
        default:
            return CURL_SSLVERSION_DEFAULT;
    }
}

std::string UltimoErroOpenSSL() {
    const unsigned long Codigo = ERR_peek_last_error();
    ERR_clear_error();
    if (Codigo == 0) {
        return "erro desconhecido";
    }
    std::array<char, 256> Texto{};
    ERR_error_string_n(Codigo, Texto.data(), Texto.size());
    return Texto.data();
}

// The host of the URL as libcurl reads it, or empty when the URL does not parse.
std::string HostDaURL(const AnsiString& URL) {
    TCurlUrl Url(curl_url());
    if (!Url || curl_url_set(Url.get(), CURLUPART_URL, URL.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    char* Host = nullptr;
    if (curl_url_get(Url.get(), CURLUPART_HOST, &Host, 0) != CURLUE_OK) {
        return {};
    }
    return TCurlTexto(Host).get();
}

}  // namespace

struct TDFeHttpOpenSSL::TCliente {
    TCurl Curl{curl_easy_init()};
    TCurlLista Cabecalhos;
    // The client certificate taken from the PKCS#12 data, installed into each new TLS context.
    TX509 Certificado;
    TChave Chave;
    TPilhaX509 Cadeia;
    AnsiString Corpo;
    std::string Resposta;
    // Set from the facade's MaxAnswerSize; a larger answer is cut off as a failure.
    std::size_t TamanhoMaximoResposta = 0;
    bool RespostaExcedida = false;
    AnsiString CABundleFile;
    std::array<char, CURL_ERROR_SIZE> Erro{};

    template <class T>
    void Opcao(CURLoption Opcao, T Valor) {
        const CURLcode Resultado = curl_easy_setopt(Curl.get(), Opcao, Valor);
        if (Resultado != CURLE_OK) {
            throw EVornDFeException("curl_easy_setopt(" + std::to_string(Opcao) +
                                    "): " + curl_easy_strerror(Resultado));
        }
    }

    long Informacao(CURLINFO Informacao) const {
        long Valor = 0;
        const CURLcode Resultado = curl_easy_getinfo(Curl.get(), Informacao, &Valor);
        if (Resultado != CURLE_OK) {
            throw EVornDFeException("curl_easy_getinfo(" + std::to_string(Informacao) +
                                    "): " + curl_easy_strerror(Resultado));
        }
        return Valor;
    }

    void Reiniciar() {
        curl_easy_reset(Curl.get());
        Cabecalhos.reset();
        Certificado.reset();
        Chave.reset();
        Cadeia.reset();
        Corpo.clear();
        Resposta.clear();
        RespostaExcedida = false;
        Erro.fill('\0');
    }

    void CarregarPKCS12(const AnsiString& Dados, const Pkcs12Password& Senha) {
        TBio Bio(BIO_new_mem_buf(Dados.data(), static_cast<int>(Dados.size())));
        TPkcs12 Pkcs12(Bio ? d2i_PKCS12_bio(Bio.get(), nullptr) : nullptr);
        EVP_PKEY* NovaChave = nullptr;
        X509* NovoCertificado = nullptr;
        STACK_OF(X509)* NovaCadeia = nullptr;
        if (!Pkcs12 ||
            !PKCS12_parse(Pkcs12.get(), Senha.c_str(), &NovaChave, &NovoCertificado, &NovaCadeia)) {
            throw EVornDFeException(A("Certificado do cliente não pôde ser lido dos dados PKCS#12: ") +
                                    UltimoErroOpenSSL());
        }
        Chave.reset(NovaChave);
        Certificado.reset(NovoCertificado);
        Cadeia.reset(NovaCadeia);
        // Left-over errors of the attempts would be taken for the TLS layer's.
        ERR_clear_error();
        if (!Chave || !Certificado) {
            throw EVornDFeException(A("Dados PKCS#12 sem certificado ou sem chave privada"));
        }
    }

    static size_t Receber(char* Dados, size_t Tamanho, size_t Quantidade, void* Usuario) {
        auto& Cliente = *static_cast<TCliente*>(Usuario);
        const size_t Bytes = Tamanho * Quantidade;
        if (Bytes > Cliente.TamanhoMaximoResposta - Cliente.Resposta.size()) {
            Cliente.RespostaExcedida = true;
            return 0;
        }
        Cliente.Resposta.append(Dados, Bytes);
        return Bytes;
    }

    static CURLcode PrepararContexto(CURL*, void* Contexto, void* Usuario) {
        auto* Ctx = static_cast<SSL_CTX*>(Contexto);
        const auto& Cliente = *static_cast<TCliente*>(Usuario);
        if (SSL_CTX_use_certificate(Ctx, Cliente.Certificado.get()) != 1 ||
            SSL_CTX_use_PrivateKey(Ctx, Cliente.Chave.get()) != 1 || SSL_CTX_check_private_key(Ctx) != 1) {
            return CURLE_SSL_CERTPROBLEM;
        }
        // The intermediate certificates go along so that a server trusting only the root accepts us.
        for (int i = 0; Cliente.Cadeia && i < sk_X509_num(Cliente.Cadeia.get()); ++i) {
            if (SSL_CTX_add1_chain_cert(Ctx, sk_X509_value(Cliente.Cadeia.get(), i)) != 1) {
                return CURLE_SSL_CERTPROBLEM;
            }
        }
        return CURLE_OK;
    }
};

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL& ADFeSSL) : TDFeSSLHttpClass(ADFeSSL) {
    IniciarCurl();
    FCliente = std::make_unique<TCliente>();
    if (!FCliente->Curl) {
        throw EVornDFeException("curl_easy_init falhou");
    }
}

TDFeHttpOpenSSL::~TDFeHttpOpenSSL() = default;

void TDFeHttpOpenSSL::ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                                     const AnsiString& MimeType) {
    TCliente& Cliente = *FCliente;
    Cliente.Reiniciar();
    FCodigoRetornoHttp = 0;
    FCodigoErroInterno = 0;

    if (FpDFeSSL.UseCertificateHTTP()) {
        const TSegredo Dados(FpDFeSSL.SSLCryptClass().DadosPFXCertificado());
        if (!Dados.Texto().empty()) {
            Cliente.CarregarPKCS12(Dados.Texto(), Pkcs12Password(FpDFeSSL));
        }
    }

    const TSSLType Tipo = FpDFeSSL.SSLType();
    if (!OpenSSLSuporta(Tipo)) {
        throw EVornDFeException(OpenSSL_version(OPENSSL_VERSION) + A(", não suporta ") + NomeSSLType(Tipo));
    }

    Cliente.Opcao(CURLOPT_NOSIGNAL, 1L);
    Cliente.Opcao(CURLOPT_ERRORBUFFER, Cliente.Erro.data());
    Cliente.Opcao(CURLOPT_PROTOCOLS_STR, "https,http");
    Cliente.Opcao(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    Cliente.Opcao(CURLOPT_SSLVERSION, VersaoCurl(Tipo));
    // Never switched off: chain, validity and host name are checked on every connection.
    Cliente.Opcao(CURLOPT_SSL_VERIFYPEER, 1L);
    Cliente.Opcao(CURLOPT_SSL_VERIFYHOST, 2L);
    Cliente.CABundleFile = FpDFeSSL.CABundleFile();
    if (!Cliente.CABundleFile.empty()) {
        Cliente.Opcao(CURLOPT_CAINFO, platform::ToSystemPath(Cliente.CABundleFile).c_str());
        Cliente.Opcao(CURLOPT_CAPATH, nullptr);
    }
    // A cached store would keep trusting what a changed bundle no longer holds.
    Cliente.Opcao(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // A resumed session would carry the previous call's client identity.
    Cliente.Opcao(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    Cliente.Opcao(CURLOPT_FRESH_CONNECT, 1L);
    Cliente.Opcao(CURLOPT_FORBID_REUSE, 1L);
    if (Cliente.Certificado) {
        Cliente.Opcao(CURLOPT_SSL_CTX_FUNCTION, &TCliente::PrepararContexto);
        Cliente.Opcao(CURLOPT_SSL_CTX_DATA, &Cliente);
    }

    const long TimeOut = FpDFeSSL.TimeOut() > 0 ? FpDFeSSL.TimeOut() : kTimeOutPadraoMs;
    Cliente.Opcao(CURLOPT_TIMEOUT_MS, TimeOut);
    Cliente.Opcao(CURLOPT_CONNECTTIMEOUT_MS, TimeOut);

    // An empty host means no proxy, whatever the environment says.
    AnsiString Proxy = FpDFeSSL.ProxyHost();
    const AnsiString& Porta = FpDFeSSL.ProxyPort();
    if (!Proxy.empty() && !Porta.empty() && Porta != "0") {
        Proxy += ":" + Porta;
    }
    Cliente.Opcao(CURLOPT_PROXY, Proxy.c_str());
    if (!Proxy.empty()) {
        Cliente.Opcao(CURLOPT_PROXYUSERNAME, FpDFeSSL.ProxyUser().c_str());
        Cliente.Opcao(CURLOPT_PROXYPASSWORD, FpDFeSSL.ProxyPass().c_str());
    }

    auto Acrescentar = [&Cliente](const std::string& Cabecalho) {
        curl_slist* Lista = curl_slist_append(Cliente.Cabecalhos.get(), Cabecalho.c_str());
        if (Lista == nullptr) {
            throw std::bad_alloc();
        }
        // The head stays the same once the list exists.
        Cliente.Cabecalhos.release();
        Cliente.Cabecalhos.reset(Lista);
    };
    Acrescentar("Content-Type: " + MimeType);
    const std::string Host = HostDaURL(URL);
    if (!Host.empty()) {
        Acrescentar("Host: " + Host);
    }
    if (!SoapAction.empty()) {
        Acrescentar("SOAPAction: \"" + SoapAction + "\"");
    }
    // The body goes with the headers at once, as the other carriers send it.
    Acrescentar("Expect:");
    Cliente.Opcao(CURLOPT_HTTPHEADER, Cliente.Cabecalhos.get());

    Cliente.TamanhoMaximoResposta = FpDFeSSL.MaxAnswerSize();
    Cliente.Opcao(CURLOPT_WRITEFUNCTION, &TCliente::Receber);
    Cliente.Opcao(CURLOPT_WRITEDATA, &Cliente);
}

AnsiString TDFeHttpOpenSSL::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL,
                                   const AnsiString& SoapAction, const AnsiString& MimeType) {
    ConfigurarHTTP(URL, SoapAction, MimeType);
    TCliente& Cliente = *FCliente;
    Cliente.Corpo = ConteudoXML;
    Cliente.Opcao(CURLOPT_URL, URL.c_str());
    Cliente.Opcao(CURLOPT_POST, 1L);
    Cliente.Opcao(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Cliente.Corpo.size()));
    Cliente.Opcao(CURLOPT_POSTFIELDS, Cliente.Corpo.data());

    const CURLcode Resultado = curl_easy_perform(Cliente.Curl.get());
    FCodigoErroInterno = Resultado;
    const long Status = Cliente.Informacao(CURLINFO_RESPONSE_CODE);
    FCodigoRetornoHttp = static_cast<int>(Status);
    if (Resultado != CURLE_OK || (Status != 200 && Status != 201 && Status != 202)) {
        // What came of a failed call is never read; an oversized part should not stay in memory.
        std::string().swap(Cliente.Resposta);
        throw EVornDFeException(TextoDaFalha(Resultado));
    }
    return std::move(Cliente.Resposta);
}

// The codes, and for a refused server certificate which check failed and where the trusted
// authorities came from.
AnsiString TDFeHttpOpenSSL::TextoDaFalha(int Resultado) const {
    AnsiString Texto = "Erro Interno: " + std::to_string(FCodigoErroInterno) +
                       "\r\nErro HTTP: " + std::to_string(FCodigoRetornoHttp);
    const AnsiString& Bundle = FCliente->CABundleFile;
    const AnsiString Autoridades =
        Bundle.empty() ? A("repositório do sistema (CABundleFile vazio)") : "CABundleFile \"" + Bundle + "\"";
    if (Resultado == CURLE_WRITE_ERROR && FCliente->RespostaExcedida) {
        return Texto + A("\r\nResposta do servidor maior que o limite de ") +
               std::to_string(FCliente->TamanhoMaximoResposta) +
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
    const long Verificacao = FCliente->Informacao(CURLINFO_SSL_VERIFYRESULT);
    AnsiString Verificado;
    AnsiString Motivo;
    // libcurl checks the name after the handshake accepted the chain and before it records the
    // chain's result, which then still holds its "not verified" mark (1).
    if (Verificacao == X509_V_OK || Verificacao == X509_V_ERR_UNSPECIFIED) {
        Verificado = "nome do servidor";
        Motivo = FCliente->Erro.data();
    } else {
        Verificado =
            Verificacao == X509_V_ERR_CERT_HAS_EXPIRED || Verificacao == X509_V_ERR_CERT_NOT_YET_VALID
                ? "validade"
                : A("cadeia de certificação");
        Motivo = X509_verify_cert_error_string(Verificacao);
    }
    return Texto + A("\r\nCertificado do servidor recusado na verificação de ") + Verificado + ": " + Motivo +
           A("; autoridades confiáveis: ") + Autoridades;
}
