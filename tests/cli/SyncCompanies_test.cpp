// An accounting office's companies synced in one run against the local national environment: each
// company on its own state and folder, branches on the head office's certificate, a failing company
// leaving the others alone, and the passwords from sources a timer can use.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "mailbox/MailboxState.h"
#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::LocalNfeServer;

const std::string kHeadOffice(testsupport::kTestPkiCNPJ);
const std::string kBranch = "48730561000253";     // same base as the certificate
const std::string kOtherBase = "11222333000181";  // valid, of another company
// Shares its base with kOtherBase, so the certificate does not cover it either. The first test
// still expects the password error for it, because the wrong password is told before the CNPJ is
// compared with the certificate.
const std::string kOtherCompany = "11222333000262";

// Gives the first output line that begins with Start, or an empty string when none does, so
// callers compare with "" to check presence. When a company may have several lines, Start must
// reach far enough into the text to pick the right one.
std::string Line(const std::string& Out, const std::string& Start) {
    for (const std::string& Text : testsupport::Lines(Out))
        if (Text.starts_with(Start))
            return Text;
    return "";
}

// Each test writes a companies file and its credentials below Base(), starts a LocalNfeServer on
// the shared Invoices and runs the real program through Run(). The outcome is then judged from the
// exit status, the output lines, the server's request log and the state files and summaries left
// on disk. Pasta is new for each test, so no mailbox state passes from one test to the next.
class SyncCompaniesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time from sharing, and
        // deleting, each other's invoices.
        Invoices = fs::temp_directory_path() / ("tarvix-companies-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        // The server's mailbox is per queried CNPJ: three invoices for the head office, two for the branch
        // (from another issuer, so that the keys differ).
        EXPECT_EQ(testsupport::MakeTestInvoices(Invoices, "11222333000181", kHeadOffice, 3).size(), 3u);
        EXPECT_EQ(testsupport::MakeTestInvoices(Invoices, "11222333000262", kBranch, 2).size(), 2u);
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    const fs::path& Base() const { return Pasta.Caminho(); }
    // Must agree with the XDG_CONFIG_HOME given in Run(): this is where "sync --all" looks when no
    // --companies is passed.
    fs::path Config() const { return Base() / "config" / "tarvix" / "companies.conf"; }
    // A company's relative folder, which is taken from the companies file's folder.
    fs::path Folder(const std::string& Name) const { return Config().parent_path() / Name; }

    // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end
    // of the statement, before a test starts the program that reads it.
    void WriteCompanies(const std::string& Text) const {
        fs::create_directories(Config().parent_path());
        std::ofstream(Config()) << Text;
    }
    // Name is what follows "credential:" in a company's secret, and the folder is the one Run()
    // passes as CREDENTIALS_DIRECTORY. Secret is written exactly as given, so a test decides
    // whether the file ends with a newline.
    void WriteCredential(const std::string& Name, const std::string& Secret) const {
        fs::create_directories(Base() / "credentials");
        std::ofstream(Base() / "credentials" / Name) << Secret;
    }
    // Builds one section of the companies file. Every section names the same company.p12, so
    // whether a CNPJ is accepted depends on its base and its secret. With an empty Folder the line
    // is left out, and the company's files then go to empresas/<CNPJ> below --folder.
    static std::string Company(const std::string& Name, const std::string& CNPJ, const std::string& Secret,
                               const std::string& Folder = "") {
        return "[empresa \"" + Name + "\"]\ncnpj = " + CNPJ +
               "\ncertificate = pfx:" + testsupport::TestPkiFile("company.p12").string() +
               "\nsecret = " + Secret + "\nenvironment = homologation\nstate = RS\n" +
               (Folder.empty() ? "" : "folder = " + Folder + "\n");
    }

    // Besides returning the options that go before the command, this writes the address book that
    // leads the program to Server. It is rewritten on each call, so the file follows the server
    // passed last.
    std::vector<std::string> Common(const LocalNfeServer& Server) const {
        fs::create_directories(Base());
        const fs::path Book = Base() / "VornNFeServicos.ini";
        std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
        return {"--ca-bundle",    testsupport::TestPkiFile("ca-bundle.pem").string(),
                "--address-book", Book.string(),
                "--folder",       Base().string()};
    }
    // Rest goes after the common options because it begins with the remaining options or the
    // command. Environment is taken by value so that the three folders can be added to it. They
    // point into the test's folder, which keeps the user's own configuration, data and credentials
    // out of the run.
    Finished Run(const LocalNfeServer& Server, const std::vector<std::string>& Rest,
                 std::vector<std::string> Environment = {}) const {
        std::vector<std::string> Args = Common(Server);
        Args.insert(Args.end(), Rest.begin(), Rest.end());
        Environment.push_back("XDG_CONFIG_HOME=" + (Base() / "config").string());
        Environment.push_back("XDG_DATA_HOME=" + (Base() / "data").string());
        Environment.push_back("CREDENTIALS_DIRECTORY=" + (Base() / "credentials").string());
        return testsupport::RunCli(Args, Environment);
    }
    std::size_t Summaries(const fs::path& Folder) const {
        std::size_t Count = 0;
        // A company that saved nothing may have no Resumos folder, and directory_iterator throws
        // on a missing one, so absence counts as zero.
        if (fs::exists(Folder / "XMLS" / "Resumos"))
            for (const auto& Entry : fs::directory_iterator(Folder / "XMLS" / "Resumos"))
                Count += Entry.path().string().ends_with("-resNFe.xml");
        return Count;
    }

    // Built once for the suite and only read by the servers, while Pasta belongs to a single test.
    static inline fs::path Invoices;
    testsupport::PastaDeTeste Pasta{"tarvix-companies"};
};

