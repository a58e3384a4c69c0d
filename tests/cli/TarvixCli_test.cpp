// tarvix-cli as a user runs it: the workflow against the local national environment, its exit
// statuses and output, and the certificate password kept off the command line and the screen.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "documents/VornUtil.h"
#include "support/CertificateStores.h"
#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildEnvironment;
using testsupport::ExitStatus;
using testsupport::Finished;
using testsupport::Lines;
using testsupport::LocalNfeServer;
using testsupport::Pointers;
using testsupport::RunCli;

const std::string kCNPJ(testsupport::kTestPkiCNPJ);
// Ends with the equals sign so that a test can append any password and get a complete environment
// entry.
const std::string kPasswordVariable = "TARVIX_PFX_PASSWORD=";
// Compared in full with the JSON message and searched for on the terminal's screen, so a change to
// the program's wording must be made here as well.
const std::string kRefusedMessage =
    "Não foi possível baixar o xml, faça uma consulta manual no site do sefaz para ver a disponibilidade "
    "desta chave de acesso";

// The checks do not stop the test. On bad input the result is an empty object, and the caller's
// own comparisons then fail on missing fields instead of crashing.
QJsonObject ParseJson(const std::string& Line) {
    QJsonParseError Error;
    const QJsonDocument Document = QJsonDocument::fromJson(QByteArray::fromStdString(Line), &Error);
    EXPECT_EQ(Error.error, QJsonParseError::NoError) << Line;
    EXPECT_TRUE(Document.isObject()) << Line;
    return Document.object();
}

// Tests take their command line from Arguments(), change it where needed, run the program with
// RunCli() and compare status, output and files. Several edit the list by position: 0 and 1 are
// --pfx and its file, 2 and 3 --ca-bundle and its file, 5 the address book's path, and the command
// comes at the end. A change to that order in LocalServerArguments breaks them.
class TarvixCliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Invoices = fs::temp_directory_path() / ("tarvix-cli-invoices-" + std::to_string(::getpid()));
        fs::remove_all(Invoices);
        Keys = testsupport::MakeTestInvoices(Invoices, "11222333000181", kCNPJ, 2);
        // Stops here if an invoice is missing, because the next step and the tests index Keys[0]
        // and Keys[1] unchecked. Keys[0] is the key that gets delivered, Keys[1] a well-formed one
        // that gets refused.
        ASSERT_EQ(Keys.size(), 2u);
        // The authority does not know the second invoice.
        fs::remove(Invoices / (Keys[1] + "-procNFe.xml"));
    }
    static void TearDownTestSuite() { fs::remove_all(Invoices); }

    std::vector<std::string> Arguments(const testsupport::LocalNfeServer& Server,
                                       const std::vector<std::string>& Rest) {
        return testsupport::LocalServerArguments(Server, Pasta.Caminho(), Rest);
    }

    // Where the program saves a delivered invoice. The ending differs from the -procNFe.xml of the
    // files the server reads, so the two cannot be mistaken for each other.
    fs::path Invoice(const std::string& Key) const { return Pasta.Caminho() / "XMLS" / (Key + "-nfe.xml"); }

    static inline fs::path Invoices;
    static inline std::vector<std::string> Keys;
    // The complete extra environment for a run that opens the test certificate; tests that must do
    // without the password pass an empty list instead.
    const std::vector<std::string> WithPassword = {kPasswordVariable +
                                                   std::string(testsupport::kTestPkiPassword)};
    testsupport::PastaDeTeste Pasta{"tarvix-cli"};
};

