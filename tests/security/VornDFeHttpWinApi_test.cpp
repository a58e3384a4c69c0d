/*
 * Sends requests through the TDFeSSL facade to a TLS server run by the test itself, then checks
 * what that server received and which codes and texts come back on failure. The HttpWinApi cases
 * run once per TEstrada, which carries the expected differences between WinINet and WinHTTP, while
 * HttpIndy covers the third carrier. The server's last request and its request count serve as
 * evidence, so a count of zero proves that a send stopped before any HTTP request got through.
 */
#include "security/VornDFeHttpWinApi.h"

#include <gtest/gtest.h>

#include <chrono>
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

// ADD_FAILURE does not end the test, so when nothing is thrown the caller goes on with an empty
// string. An exception of another type is not caught here and reaches the test framework.
std::string MensagemDe(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const EVornDFeException& E) {
        return E.what();
    }
    ADD_FAILURE() << "no EVornDFeException";
    return {};
}

// The two roads differ in the agent they name and in how a failed send is worded.
struct TEstrada {
    TSSLHttpLib Lib;
    const char* Agente;
    // True where a 200 answer with an empty body is raised as an error.
    bool VazioFalha;
    // Builds the full text for a send that got no answer, hence the fixed HTTP status 0. With
    // 12002 on WinHTTP it gives "Erro Interno: 12002", "Erro HTTP: 0" and then "Falha Enviando
    // Dados. Erro:Erro: 12002 - " plus the description. The doubled "Erro:" is expected, because
    // that prefix has no line break, whereas the WinINet one ends in one.
    AnsiString TextoFalha(int Codigo, const AnsiString& Erro) const {
        const AnsiString Prefixo = Lib == httpWinINet ? A("Erro: Requisição não enviada.\r\n")
                                                      : AnsiString("Falha Enviando Dados. Erro:");
        return "Erro Interno: " + std::to_string(Codigo) + "\r\nErro HTTP: 0\r\n" + Prefixo +
               "Erro: " + std::to_string(Codigo) + " - " + Erro;
    }
};

class HttpWinApi : public ::testing::TestWithParam<TEstrada> {
protected:
    void SetUp() override {
        SSL.SetSSLCryptLib(cryWinCrypt);
        SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("company.p12")));
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
        // Kept short so that the /lento case ends well within the four seconds allowed there.
        SSL.SetTimeOut(1000);
        SSL.SetSSLHttpLib(GetParam().Lib);
    }

    AnsiString Enviar(const std::string& URL) {
        return SSL.Enviar("<envelope>corpo</envelope>", URL, "urn:acao");
    }

    TDFeSSL SSL;
};