// Two companies succeed and three fail, each for a different reason: a CNPJ of another base, a
// wrong password and a missing credential. The failures come last in the file, and the second run
// repeats the same five inside the waiting time.
TEST_F(SyncCompaniesTest, EveryCompanyRunsOnItsOwnStateAndAFailureStopsNoOther) {
    LocalNfeServer Server(Invoices, {});
    // The newline is deliberate: a credential file written with a line end must open the
    // certificate just like one without.
    WriteCredential("matriz", "1234\n");
    WriteCredential("errada", "4321");
    WriteCompanies(Company("Matriz", kHeadOffice, "credential:matriz", "matriz") +
                   Company("Filial", kBranch, "credential:matriz", "filial") +
                   Company("Outra raiz", kOtherBase, "credential:matriz") +
                   Company("Senha errada", kOtherCompany, "credential:errada") +
                   Company("Sem credencial", "48730561000334", "credential:ausente"));

    const Finished First = Run(Server, {"sync", "--all"});
    // Two companies were synced, but the status tells the worst outcome of the run, and a single
    // failed company makes it 2.
    EXPECT_EQ(First.Exit, 2) << First.Out << First.Err;
    EXPECT_NE(
        Line(First.Out, "Matriz (" + kHeadOffice + "): Sincronização concluída: 3 documento(s) salvo(s)"), "")
        << First.Out;
    EXPECT_NE(Line(First.Out, "Filial (" + kBranch + "): Sincronização concluída: 2 documento(s) salvo(s)"),
              "")
        << First.Out;
    EXPECT_NE(Line(First.Out, "Outra raiz (" + kOtherBase + "): O CNPJ " + kOtherBase +
                                  " não é da empresa do certificado (CNPJ " + kHeadOffice + ")"),
              "")
        << First.Out;
    EXPECT_NE(Line(First.Out, "Senha errada (" + kOtherCompany + "): ").find("senha"), std::string::npos)
        << First.Out;
    EXPECT_NE(
        Line(First.Out, "Sem credencial (48730561000334): credential:ausente: credencial não encontrada"), "")
        << First.Out;
    // A progress line for each answer, and one line for each company.
    EXPECT_EQ(testsupport::Lines(First.Out).size(), 2u + 5u) << First.Out;
    // The refused companies asked nothing; each one that asked keeps its own state in its folder.
    EXPECT_EQ(Server.CountRequests("distNSU"), 2u) << Server.RequestLog();
    // The state file's name carries the queried CNPJ, and its place shows that a relative folder
    // is resolved from the companies file and not from --folder.
    EXPECT_TRUE(fs::exists(Folder("matriz") / ("nsu-" + kHeadOffice + "-2.ini")));
    EXPECT_TRUE(fs::exists(Folder("filial") / ("nsu-" + kBranch + "-2.ini")));
    // This company has no folder of its own, so a state file would have appeared below empresas.
    // Its absence shows that a refused company leaves no state behind.
    EXPECT_FALSE(fs::exists(Base() / "empresas" / kOtherCompany / ("nsu-" + kOtherCompany + "-2.ini")));
    EXPECT_EQ(Summaries(Folder("matriz")), 3u);
    EXPECT_EQ(Summaries(Folder("filial")), 2u);
    EXPECT_EQ(First.Err.find("1234"), std::string::npos);

    // Inside the hour: one JSON result per company, named, and no query.
    const Finished Second = Run(Server, {"--json", "sync", "--all", "--companies", Config().string()});
    // The two waiting companies are no failure. The status is still 2 because the other three fail
    // again.
    EXPECT_EQ(Second.Exit, 2) << Second.Err;
    std::vector<std::string> Outcomes;
    for (const std::string& Text : testsupport::Lines(Second.Out)) {
        const QJsonObject Object = QJsonDocument::fromJson(QByteArray::fromStdString(Text)).object();
        // Nobody asks in this run, so no progress line may appear between the results.
        ASSERT_EQ(Object["type"].toString(), "result") << Text;
        Outcomes.push_back(Object["company"].toString().toStdString() + " " +
                           Object["cnpj"].toString().toStdString() + " " +
                           Object["outcome"].toString().toStdString());
    }
    // Comparing whole vectors also fixes the order: the results follow the companies file, and a
    // missing or extra company fails the test too.
    EXPECT_EQ(Outcomes,
              (std::vector<std::string>{
                  "Matriz " + kHeadOffice + " waiting", "Filial " + kBranch + " waiting",
                  "Outra raiz " + kOtherBase + " failed", "Senha errada " + kOtherCompany + " failed",
                  "Sem credencial 48730561000334 failed"}));
    // The count covers both runs, so still 2 means that the second one sent nothing.
    EXPECT_EQ(Server.CountRequests("distNSU"), 2u);
    EXPECT_EQ(Server.CountRequests("cStat 656"), 0u);
}

