// The window's two operations through the component with the window's back-ends (CAPICOM or CryptoAPI
// certificate from the user's store or a token, MSXML signer, WinINet or WinHTTP transport) against the
// local stand-in of the national environment, over real TLS.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "nfe/VornNFe.h"
#include "support/CertificateStores.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"
#include "support/XmlSecTestSigner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalNfeServer;
using testsupport::TestPkiFile;

const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);
const std::string kNsNFe = "http://www.portalfiscal.inf.br/nfe";
constexpr char kPin[] = "4321";

// The user's store (an NSS database with the company's A1 certificate) and a token with an A3
// certificate of the same company, once per process.
class Lojas : public ::testing::Environment {
public:
    // Both certificates belong to one company, so the tests tell them apart by serial number and
    // password: 0A001F with an empty password for the user's store, 21 with kPin for the token.
    void SetUp() override {
        Nss = std::make_unique<testsupport::NssDatabase>(std::vector<fs::path>{TestPkiFile("company.p12")});
        testsupport::SoftHsm::Instance().AddToken("Token A3", kPin, TestPkiFile("company-san.pem"),
                                                  TestPkiFile("company-san.key"));
    }
    void TearDown() override { Nss.reset(); }
    static inline std::unique_ptr<testsupport::NssDatabase> Nss;
};
// Initialising this variable is what registers the environment, before the test run starts. gtest
// takes ownership of the object, so it must not be deleted here.
const auto* const kLojas = ::testing::AddGlobalTestEnvironment(new Lojas);

// One way to reach a certificate. Nome ends the test's name, so it must be unique in its list and
// made of letters, digits and underscores; Senha is the PIN when the certificate sits on the
// token.
struct TConfiguracao {
    const char* Nome;
    TSSLLib Lib;
    const char* NumeroSerie;
    const char* Senha;
};

