#include "security/VornDFeHttpOpenSSL.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dfe/VornDFeException.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

using testsupport::TestPkiFile;

std::string MensagemDe(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const EVornDFeException& E) {
        return E.what();
    }
    ADD_FAILURE() << "no EVornDFeException";
    return {};
}

// What the server saw of the last request.
struct TPedido {
    std::string Caminho;
    bool ComWsdl = false;
    httplib::Headers Cabecalhos;
    std::string Corpo;
    std::string SujeitoCliente;
};

// A TLS server on 127.0.0.1 and a free port, running until the object is destroyed. "/lento" waits
// until released or 10 s, so that the client's time-out ends the call first.
class TServidor {
public:
    explicit TServidor(std::unique_ptr<httplib::SSLServer> AServidor) : FServidor(std::move(AServidor)) {
        EXPECT_TRUE(FServidor->is_valid());
        FServidor->Post("/servico", [this](const httplib::Request& Req, httplib::Response& Res) {
            Registrar(Req);
            Res.set_content("<resposta>ok</resposta>", "application/soap+xml; charset=utf-8");
        });
        FServidor->Post("/falha", [this](const httplib::Request& Req, httplib::Response& Res) {
            Registrar(Req);
            Res.status = 500;
            Res.set_content("<soap:Fault>erro</soap:Fault>", "application/soap+xml");
        });
        FServidor->Post("/lento", [this](const httplib::Request& Req, httplib::Response& Res) {
            Registrar(Req);
            std::unique_lock Trava(FTrava);
            FLiberar.wait_for(Trava, std::chrono::seconds(10), [this] { return FParando; });
            Res.set_content("<resposta>tarde</resposta>", "text/xml");
        });
        FPorta = FServidor->bind_to_any_port("127.0.0.1");
        FLinha = std::thread([this] { FServidor->listen_after_bind(); });
        // A stop before the accept loop runs would be lost. A client that connects earlier waits in
        // the backlog.
        while (!FServidor->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TServidor() {
        {
            std::lock_guard Trava(FTrava);
            FParando = true;
        }
        FLiberar.notify_all();
        FServidor->stop();
        FLinha.join();
    }

    std::string URL(const std::string& Host, const std::string& Caminho) const {
        return "https://" + Host + ":" + std::to_string(FPorta) + Caminho;
    }
    int Pedidos() {
        std::lock_guard Trava(FTrava);
        return FPedidos;
    }
    TPedido Ultimo() {
        std::lock_guard Trava(FTrava);
        return FUltimo;
    }

private:
    std::unique_ptr<httplib::SSLServer> FServidor;
    std::thread FLinha;
    int FPorta = 0;
    std::mutex FTrava;
    std::condition_variable FLiberar;
    bool FParando = false;
    int FPedidos = 0;
    TPedido FUltimo;

    void Registrar(const httplib::Request& Req) {
        std::lock_guard Trava(FTrava);
        ++FPedidos;
        FUltimo = {Req.path, Req.has_param("wsdl"), Req.headers, Req.body, {}};
        if (X509* Par = SSL_get_peer_certificate(Req.ssl)) {
            std::array<char, 512> Nome{};
            X509_NAME_oneline(X509_get_subject_name(Par), Nome.data(), Nome.size());
            FUltimo.SujeitoCliente = Nome.data();
            X509_free(Par);
        }
    }
};

// The test PKI's server certificate for localhost and 127.0.0.1, requiring a client certificate
// from the PKI's bundle.
std::unique_ptr<httplib::SSLServer> ServidorDaPki() {
    return std::make_unique<httplib::SSLServer>(TestPkiFile("server-chain.pem").c_str(),
                                                TestPkiFile("server.key").c_str(),
                                                TestPkiFile("ca-bundle.pem").c_str());
}

class HttpOpenSSL : public ::testing::Test {
protected:
    void SetUp() override {
        SSL.SetSSLHttpLib(httpOpenSSL);
        SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("company.p12")));
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
        SSL.SetTimeOut(1000);
    }

    AnsiString Enviar(const std::string& URL) {
        return SSL.Enviar("<envelope>corpo</envelope>", URL, "urn:acao");
    }

    TDFeSSL SSL;
};

TEST_F(HttpOpenSSL, FactoryCreatesTheTransport) {
    EXPECT_EQ(SSL.SSLHttpClass().ClassName(), "TDFeHttpOpenSSL");
}