// The timer's wait: a company allowed to ask in a moment waits after the others have run.
TEST_F(SyncCompaniesTest, ACompanyAboutToBeAllowedWaitsAfterTheOthers) {
    LocalNfeServer Server(Invoices, {});
    WriteCredential("matriz", "1234");
    WriteCompanies(Company("Matriz", kHeadOffice, "credential:matriz", "matriz") +
                   Company("Filial", kBranch, "credential:matriz"));
    TMailboxState Soon;
    // Puts the next allowed query two seconds ahead: now - 3598 + 3600 = now + 2. The company is
    // therefore still barred when the run starts but becomes free while it lasts.
    Soon.LastAnswer = std::time(nullptr) - 3598;
    Soon.NextQuery = Soon.LastAnswer + 3600;
    fs::create_directories(Folder("matriz"));
    // The file must have the name and folder the program uses for this company, or it would find
    // no state and query at once, without waiting.
    std::ofstream(Folder("matriz") / ("nsu-" + kHeadOffice + "-2.ini")) << FormatMailboxState(Soon);

    const Finished Waited = Run(Server, {"sync", "--all", "--wait-up-to", "1"});
    EXPECT_EQ(Waited.Exit, 0) << Waited.Out << Waited.Err;
    const std::vector<std::string> Lines = testsupport::Lines(Waited.Out);
    ASSERT_FALSE(Lines.empty());
    // Matriz stands first in the companies file, so finding it on the last line proves that it was
    // put off until Filial had finished.
    EXPECT_TRUE(Lines.back().starts_with("Matriz (" + kHeadOffice + "): Sincronização concluída: 3"))
        << Waited.Out;
    EXPECT_NE(Line(Waited.Out, "Filial (" + kBranch + "): Sincronização concluída: 2"), "") << Waited.Out;
    EXPECT_EQ(Server.CountRequests("distNSU"), 2u);
    // A company without a folder gets one of its own in --folder.
    EXPECT_TRUE(fs::exists(Base() / "empresas" / kBranch / ("nsu-" + kBranch + "-2.ini")));
    EXPECT_EQ(Summaries(Base() / "empresas" / kBranch), 2u);
}

