// tarvix-cli manifest: each of the recipient's four manifests against the local national environment,
// in requests of up to 20 events, each key answered on its own.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::Lines;
using testsupport::LocalNfeServer;
using testsupport::RunCli;

const std::string kCNPJ(testsupport::kTestPkiCNPJ);

// A file that cannot be opened gives an empty string, not an error, so a search in its text just
// finds nothing.
std::string Read(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

// The invoices and keys are made once for the suite, and the tests only read them. Each test has
// its own folder and starts its own server, so an event registered in one test is no duplicate in
// another.
class ManifestCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Invoices = fs::temp_directory_path() / ("tarvix-manifest-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        // Five keys more than one request takes, so that sending them all needs a second request.
        Keys = testsupport::MakeTestInvoices(Invoices, "11222333000181", kCNPJ, 25);
        ASSERT_EQ(Keys.size(), 25u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    // Puts the common options first and Rest after them, so Rest may begin with --json and must
    // name the subcommand itself. The address book is written anew on each call because it has to
    // point at the server passed in.
    Finished Run(const LocalNfeServer& Server, std::vector<std::string> Rest) {
        fs::create_directories(Pasta.Caminho());
        const fs::path Book = Pasta.Caminho() / "VornNFeServicos.ini";
        // The unnamed stream closes at the end of this statement, so the book is complete before
        // the program starts.
        std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
        std::vector<std::string> Args = {"--pfx",          testsupport::TestPkiFile("company.p12").string(),
                                         "--ca-bundle",    testsupport::TestPkiFile("ca-bundle.pem").string(),
                                         "--address-book", Book.string(),
                                         "--environment",  "homologation",
                                         "--folder",       Pasta.Caminho().string()};
        Args.insert(Args.end(), Rest.begin(), Rest.end());
        return RunCli(Args, {"TARVIX_PFX_PASSWORD=" + std::string(testsupport::kTestPkiPassword)});
    }

    // The registered event the program kept for the key and type.
    std::string KeptEvent(const std::string& Key, const std::string& Type) const {
        // Searches by content, so no folder or file name matters here. All three texts must be in
        // one file: the key alone would match any of the events sent for Keys[0]. An empty string
        // means that none was kept.
        for (const auto& Entry : fs::recursive_directory_iterator(Pasta.Caminho())) {
            if (!Entry.is_regular_file())
                continue;
            const std::string Text = Read(Entry.path());
            if (Text.find("<procEventoNFe") != std::string::npos &&
                Text.find("<chNFe>" + Key + "</chNFe>") != std::string::npos &&
                Text.find("<tpEvento>" + Type + "</tpEvento>") != std::string::npos)
                return Text;
        }
        return {};
    }

    static std::size_t EventPosts(const LocalNfeServer& Server) {
        return Server.CountRequests(testsupport::kLocalEventsPath);
    }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    testsupport::PastaDeTeste Pasta{"tarvix-manifest"};
};

TEST_F(ManifestCliTest, EachManifestIsRegisteredWithItsTexts) {
    struct Case {
        const char* Word;
        const char* Type;
        const char* Description;
        const char* Justification;
    };
    const Case Cases[] = {
        {"confirmacao", "210200", "Confirmacao da Operacao", nullptr},
        {"ciencia", "210210", "Ciencia da Operacao", nullptr},
        {"desconhecimento", "210220", "Desconhecimento da Operacao", nullptr},
        {"nao-realizada", "210240", "Operacao nao Realizada", "Mercadoria devolvida na portaria"},
    };
    LocalNfeServer Server(Invoices, {});
    // The same key goes to the same server four times. The types differ, so each event is new
    // there and gets 135, not the 573 of a repeat.
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Word);
        std::vector<std::string> Args = {"--json", "manifest", "--event", Each.Word, Keys[0]};
        // Null stands for an event without a justification: the option is left out, and the kept
        // event must then have no xJust.
        if (Each.Justification)
            Args.insert(Args.end(), {"--justificativa", Each.Justification});
        const Finished Result = Run(Server, Args);
        EXPECT_EQ(Result.Exit, 0) << Result.Out << Result.Err;
        const std::vector<std::string> Out = Lines(Result.Out);
        ASSERT_EQ(Out.size(), 1u) << Result.Out;
        const QJsonObject Answer = QJsonDocument::fromJson(QByteArray::fromStdString(Out[0])).object();
        EXPECT_EQ(Answer["outcome"].toString(), "registered");
        EXPECT_EQ(Answer["event"].toString().toStdString(), Each.Type);
        EXPECT_EQ(Answer["cStat"].toInt(), 135);
        EXPECT_EQ(Answer["nProt"].toString().size(), 15);

        const std::string Kept = KeptEvent(Keys[0], Each.Type);
        ASSERT_FALSE(Kept.empty());
        EXPECT_NE(Kept.find(std::string("<descEvento>") + Each.Description + "</descEvento>"),
                  std::string::npos);
        // Compares two booleans, so it fails when the text is missing and also when one is there
        // that was not asked for.
        EXPECT_EQ(Kept.find("<xJust>") != std::string::npos, Each.Justification != nullptr);
    }
}