TEST_F(HttpOpenSSL, PostsBodyAndHeadersWithTheClientCertificateAndReturnsTheAnswer) {
    TServidor Servidor(ServidorDaPki());

    EXPECT_EQ(Enviar(Servidor.URL("127.0.0.1", "/servico?wsdl")), "<resposta>ok</resposta>");

    const TPedido Pedido = Servidor.Ultimo();
    EXPECT_EQ(Pedido.Caminho, "/servico");
    EXPECT_TRUE(Pedido.ComWsdl) << "the query goes with the path";
    EXPECT_EQ(Pedido.Corpo, "<envelope>corpo</envelope>");
    auto Cabecalho = [&](const char* Nome) {
        const auto Valor = Pedido.Cabecalhos.find(Nome);
        return Valor == Pedido.Cabecalhos.end() ? std::string("<absent>") : Valor->second;
    };
    EXPECT_EQ(Cabecalho("Content-Type"), std::string("application/soap+xml; charset=utf-8"));
    EXPECT_EQ(Cabecalho("SOAPAction"), std::string("\"urn:acao\""));
    EXPECT_EQ(Cabecalho("Host"), std::string("127.0.0.1"));
    EXPECT_EQ(Cabecalho("User-Agent"), std::string("<absent>"));
    EXPECT_NE(Pedido.SujeitoCliente.find(testsupport::kTestPkiCNPJ), std::string::npos)
        << Pedido.SujeitoCliente;
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 200);
    EXPECT_EQ(SSL.CodigoErroInterno(), 0);
}

TEST_F(HttpOpenSSL, WithoutClientCertificateTheServerRefusesTheConnection) {
    TServidor Servidor(ServidorDaPki());
    SSL.SetUseCertificateHTTP(false);

    const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

    EXPECT_EQ(Servidor.Pedidos(), 0);
    EXPECT_EQ(
        Mensagem.rfind("Erro Interno: " + std::to_string(SSL.CodigoErroInterno()) + "\r\nErro HTTP: 0", 0),
        0u)
        << Mensagem;
    EXPECT_NE(SSL.CodigoErroInterno(), 0);
}

TEST_F(HttpOpenSSL, ErrorStatusFailsWithBothCodesAndNoBody) {
    TServidor Servidor(ServidorDaPki());

    EXPECT_EQ(MensagemDe([&] { Enviar(Servidor.URL("localhost", "/falha")); }),
              "Erro Interno: 0\r\nErro HTTP: 500");
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 500);
    EXPECT_EQ(SSL.CodigoErroInterno(), 0);
}

TEST_F(HttpOpenSSL, ServerFromAnAuthorityOutsideTheBundleIsRefusedNamingCheckAndSetting) {
    TServidor Servidor(ServidorDaPki());
    SSL.SetCABundleFile(TestPkiFile("untrusted-ca.pem").string());

    const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

    EXPECT_EQ(Servidor.Pedidos(), 0);
    EXPECT_EQ(Mensagem.rfind("Erro Interno: 60\r\nErro HTTP: 0\r\n", 0), 0u) << Mensagem;
    EXPECT_NE(Mensagem.find(A("verificação de cadeia de certificação")), std::string::npos) << Mensagem;
    EXPECT_NE(Mensagem.find("CABundleFile \"" + TestPkiFile("untrusted-ca.pem").string() + "\""),
              std::string::npos)
        << Mensagem;
}

TEST_F(HttpOpenSSL, BundleInAnAccentedFolder) {
    TServidor Servidor(ServidorDaPki());
    const std::filesystem::path Pasta =
        std::filesystem::path(testing::TempDir()) / "Autoridades de Certificação";
    std::filesystem::create_directories(Pasta);
    std::filesystem::copy_file(TestPkiFile("ca-bundle.pem"), Pasta / "ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    SSL.SetCABundleFile(A(Pasta.string()) + "/ca.pem");

    EXPECT_EQ(Enviar(Servidor.URL("127.0.0.1", "/servico")), "<resposta>ok</resposta>");
    std::filesystem::remove_all(Pasta);
}

TEST_F(HttpOpenSSL, UnreadableBundleNamesTheSetting) {
    TServidor Servidor(ServidorDaPki());
    SSL.SetCABundleFile("/nonexistent/bundle.pem");

    const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

    EXPECT_EQ(Servidor.Pedidos(), 0);
    EXPECT_NE(Mensagem.find("CABundleFile \"/nonexistent/bundle.pem\""), std::string::npos) << Mensagem;
}

using TChaveTeste = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCertificadoTeste = std::unique_ptr<X509, decltype(&X509_free)>;

TCertificadoTeste NovoCertificado(const char* Nome, EVP_PKEY* Chave, long SegundosAteInicio,
                                  long SegundosAteFim, const char* Extensao, int NidExtensao) {
    TCertificadoTeste Certificado(X509_new(), X509_free);
    X509* C = Certificado.get();
    X509_set_version(C, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(C), 7);
    X509_gmtime_adj(X509_getm_notBefore(C), SegundosAteInicio);
    X509_gmtime_adj(X509_getm_notAfter(C), SegundosAteFim);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(C), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(Nome), -1, -1, 0);
    X509_set_pubkey(C, Chave);
    X509_EXTENSION* Ext = X509V3_EXT_conf_nid(nullptr, nullptr, NidExtensao, const_cast<char*>(Extensao));
    X509_add_ext(C, Ext, -1);
    X509_EXTENSION_free(Ext);
    return Certificado;
}