// Runs the form for a single company, with the certificate and --cnpj on the command line. The
// cases go from a formatted branch CNPJ, which is accepted, to one of another base, one with a
// wrong last digit (4 where 48730561000253 has 3) and one with only 13 digits.
TEST_F(SyncCompaniesTest, ABranchIsQueriedWithTheHeadOfficesCertificateAndOtherCnpjsAreRefusedFirst) {
    const struct {
        std::string CNPJ;
        bool Password;  // without one, a refusal must come before the password is asked for
        int Exit;
        std::string Message;
    } Cases[] = {
        {"48.730.561/0002-53", true, 0, "Sincronização concluída: 2 documento(s) salvo(s)"},
        {kOtherBase, true, 2, "O CNPJ " + kOtherBase + " não é da empresa do certificado"},
        {"48730561000254", false, 2, "CNPJ inválido (dígitos ou dígito verificador): 48730561000254"},
        {"4873056100025", false, 2, "CNPJ inválido"},
    };
    // One server serves all the cases, so the count after the loop shows how many of the four
    // reached it.
    LocalNfeServer Server(Invoices, {});
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.CNPJ);
        std::vector<std::string> Environment;
        if (Case.Password)
            Environment.push_back("TARVIX_PFX_PASSWORD=" + std::string(testsupport::kTestPkiPassword));
        const Finished Done = Run(Server,
                                  {"--pfx", testsupport::TestPkiFile("company.p12").string(), "--environment",
                                   "homologation", "sync", "--cnpj", Case.CNPJ},
                                  Environment);
        EXPECT_EQ(Done.Exit, Case.Exit) << Done.Out << Done.Err;
        // Both streams are searched together because the success and the refusals need not be
        // printed on the same one.
        EXPECT_NE((Done.Out + Done.Err).find(Case.Message), std::string::npos) << Done.Out << Done.Err;
    }
    EXPECT_EQ(Server.CountRequests("distNSU"), 1u) << Server.RequestLog();
    // The name holds the branch's bare digits although the CNPJ was typed with punctuation, and
    // the state belongs to the queried CNPJ and not to the certificate's.
    EXPECT_TRUE(fs::exists(Base() / ("nsu-" + kBranch + "-2.ini")));
    EXPECT_FALSE(fs::exists(Base() / ("nsu-" + kHeadOffice + "-2.ini")));
    EXPECT_EQ(Summaries(Base()), 2u);
}

// Covers the option combinations that are refused and the missing companies file. The --pfx mix
// ends with 2 and a message, while --cnpj with --all and --companies without --all end with 64.
TEST_F(SyncCompaniesTest, TheCommandLinesCertificateAndAllDoNotMix) {
    LocalNfeServer Server(Invoices, {});
    WriteCompanies(Company("Matriz", kHeadOffice, "none"));
    const Finished Mixed =
        Run(Server, {"--pfx", testsupport::TestPkiFile("company.p12").string(), "sync", "--all"});
    EXPECT_EQ(Mixed.Exit, 2);
    EXPECT_NE(Mixed.Err.find("não o combine com --pfx"), std::string::npos) << Mixed.Err;
    EXPECT_EQ(Run(Server, {"sync", "--all", "--cnpj", kBranch}).Exit, 64);
    EXPECT_EQ(Run(Server, {"sync", "--companies", Config().string()}).Exit, 64);
    // With the file gone and no --companies, the message must name the default path, which shows
    // where the program looked.
    fs::remove(Config());
    const Finished Missing = Run(Server, {"sync", "--all"});
    EXPECT_EQ(Missing.Exit, 2);
    EXPECT_NE(Missing.Err.find("Arquivo de empresas não encontrado: " + Config().string()), std::string::npos)
        << Missing.Err;
    EXPECT_EQ(Server.CountRequests("distNSU"), 0u);
}

// A timer without a desktop session: the company fails with the reason, at once, and the others run.
TEST_F(SyncCompaniesTest, WithoutASecretServiceTheCompanyFailsWithTheReason) {
    LocalNfeServer Server(Invoices, {});
    WriteCredential("matriz", "1234");
    WriteCompanies(Company("Filial", kBranch, "secret-service", "filial") +
                   Company("Matriz", kHeadOffice, "credential:matriz", "matriz"));
    // The bus address names a socket that does not exist, so connecting fails immediately. Filial
    // is listed first, so Matriz is synced only if the run goes on after that failure.
    const Finished Done = Run(Server, {"sync", "--all"},
                              {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (Base() / "no-bus").string()});
    EXPECT_EQ(Done.Exit, 2) << Done.Out << Done.Err;
    EXPECT_NE(Line(Done.Out, "Filial (" + kBranch + "): Serviço de segredos: a senha do CNPJ " + kBranch +
                                 " não pôde ser lida"),
              "")
        << Done.Out;
    EXPECT_NE(Line(Done.Out, "Matriz (" + kHeadOffice + "): Sincronização concluída: 3"), "") << Done.Out;
    EXPECT_EQ(Server.CountRequests("distNSU"), 1u);
}