TEST_F(TarvixCliTest, ADeliveredKeyPrintsTheAnswerAndWhereTheInvoiceIs) {
    LocalNfeServer Server(Invoices, {});
    // The key is passed with a blank on each side, as pasted text may have, and must be accepted
    // and reported without them.
    const Finished Run = RunCli(Arguments(Server, {"download", " " + Keys[0] + " "}), WithPassword);
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    const std::vector<std::string> Out = Lines(Run.Out);
    // Fourteen lines for the event's fields, then the download's message and the file's path: 14 +
    // 1 + 1 = 16. The JSON test counts the same 14 fields in "event".
    ASSERT_EQ(Out.size(), 16u) << Run.Out;
    EXPECT_TRUE(Out[0].starts_with("Id: ID")) << Out[0];
    EXPECT_EQ(Out[4], "cStat: 135");
    EXPECT_EQ(Out[6], "chNFe: " + Keys[0]);
    EXPECT_EQ(Out[7], "tpEvento: 210200");
    EXPECT_EQ(Out[14], "Download do xml efetuado com sucesso");
    EXPECT_EQ(Out[15], "Arquivo: " + Invoice(Keys[0]).string());
    EXPECT_TRUE(fs::exists(Invoice(Keys[0])));
    // Nothing may go to the error stream on success, so a script can treat text there as a sign of
    // trouble.
    EXPECT_EQ(Run.Err, "");
}

// The window's own road: the certificate from the store by its serial number, as a user may type it.
TEST_F(TarvixCliTest, TheStoreRoadDeliversTheSameWay) {
    testsupport::NssDatabase Store({testsupport::TestPkiFile("company.p12")});
    LocalNfeServer Server(Invoices, {});
    std::vector<std::string> Args = Arguments(Server, {"download", Keys[0]});
    // Drops the first two entries, the option and its file. The store options then take their
    // place at the front, since they must come before the command.
    Args.erase(Args.begin(), Args.begin() + 2);  // no --pfx
    // Lower case with blanks must match the certificate that the listing shows as 0A001F. No
    // password is passed, as the key comes from the database.
    Args.insert(Args.begin(), {"--serial", "0a 00 1f", "--nss-db", Store.Folder().string()});
    const Finished Run = RunCli(Args, {});
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    EXPECT_NE(Run.Out.find("Download do xml efetuado com sucesso"), std::string::npos) << Run.Out;
    EXPECT_TRUE(fs::exists(Invoice(Keys[0])));
}

TEST_F(TarvixCliTest, JsonGivesOneResultPerKeyReadFromStandardInput) {
    LocalNfeServer Server(Invoices, {});
    // The blank line between the two keys must be skipped: it yields neither a result nor a
    // failure, which the count of two lines below confirms.
    const Finished Run = RunCli(Arguments(Server, {"--json", "download", "--keys-file", "-"}), WithPassword,
                                Keys[0] + "\n\n" + Keys[1] + "\n");
    // A refusal is worse than a delivery: the exit status tells the worst key.
    EXPECT_EQ(Run.Exit, 1) << Run.Err;
    const std::vector<std::string> Out = Lines(Run.Out);
    ASSERT_EQ(Out.size(), 2u) << Run.Out;

    const QJsonObject Delivered = ParseJson(Out[0]);
    EXPECT_EQ(Delivered["key"].toString().toStdString(), Keys[0]);
    EXPECT_EQ(Delivered["outcome"].toString(), "delivered");
    EXPECT_EQ(Delivered["file"].toString().toStdString(), Invoice(Keys[0]).string());
    EXPECT_EQ(Delivered["event"].toObject()["cStat"].toInt(), 135);
    EXPECT_EQ(Delivered["event"].toObject().size(), 14);
    // The download answers on two levels: one status for the request as a whole and one for the
    // invoice inside "item". Both are checked because the outcome depends on the single invoice.
    EXPECT_EQ(Delivered["download"].toObject()["cStat"].toInt(), 139);
    EXPECT_EQ(Delivered["download"].toObject()["item"].toObject()["cStat"].toInt(), 140);
    EXPECT_TRUE(Delivered["signature"].toObject()["verified"].toBool())
        << Delivered["signature"].toObject()["message"].toString().toStdString();

    const QJsonObject Refused = ParseJson(Out[1]);
    EXPECT_EQ(Refused["key"].toString().toStdString(), Keys[1]);
    EXPECT_EQ(Refused["outcome"].toString(), "refused");
    EXPECT_EQ(Refused["message"].toString().toStdString(), kRefusedMessage);
    // The event is answered even for the invoice the authority does not know, with 136 instead of
    // 135, so a refused result still carries its "event".
    EXPECT_EQ(Refused["event"].toObject()["cStat"].toInt(), 136);
    // The file and signature fields are left out altogether rather than sent empty, so a reader
    // can test for their presence.
    EXPECT_FALSE(Refused.contains("file"));
    EXPECT_FALSE(Refused.contains("signature"));
    EXPECT_EQ(Refused["download"].toObject()["item"].toObject()["cStat"].toInt(), 217);
    EXPECT_FALSE(fs::exists(Invoice(Keys[1])));
}