TEST_P(HttpWinApi, PostsToThePathWithTheHeadersAndTheStoreCertificate) {
    TServidor Servidor(ServidorDaPki());
    // The same class is expected for both parameters, so it is the library setting that decides
    // which of the two is driven.
    EXPECT_EQ(SSL.SSLHttpClass().ClassName(), "TDFeHttpWinHttp");

    const std::string URL = Servidor.URL("127.0.0.1", "/servico?wsdl");
    EXPECT_EQ(Enviar(URL), "<resposta>ok</resposta>");

    const TPedido Pedido = Servidor.Ultimo();
    EXPECT_EQ(Pedido.Caminho, "/servico");
    EXPECT_FALSE(Pedido.ComWsdl) << "the query is not sent";
    EXPECT_EQ(Pedido.Corpo, "<envelope>corpo</envelope>");
    // Gives a marker for a missing header instead of dereferencing end(), so its absence shows as
    // a readable mismatch.
    auto Cabecalho = [&](const char* Nome) {
        const auto Valor = Pedido.Cabecalhos.find(Nome);
        return Valor == Pedido.Cabecalhos.end() ? std::string("<absent>") : Valor->second;
    };
    const auto FimHost = URL.find('/', 8);
    ASSERT_NE(FimHost, std::string::npos);
    EXPECT_EQ(Cabecalho("Host"), URL.substr(8, FimHost - 8)) << "a port other than 443 goes along";
    EXPECT_EQ(Cabecalho("Content-Type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(Cabecalho("Accept-Charset"), "utf-8");
    // The caller passes the action bare; the quotes are added on the way out.
    EXPECT_EQ(Cabecalho("SOAPAction"), "\"urn:acao\"");
    EXPECT_EQ(Cabecalho("User-Agent"), GetParam().Agente);
    // The subject seen by the server shows that the certificate from the PFX was really presented
    // in the handshake.
    EXPECT_NE(Pedido.SujeitoCliente.find(testsupport::kTestPkiCNPJ), std::string::npos)
        << Pedido.SujeitoCliente;
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 200);
    EXPECT_EQ(SSL.CodigoErroInterno(), 0);
}

TEST_P(HttpWinApi, ErrorStatusFailsWithTheStatusAndNoBody) {
    TServidor Servidor(ServidorDaPki());

    // The name localhost replaces the address here, so the server certificate has to be accepted
    // for both. The internal code stays 0 because the exchange itself succeeded.
    EXPECT_EQ(MensagemDe([&] { Enviar(Servidor.URL("localhost", "/falha")); }),
              "Erro Interno: 0\r\nErro HTTP: 500\r\n");
    EXPECT_EQ(SSL.CodigoRetornoHttp(), 500);
}

TEST_P(HttpWinApi, EmptyAnswerFailsOnlyOnWinINet) {
    TServidor Servidor(ServidorDaPki());
    const std::string URL = Servidor.URL("127.0.0.1", "/vazio");
    if (GetParam().VazioFalha) {
        // TextoFalha does not fit this case: a status did arrive, and the final "Erro: 0" has no
        // description after it.
        EXPECT_EQ(MensagemDe([&] { Enviar(URL); }),
                  A("Erro Interno: 0\r\nErro HTTP: 200\r\nErro: Requisição não enviada.\r\nErro: 0"));
    } else {
        EXPECT_EQ(Enviar(URL), "");
    }
}

TEST_P(HttpWinApi, NetworkAndTrustFailuresGiveThePlatformNumbers) {
    TServidor Servidor(ServidorDaPki());
    const bool WinINet = GetParam().Lib == httpWinINet;
    struct TCaso {
        const char* Nome;
        std::string URL;
        // Empty keeps the bundle already set. A replaced bundle stays in force for the cases that
        // follow, so a case that sets one must come last.
        std::string Bundle;
        int Codigo;
        AnsiString Texto;
    };
    const TCaso Casos[] = {
        {"time-out", Servidor.URL("127.0.0.1", "/lento"), "", 12002, A("TimeOut de Requisição")},
        {"refused", "https://127.0.0.1:1/servico", "", 12029, A("Conexão com o Servidor falhou")},
        {"unresolved", "https://nfe.nonexistent.invalid/servico", "", 12007,
         A("O nome do servidor não pode ser resolvido")},
        {"untrusted", Servidor.URL("127.0.0.1", "/servico"), TestPkiFile("untrusted-ca.pem").string(),
         WinINet ? 12045 : 12175,
         WinINet
             ? A("Certificado raiz não é confiável pelo provedor de confiança")
             : A("Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo "
                 "servidor")},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        if (!Caso.Bundle.empty()) {
            SSL.SetCABundleFile(Caso.Bundle);
        }
        const auto Inicio = std::chrono::steady_clock::now();
        const std::string Mensagem = MensagemDe([&] { Enviar(Caso.URL); });
        const std::string Esperada = GetParam().TextoFalha(Caso.Codigo, Caso.Texto);
        // Only the start is compared, since the untrusted case adds more text after it; the other
        // cases are then compared in full.
        EXPECT_EQ(Mensagem.substr(0, Esperada.size()), Esperada);
        // The text for an untrusted server goes on with the issuer presented and the fix.
        if (Caso.Bundle.size()) {
            EXPECT_NE(Mensagem.find("tarvix-cli trust import"), std::string::npos) << Mensagem;
        } else {
            EXPECT_EQ(Mensagem, Esperada);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - Inicio, std::chrono::seconds(4));
        EXPECT_EQ(SSL.CodigoErroInterno(), Caso.Codigo);
    }
    // The refused and unresolved cases go to other addresses and the untrusted one ends in the
    // handshake, which leaves a count of 1.
    EXPECT_EQ(Servidor.Pedidos(), 1) << "only the slow request reached the server";
}

TEST_P(HttpWinApi, ServerNameAndValidityAreChecked) {
    const bool WinINet = GetParam().Lib == httpWinINet;
    struct TCaso {
        const char* NomeAlternativo;
        // Both limits are offsets from the present: -3600 to 3600 surrounds it, while -7200 to
        // -3600 is already over.
        long Inicio;
        long Fim;
        int Codigo;
    };
    // One thing is wrong in each case, the name or the dates. WinINet has a separate number for
    // each, while WinHTTP reports 12175 for both.
    for (const TCaso& Caso : {TCaso{"DNS:otherhost.invalid", -3600, 3600, WinINet ? 12038 : 12175},
                              TCaso{"IP:127.0.0.1", -7200, -3600, WinINet ? 12037 : 12175}}) {
        // Declared before the server, which receives raw pointers from it, and therefore destroyed
        // after it.
        TServidorProprio Proprio(Caso.NomeAlternativo, Caso.Inicio, Caso.Fim);
        TServidor Servidor(
            std::make_unique<httplib::SSLServer>(Proprio.Certificado.get(), Proprio.Chave.get()));
        // Trusting the server's own bundle rules out an unknown root as the reason for the
        // failure.
        SSL.SetCABundleFile(Proprio.Bundle.string());

        const std::string Mensagem = MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

        EXPECT_EQ(Servidor.Pedidos(), 0);
        EXPECT_EQ(SSL.CodigoErroInterno(), Caso.Codigo) << Mensagem;
    }
}

TEST_P(HttpWinApi, WithoutTheCertificateSettingNoneIsLoadedOrPresented) {
    TServidor Servidor(ServidorDaPki());
    SSL.SetUseCertificateHTTP(false);

    // The text is not compared; MensagemDe still fails the test if no exception comes.
    MensagemDe([&] { Enviar(Servidor.URL("127.0.0.1", "/servico")); });

    EXPECT_FALSE(SSL.CertificadoLido());
    EXPECT_EQ(Servidor.Pedidos(), 0) << "the server demands a client certificate";
}

// The lambda's result becomes part of the test names, where GoogleTest does not accept spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Estradas, HttpWinApi,
                         ::testing::Values(TEstrada{httpWinINet, "Borland SOAP 1.2", true},
                                           TEstrada{httpWinHttp, "WinHTTP Vorn/1.0", false}),
                         [](const auto& Info) {
                             return Info.param.Lib == httpWinINet ? "WinINet" : "WinHttp";
                         });