// The desktop's road: the password stored once with "secret store", found by the timer's run. It needs
// a secret service, run here on a bus of the test's own.
TEST_F(SyncCompaniesTest, APasswordStoredInTheSecretServiceServesTheRun) {
    for (const char* Tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"})
        if (::access(Tool, X_OK) != 0)
            GTEST_SKIP() << Tool << " is not installed (scripts/install-deps.sh installs it)";
    LocalNfeServer Server(Invoices, {});
    WriteCompanies(Company("Matriz", kHeadOffice, "secret-service", "matriz") +
                   Company("Filial", kBranch, "secret-service", "filial"));
    fs::create_directories(Base() / "home");
    fs::create_directories(Base() / "runtime");
    // A runtime directory must be accessible to its owner only, as the XDG rules demand.
    fs::permissions(Base() / "runtime", fs::perms::owner_all);
    const fs::path Script = Base() / "keyring.sh";
    // The variables are unset so that the sync can get the password from the secret service alone;
    // "secret store" receives it for that one command. Input comes from /dev/null, so nothing can
    // wait for typing. Statuses 90 to 92 tell which preparation step broke, while the echo after
    // each sync keeps an expected failure from becoming the script's own status.
    std::ofstream(Script) << R"(set -u
unset TARVIX_PFX_PASSWORD TARVIX_PIN CREDENTIALS_DIRECTORY
# A fresh login keyring, unlocked (an empty password would make none).
printf 'throw-away' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90
TARVIX_PFX_PASSWORD=1234 "$CLI" secret store --cnpj "$CNPJ" </dev/null || exit 91
"$CLI" "$@" sync --all </dev/null; echo "exit $?"
"$CLI" secret remove --cnpj "$CNPJ" || exit 92
"$CLI" "$@" sync --all </dev/null; echo "exit $?"
)";
    std::string Command = "env HOME='" + (Base() / "home").string() + "' XDG_DATA_HOME='" +
                          (Base() / "data").string() + "' XDG_CONFIG_HOME='" + (Base() / "config").string() +
                          "' XDG_RUNTIME_DIR='" + (Base() / "runtime").string() + "' CLI='" +
                          testsupport::CliProgram() + "' CNPJ=" + kHeadOffice +
                          " dbus-run-session -- bash '" + Script.string() + "'";
    // These options follow the script's path, so the script receives them as "$@" and puts them
    // before "sync --all".
    for (const std::string& Option : Common(Server))
        Command += " '" + Option + "'";
    Command += " >'" + (Base() / "out").string() + "' 2>'" + (Base() / "err").string() + "'";
    // std::system returns a wait status and not the exit code, so WIFEXITED must hold before
    // WEXITSTATUS means anything. The output has to be read back from the two files.
    const int Status = std::system(Command.c_str());
    const std::string Out = testsupport::LerArquivo(Base() / "out"),
                      Err = testsupport::LerArquivo(Base() / "err");
    ASSERT_TRUE(WIFEXITED(Status)) << Err;
    ASSERT_EQ(WEXITSTATUS(Status), 0) << Out << Err;
    EXPECT_NE(Out.find("Senha do CNPJ " + kHeadOffice + " guardada no serviço de segredos"),
              std::string::npos)
        << Out;
    EXPECT_NE(Line(Out, "Matriz (" + kHeadOffice + "): Sincronização concluída: 3"), "") << Out << Err;
    // The branch shares the head office's session, and so its password.
    EXPECT_NE(Line(Out, "Filial (" + kBranch + "): Sincronização concluída: 2"), "") << Out << Err;
    EXPECT_NE(Out.find("exit 0"), std::string::npos) << Out;
    // Once removed, the run says how to store it.
    EXPECT_NE(Line(Out, "Matriz (" + kHeadOffice + "): Serviço de segredos: nenhuma senha guardada")
                  .find("tarvix-cli secret store --cnpj " + kHeadOffice),
              std::string::npos)
        << Out;
    // The second sync falls within the hour after the first, yet it reports the missing password
    // instead of waiting: the secret is looked up before the waiting time counts.
    EXPECT_NE(Out.find("exit 2"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("1234"), std::string::npos);
}

}  // namespace
