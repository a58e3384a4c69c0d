// The download workflow that the window and the command-line program share: the key checks, the
// answer text, the folders, and one press after another against the local national environment.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxEventoNFe.h"
#include "frontend/DownloadWorkflow.h"
#include "frontend/Settings.h"
#include "frontend/WorkingFolders.h"
#include "nfe/RecipientManifest.h"
#include "nfe/VornNFe.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using frontend::DownloadOutcome;
using frontend::MessageKind;
using testsupport::LocalNfeServer;

// Exactly 44 digits, so the cases below can cut or add characters and know the resulting length.
// The messages with accented letters go through A() before they are compared; the plain one needs
// no conversion.
const std::string kDigits44 = "43161011222333000181550010000000011000000015";
const AnsiString kNotGiven = A("Chave de acesso não informada");
const AnsiString kNot44Characters = "A Chave de acesso deve conter 44 caracteres";
const AnsiString kNot44Digits = A("A Chave de acesso deve conter 44 números");

// The checks run in a fixed order: nothing left after trimming, then the length, then the digits.
// For example, substr(2) + " 1" is 42 + 2 = 44 characters, so it passes the length check and fails
// on the inner blank, while a blank added to the full key makes 45 and fails on length.
TEST(CheckKey, GivesTheFirstFailingCheckOrTheTrimmedKey) {
    const struct {
        // A std::string, so that a case can hold a NUL character: one NUL before the 44 digits is
        // trimmed away like a blank, and the key is accepted.
        std::string Typed;
        AnsiString Problem;
        // Expected empty whenever Problem is not, so a caller never gets a half-checked key.
        std::string Key;
    } Cases[] = {
        {"", kNotGiven, ""},
        {" \t\r\n", kNotGiven, ""},
        {kDigits44.substr(1), kNot44Characters, ""},
        {kDigits44 + "1", kNot44Characters, ""},
        // Blanks inside count as characters.
        {kDigits44.substr(0, 20) + " " + kDigits44.substr(20), kNot44Characters, ""},
        {kDigits44.substr(1) + "A", kNot44Digits, ""},
        {kDigits44.substr(2) + " 1", kNot44Digits, ""},
        {"  " + kDigits44 + "\t\r\n", "", kDigits44},
        {std::string(1, '\0') + kDigits44, "", kDigits44},
    };
    for (const auto& Case : Cases) {
        const frontend::KeyCheck Check = frontend::CheckKey(Case.Typed);
        EXPECT_EQ(Check.Problem, Case.Problem) << '"' << Case.Typed << '"';
        EXPECT_EQ(Check.Key, Case.Key) << '"' << Case.Typed << '"';
    }
}

