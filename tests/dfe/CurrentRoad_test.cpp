// The window's workflow on today's road (UseCurrentServices): the manifest through event reception 4,
// the invoice by key through the distribution service, against the local national environment.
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
#include "nfe/DistributionDocuments.h"
#include "nfe/VornNFe.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalNfeServer;

// The issuer of the shared invoices. The last test passes it as the recipient too, which gives a
// key that is not addressed to kCNPJ.
const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);

fs::path OfficialSchemas() {
    return fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas";
}

// The server checks every distribution request against the authority's own schema, when it is at hand.
std::vector<std::string> DistributionSchemaSwitch() {
    const fs::path Schema = OfficialSchemas() / "distDFeInt_v1.01.xsd";
    // Without the schema file the server starts with no extra argument, so the tests still run,
    // only without this check of the request.
    if (!fs::exists(Schema))
        return {};
    return {"--distribution-schema", Schema.string()};
}

// The invoices are made once for the suite and shared through the static members; gtest builds a
// new fixture object for each test, so the folder and the component start afresh. A test starts
// its server, calls Apontar, and only then sends anything.
class CurrentRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps two runs at the same time out of each other's folder. Removing it
        // first clears what an earlier process with the same id may have left.
        Invoices = fs::temp_directory_path() / ("tarvix-current-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, kIssuer, kCNPJ, 2);
        ASSERT_EQ(Keys.size(), 2u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    void Apontar(const LocalNfeServer& Server) {
        testsupport::ApontarParaServidor(Nfe, Server, Pasta);
        Nfe.Configuracoes().WebServices().SetUseCurrentServices(true);
    }

    // Confirms one invoice. Clearing the list first keeps the batch to this event, so its answer
    // is found at index 0 of Evento().
    bool Manifestar(const std::string& Chave) {
        Nfe.EventoNFe().Evento().Clear();
        TInfEvento& Evento = Nfe.EventoNFe().Evento().Add().InfEvento;
        Evento.SetcOrgao(91);
        Evento.CNPJ = kCNPJ;
        Evento.chNFe = Chave;
        Evento.dhEvento = Now();
        Evento.tpEvento = teManifDestConfirmacao;
        return Nfe.EnviarEvento(1);
    }

    // Asks for a single key, so the answer's only item is the one ItemBaixado reads. The result
    // tells that the call went through, not that an invoice was saved: the summary test gets true
    // without one.
    bool Baixar(const std::string& Chave) {
        TDownloadNFe& Pedido = Nfe.DownloadNFe().Download();
        Pedido.CNPJ = kCNPJ;
        Pedido.Chaves().Clear();
        Pedido.Chaves().Add().chNFe = Chave;
        return Nfe.Download();
    }

    // Reads index 0 without looking at the count, so call it only after Baixar has returned true.
    const TRetNFeCollectionItem& ItemBaixado() {
        return Nfe.WebServices().NFeDownloadNFe().RetornoDownload().retNFe()[0];
    }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    testsupport::PastaDeTeste Temporaria{"current-road"};
    // Bound to the path held by Temporaria, which therefore has to be declared first: members are
    // initialised in the order of their declaration.
    const fs::path& Pasta = Temporaria.Caminho();
    TVornNFe Nfe;
};

TEST_F(CurrentRoadTest, ManifestThroughEventReception4ThenTheInvoiceByKey) {
    LocalNfeServer Server(Invoices, DistributionSchemaSwitch());
    Apontar(Server);

    // The server refuses event reception 4 with a SOAP header or another action.
    ASSERT_TRUE(Manifestar(Keys[0]));
    const TNFeEnvEvento& Evento = Nfe.WebServices().NFeEnvEvento();
    EXPECT_EQ(Evento.URL, Server.Url(testsupport::kLocalEvents4Path));
    EXPECT_EQ(Evento.SoapAction, std::string(NAME_SPACE) + "/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEventoNF");
    EXPECT_EQ(Evento.TextoEnvelope.find("Header"), std::string::npos);
    const TRetInfEvento& Registro = Nfe.EventoNFe().Evento()[0].RetInfEvento;
    EXPECT_EQ(Registro.cStat, 135);
    EXPECT_TRUE(fs::exists(Registro.NomeArquivo));
    // The TLS choice and the header element of the Parts' road come back after the call.
    EXPECT_EQ(Nfe.WebServices().NFeEnvEvento().ElementoCabecalho, "nfeCabecMsg");

    ASSERT_TRUE(Baixar(Keys[0]));
    // The item carries 140 when the invoice itself arrived; the summary test below expects 138 for
    // a key without a manifest.
    EXPECT_EQ(ItemBaixado().cStat, 140);
    EXPECT_EQ(testsupport::LerArquivo(Pasta / "XMLS" / (Keys[0] + "-nfe.xml")),
              testsupport::LerArquivo(Invoices / (Keys[0] + "-procNFe.xml")));

    const TDistribuicaoDFe& Distribuicao = Nfe.WebServices().DistribuicaoDFe();
    EXPECT_EQ(Distribuicao.URL, Server.Url(testsupport::kLocalDistributionPath));
    EXPECT_EQ(Distribuicao.TextoEnvelope.find("Header"), std::string::npos);
}

TEST_F(CurrentRoadTest, SummaryBeforeTheManifestSaysTheInvoiceComesAfterIt) {
    LocalNfeServer Server(Invoices, DistributionSchemaSwitch());
    Apontar(Server);

    // No manifest goes out before this call, which is what leaves the key with a summary only. The
    // call still counts as a success.
    ASSERT_TRUE(Baixar(Keys[1]));
    EXPECT_EQ(ItemBaixado().cStat, 138);
    EXPECT_EQ(ItemBaixado().xMotivo, SummaryInPlaceOfInvoice());
    // The summary goes to its own subfolder, so a file ending in -nfe.xml directly under XMLS is
    // not a mere summary.
    EXPECT_FALSE(fs::exists(Pasta / "XMLS" / (Keys[1] + "-nfe.xml")));
    const std::string Resumo =
        testsupport::LerArquivo(Pasta / "XMLS" / "Resumos" / (Keys[1] + "-resNFe.xml"));
    EXPECT_TRUE(Resumo.starts_with(std::string(DECLARACAO_UTF8) + "<resNFe ")) << Resumo;
}

TEST_F(CurrentRoadTest, KeyNotAddressedToTheCompanyIsAFailureWithTheAuthoritysReason) {
    const fs::path Outras = Pasta / "others";
    // Issued by kIssuer to kIssuer, while Baixar asks in the name of kCNPJ.
    const std::vector<std::string> Outra = testsupport::MakeTestInvoices(Outras, kIssuer, kIssuer, 1);
    LocalNfeServer Server(Outras, {});
    Apontar(Server);
    try {
        Baixar(Outra[0]);
        // Reached only if Baixar does not throw. FAIL records the failure and returns from the
        // test, so the handler below plays no part in it.
        FAIL() << "no failure";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(std::string(E.what()),
                  A("Rejeição: CNPJ/CPF do interessado não possui permissão para consultar esta NF-e"));
    }
}

}  // namespace
