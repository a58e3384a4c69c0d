/*
 * Drives the OpenSSL transport through the facade against TLS servers on the local machine. The
 * fixture starts from settings that work; a test changes what it is about, sends, and then
 * compares the answer or exception text, the two result codes and what the server saw. A request
 * count of zero shows that a refusal came before any request was handled. Settings take effect on
 * the next call, and the last test counts which of them make the transport open a new connection.
 */
#include "security/VornDFeHttpOpenSSL.h"

#include <gtest/gtest.h>
#include <openssl/opensslv.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "documents/VornDFeException.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"
#include "support/TlsTestServer.h"

namespace {

using testsupport::ServidorDaPki;
using testsupport::TestPkiFile;
using testsupport::TPedido;
using testsupport::TServidor;
using testsupport::TServidorProprio;

// Only EVornDFeException is turned into text; any other exception goes on and fails the test. If
// nothing is thrown, the failure is recorded and the empty result lets the caller's checks
// continue.
std::string MensagemDe(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const EVornDFeException& E) {
        return E.what();
    }
    ADD_FAILURE() << "no EVornDFeException";
    return {};
}

class HttpOpenSSL : public ::testing::Test {
protected:
    // The PKCS#12 file is handed over as bytes, not as a path. The timeout of 1000 ms is the one
    // the slow-server test measures against.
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
    // A header that was not sent gives "<absent>", which sets it apart from one sent with an empty
    // value.
    auto Cabecalho = [&](const char* Nome) {
        const auto Valor = Pedido.Cabecalhos.find(Nome);
        return Valor == Pedido.Cabecalhos.end() ? std::string("<absent>") : Valor->second;
    };
    EXPECT_EQ(Cabecalho("Content-Type"), std::string("application/soap+xml; charset=utf-8"));
    EXPECT_EQ(Cabecalho("SOAPAction"), std::string("\"urn:acao\""));
    EXPECT_EQ(Cabecalho("Host"), std::string("127.0.0.1"));
    EXPECT_EQ(Cabecalho("User-Agent"), std::string("<absent>"));
    // The CNPJ is part of the certificate's subject, so finding it on the server's side shows that
    // the client certificate was presented.
    EXPECT_NE(Pedido.SujeitoCliente.find(testsupport::kTestPkiCNPJ), std::string::npos)
        << Pedido.SujeitoCliente;
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 200);
    EXPECT_EQ(SSL.CodigoErroInterno(), 0);
}

TEST_F(HttpOpenSSL, WithoutClientCertificateTheServerRefusesTheConnection) {
    TServidor Servidor(ServidorDaPki());
    SSL.SetUseCertificateHTTP(false);

    const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

    // The connection is refused before any handler runs, so the server counts no request.
    EXPECT_EQ(Servidor.Pedidos(), 0);
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning and lets more text follow. The internal code is taken from the facade because its
    // value is not fixed here, but message and property must agree.
    EXPECT_EQ(
        Mensagem.rfind("Erro Interno: " + std::to_string(SSL.CodigoErroInterno()) + "\r\nErro HTTP: 0", 0),
        0u)
        << Mensagem;
    EXPECT_NE(SSL.CodigoErroInterno(), 0);
}

TEST_F(HttpOpenSSL, ErrorStatusFailsWithBothCodesAndNoBody) {
    TServidor Servidor(ServidorDaPki());

    // An answer arrived, so the internal code is 0 and only the HTTP code tells of the failure.
    // Comparing the whole text shows that nothing of the server's body is added.
    EXPECT_EQ(MensagemDe([&] { Enviar(Servidor.URL("localhost", "/falha")); }),
              "Erro Interno: 0\r\nErro HTTP: 500");
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 500);
    EXPECT_EQ(SSL.CodigoErroInterno(), 0);
}