// ISO 8601 with the offset: 2026-12-16T20:18:35-03:00.
bool IsoWithOffset(const std::string& Text) {
    // Date 10, the T, time 8 and offset 6 make 25 characters. Checking the length first also keeps
    // every index below within the text.
    if (Text.size() != 25)
        return false;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // Expected is a pattern in which '0' stands for any digit. In 2026-12-16T20:18:35-03:00
        // the dashes are at 4 and 7, the T at 10 and the colons at 13, 16 and 22.
        const char Expected = I == 4 || I == 7                ? '-'
                              : I == 10                       ? 'T'
                              : I == 13 || I == 16 || I == 22 ? ':'
                                                              : '0';
        // Position 19 holds the offset's sign and must be tested first, since the pattern would
        // ask for a digit there. The cast is needed because isdigit is undefined for negative char
        // values. Only the shape is checked, not whether the date exists.
        if (I == 19           ? Text[I] != '+' && Text[I] != '-'
            : Expected == '0' ? !std::isdigit(static_cast<unsigned char>(Text[I]))
                              : Text[I] != Expected)
            return false;
    }
    return true;
}

// Today's road: a key the authority will not deliver to this company (640) is refused, not failed;
// only a written invoice is named as a file; every cStat is a number and dates carry their offset.
TEST_F(TarvixCliTest, TodaysRoadTellsDeliveredFromRefusedKeys) {
    // The suite's invoices and one of which the test company is not the recipient.
    const fs::path Served = Pasta.Caminho() / "invoices";
    const std::vector<std::string> NotOurs =
        testsupport::MakeTestInvoices(Served, "11444777000161", "11222333000181", 1);
    ASSERT_EQ(NotOurs.size(), 1u);
    // The suite's folder no longer holds the second invoice, so the copy leaves Keys[1] unknown to
    // this server too. The shared folder itself stays unchanged for the other tests.
    for (const auto& Entry : fs::directory_iterator(Invoices))
        fs::copy_file(Entry.path(), Served / Entry.path().filename());

    LocalNfeServer Server(Served, {});
    const Finished Run =
        RunCli(Arguments(Server, {"--current-services", "--json", "download", "--keys-file", "-"}),
               WithPassword, Keys[0] + "\n" + NotOurs[0] + "\n" + Keys[1] + "\n");
    // The worst key was refused: nothing failed.
    EXPECT_EQ(Run.Exit, 1) << Run.Err;
    const std::vector<std::string> Out = Lines(Run.Out);
    ASSERT_EQ(Out.size(), 3u) << Run.Out << Run.Err;

    // In the order in which the keys are sent, because the results are matched by position.
    const struct {
        std::string Key;
        const char* Outcome;
        int DownloadStatus;
    } Cases[] = {
        {Keys[0], "delivered", 138},
        {NotOurs[0], "refused", 640},
        {Keys[1], "refused", 137},
    };
    for (std::size_t I = 0; I < std::size(Cases); ++I) {
        SCOPED_TRACE(Out[I]);
        const QJsonObject Result = ParseJson(Out[I]);
        // Wrapping one side in std::string compares the text; two plain char pointers would be
        // compared by address.
        const bool Delivered = Cases[I].Outcome == std::string("delivered");
        EXPECT_EQ(Result["key"].toString().toStdString(), Cases[I].Key);
        EXPECT_EQ(Result["outcome"].toString().toStdString(), Cases[I].Outcome);
        // Tied to Delivered in both directions: a delivered key must name its file, and a refused
        // one must neither name nor leave one.
        EXPECT_EQ(Result.contains("file"), Delivered);
        EXPECT_EQ(fs::exists(Invoice(Cases[I].Key)), Delivered);
        if (Delivered) {
            EXPECT_EQ(Result["file"].toString().toStdString(), Invoice(Cases[I].Key).string());
        }
        const QJsonObject Event = Result["event"].toObject();
        // isDouble is how Qt tells a JSON number. A status sent as the text "135" would fail here.
        EXPECT_TRUE(Event["cStat"].isDouble());
        EXPECT_TRUE(IsoWithOffset(Event["dhRegEvento"].toString().toStdString()));
        const QJsonObject Download = Result["download"].toObject();
        EXPECT_EQ(Download["cStat"].toInt(), Cases[I].DownloadStatus);
        // Not every answer describes a single invoice, so the item's status is checked only when
        // there is one.
        if (Download.contains("item")) {
            EXPECT_TRUE(Download["item"].toObject()["cStat"].isDouble());
        }
    }
}