class WindowsRoadTest : public ::testing::Test {
protected:
    // Runs once for each suite that inherits it, so Configuracoes and Falhas both build the
    // invoice folder anew. The process id keeps parallel runs apart, and removing the folder first
    // clears what an earlier process with the same id may have left. The size check guards the
    // tests' use of Keys[0].
    static void SetUpTestSuite() {
        Invoices = fs::temp_directory_path() / ("tarvix-windows-road-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, kIssuer, kCNPJ, 1);
        ASSERT_EQ(Keys.size(), 1u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    // The window's settings, with the certificate chosen from the store by its serial number.
    void Apontar(const LocalNfeServer& Server, const TConfiguracao& Configuracao) {
        testsupport::ApontarParaServidor(Nfe, Server, Pasta);
        auto& Certificados = Nfe.Configuracoes().Certificados();
        Nfe.SSL().SetNSSDatabase(Lojas::Nss->Folder().string());
        Nfe.SSL().SetPKCS11Module(testsupport::SoftHsm::ModulePath());
        Nfe.Configuracoes().Geral().SetSSLLib(Configuracao.Lib);
        Certificados.SetArquivoPFX("");
        Certificados.SetNumeroSerie(Configuracao.NumeroSerie);
        Certificados.SetSenha(Configuracao.Senha);
    }

    // Clearing first leaves exactly one event in the batch however often this is called. The
    // authority's answer comes back in the same collection, where the test reads it as
    // Evento()[0].RetInfEvento.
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

    bool Baixar() {
        TDownloadNFe& Pedido = Nfe.DownloadNFe().Download();
        Pedido.CNPJ = kCNPJ;
        Pedido.Chaves().Clear();
        Pedido.Chaves().Add().chNFe = Keys[0];
        return Nfe.Download();
    }

    // Turns the component's exception into its text for comparison. Another kind of exception
    // passes through and fails the test, and a call that does not throw gives a text that matches
    // no expected message.
    template <class Operacao>
    std::string Falha(Operacao Executar) {
        try {
            Executar();
        } catch (const EVornDFeException& E) {
            return E.what();
        }
        return "no failure";
    }

    // The signed event batch the component saved before posting it.
    std::string LoteAssinado() const {
        // A file that mentions Envelope is passed over even if the batch is inside it, so a
        // SOAP-wrapped copy is not taken for the signed document. With no match the result is
        // empty and the signature check has nothing to verify.
        for (const auto& Arquivo : fs::directory_iterator(Pasta / "XMLS" / "Temp")) {
            const std::string Texto = testsupport::LerArquivo(Arquivo.path());
            if (Texto.find("<envEvento") != std::string::npos &&
                Texto.find("Envelope") == std::string::npos) {
                return Texto;
            }
        }
        return {};
    }

    fs::path Invoice() const { return Pasta / "XMLS" / (Keys[0] + "-nfe.xml"); }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    // Members are built in this order and destroyed in reverse: Pasta refers to the path held by
    // Temporaria and must follow it, and Nfe is destroyed before the folder object.
    testsupport::PastaDeTeste Temporaria{"windows-road"};
    const fs::path& Pasta = Temporaria.Caminho();
    TVornNFe Nfe;
};

class Configuracoes : public WindowsRoadTest, public ::testing::WithParamInterface<TConfiguracao> {};

TEST_P(Configuracoes, ManifestThenDownloadSavesTheInvoiceAsTheAuthorityHoldsIt) {
    LocalNfeServer Server(Invoices, {"--download-form", "plain"});
    Apontar(Server, GetParam());

    ASSERT_TRUE(Manifestar());
    EXPECT_EQ(Nfe.SSL().SSLXmlSignClass().ClassName(),
              GetParam().Lib == libCapicom ? "TDFeSSLXmlSignMsXmlCapicom" : "TDFeSSLXmlSignMsXml");
    EXPECT_EQ(Nfe.SSL().SSLHttpClass().ClassName(), "TDFeHttpWinHttp");
    const TRetInfEvento& Registro = Nfe.EventoNFe().Evento()[0].RetInfEvento;
    EXPECT_EQ(Registro.cStat, 135);
    EXPECT_TRUE(fs::exists(Registro.NomeArquivo));
    std::string Saida;
    // A separate implementation judges the signature, so a signer that merely agrees with itself
    // does not pass.
    EXPECT_TRUE(testsupport::VerificadoPeloXmlsec1(LoteAssinado(), kNsNFe + ":infEvento", Saida)) << Saida;

    ASSERT_TRUE(Baixar());
    EXPECT_EQ(testsupport::LerArquivo(Invoice()),
              testsupport::LerArquivo(Invoices / (Keys[0] + "-procNFe.xml")));
}

INSTANTIATE_TEST_SUITE_P(Janela, Configuracoes,
                         ::testing::Values(TConfiguracao{"CapicomA1", libCapicom, "0A001F", ""},
                                           TConfiguracao{"WinCryptA1", libWinCrypt, "0A001F", ""},
                                           TConfiguracao{"CapicomA3", libCapicom, "21", kPin},
                                           TConfiguracao{"WinCryptA3", libWinCrypt, "21", kPin}),
                         [](const auto& Info) { return Info.param.Nome; });

struct TFalha {
    const char* Nome;
    std::vector<std::string> Opcoes;
    bool ServidorNaoConfiavel;
    bool ServidorParado;
    int Codigo;
    const char* Texto;
};

class Falhas : public WindowsRoadTest, public ::testing::WithParamInterface<TFalha> {};

TEST_P(Falhas, GiveThePlatformNumberAndItsText) {
    auto Server = std::make_unique<LocalNfeServer>(Invoices, GetParam().Opcoes);
    Apontar(*Server, TConfiguracao{"CapicomA1", libCapicom, "0A001F", ""});
    // Must stay below the delay the TimeOut case asks of the server, or the answer would arrive
    // and nothing would fail.
    Nfe.Configuracoes().WebServices().SetTimeOut(1500);
    if (GetParam().ServidorNaoConfiavel) {
        Nfe.SSL().SetCABundleFile(TestPkiFile("untrusted-ca.pem").string());
    }
    if (GetParam().ServidorParado) {
        // Apontar needs a running server to point at, so the stop comes after it. The component is
        // then left with an address where nothing listens, which gives the refused connection.
        Server.reset();
    }
    const std::string Codigo = std::to_string(GetParam().Codigo);
    // The number appears twice. For Refused the lines are "Erro Interno: 12029", "Erro HTTP: 0",
    // "Erro: Requisição não enviada." and "Erro: 12029 - Conexão com o Servidor falhou", with CR
    // LF before each and none at the end.
    const std::string Esperada = "\r\nErro Interno: " + Codigo +
                                 A("\r\nErro HTTP: 0\r\nErro: Requisição não enviada.\r\nErro: ") + Codigo +
                                 " - " + A(GetParam().Texto);
    const std::string Mensagem = Falha([&] { Manifestar(); });
    // An untrusted server's text goes on with the issuer it presented and how to trust it.
    EXPECT_EQ(Mensagem.substr(0, Esperada.size()), Esperada);
    // Compares two booleans: the message must run on past the expected start for the untrusted
    // server, and must end exactly there in the other cases.
    EXPECT_EQ(Mensagem.size() > Esperada.size(), GetParam().ServidorNaoConfiavel) << Mensagem;
    EXPECT_EQ(Nfe.SSL().CodigoErroInterno(), GetParam().Codigo);
}

INSTANTIATE_TEST_SUITE_P(
    WinINet, Falhas,
    ::testing::Values(TFalha{"TimeOut", {"--delay", "30"}, false, false, 12002, "TimeOut de Requisição"},
                      TFalha{"Untrusted",
                             {},
                             true,
                             false,
                             12045,
                             "Certificado raiz não é confiável pelo provedor de confiança"},
                      TFalha{"Refused", {}, false, true, 12029, "Conexão com o Servidor falhou"}),
    [](const auto& Info) { return Info.param.Nome; });

}  // namespace