TEST_F(HttpOpenSSL, ServerFromAnAuthorityOutsideTheBundleIsRefusedNamingCheckAndSetting) {
    TServidor Servidor(ServidorDaPki());
    // A readable bundle with the wrong authority, so the failure lies in the chain and not in
    // loading the file.
    SSL.SetCABundleFile(TestPkiFile("untrusted-ca.pem").string());

    const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

    EXPECT_EQ(Servidor.Pedidos(), 0);
    // The HTTP code is 0 because the exchange ended before there was any answer.
    EXPECT_EQ(Mensagem.rfind("Erro Interno: 60\r\nErro HTTP: 0\r\n", 0), 0u) << Mensagem;
    EXPECT_NE(Mensagem.find(A("verificação de cadeia de certificação")), std::string::npos) << Mensagem;
    EXPECT_NE(Mensagem.find("CABundleFile \"" + TestPkiFile("untrusted-ca.pem").string() + "\""),
              std::string::npos)
        << Mensagem;
}

TEST_F(HttpOpenSSL, BundleInAnAccentedFolder) {
    TServidor Servidor(ServidorDaPki());
    // The folder name has both spaces and accented letters, so the path has to reach the file
    // system unchanged for the call to succeed.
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
    // The message quotes the path as configured, which tells this failure from a server that is
    // not trusted.
    EXPECT_NE(Mensagem.find("CABundleFile \"/nonexistent/bundle.pem\""), std::string::npos) << Mensagem;
}

TEST_F(HttpOpenSSL, HostNameAndValidityFailuresAreNamed) {
    struct TCaso {
        const char* NomeAlternativo;
        long Inicio;
        long Fim;
        const char* Verificacao;
    };
    // Each row breaks one check only. The first certificate's period spans the present but its
    // name is another host's; the second has the right address but its period ended 3600 before
    // now.
    for (const TCaso& Caso : {TCaso{"DNS:otherhost.invalid", -3600, 3600, "nome do servidor"},
                              TCaso{"IP:127.0.0.1", -7200, -3600, "validade"}}) {
        TServidorProprio Proprio(Caso.NomeAlternativo, Caso.Inicio, Caso.Fim);
        TServidor Servidor(
            std::make_unique<httplib::SSLServer>(Proprio.Certificado.get(), Proprio.Chave.get()));
        // Trusts the server's own bundle, so the chain holds and the check under test is the one
        // that fails.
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
    // A steady clock, so a change of system time during the call cannot distort the result.
    const auto Duracao = std::chrono::steady_clock::now() - Inicio;

    EXPECT_EQ(Mensagem, "Erro Interno: 28\r\nErro HTTP: 0");
    EXPECT_EQ(SSL.CodigoErroInterno(), 28);
    // Well above the 1000 ms set, to leave room for a busy machine, yet low enough to catch a
    // limit that applied separately to several steps.
    EXPECT_LT(Duracao, std::chrono::milliseconds(3000));
}

TEST_F(HttpOpenSSL, WrongPkcs12PasswordFailsWithoutRevealingIt) {
    SSL.SetSenha("segredo-errado");

    // The message is about the certificate and not about the connection, so the PKCS#12 data is
    // read before the address is tried.
    const std::string Mensagem = MensagemDe([&] { Enviar("https://127.0.0.1:1/servico"); });

    EXPECT_EQ(Mensagem.rfind(A("Certificado do cliente não pôde ser lido dos dados PKCS#12"), 0), 0u)
        << Mensagem;
    EXPECT_EQ(Mensagem.find("segredo-errado"), std::string::npos);
}

// The certificate read from the PKCS#12 data is kept between calls, but not past a change of password.
TEST_F(HttpOpenSSL, AChangedPasswordIsCheckedAgainstTheKeptCertificate) {
    TServidor Servidor(ServidorDaPki());
    const std::string URL = Servidor.URL("127.0.0.1", "/servico");
    EXPECT_EQ(Enviar(URL), "<resposta>ok</resposta>");

    // The bytes stay the same and only the password changes. Reusing the certificate kept from the
    // first call would let a wrong password succeed.
    SSL.SetSenha("segredo-errado");
    const std::string Mensagem = MensagemDe([&] { Enviar(URL); });
    EXPECT_EQ(Mensagem.rfind(A("Certificado do cliente não pôde ser lido dos dados PKCS#12"), 0), 0u)
        << Mensagem;

    SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
    EXPECT_EQ(Enviar(URL), "<resposta>ok</resposta>");
    // Only the first and last calls reached the server; the one with the wrong password stopped
    // before sending.
    EXPECT_EQ(Servidor.Pedidos(), 2);
}

TEST_F(HttpOpenSSL, ProtocolsOpenSSLCannotOfferAreRefusedBeforeConnecting) {
    TServidor Servidor(ServidorDaPki());
    for (const auto& [Tipo, Nome] :
         {std::pair{LT_SSLv2, "LT_SSLv2"}, {LT_SSLv3, "LT_SSLv3"}, {LT_SSHv2, "LT_SSHv2"}}) {
        SSL.SetSSLType(Tipo);
        // The version text is asked of the library at run time, so the comparison does not depend
        // on which OpenSSL is installed.
        EXPECT_EQ(MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); }),
                  OpenSSL_version(OPENSSL_VERSION) + A(", não suporta ") + Nome);
    }
    EXPECT_EQ(Servidor.Pedidos(), 0);

    // The same facade sends normally once a supported version is set, so the refusals leave
    // nothing behind that blocks later calls.
    SSL.SetSSLType(LT_TLSv1_2);
    EXPECT_EQ(Enviar(Servidor.URL("127.0.0.1", "/servico")), "<resposta>ok</resposta>");
}

}  // namespace