// Gives each test a completely filled registration answer and a fixed locale. Tests may change
// either freely, because the answer is rebuilt for each one and TearDown puts LC_ALL back.
class EventAnswer : public ::testing::Test {
protected:
    // Dates in the component's own form, whatever the machine's locale.
    void SetUp() override {
        const char* Before = std::getenv("LC_ALL");
        // The flag tells an unset variable from one set to an empty text. The value is copied at
        // once because the pointer from getenv may no longer be valid after setenv.
        Saved = Before ? std::make_pair(true, std::string(Before)) : std::make_pair(false, std::string());
        ::setenv("LC_ALL", "C", 1);
        // Made of the fields below: "ID", the event code 210200, the 44-digit key and the sequence
        // number as 01.
        Answer.Id = "ID2102004316101122233300018155001000000001100000001501";
        Answer.tpAmb = taHomologacao;
        Answer.verAplic = "AN_1.0";
        Answer.cOrgao = 91;
        Answer.cStat = 135;
        Answer.xMotivo = A("Evento registrado e vinculado a NF-e");
        Answer.chNFe = kDigits44;
        Answer.tpEvento = teManifDestConfirmacao;
        Answer.xEvento = A("Confirmação da Operação");
        Answer.nSeqEvento = 1;
        Answer.CNPJDest = "48730561000172";
        // Left empty on purpose: the expected text still has an "emailDest: " line, so an empty
        // field keeps its label and its place.
        Answer.emailDest = "";
        // Day and month differ and hour, minute and second are single digits, so a swapped date
        // order or a missing leading zero shows up as 16/12/2026 09:05:07 not matching.
        Answer.dhRegEvento = EncodeDateTime(2026, 12, 16, 9, 5, 7);
        Answer.nProt = "891160000000001";
    }
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run later.
    void TearDown() override {
        if (Saved.first)
            ::setenv("LC_ALL", Saved.second.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

    TRetInfEvento Answer;
    std::pair<bool, std::string> Saved;
};

// Lines are separated by a carriage return alone, with none after the last. Enumerated values
// appear as their codes: taHomologacao as 2 and teManifDestConfirmacao as 210200.
TEST_F(EventAnswer, FourteenLabelledLinesJoinedByCarriageReturns) {
    EXPECT_EQ(frontend::EventAnswerText(frontend::EventAnswerFields(Answer)),
              "Id: ID2102004316101122233300018155001000000001100000001501\r"
              "tpAmb: 2\r"
              "verAplic: AN_1.0\r"
              "cOrgao: 91\r"
              "cStat: 135\r" +
                  A("xMotivo: Evento registrado e vinculado a NF-e\r") + "chNFe: " + kDigits44 +
                  "\r"
                  "tpEvento: 210200\r" +
                  A("xEvento: Confirmação da Operação\r") +
                  "nSeqEvento: 1\r"
                  "CNPJDest: 48730561000172\r"
                  "emailDest: \r"
                  "dhRegEvento: 16/12/2026 09:05:07\r"
                  "nProt: 891160000000001");
}

TEST_F(EventAnswer, ARegistrationDateWithoutTimeShowsTheDateAlone) {
    Answer.dhRegEvento = EncodeDate(2026, 12, 16);
    const frontend::AnswerFields Fields = frontend::EventAnswerFields(Answer);
    // Stops here if the count is wrong, because index 12 is read next. That is dhRegEvento, the
    // thirteenth field, and its label already includes the colon and the blank.
    ASSERT_EQ(Fields.size(), 14u);
    EXPECT_EQ(Fields[12].first + Fields[12].second, "dhRegEvento: 16/12/2026");
}

// The three names must give the same day-first form. SetUp has already set "C", so each round
// overwrites LC_ALL and TearDown restores the value from before the test.
TEST_F(EventAnswer, TheCLocaleInAnyOfItsNamesKeepsTheComponentsDateForm) {
    for (const char* Name : {"C", "POSIX", "C.UTF-8"}) {
        ::setenv("LC_ALL", Name, 1);
        EXPECT_EQ(frontend::LocaleDateTime(Answer.dhRegEvento), "16/12/2026 09:05:07") << Name;
    }
}

// Start-up deletes the request and answer copies that the services wrote, and nothing else: not a
// document, not a file of another program, not what a link points to.
TEST(WorkingFolders, StartUpDeletesOnlyTheServicesCopiesAndLaterOnlyThose) {
    testsupport::PastaDeTeste Pasta("working-folders");
    const fs::path Temp = Pasta.Caminho() / "XMLS" / "Temp";
    const fs::path Outside = Pasta.Caminho() / "outside";
    fs::create_directories(Temp);
    fs::create_directories(Outside);
    std::ofstream(Outside / "kept.xml") << "outside";

    // The two "-sta.xml" entries are a link and a folder instead of plain files, and both must
    // stay.
    enum Kind { File, LinkOutside, Folder };
    // A deleted name starts with a number and ends in one of the services' suffixes.
    // "1-ped-eve.xml" goes, while "lote-eve.xml" has no number, "-xyz.xml" is no such suffix and
    // ".bak" follows the ending, so they stay. Documents named by their key, such as the 44 digits
    // with "-nfe.xml", also start with a number, so the suffix alone saves them.
    const struct {
        std::string Name;
        Kind What;
        bool Deleted;
    } Cases[] = {
        {"20261216093000-ped-eve.xml", File, true},
        {"20261216093000-eve.xml", File, true},
        {"20261216093000-ped-down-nfe-soap.xml", File, true},
        {"20261216093000-down-nfe-soap.xml", File, true},
        {"1-ped-eve.xml", File, true},
        {"20261216093000-2-con-dist-dfe.xml", File, true},
        {"20261216093000-2-dist-dfe.xml", File, true},
        {"123-pro-lot.xml", File, true},
        {kDigits44 + "-nfe.xml", File, false},
        {std::string(52, '1') + "-procEventoNFe.xml", File, false},
        {kDigits44 + "-resNFe.xml", File, false},
        {"old.xml", File, false},
        {"notes.txt", File, false},
        {"lote-eve.xml", File, false},
        {"20261216093000-eve.xml.bak", File, false},
        {"20261216093000-xyz.xml", File, false},
        {"20261216093000-sta.xml", LinkOutside, false},
        {"20261216093001-sta.xml", Folder, false},
    };
    // The entries must exist before StartUp, which both deletes the old copies and notes the names
    // for the later clean-up.
    for (const auto& Case : Cases) {
        if (Case.What == File)
            std::ofstream(Temp / Case.Name) << "x";
        else if (Case.What == LinkOutside)
            fs::create_symlink(Outside / "kept.xml", Temp / Case.Name);
        else
            fs::create_directory(Temp / Case.Name);
    }

    TVornNFe Nfe;
    frontend::WorkingFolders Folders(Pasta.Caminho().string());
    Folders.StartUp(Nfe);
    // symlink_status looks at the entry itself. With plain exists, a link whose target had been
    // deleted would look like a deleted link; the target has its own check below.
    for (const auto& Case : Cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(Temp / Case.Name)), !Case.Deleted) << Case.Name;
    EXPECT_EQ(testsupport::LerArquivo(Outside / "kept.xml"), "outside");
    // StartUp also points the component at the folders: its own copies go to Temp and the
    // downloads to XMLS, each path ending in a slash. The schemas come from the program's folder,
    // not from the working folder.
    EXPECT_EQ(Nfe.Configuracoes().Arquivos().PathSalvar(), Temp.string() + "/");
    EXPECT_EQ(Nfe.Configuracoes().Arquivos().DownloadNFe().PathDownload,
              (Pasta.Caminho() / "XMLS").string() + "/");
    EXPECT_EQ(Nfe.Configuracoes().Arquivos().PathSchemas(), PastaDoPrograma() + "Schemas/");

    // The clean-up after a download deletes the names noted at start-up, not what was written since.
    for (const char* Name : {"20261216093000-eve.xml", "20261216093005-eve.xml"})
        std::ofstream(Temp / Name) << "x";
    // The first file was deleted by StartUp and written again, so its name is still among those
    // noted. The second has a name of the same form but was not there at start-up, and that is
    // what keeps it.
    Folders.LimparPastaTemp(Nfe.Configuracoes().Arquivos().PathSalvar());
    EXPECT_FALSE(fs::exists(Temp / "20261216093000-eve.xml"));
    EXPECT_TRUE(fs::exists(Temp / "20261216093005-eve.xml"));
}

// A Temp that is a symbolic link to a folder elsewhere is not cleaned through.
TEST(WorkingFolders, ALinkedTempIsNotCleanedThrough) {
    testsupport::PastaDeTeste Pasta("working-folders");
    const fs::path Outside = Pasta.Caminho() / "outside";
    fs::create_directories(Outside);
    fs::create_directories(Pasta.Caminho() / "XMLS");
    fs::create_directory_symlink(Outside, Pasta.Caminho() / "XMLS" / "Temp");
    // Names that StartUp deletes from a real Temp folder, so if they survive here it is because of
    // the link and not because of their names.
    const std::set<std::string> Names = {"20261216093000-ped-eve.xml", "20261216093000-eve.xml"};
    for (const std::string& Name : Names)
        std::ofstream(Outside / Name) << "x";

    TVornNFe Nfe;
    frontend::WorkingFolders Folders(Pasta.Caminho().string());
    Folders.StartUp(Nfe);
    // Both ways of deleting are tried before the check, the one at start-up and the one after a
    // download.
    Folders.LimparPastaTemp(Nfe.Configuracoes().Arquivos().PathSalvar());
    for (const std::string& Name : Names)
        EXPECT_TRUE(fs::exists(Outside / Name)) << Name;
}

TEST(WorkingFolders, AFolderThatCannotBeCreatedStopsTheStartUp) {
    testsupport::PastaDeTeste Pasta("working-folders");
    fs::create_directories(Pasta.Caminho());
    // A plain file with the folder's name makes the creation fail, whatever rights the user
    // running the test has.
    std::ofstream(Pasta.Caminho() / "XMLS") << "a file where the folder should be";
    TVornNFe Nfe;
    // Kept to show that a failed StartUp leaves the component's save path as it was: the folders
    // must be created before the path is changed.
    const AnsiString Before = Nfe.Configuracoes().Arquivos().PathSalvar();
    frontend::WorkingFolders Folders(Pasta.Caminho().string());
    EXPECT_THROW(Folders.StartUp(Nfe), fs::filesystem_error);
    EXPECT_EQ(Nfe.Configuracoes().Arquivos().PathSalvar(), Before);
}

// Presses of "Baixar XML" against the local server, with the wait and the messages recorded.
class WorkflowTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share these invoices and must not alter them. A
    // test that needs a changed invoice makes its own.
    static void SetUpTestSuite() {
        // The process number keeps two test runs at the same time apart. The folder is emptied
        // first in case an earlier process with the same number left files behind.
        Invoices = fs::temp_directory_path() / ("tarvix-workflow-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, "11222333000181", kCNPJ, 2);
        // Keys[1] is read next, so a shorter list has to stop the set-up here.
        ASSERT_EQ(Keys.size(), 2u);
        // The authority does not know the second invoice.
        fs::remove(Invoices / (Keys[1] + "-procNFe.xml"));
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    // The PKCS#12 road in homologation, pointed at the server by an address-book file.
    void Configure(const LocalNfeServer& Server, bool UseCurrentServices = false) {
        // An ofstream does not create missing folders, so the folder has to be there before the
        // address book is written.
        fs::create_directories(Pasta.Caminho());
        const fs::path Book = Pasta.Caminho() / "VornNFeServicos.ini";
        // The unnamed stream is closed at the end of this statement, so the book is complete on
        // disk before ApplySettings is given its path.
        std::ofstream(Book) << Server.AddressBook("NFe_RS_H");
        frontend::Settings Chosen;
        Chosen.Environment = taHomologacao;
        Chosen.Road = frontend::CertificateRoad::Pkcs12File;
        Chosen.Pkcs12File = testsupport::TestPkiFile("company.p12");
        Chosen.CABundleFile = testsupport::TestPkiFile("ca-bundle.pem");
        Chosen.AddressBookFile = Book;
        Chosen.UseCurrentServices = UseCurrentServices;
        frontend::ApplySettings(Nfe, Chosen);
        // The password is not one of the Settings filled above; it goes straight to the
        // component's certificate configuration.
        Nfe.Configuracoes().Certificados().SetSenha(AnsiString(testsupport::kTestPkiPassword));
        // Needed before a press or a call of TakeSentEvents: the latter lists XMLS/Temp, and
        // directory_iterator throws when the folder does not exist.
        Folders.StartUp(Nfe);
    }

    // Clears both records first, so that what a test reads afterwards belongs to the latest press
    // alone. The CNPJ is the one of the test certificate, and a test that names no manifest uses
    // the default ManifestChoice.
    frontend::DownloadResult Press(const std::string& Typed, const frontend::ManifestChoice& Manifest = {}) {
        Shown.clear();
        Waits.clear();
        return Workflow.Run(Typed, kCNPJ, Manifest);
    }

    // The event requests the component saved, each taken away once read.
    std::vector<std::string> TakeSentEvents() {
        // Because the files are removed, the next call returns just what was saved in between, and
        // a call whose result is ignored serves to empty the folder. The order of the list is that
        // of the directory, which is unspecified.
        std::vector<std::string> Sent;
        for (const auto& Entry : fs::directory_iterator(Pasta.Caminho() / "XMLS" / "Temp"))
            if (Entry.path().filename().string().ends_with("-ped-eve.xml")) {
                Sent.push_back(testsupport::LerArquivo(Entry.path()));
                fs::remove(Entry.path());
            }
        return Sent;
    }

    // Drops the texts, for tests that care about which messages came and in what order.
    std::vector<MessageKind> ShownKinds() const {
        std::vector<MessageKind> Kinds;
        for (const auto& Message : Shown)
            Kinds.push_back(Message.first);
        return Kinds;
    }

    static inline const std::string kCNPJ{testsupport::kTestPkiCNPJ};
    static inline fs::path Invoices;
    // Keys[0] can be downloaded; the file of Keys[1] is removed in SetUpTestSuite, so that key
    // stands for an invoice the server cannot deliver.
    static inline std::vector<std::string> Keys;
    // Members are built in the order they are declared: Folders needs the path of Pasta, and
    // Workflow needs Nfe and Folders, so this order has to stay.
    testsupport::PastaDeTeste Pasta{"workflow"};
    TVornNFe Nfe;
    frontend::WorkingFolders Folders{Pasta.Caminho().string()};
    // Each message with its kind, in the order the workflow showed them.
    std::vector<std::pair<MessageKind, AnsiString>> Shown;
    // The requested waits in milliseconds. They are recorded and not slept, so a press takes no
    // longer because of them.
    std::vector<int> Waits;
    // The two callbacks stand in for the user interface: one takes the messages, the other the
    // waits. They capture this fixture, which outlives the workflow it holds.
    frontend::DownloadWorkflow Workflow{
        Nfe,
        Folders,
        {[this](MessageKind Kind, const AnsiString& Text) { Shown.emplace_back(Kind, Text); },
         [this](int Milliseconds) { Waits.push_back(Milliseconds); }}};
};

TEST_F(WorkflowTest, AKeyWithBlanksIsDeliveredThenASecondPressAsksForItsOwnKeyAlone) {
    LocalNfeServer Server(Invoices, {});
    Configure(Server);

    frontend::DownloadResult First = Press("  " + Keys[0] + " \t");
    EXPECT_EQ(First.Outcome, DownloadOutcome::Delivered) << First.Message;
    EXPECT_EQ(First.Key, Keys[0]);
    // The answer to the manifest is shown first and the result of the download after it.
    EXPECT_EQ(ShownKinds(), (std::vector{MessageKind::Answer, MessageKind::Outcome}));
    // A single wait of two seconds for this press; a press whose manifest fails asks for none.
    EXPECT_EQ(Waits, std::vector{2000});
    ASSERT_EQ(First.Answer.size(), 14u);
    // The fields keep the order of EventAnswerFields: index 4 is cStat and index 6 is chNFe.
    EXPECT_EQ(First.Answer[4].second, "135");
    EXPECT_EQ(First.Answer[6].second, Keys[0]);
    EXPECT_EQ(Shown[0].second, frontend::EventAnswerText(First.Answer));
    EXPECT_EQ(Shown[1].second, "Download do xml efetuado com sucesso");
    // The invoice is saved directly in XMLS under its key, outside Temp, where the clean-up after
    // a download works.
    EXPECT_EQ(First.File, (Pasta.Caminho() / "XMLS" / (Keys[0] + "-nfe.xml")).string());
    EXPECT_TRUE(fs::exists(First.File));
    EXPECT_EQ(First.ItemStatus, 140);
    // Signature may hold nothing, as it does for the refused press below, so it is tested before
    // it is read.
    ASSERT_TRUE(First.Signature);
    EXPECT_TRUE(First.Signature->Verified) << First.Signature->Message;

    // The manifest for this key is still answered, so the same two messages appear; the refusal
    // comes from the download, because the server has no file for it.
    frontend::DownloadResult Second = Press(Keys[1]);
    EXPECT_EQ(Second.Outcome, DownloadOutcome::Refused) << Second.Message;
    EXPECT_EQ(Second.Message, A("Não foi possível baixar o xml, faça uma consulta manual no site do sefaz "
                                "para ver a disponibilidade desta chave de acesso"));
    EXPECT_EQ(ShownKinds(), (std::vector{MessageKind::Answer, MessageKind::Outcome}));
    TDownloadNFe& Request = Nfe.DownloadNFe().Download();
    // The component is the same one as in the first press. If that press's key were still in the
    // request, the count would be 2.
    ASSERT_EQ(Request.Chaves().Count(), 1u);
    EXPECT_EQ(Request.Chaves()[0].chNFe, Keys[1]);
    EXPECT_EQ(Second.ItemStatus, 217);
    EXPECT_FALSE(fs::exists(Second.File));
    EXPECT_FALSE(Second.Signature);
}

// The authority's document is kept even when its signatures do not verify; the user is told which.
TEST_F(WorkflowTest, AnInvoiceWhoseSignatureDoesNotVerifyIsKeptAndTheUserTold) {
    // A folder of its own, because the invoice is altered below and the shared ones must stay as
    // they were made.
    testsupport::PastaDeTeste Served{"workflow-tampered"};
    const std::vector<std::string> Own =
        testsupport::MakeTestInvoices(Served.Caminho(), "11222333000181", kCNPJ, 1);
    ASSERT_EQ(Own.size(), 1u);
    const fs::path File = Served.Caminho() / (Own[0] + "-procNFe.xml");
    std::string Text = testsupport::LerArquivo(File);
    const auto Value = Text.find("<vNF>100.00</vNF>");
    // Without this check, a changed amount in the test invoice would make replace throw instead of
    // giving a clear failure.
    ASSERT_NE(Value, std::string::npos);
    // Old and new text are both 17 characters long, and the XML stays well formed. Just the signed
    // amount changes, so the digest in the signature no longer fits.
    Text.replace(Value, 17, "<vNF>900.00</vNF>");
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Text;

    // The same invoice goes down both roads: false uses the download service and true the current
    // services.
    for (const bool Today : {false, true}) {
        SCOPED_TRACE(Today ? "today's services" : "download service");
        // A new server for each round, so Configure has to write the address book again.
        LocalNfeServer Server(Served.Caminho(), {});
        Configure(Server, Today);
        // Removes the file of the round before. Otherwise the second round could pass the last
        // check by reading the first round's file.
        fs::remove(Pasta.Caminho() / "XMLS" / (Own[0] + "-nfe.xml"));
        const frontend::DownloadResult Result = Press(Own[0]);
        EXPECT_EQ(Result.Outcome, DownloadOutcome::Delivered) << Result.Message;
        ASSERT_TRUE(Result.Signature);
        EXPECT_FALSE(Result.Signature->Verified);
        // The success text stays, and the warning follows as a second line after a carriage
        // return.
        EXPECT_EQ(Result.Message, "Download do xml efetuado com sucesso\r" +
                                      frontend::UnverifiedSignatureLine(*Result.Signature));
        EXPECT_NE(Result.Message.find(A("assinatura do emitente")), AnsiString::npos) << Result.Message;
        // Still shown as an outcome and not as a failure, since the file was delivered.
        EXPECT_EQ(Shown.back(), std::pair(MessageKind::Outcome, Result.Message));
        // The saved file holds the altered amount exactly as the server sent it.
        EXPECT_NE(testsupport::LerArquivo(Result.File).find("<vNF>900.00</vNF>"), std::string::npos);
    }
}

// Today's road is the setting alone: manifest through event reception 4, the invoice by distribution.
TEST_F(WorkflowTest, TodaysServicesDeliverTheSameFile) {
    LocalNfeServer Server(Invoices, {});
    Configure(Server, true);
    const frontend::DownloadResult Result = Press(Keys[0]);
    EXPECT_EQ(Result.Outcome, DownloadOutcome::Delivered) << Result.Message;
    // The same event status as on the other road, so callers need not know which services were
    // used.
    EXPECT_EQ(Result.Answer[4].second, "135");
    EXPECT_EQ(Result.ItemStatus, 140);
    // The saved file must equal the served one byte for byte, with nothing added or reformatted on
    // the way.
    EXPECT_EQ(testsupport::LerArquivo(Result.File),
              testsupport::LerArquivo(Invoices / (Keys[0] + "-procNFe.xml")));
    ASSERT_TRUE(Result.Signature);
    EXPECT_TRUE(Result.Signature->Verified) << Result.Signature->Message;
    // Shows that the press really used the current services; the checks above would also pass on
    // the other road.
    EXPECT_EQ(Nfe.WebServices().NFeEnvEvento().URL, Server.Url(testsupport::kLocalEvents4Path));
}

TEST_F(WorkflowTest, AnInvalidKeySendsNothing) {
    LocalNfeServer Server(Invoices, {});
    Configure(Server);
    // Cutting the first digit leaves 43, which fails the length check.
    const frontend::DownloadResult Result = Press(Keys[0].substr(1));
    EXPECT_EQ(Result.Outcome, DownloadOutcome::InvalidKey);
    EXPECT_EQ(Shown, (std::vector{std::pair{MessageKind::KeyProblem, kNot44Characters}}));
    EXPECT_TRUE(Waits.empty());
    // The key is checked before an event is put together, so the component's list is still empty.
    EXPECT_EQ(Nfe.EventoNFe().Evento().Count(), 0u);
}

// The manifest chosen is the one the authority registers, each with its code and description.
TEST_F(WorkflowTest, EachRecipientManifestIsSentAsChosen) {
    LocalNfeServer Server(Invoices, {});
    Configure(Server);
    // Code and Description are expected both in the request that was saved and in the answer. The
    // descriptions are written without accents.
    const struct {
        TdcxTpEvento Type;
        std::string Code;
        std::string Description;
        AnsiString Justification;
    } Cases[] = {
        {teManifDestConfirmacao, "210200", "Confirmacao da Operacao", ""},
        {teManifDestCiencia, "210210", "Ciencia da Operacao", ""},
        {teManifDestDesconhecimento, "210220", "Desconhecimento da Operacao", ""},
        // Blanks around the justification are not part of it.
        {teManifDestOperNaoRealizada, "210240", "Operacao nao Realizada", "  Mercadoria nao recebida \t"},
    };
    // If a type is added to RecipientManifestTypes, this fails until the table has a row for it.
    ASSERT_EQ(std::size(Cases), RecipientManifestTypes().size());
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Code);
        // Starts the round with no saved requests, so that the count of one below belongs to this
        // press.
        TakeSentEvents();
        const frontend::DownloadResult Result = Press(Keys[0], {Case.Type, Case.Justification});
        EXPECT_EQ(Result.Outcome, DownloadOutcome::Delivered) << Result.Message;
        EXPECT_EQ(Result.EventStatus, 135);
        ASSERT_EQ(Result.Answer.size(), 14u);
        // Index 7 is tpEvento and index 8 is xEvento in the order of EventAnswerFields.
        EXPECT_EQ(Result.Answer[7].second, Case.Code);
        EXPECT_EQ(Result.Answer[8].second, Case.Description);

        const std::vector<std::string> Sent = TakeSentEvents();
        ASSERT_EQ(Sent.size(), 1u);
        EXPECT_NE(Sent[0].find("<tpEvento>" + Case.Code + "</tpEvento>"), std::string::npos) << Sent[0];
        EXPECT_NE(Sent[0].find("<descEvento>" + Case.Description + "</descEvento>"), std::string::npos)
            << Sent[0];
        // With no justification the element must be missing altogether, not present and empty.
        // With one, the text stands between the tags without the blanks and the tab around it.
        if (Case.Justification.empty())
            EXPECT_EQ(Sent[0].find("<xJust>"), std::string::npos) << Sent[0];
        else
            EXPECT_NE(Sent[0].find("<xJust>Mercadoria nao recebida</xJust>"), std::string::npos) << Sent[0];
    }
}