TEST_F(ManifestCliTest, AJustificationThatDoesNotFitIsRefusedBeforeAnythingIsSent) {
    // In order: no text; 12 characters once trimmed, under the minimum of 15 that the 18 with
    // spaces would pass; 256, one over the maximum of 255; and a text of good length for an event
    // that takes none.
    const std::vector<std::vector<std::string>> Cases = {
        {"--event", "nao-realizada"},
        {"--event", "nao-realizada", "--justificativa", "   curta demais   "},
        {"--event", "nao-realizada", "--justificativa", std::string(256, 'x')},
        {"--event", "ciencia", "--justificativa", "Mercadoria devolvida na portaria"},
    };
    LocalNfeServer Server(Invoices, {});
    for (const auto& Case : Cases) {
        std::vector<std::string> Args = {"manifest"};
        Args.insert(Args.end(), Case.begin(), Case.end());
        Args.push_back(Keys[1]);
        const Finished Result = Run(Server, Args);
        EXPECT_EQ(Result.Exit, 64) << Case[1];
        EXPECT_NE(Result.Err.find("Justificativa"), std::string::npos) << Result.Err;
    }
    // Counted once after the loop, so a request sent by any of the four cases shows here.
    EXPECT_EQ(EventPosts(Server), 0u) << Server.RequestLog();
}

// 25 keys go in two requests (20 + 5); the same keys again are duplicates, which count as done; an
// invalid key is told and the others still go.
TEST_F(ManifestCliTest, KeysGoInRequestsOfTwentyAndADuplicateCountsAsDone) {
    LocalNfeServer Server(Invoices, {});
    std::vector<std::string> Args = {"manifest", "--event", "ciencia"};
    Args.insert(Args.end(), Keys.begin(), Keys.end());
    const Finished Sent = Run(Server, Args);
    EXPECT_EQ(Sent.Exit, 0) << Sent.Err;
    EXPECT_EQ(EventPosts(Server), 2u) << Server.RequestLog();
    const std::vector<std::string> Out = Lines(Sent.Out);
    ASSERT_EQ(Out.size(), 26u) << Sent.Out;
    for (std::size_t I = 0; I < Keys.size(); ++I)
        EXPECT_TRUE(Out[I].starts_with(Keys[I] + ": 135 - ")) << Out[I];
    EXPECT_EQ(Out[25],
              "Resumo de 25 chave(s), Ciência da Operação: 25 registrada(s), 0 recusada(s) pela "
              "autoridade, 0 com falha.");

    std::string Wrong = Keys[2];
    // The last digit of a key is a check digit computed from the 43 before it, so changing it
    // alone is certain to make the key invalid.
    Wrong.back() = Wrong.back() == '0' ? '1' : '0';
    // The server still holds the events of the first run, so both good keys are duplicates. They
    // share one request, which takes the count from 2 to 3, while the wrong key makes the run exit
    // 2.
    const Finished Again = Run(Server, {"--json", "manifest", "--event", "ciencia", Keys[2], Wrong, Keys[3]});
    EXPECT_EQ(Again.Exit, 2);
    EXPECT_EQ(EventPosts(Server), 3u);
    const std::vector<std::string> Json = Lines(Again.Out);
    // One object for each key, the invalid one included, and no summary line with --json.
    ASSERT_EQ(Json.size(), 3u) << Again.Out;
    const auto Outcome = [&Json](std::size_t I) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(Json[I])).object();
    };
    EXPECT_EQ(Outcome(0)["outcome"].toString(), "duplicate");
    EXPECT_EQ(Outcome(0)["cStat"].toInt(), 573);
    EXPECT_EQ(Outcome(1)["outcome"].toString(), "invalid-key");
    EXPECT_EQ(Outcome(2)["outcome"].toString(), "duplicate");
}

}  // namespace