// A failed call names the address and what to try, and keeps the transport's codes after that.
TEST_F(TarvixCliTest, AFailedCallNamesTheAddressAndWhatToTry) {
    std::vector<std::string> Refused;
    std::string Port;
    {
        // This server lives only inside the block. Once it is destroyed nobody listens on its
        // port, and Refused, which still points there, gets a refused connection.
        LocalNfeServer Server(Invoices, {});
        Refused = Arguments(Server, {"--verbose", "download", Keys[0]});
        // Its own book: the next server writes the suite's.
        Refused[5] = (Pasta.Caminho() / "refused.ini").string();
        // The address book has to be taken while this server is alive, under its own name, because
        // Arguments() for the next server would overwrite the usual one.
        std::ofstream(Refused[5]) << Server.AddressBook("NFe_RS_H");
        const std::string Url = Server.Url("/");
        const auto Colon = Url.rfind(':');
        ASSERT_NE(Colon, std::string::npos) << Url;
        Port = Url.substr(Colon + 1, Url.size() - Colon - 2);
    }
    LocalNfeServer Server(Invoices, {});
    std::vector<std::string> Untrusted = Arguments(Server, {"download", Keys[0]});
    // Removes entries 2 and 3. The server is running and reachable, but without the test
    // authority's bundle its certificate cannot be verified.
    Untrusted.erase(Untrusted.begin() + 2, Untrusted.begin() + 4);  // no --ca-bundle
    std::vector<std::string> Unknown = Arguments(Server, {"download", Keys[0]});
    std::string Book = Server.AddressBook("NFe_RS_H");
    // Replaces every occurrence; 9 is the length of 127.0.0.1. The loop ends because the new name
    // does not contain the old one, and names under .invalid are reserved so that they never
    // resolve.
    for (std::size_t At; (At = Book.find("127.0.0.1")) != std::string::npos;)
        Book.replace(At, 9, "nfe.invalid");
    const fs::path UnknownBook = Pasta.Caminho() / "unknown.ini";
    std::ofstream(UnknownBook) << Book;
    Unknown[5] = UnknownBook.string();
    // Answers after the component's 5 s.
    LocalNfeServer Slow(Invoices, {"--delay", "7"});
    std::vector<std::string> TimedOut = Arguments(Server, {"download", Keys[0]});
    // A separate book again, since Arguments() wrote the running server's addresses to the usual
    // path, which other cases still use.
    TimedOut[5] = (Pasta.Caminho() / "slow.ini").string();
    std::ofstream(TimedOut[5]) << Slow.AddressBook("NFe_RS_H");

    const struct {
        const char* Name;
        std::vector<std::string> Args;
        std::string Hint;
        std::string Codes;
    } Cases[] = {
        {"connection refused", Refused,
         "Conexão recusada por 127.0.0.1:" + Port + " (https://127.0.0.1:" + Port, "Erro Interno: 7"},
        {"name not resolved", Unknown,
         "Nome não encontrado: nfe.invalid (https://nfe.invalid:", "Erro Interno: 6"},
        {"server not trusted", Untrusted, "Falha na conexão segura (TLS) com 127.0.0.1:", "Erro Interno: 60"},
        {"no answer in time", TimedOut, "Tempo esgotado esperando 127.0.0.1:", "Erro Interno: 28"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const Finished Run = RunCli(Case.Args, WithPassword);
        EXPECT_EQ(Run.Exit, 2);
        const std::size_t Hint = Run.Err.find(Case.Hint);
        ASSERT_NE(Hint, std::string::npos) << Run.Err;
        // Searching from Hint onwards proves the order as well: the codes must come after the
        // readable explanation.
        EXPECT_NE(Run.Err.find(Case.Codes, Hint), std::string::npos) << Run.Err;
        EXPECT_FALSE(fs::exists(Invoice(Keys[0])));
    }
    // The log line with --verbose comes before the message.
    const Finished Verbose = RunCli(Refused, WithPassword);
    // If the log line were missing, find would return npos, the largest value, and the comparison
    // would fail.
    EXPECT_LT(Verbose.Err.find("ERRO: "), Verbose.Err.find("Conexão recusada")) << Verbose.Err;
    EXPECT_EQ(Verbose.Out, "");

    // Machine-readable output carries the same message.
    std::vector<std::string> Json = Refused;
    // The last two entries are the command and its key, so this puts --json among the options
    // before the command.
    Json.insert(Json.end() - 2, "--json");
    const Finished Run = RunCli(Json, WithPassword);
    const std::vector<std::string> Out = Lines(Run.Out);
    // Refused still carries --verbose, so a single line shows that the log stays out of the
    // machine-readable stream.
    ASSERT_EQ(Out.size(), 1u) << Run.Out;
    const std::string Message = ParseJson(Out[0])["message"].toString().toStdString();
    EXPECT_TRUE(Message.starts_with("Conexão recusada por 127.0.0.1:" + Port)) << Message;
    EXPECT_NE(Message.find("Erro Interno: 7"), std::string::npos) << Message;
}

// Replaces the 44th digit with the next one, and 9 wraps round to 0: a 7 becomes 8, a 9 gives (9 +
// 1) % 10 = 0. The result is a key of the right length whose only error is the check digit. Key
// must have at least 44 characters.
std::string WithWrongCheckDigit(const std::string& Key) {
    return Key.substr(0, 43) + static_cast<char>('0' + (Key[43] - '0' + 1) % 10);
}

// Keys are checked before the certificate is opened: without a good key no password is asked for
// (here there is none to give), and the authority sees nothing.
TEST_F(TarvixCliTest, InvalidKeysAreFailuresToldBeforeThePasswordIsAskedFor) {
    LocalNfeServer Server(Invoices, {});
    // Three kinds of bad key: an empty one, one of 44 characters whose last is a letter, and one
    // with a wrong check digit. The second has the right length, so only a check of the digits can
    // refuse it.
    const Finished Run = RunCli(
        Arguments(Server, {"download", "", Keys[0].substr(1) + "X", WithWrongCheckDigit(Keys[0])}), {});
    EXPECT_EQ(Run.Exit, 2);
    EXPECT_EQ(
        Run.Err,
        "Chave de acesso não informada\nA Chave de acesso deve conter 44 números\nDígito verificador da "
        "chave de acesso inválido: o último dígito seria " +
            Keys[0].substr(43) + "\n");
    // An empty log proves that not even a connection for one of the other keys was tried.
    EXPECT_EQ(Server.RequestLog(), "");
}

// Good keys run after the bad ones were told; the batch ends with what became of each.
TEST_F(TarvixCliTest, ABatchEndsWithASummary) {
    LocalNfeServer Server(Invoices, {});
    const Finished Run =
        RunCli(Arguments(Server, {"download", Keys[0], WithWrongCheckDigit(Keys[1]), Keys[1]}), WithPassword);
    // One key was saved and one was refused, but the invalid one makes the batch a failure. The
    // summary counts it as well: 1 + 1 + 1 = 3.
    EXPECT_EQ(Run.Exit, 2) << Run.Err;
    const std::vector<std::string> Out = Lines(Run.Out);
    ASSERT_FALSE(Out.empty());
    EXPECT_EQ(Out.back(),
              "Resumo de 3 chave(s): 1 nota(s) salva(s), 1 não entregue(s) pela autoridade, 1 com falha.");
    EXPECT_TRUE(fs::exists(Invoice(Keys[0])));
}

// A file that is no PKCS#12 is no wrong password; a password outside Windows-1252 that opens the
// file is taken.
TEST_F(TarvixCliTest, ThePkcs12FileAndItsPasswordAreTakenAsTheyAre) {
    LocalNfeServer Server(Invoices, {});
    std::vector<std::string> NotPkcs12 = Arguments(Server, {"download", Keys[0]});
    NotPkcs12[1] = testsupport::TestPkiFile("ca-bundle.pem").string();
    // No password is supplied, so the file's format has to be recognised before one is needed;
    // otherwise the message would speak of the password.
    const Finished Wrong = RunCli(NotPkcs12, {});
    EXPECT_EQ(Wrong.Exit, 2);
    EXPECT_NE(Wrong.Err.find("não é um certificado PKCS#12"), std::string::npos) << Wrong.Err;
    EXPECT_EQ(Wrong.Err.find("senha"), std::string::npos) << Wrong.Err;

    const std::string Password = "sęnha";
    const fs::path File = Pasta.Caminho() / "unicode.p12";
    // Packs the existing test key and certificate again under the new password, so the authority
    // sees the same company and the download can succeed.
    const std::string Command = "openssl pkcs12 -export -inkey '" +
                                testsupport::TestPkiFile("company.key").string() + "' -in '" +
                                testsupport::TestPkiFile("company.pem").string() +
                                "' -passout 'pass:" + Password + "' -out '" + File.string() + "'";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
    std::vector<std::string> Unicode = Arguments(Server, {"download", Keys[0]});
    Unicode[1] = File.string();
    const Finished Opened = RunCli(Unicode, {kPasswordVariable + Password});
    EXPECT_EQ(Opened.Exit, 0) << Opened.Err;
    EXPECT_TRUE(fs::exists(Invoice(Keys[0])));
    // The same word with a plain e must be refused, which shows that the accented letter is not
    // quietly replaced by a similar one.
    const Finished Refused = RunCli(Unicode, {kPasswordVariable + "senha"});
    EXPECT_EQ(Refused.Exit, 2);
    EXPECT_NE(Refused.Err.find("Provavelmente a senha está errada"), std::string::npos) << Refused.Err;
}

TEST_F(TarvixCliTest, TheStoreListsItsCertificatesInTheDatabaseAndOnTokens) {
    testsupport::NssDatabase Store({testsupport::TestPkiFile("company.p12")});
    testsupport::SoftHsm::Instance().AddToken("Token CLI", "4321",
                                              testsupport::TestPkiFile("company-san.pem"),
                                              testsupport::TestPkiFile("company-san.key"));
    // Neither a password nor the token's PIN is given: listing the certificates must work without
    // them.
    const Finished Run = RunCli({"--nss-db", Store.Folder().string(), "--pkcs11-module",
                                 testsupport::SoftHsm::ModulePath(), "--json", "certificates"},
                                {});
    EXPECT_EQ(Run.Exit, 0) << Run.Err;
    // Keyed by kind and CNPJ together, since both certificates belong to the same company and the
    // CNPJ alone would let one overwrite the other.
    std::map<std::string, QJsonObject> BySerial;
    for (const std::string& Line : Lines(Run.Out)) {
        const QJsonObject Certificate = ParseJson(Line);
        BySerial[Certificate["kind"].toString().toStdString() + " " +
                 Certificate["cnpj"].toString().toStdString()] = Certificate;
    }
    ASSERT_EQ(BySerial.size(), 2u) << Run.Out;
    // operator[] would add an empty entry for a missing key, so the size is asserted before this
    // line and the token's entry is looked up with count.
    const QJsonObject& Company = BySerial["A1 " + kCNPJ];
    EXPECT_EQ(Company["serial"].toString(), "0A001F");
    EXPECT_EQ(Company["holder"].toString(), "EMPRESA DE TESTE LTDA");
    EXPECT_FALSE(Company["validUntil"].toString().isEmpty());
    EXPECT_EQ(BySerial.count("A3 " + kCNPJ), 1u) << Run.Out;
}

// A password among the arguments would be visible in the process list and the shell history, so
// such options must not exist; each is turned down with status 64 before anything is downloaded.
TEST_F(TarvixCliTest, ThePasswordIsNeverAnArgument) {
    for (const char* Option : {"--password", "--senha", "-p"}) {
        const Finished Run = RunCli({Option, "1234", "download", Keys[0]}, {});
        EXPECT_EQ(Run.Exit, 64) << Option;
    }
}

TEST_F(TarvixCliTest, WithoutTheVariableNorATerminalThePasswordIsAskedForInVain) {
    LocalNfeServer Server(Invoices, {});
    const Finished Run = RunCli(Arguments(Server, {"download", Keys[0]}), {});
    EXPECT_EQ(Run.Exit, 2);
    // With nowhere to ask, the error has to name the variable that would supply the password.
    EXPECT_NE(Run.Err.find("TARVIX_PFX_PASSWORD"), std::string::npos) << Run.Err;
}

// Plays the user at a real terminal: the program runs on a pseudo-terminal, the test waits for the
// prompt, types the password and collects everything the screen shows.
TEST_F(TarvixCliTest, ThePromptOnTheTerminalDoesNotEchoThePassword) {
    LocalNfeServer Server(Invoices, {});
    // A key the authority does not deliver: the certificate was read with the typed password.
    std::vector<std::string> Args = Arguments(Server, {"download", Keys[1]});
    // execve does not search PATH, so the first argument must be the program's full path.
    Args.insert(Args.begin(), PastaDoPrograma() + "tarvix-cli");
    // Built before the fork, so that the child only has to start the program.
    std::vector<std::string> Environment = ChildEnvironment({});
    int Terminal = -1;
    const pid_t Pid = ::forkpty(&Terminal, nullptr, nullptr, nullptr);
    // Only the child enters here. execve returns only when it fails, and _exit then ends the child
    // without running the test program's own cleanup a second time.
    if (Pid == 0) {
        ::execve(Args[0].c_str(), Pointers(Args).data(), Pointers(Environment).data());
        ::_exit(127);
    }
    ASSERT_GT(Pid, 0);
    std::string Screen;
    bool Typed = false;
    pollfd Wait{Terminal, POLLIN, 0};
    // Gives up after 30 seconds of silence, so a program that hangs fails the test instead of
    // blocking it.
    while (::poll(&Wait, 1, 30000) > 0) {
        char Buffer[512];
        const ssize_t Got = ::read(Terminal, Buffer, sizeof Buffer);
        // The normal end of the loop: on Linux, reading the terminal fails once the child has
        // exited and closed its side.
        if (Got <= 0)
            break;
        Screen.append(Buffer, static_cast<std::size_t>(Got));
        // The prompt may arrive in pieces, so the whole screen is searched and not just the last
        // buffer. It stays in Screen, and Typed keeps the password from being sent again at each
        // later read.
        if (!Typed && Screen.find("Senha de ") != std::string::npos) {
            const std::string Password = std::string(testsupport::kTestPkiPassword) + "\n";
            ASSERT_EQ(::write(Terminal, Password.data(), Password.size()),
                      static_cast<ssize_t>(Password.size()));
            Typed = true;
        }
    }
    ::close(Terminal);
    EXPECT_EQ(ExitStatus(Pid), 1);
    // Without this check the next one would prove nothing, since a password that was never typed
    // cannot be echoed.
    EXPECT_TRUE(Typed) << Screen;
    // With echo on, the terminal would send the typed characters back through the same descriptor,
    // and they would be in Screen.
    EXPECT_EQ(Screen.find(std::string(testsupport::kTestPkiPassword)), std::string::npos) << Screen;
    // The password opened the certificate: the authority answered.
    EXPECT_NE(Screen.find(kRefusedMessage), std::string::npos) << Screen;
}

}  // namespace