// An authority and a server certificate it issues, made in memory; only the authority's certificate
// goes to a file, as the client's bundle. Every instance writes a new authority to the same path, so
// a client that kept an earlier bundle's store would fail the signature check instead.
struct TServidorProprio {
    TChaveTeste ChaveCA{EVP_RSA_gen(2048), EVP_PKEY_free};
    TChaveTeste Chave{EVP_RSA_gen(2048), EVP_PKEY_free};
    TCertificadoTeste CA{nullptr, X509_free};
    TCertificadoTeste Certificado{nullptr, X509_free};
    std::filesystem::path Bundle = std::filesystem::path(testing::TempDir()) / "own-ca.pem";

    TServidorProprio(const char* NomeAlternativo, long SegundosAteInicio, long SegundosAteFim) {
        CA = NovoCertificado("CA de teste", ChaveCA.get(), -3600, 3600, "critical,CA:TRUE",
                             NID_basic_constraints);
        X509_set_issuer_name(CA.get(), X509_get_subject_name(CA.get()));
        X509_sign(CA.get(), ChaveCA.get(), EVP_sha256());
        Certificado = NovoCertificado("servidor", Chave.get(), SegundosAteInicio, SegundosAteFim,
                                      NomeAlternativo, NID_subject_alt_name);
        X509_set_issuer_name(Certificado.get(), X509_get_subject_name(CA.get()));
        X509_sign(Certificado.get(), ChaveCA.get(), EVP_sha256());
        std::unique_ptr<BIO, decltype(&BIO_free)> Bio(BIO_new_file(Bundle.c_str(), "w"), BIO_free);
        EXPECT_TRUE(Bio && PEM_write_bio_X509(Bio.get(), CA.get()));
    }
    ~TServidorProprio() { std::filesystem::remove(Bundle); }
};

TEST_F(HttpOpenSSL, HostNameAndValidityFailuresAreNamed) {
    struct TCaso {
        const char* NomeAlternativo;
        long Inicio;
        long Fim;
        const char* Verificacao;
    };
    for (const TCaso& Caso : {TCaso{"DNS:otherhost.invalid", -3600, 3600, "nome do servidor"},
                              TCaso{"IP:127.0.0.1", -7200, -3600, "validade"}}) {
        TServidorProprio Proprio(Caso.NomeAlternativo, Caso.Inicio, Caso.Fim);
        TServidor Servidor(
            std::make_unique<httplib::SSLServer>(Proprio.Certificado.get(), Proprio.Chave.get()));
        SSL.SetCABundleFile(Proprio.Bundle.string());

        const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

        EXPECT_EQ(Servidor.Pedidos(), 0);
        EXPECT_NE(Mensagem.find(A("verificação de ") + Caso.Verificacao + ":"), std::string::npos)
            << Mensagem;
        EXPECT_NE(Mensagem.find("CABundleFile \"" + Proprio.Bundle.string() + "\""), std::string::npos)
            << Mensagem;
    }
}

TEST_F(HttpOpenSSL, TimeOutBoundsTheWholeCall) {
    TServidor Servidor(ServidorDaPki());

    const auto Inicio = std::chrono::steady_clock::now();
    const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/lento")); });
    const auto Duracao = std::chrono::steady_clock::now() - Inicio;

    EXPECT_EQ(Mensagem, "Erro Interno: 28\r\nErro HTTP: 0");
    EXPECT_EQ(SSL.CodigoErroInterno(), 28);
    EXPECT_LT(Duracao, std::chrono::milliseconds(3000));
}

TEST_F(HttpOpenSSL, WrongPkcs12PasswordFailsWithoutRevealingIt) {
    SSL.SetSenha("segredo-errado");

    const std::string Mensagem = MensagemDe([&] { Enviar("https://127.0.0.1:1/servico"); });

    EXPECT_EQ(Mensagem.rfind(A("Certificado do cliente não pôde ser lido dos dados PKCS#12"), 0), 0u)
        << Mensagem;
    EXPECT_EQ(Mensagem.find("segredo-errado"), std::string::npos);
}

TEST_F(HttpOpenSSL, ProtocolsOpenSSLCannotOfferAreRefusedBeforeConnecting) {
    TServidor Servidor(ServidorDaPki());
    for (const auto& [Tipo, Nome] :
         {std::pair{LT_SSLv2, "LT_SSLv2"}, {LT_SSLv3, "LT_SSLv3"}, {LT_SSHv2, "LT_SSHv2"}}) {
        SSL.SetSSLType(Tipo);
        EXPECT_EQ(MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); }),
                  OpenSSL_version(OPENSSL_VERSION) + A(", não suporta ") + Nome);
    }
    EXPECT_EQ(Servidor.Pedidos(), 0);

    SSL.SetSSLType(LT_TLSv1_2);
    EXPECT_EQ(Enviar(Servidor.URL("127.0.0.1", "/servico")), "<resposta>ok</resposta>");
}

}  // namespace