// A justification that does not suit the manifest is told as a typing mistake is, and nothing is sent.
TEST_F(WorkflowTest, AnUnsuitableJustificationSendsNothing) {
    LocalNfeServer Server(Invoices, {});
    Configure(Server);
    // Covers a missing text, one too short, one too long at 256 characters, and one given for a
    // manifest that takes none. The second row is 17 characters as typed, but the blanks around it
    // do not help it pass.
    const struct {
        TdcxTpEvento Type;
        AnsiString Justification;
    } Cases[] = {
        {teManifDestOperNaoRealizada, ""},
        {teManifDestOperNaoRealizada, "  Nao recebida   "},  // 13 characters once trimmed
        {teManifDestOperNaoRealizada, AnsiString(256, 'x')},
        {teManifDestCiencia, "Mercadoria nao recebida"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(TpEventoParaTexto(Case.Type) + " '" + Case.Justification + "'");
        const AnsiString Problem = JustificationProblem(Case.Type, Case.Justification);
        // The expected text comes from the same function that the workflow's message is compared
        // with, so an empty one here would make the comparisons below prove nothing.
        ASSERT_FALSE(Problem.empty());
        const frontend::DownloadResult Result = Press(Keys[0], {Case.Type, Case.Justification});
        EXPECT_EQ(Result.Outcome, DownloadOutcome::InvalidJustification);
        EXPECT_EQ(Result.Message, Problem);
        EXPECT_EQ(Shown, (std::vector{std::pair{MessageKind::KeyProblem, Problem}}));
        EXPECT_TRUE(Waits.empty());
        EXPECT_TRUE(Result.Answer.empty());
        EXPECT_EQ(Nfe.EventoNFe().Evento().Count(), 0u);
    }
    // Checked once after all the presses: the server logged no request, and below, no event
    // request was saved either.
    EXPECT_EQ(Server.RequestLog(), "");
    EXPECT_TRUE(TakeSentEvents().empty());
}

TEST_F(WorkflowTest, AnUnreachableAuthorityEndsBeforeTheWait) {
    {
        // The server lives just for this block. Configure writes its address into the book, and by
        // the time of the press nothing answers there.
        LocalNfeServer Server(Invoices, {});
        Configure(Server);
    }
    const frontend::DownloadResult Result = Press(Keys[0]);
    EXPECT_EQ(Result.Outcome, DownloadOutcome::Failed);
    EXPECT_NE(Result.Message.find("Erro Interno: 7"), AnsiString::npos) << Result.Message;
    // A failed connection gives one message of the kind Failure, with the text of the result, and
    // no Answer message before it.
    EXPECT_EQ(Shown, (std::vector{std::pair{MessageKind::Failure, Result.Message}}));
    EXPECT_TRUE(Waits.empty());
    EXPECT_TRUE(Result.Answer.empty());
}

}  // namespace