// Calls with the same settings share one connection and TLS session, also across the server closing
// it; a new certificate or CA bundle or TLS version opens a new one, and the server sees the new
// certificate.
TEST_F(HttpOpenSSL, KeepsOneConnectionUntilACertificateOrTrustSettingChanges) {
    TServidor Servidor(ServidorDaPki());
    const std::string URL = Servidor.URL("127.0.0.1", "/servico");
    // The cast throws if the factory made another transport. The reference is kept across all the
    // setting changes below, so the facade must go on using the same transport object.
    const auto& Transporte = dynamic_cast<const TDFeHttpOpenSSL&>(SSL.SSLHttpClass());

    Enviar(URL);
    Enviar(URL);
    EXPECT_EQ(Transporte.ConnectionsOpened(), 1);
    // The server closes a connection after a few requests; the next call opens another by itself.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Enviar(URL), "<resposta>ok</resposta>");
    }
    // The two calls above and the six in the loop: none was lost or sent twice when the server
    // closed a connection.
    EXPECT_EQ(Servidor.Pedidos(), 8);
    // How many connections this took depends on when the server closes them, so only an upper
    // limit is checked and the later counts are relative to this one.
    const long Depois = Transporte.ConnectionsOpened();
    EXPECT_LE(Depois, 3);

    SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("person.p12")));
    Enviar(URL);
    EXPECT_EQ(Transporte.ConnectionsOpened(), Depois + 1);
    // A new connection alone is not enough: the server must see the second certificate, known by
    // the CPF in its subject.
    EXPECT_NE(Servidor.Ultimo().SujeitoCliente.find(testsupport::kTestPkiCPF), std::string::npos)
        << Servidor.Ultimo().SujeitoCliente;
    // A repeated call without a change stays on the new connection, so the certificate counts as
    // changed once and not at each call.
    Enviar(URL);
    EXPECT_EQ(Transporte.ConnectionsOpened(), Depois + 1);

    testsupport::PastaDeTeste Pasta("bundle");
    std::filesystem::create_directories(Pasta.Caminho());
    const auto Copia = Pasta.Caminho() / "ca-bundle.pem";
    // The copy has the same contents under another path, so the change of the setting alone is
    // enough to open a new connection.
    std::filesystem::copy_file(TestPkiFile("ca-bundle.pem"), Copia);
    SSL.SetCABundleFile(Copia.string());
    Enviar(URL);
    EXPECT_EQ(Transporte.ConnectionsOpened(), Depois + 2);

    // Restricting the TLS version also needs a new connection, because the version of an open
    // session was settled in its handshake.
    SSL.SetSSLType(LT_TLSv1_2);
    Enviar(URL);
    EXPECT_EQ(Transporte.ConnectionsOpened(), Depois + 3);
}