TEST(HttpWinHttp, ProtocolsTheCarrierDoesNotOfferFailBeforeConnecting) {
    TServidor Servidor(ServidorDaPki());
    TDFeSSL SSL;
    SSL.SetSSLHttpLib(httpWinHttp);
    // With the certificate switched off, the expected failure cannot come from loading one.
    SSL.SetUseCertificateHTTP(false);
    SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
    SSL.SetSSLType(LT_SSLv3);

    EXPECT_EQ(
        MensagemDe([&] { SSL.Enviar("<a/>", Servidor.URL("127.0.0.1", "/servico"), ""); }),
        "Erro Interno: 12157\r\nErro HTTP: 0\r\nFalha Enviando Dados. Erro:Erro: 12157 - Erro relacionado ao "
        "Canal Seguro");
    EXPECT_EQ(Servidor.Pedidos(), 0);
}

}  // namespace

// Stands outside the unnamed namespace, so its name must stay unique in the whole test program.
class HttpIndy : public ::testing::Test {
protected:
    void SetUp() override {
        SSL.SetSSLCryptLib(cryWinCrypt);
        SSL.SetDadosPFX(testsupport::LerArquivo(TestPkiFile("company.p12")));
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
        SSL.SetTimeOut(1000);
        SSL.SetSSLHttpLib(httpIndy);
    }
    TDFeSSL SSL;
};

TEST_F(HttpIndy, PostsWithTheCertificateSetBeforeThePostAndTheMimeTypeGiven) {
    TServidor Servidor(ServidorDaPki());
    EXPECT_EQ(SSL.SSLHttpClass().ClassName(), "TDFeHttpIndy");

    EXPECT_EQ(SSL.Enviar("<envelope/>", Servidor.URL("127.0.0.1", "/servico?wsdl"), "urn:acao"),
              "<resposta>ok</resposta>");

    const TPedido Pedido = Servidor.Ultimo();
    // Here the query does reach the server, unlike on the WinINet and WinHTTP roads.
    EXPECT_TRUE(Pedido.ComWsdl) << "the component posts to the URL as given";
    EXPECT_EQ(Pedido.Cabecalhos.find("Content-Type")->second, "application/soap+xml; charset=utf-8");
    EXPECT_EQ(Pedido.Cabecalhos.find("SOAPAction")->second, "\"urn:acao\"");
    EXPECT_NE(Pedido.SujeitoCliente.find(testsupport::kTestPkiCNPJ), std::string::npos)
        << Pedido.SujeitoCliente;
}

TEST_F(HttpIndy, FailuresCarryThePlatformCode) {
    TServidor Servidor(ServidorDaPki());
    // On this road the status appears only in the closing text, and both numbered lines stay at 0.
    // A refused connection, in contrast, fills the internal code with 12029.
    EXPECT_EQ(MensagemDe([&] { SSL.Enviar("<a/>", Servidor.URL("127.0.0.1", "/falha"), ""); }),
              "Erro Interno: 0\r\nErro HTTP: 0\r\nHTTP 500");
    EXPECT_EQ(MensagemDe([&] { SSL.Enviar("<a/>", "https://127.0.0.1:1/servico", ""); }),
              "Erro Interno: 12029\r\nErro HTTP: 0\r\nHttpSendRequest (12029)");
    EXPECT_EQ(SSL.CodigoErroInterno(), 12029);
}
