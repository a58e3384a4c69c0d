// The window's two operations through the component on the OpenSSL road (PKCS#12 certificate, xmlsec1
// signer, libcurl transport) against the local stand-in of the national environment, over real TLS.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxConsts.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "nfe/VornNFe.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalNfeServer;
using testsupport::TestPkiFile;

const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);

// Both suites built on this fixture share one set of generated invoices, while each test gets its
// own component and its own folder for what the component saves.
class OpenSSLRoadTest : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite using the fixture, so the second suite rebuilds the
    // folder that the first one's tear-down removed.
    static void SetUpTestSuite() {
        // One folder per process: ctest runs the tests of this file side by side.
        Invoices = fs::temp_directory_path() / ("tarvix-road-invoices-" + std::to_string(::getpid()));
        // Process numbers get reused, so an interrupted earlier run may have left a folder of the
        // same name.
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, kIssuer, kCNPJ, 1);
        // The helpers index Keys[0] without looking at the size, so exactly one key has to come
        // back.
        ASSERT_EQ(Keys.size(), 1u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    // The window's settings on the OpenSSL road, with the address book naming the server.
    void Apontar(const LocalNfeServer& Server, const char* Certificado = "company.p12") {
        testsupport::ApontarParaServidor(Nfe, Server, Pasta, Certificado);
    }

    // Clearing the list first keeps a repeated call from sending the earlier event again. The
    // answer is then found at index 0, where the download test reads RetInfEvento.
    bool Manifestar() {
        Nfe.EventoNFe().Evento().Clear();
        TInfEvento& Evento = Nfe.EventoNFe().Evento().Add().InfEvento;
        Evento.SetcOrgao(91);
        Evento.CNPJ = kCNPJ;
        Evento.chNFe = Keys[0];
        Evento.dhEvento = Now();
        Evento.tpEvento = teManifDestConfirmacao;
        return Nfe.EnviarEvento(1);
    }

    // A true result only says that the authority answered. A refused invoice also returns true,
    // with code 633 and no file, so callers check CodigoDoDownload or Invoice as well.
    bool Baixar() {
        TDownloadNFe& Pedido = Nfe.DownloadNFe().Download();
        Pedido.CNPJ = kCNPJ;
        Pedido.Chaves().Clear();
        Pedido.Chaves().Add().chNFe = Keys[0];
        return Nfe.Download();
    }

    // The message of the failure the operation raises.
    template <class Operacao>
    std::string Falha(Operacao Executar) {
        try {
            Executar();
        } catch (const EVornDFeException& E) {
            return E.what();
        }
        // Returned as text, so a comparison with an expected message fails readably when nothing
        // was raised. Exceptions of other types are not caught and fail the test through
        // GoogleTest.
        return "no failure";
    }

    fs::path Invoice() const { return Pasta / "XMLS" / (Keys[0] + "-nfe.xml"); }
    // Reads the first entry of the last answer, so it is meaningful only after Baixar has returned
    // true. That entry belongs to Keys[0], the one key asked for.
    int CodigoDoDownload() { return Nfe.WebServices().NFeDownloadNFe().RetornoDownload().retNFe()[0].cStat; }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    // Has to stay above Pasta, which refers to a path held inside it, and above Nfe, so that the
    // component is destroyed before the folder object.
    testsupport::PastaDeTeste Temporaria{"openssl-road"};
    const fs::path& Pasta = Temporaria.Caminho();
    TVornNFe Nfe;
};

// Each form the authority may deliver the invoice in.
class DownloadForms : public OpenSSLRoadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DownloadForms, ManifestThenDownloadSavesTheInvoiceAsTheAuthorityHoldsIt) {
    LocalNfeServer Server(Invoices, {"--download-form", GetParam()});
    Apontar(Server);

    // The order matters: without a registered manifestation the same download is answered with
    // 633, as the tests below show.
    ASSERT_TRUE(Manifestar());
    const TRetInfEvento& Registro = Nfe.EventoNFe().Evento()[0].RetInfEvento;
    EXPECT_EQ(Registro.cStat, 135);
    ASSERT_FALSE(Registro.NomeArquivo.empty());
    const std::string ProcEvento = testsupport::LerArquivo(Registro.NomeArquivo);
    EXPECT_TRUE(ProcEvento.starts_with(std::string(DECLARACAO_UTF8) + "<procEventoNFe versao=\"1.00\""));
    EXPECT_TRUE(ProcEvento.ends_with("</procEventoNFe>"));

