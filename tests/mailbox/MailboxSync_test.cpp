// The mailbox sync against the local national environment: every document addressed to the company,
// across several answers, and the authority's limits kept by the program itself.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/ProgramFolders.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxEnvEventoNFe.h"
#include "mailbox/MailboxSync.h"
#include "nfe/VornNFe.h"
#include "platform/FileNames.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::LocalNfeServer;

const std::string kIssuer = "11222333000181";
const std::string kCNPJ(testsupport::kTestPkiCNPJ);
constexpr std::time_t kHour = 3600;

class MailboxSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Invoices = fs::temp_directory_path() / ("tarvix-mailbox-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, kIssuer, kCNPJ, 3);
        ASSERT_EQ(Keys.size(), 3u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    void Apontar(const LocalNfeServer& Server) {
        testsupport::ApontarParaServidor(Nfe, Server, Pasta);
        Nfe.Configuracoes().WebServices().SetUseCurrentServices(true);
        Nfe.Configuracoes().Arquivos().PathEvento = (Pasta / "XMLS" / "Eventos").string();
    }

    void Manifestar(const std::string& Chave) {
        Nfe.EventoNFe().Evento().Clear();
        TInfEvento& Evento = Nfe.EventoNFe().Evento().Add().InfEvento;
        Evento.SetcOrgao(91);
        Evento.CNPJ = kCNPJ;
        Evento.chNFe = Chave;
        Evento.dhEvento = Now();
        Evento.tpEvento = teManifDestConfirmacao;
        ASSERT_TRUE(Nfe.EnviarEvento(1));
    }

    // Every saved file below the test folder whose name ends so.
    std::vector<std::string> Salvos(const std::string& Fim) const {
        std::vector<std::string> Nomes;
        for (const std::string& Nome : Temporaria.Arquivos())
            if (Nome.ends_with(Fim))
                Nomes.push_back(Nome);
        return Nomes;
    }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    testsupport::PastaDeTeste Temporaria{"mailbox-sync"};
    const fs::path& Pasta = Temporaria.Caminho();
    const fs::path Dados = Pasta / "data";
    TVornNFe Nfe;
};

TEST_F(MailboxSyncTest, EveryDocumentAcrossTwoAnswersThenNoQueryWithinTheHour) {
    LocalNfeServer Server(Invoices, {"--page-size", "3"});
    Apontar(Server);
    // The summaries of the three invoices, then the manifested invoice and its event.
    Manifestar(Keys[0]);

    TMailboxSync Sync(Nfe, Dados);
    std::vector<TMailboxSyncProgress> Passos;
    Sync.OnProgress = [&](const TMailboxSyncProgress& Passo) { Passos.push_back(Passo); };
    const std::time_t Inicio = std::time(nullptr);
    const TMailboxSyncResult Primeira = Sync.Run(kCNPJ);

    EXPECT_EQ(Primeira.Outcome, msUpToDate);
    EXPECT_EQ(Primeira.Queries, 2u);
    EXPECT_EQ(Primeira.Saved, 5u);
    EXPECT_TRUE(Primeira.NotSaved.empty());
    EXPECT_EQ(Primeira.ultNSU, "000000000000005");
    ASSERT_EQ(Passos.size(), 2u);
    EXPECT_EQ(Passos[0].ultNSU, "000000000000003");
    EXPECT_EQ(Passos[0].maxNSU, "000000000000005");
    EXPECT_EQ(Passos[0].Saved, 3u);
    EXPECT_GE(Primeira.NextQuery, Inicio + kHour);
    EXPECT_LE(Primeira.NextQuery, std::time(nullptr) + kHour);

    EXPECT_EQ(Salvos("-resNFe.xml").size(), 3u);
    EXPECT_EQ(testsupport::LerArquivo(Pasta / "XMLS" / (Keys[0] + "-nfe.xml")),
              testsupport::LerArquivo(Invoices / (Keys[0] + "-procNFe.xml")));
    // The mailbox's event lands in the event folder, beside the manifest's own receipt (the same event).
    const std::vector<std::string> Eventos = Salvos("-procEventoNFe.xml");
    ASSERT_EQ(Eventos.size(), 1u);
    EXPECT_TRUE(Eventos[0].starts_with("XMLS/Eventos/")) << Eventos[0];
    EXPECT_EQ(Salvos("-nfe.xml").size(), 1u);
    EXPECT_TRUE(Primeira.Unverified.empty()) << Primeira.Unverified[0].Reason;

    // Within the hour nothing is asked; the time the next query is allowed is kept.
    const TMailboxSyncResult Segunda = Sync.Run(kCNPJ);
    EXPECT_EQ(Segunda.Outcome, msWaiting);
    EXPECT_EQ(Segunda.Queries, 0u);
    EXPECT_EQ(Segunda.NextQuery, Primeira.NextQuery);
    EXPECT_EQ(Segunda.ultNSU, "000000000000005");
}

// The authority's document is saved whatever its signatures say; the run lists those that do not verify.
TEST_F(MailboxSyncTest, AnInvoiceWhoseSignatureDoesNotVerifyIsSavedAndListed) {
    testsupport::PastaDeTeste Servidas{"mailbox-tampered"};
    const std::vector<std::string> Chaves =
        testsupport::MakeTestInvoices(Servidas.Caminho(), kIssuer, kCNPJ, 1);
    ASSERT_EQ(Chaves.size(), 1u);
    const fs::path Servida = Servidas.Caminho() / (Chaves[0] + "-procNFe.xml");
    std::string Texto = testsupport::LerArquivo(Servida);
    const auto Nome = Texto.find("FORNECEDOR DE TESTE");
    ASSERT_NE(Nome, std::string::npos);
    Texto.replace(Nome, 10, "IMPOSTOR  ");
    std::ofstream(Servida, std::ios::binary | std::ios::trunc) << Texto;

    LocalNfeServer Server(Servidas.Caminho(), {});
    Apontar(Server);
    Manifestar(Chaves[0]);
    const TMailboxSyncResult Resultado = TMailboxSync(Nfe, Dados).Run(kCNPJ);
    EXPECT_EQ(Resultado.Outcome, msUpToDate);
    EXPECT_EQ(Resultado.Saved, 3u);  // the summary, the invoice and the event
    ASSERT_EQ(Resultado.Unverified.size(), 1u);
    EXPECT_EQ(Resultado.Unverified[0].NSU, "000000000000002");
    EXPECT_TRUE(Resultado.Unverified[0].FileName.ends_with(Chaves[0] + "-nfe.xml"))
        << Resultado.Unverified[0].FileName;
    EXPECT_NE(Resultado.Unverified[0].Reason.find(A("assinatura do emitente")), AnsiString::npos)
        << Resultado.Unverified[0].Reason;
    EXPECT_EQ(testsupport::LerArquivo(Pasta / "XMLS" / (Chaves[0] + "-nfe.xml")), Texto);
}

TEST_F(MailboxSyncTest, ConsumoIndevidoBlocksTheNextQueriesForAnHour) {
    LocalNfeServer Server(Invoices, {});
    Apontar(Server);
    ASSERT_EQ(TMailboxSync(Nfe, Dados).Run(kCNPJ).Outcome, msUpToDate);

    // Another state (another machine of the same company) asks within the authority's hour.
    TMailboxSync Outra(Nfe, Pasta / "other-data");
    const TMailboxSyncResult Bloqueada = Outra.Run(kCNPJ);
    EXPECT_EQ(Bloqueada.Outcome, msBlocked);
    EXPECT_EQ(Bloqueada.Queries, 1u);
    EXPECT_EQ(Bloqueada.Saved, 0u);
    EXPECT_EQ(Bloqueada.xMotivo, A("Rejeição: Consumo Indevido"));
    EXPECT_GE(Bloqueada.NextQuery, std::time(nullptr) + kHour - 5);

    const TMailboxSyncResult Depois = Outra.Run(kCNPJ);
    EXPECT_EQ(Depois.Outcome, msWaiting);
    EXPECT_EQ(Depois.Queries, 0u);
    EXPECT_EQ(Depois.NextQuery, Bloqueada.NextQuery);
}

TEST_F(MailboxSyncTest, CorruptDocZipIsReportedWhileTheOthersAreSaved) {
    LocalNfeServer Server(Invoices, {"--hostile", "bad-crc"});
    Apontar(Server);
    const TMailboxSyncResult Resultado = TMailboxSync(Nfe, Dados).Run(kCNPJ);
    EXPECT_EQ(Resultado.Outcome, msUpToDate);
    EXPECT_EQ(Resultado.Saved, 2u);
    ASSERT_EQ(Resultado.NotSaved.size(), 1u);
    EXPECT_TRUE(Resultado.NotSaved[0].starts_with(A("NSU 000000000000001 - Documento ilegível: ")))
        << Resultado.NotSaved[0];
    EXPECT_EQ(Salvos("-resNFe.xml").size(), 2u);
    // The lost document is behind the kept NSU: the authority's consNSU can still fetch it.
    EXPECT_EQ(Resultado.ultNSU, "000000000000003");
}

// A save that fails while a log handler takes the failure is still a document not saved: it is kept
// raw and listed, never counted as saved.
TEST_F(MailboxSyncTest, AFailedSaveThatALogHandlerTookIsKeptAsPending) {
    LocalNfeServer Server(Invoices, {});
    Apontar(Server);
    fs::create_directories(Pasta / "XMLS");
    std::ofstream(Pasta / "XMLS" / "Resumos") << "a file where the folder should be";
    Nfe.OnGerarLog = [](const AnsiString&, bool& Tratado) { Tratado = true; };

    TMailboxSync Sync(Nfe, Dados);
    const TMailboxSyncResult Resultado = Sync.Run(kCNPJ);
    EXPECT_EQ(Resultado.Outcome, msUpToDate);
    EXPECT_EQ(Resultado.Saved, 0u);
    ASSERT_EQ(Resultado.Pending.size(), 3u);
    for (const TPendingDocument& Pendente : Resultado.Pending) {
        EXPECT_TRUE(Pendente.Reason.starts_with(A("Erro ao salvar"))) << Pendente.Reason;
        EXPECT_TRUE(fs::exists(Pendente.RawFile)) << Pendente.RawFile;
    }
    EXPECT_EQ(Sync.Pending(kCNPJ).Load().size(), 3u);
}

TEST_F(MailboxSyncTest, StateIsKeptPerCompanyAndEnvironmentInTheDataFolder) {
    TMailboxSync Sync(Nfe, Dados);
    EXPECT_EQ(Sync.StateFile("48.730.561/0001-72"), Dados / "nsu-48730561000172-2.ini");
    Nfe.Configuracoes().WebServices().SetAmbiente(taProducao);
    EXPECT_EQ(Sync.StateFile(kCNPJ), Dados / "nsu-48730561000172-1.ini");

    // Beside the documents: where the program keeps them, portable or installed.
    EXPECT_EQ(TMailboxSync::DefaultDataFolder(), platform::ToSystemPath(CurrentProgramFolders().Data));
}

}  // namespace