    ASSERT_TRUE(Baixar());
    std::string Esperado = testsupport::LerArquivo(Invoices / (Keys[0] + "-procNFe.xml"));
    if (std::string(GetParam()) == "group") {
        // Delivered apart, the document and its protocol come back in an nfeProc of the reader's own.
        const auto Inicio = Esperado.find("<NFe ");
        const auto Fim = Esperado.find("</nfeProc>");
        // Without this stop, a missing "<NFe " would make substr throw instead of reporting what
        // went wrong. The cut runs from "<NFe " up to, but not including, "</nfeProc>", so the
        // protocol that follows the document stays in.
        ASSERT_NE(Inicio, std::string::npos);
        Esperado = std::string(DECLARACAO_UTF8) + "<nfeProc versao=\"3.10\" xmlns=\"" + NAME_SPACE + "\">" +
                   Esperado.substr(Inicio, Fim - Inicio) + "</nfeProc>";
    }
    EXPECT_EQ(testsupport::LerArquivo(Invoice()), Esperado);
}

// Each value becomes a test of its own and goes to the server as an argument. The test body
// compares against "group", so the two spellings must stay the same.
INSTANTIATE_TEST_SUITE_P(Forms, DownloadForms, ::testing::Values("plain", "zip", "group"));

TEST_F(OpenSSLRoadTest, WrongPasswordStopsBeforeAnythingIsSent) {
    LocalNfeServer Server(Invoices, {});
    Apontar(Server);
    Nfe.Configuracoes().Certificados().SetSenha("errada");
    EXPECT_EQ(Falha([&] { Manifestar(); }),
              A("Falha ao assinar o Envio de Evento \r\nErro ao ler informações do Certificado.\r\n"
                "Provavelmente a senha está errada"));

    // The authority registered nothing: the download is still refused.
    Nfe.Configuracoes().Certificados().SetSenha(AnsiString(testsupport::kTestPkiPassword));
    ASSERT_TRUE(Baixar());
    EXPECT_EQ(CodigoDoDownload(), 633);
    EXPECT_FALSE(fs::exists(Invoice()));
}

TEST_F(OpenSSLRoadTest, ExpiredCertificateIsRefusedBeforeThePost) {
    LocalNfeServer Server(Invoices, {});
    Apontar(Server, "expired.p12");
    // The certificate has to be loaded before its serial number can be read from DadosCertificado.
    // Setting that number is what makes the certificate count as chosen.
    Nfe.SSL().CarregarCertificadoSeNecessario();
    // A chosen certificate is checked for validity before every post.
    Nfe.Configuracoes().Certificados().SetNumeroSerie(Nfe.SSL().DadosCertificado().NumeroSerie);
    EXPECT_EQ(Falha([&] { Manifestar(); }), A("\r\nData de Validade do Certificado já expirou: 01/01/2021"));
    EXPECT_EQ(Falha([&] { Baixar(); }),
              A("WebService Download de NF-e:\r\n- Inativo ou Inoperante tente "
                "novamente.\r\nData de Validade do Certificado já expirou: 01/01/2021"));
}

TEST_F(OpenSSLRoadTest, ServerOutsideTheTrustedChainIsRefused) {
    LocalNfeServer Server(Invoices, {});
    Apontar(Server);
    Nfe.SSL().SetCABundleFile(TestPkiFile("untrusted-ca.pem").string());
    const std::string Mensagem = Falha([&] { Manifestar(); });
    // 60 is libcurl's code for a peer certificate that could not be verified. The text must also
    // name CABundleFile, the setting that decides the outcome here.
    EXPECT_NE(Mensagem.find("Erro Interno: 60"), std::string::npos) << Mensagem;
    EXPECT_NE(Mensagem.find("CABundleFile"), std::string::npos) << Mensagem;

    Nfe.SSL().SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
    // With the right bundle the same component connects. The 633 also shows that the refused
    // attempt registered no manifestation.
    ASSERT_TRUE(Baixar());
    EXPECT_EQ(CodigoDoDownload(), 633);
}

TEST_F(OpenSSLRoadTest, ASlowAuthorityEndsInTheTimeOut) {
    LocalNfeServer Server(Invoices, {"--delay", "30"});
    Apontar(Server);
    ASSERT_EQ(Nfe.Configuracoes().WebServices().TimeOut(), 5000);
    const std::string Mensagem = Falha([&] { Manifestar(); });
    // 28 is libcurl's time-out code, and HTTP 0 means that no response status ever arrived.
    EXPECT_EQ(Mensagem, "\r\nErro Interno: 28\r\nErro HTTP: 0");
    EXPECT_EQ(Nfe.Status(), stOcioso);
}

TEST_F(OpenSSLRoadTest, SoapFaultIsReportedWithItsStatus) {
    LocalNfeServer Server(Invoices, {"--fault"});
    Apontar(Server);
    // Internal error 0 with HTTP 500 tells a server-side fault from a transport failure, where the
    // internal code is the one that is set.
    EXPECT_EQ(Falha([&] { Baixar(); }),
              "WebService Download de NF-e:\r\n- Inativo ou Inoperante tente "
              "novamente.\r\nErro Interno: 0\r\nErro HTTP: 500");
    EXPECT_FALSE(fs::exists(Invoice()));
}

}  // namespace
