// tarvix-cli verify over the local server's invoices, signed as the issuer and the authority sign
// them, and over tampered copies.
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
#include "platform/StrUtils.h"
#include "security/VornDFeSSL.h"
#include "support/CliProgram.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Finished;
using testsupport::RunCli;
using testsupport::TestPkiFile;

const std::string kNsNFe = "http://www.portalfiscal.inf.br/nfe";
// The CNPJ that the test invoices are made with and that the events carry as their author. It
// comes from the test PKI, whose company.p12 signs those events.
const std::string kIssuer(testsupport::kTestPkiCNPJ);

// Replaces the first occurrence only. When From is absent the test is marked as failed and Text
// comes back unchanged, so a tampered copy can't silently equal the good one.
std::string Replaced(const std::string& Text, const std::string& From, const std::string& To) {
    const auto p = Text.find(From);
    EXPECT_NE(p, std::string::npos) << From;
    return p == std::string::npos ? Text : Text.substr(0, p) + To + Text.substr(p + From.size());
}

// Binary mode keeps the bytes as they were signed. The temporary stream is closed at the end of
// the statement, so the program started later reads a complete file.
void Write(const fs::path& File, const std::string& Text) {
    std::ofstream(File, std::ios::binary) << Text;
}

// The suite shares one Pki folder, holding the authority's key, and each test has its own folder
// of invoices. Documents are signed in this process by Sign and its helpers, written out, and then
// checked by Verify in a child process. Verify leaves that run in LastRun for the checks of exit
// code and error output.
class VerifyCommand : public ::testing::Test {
protected:
    VerifyCommand() {
        fs::create_directories(Invoices.Caminho());
        fs::create_directories(Empty.Caminho());
    }

    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time from sharing, and deleting,
        // one another's folder.
        Pki = fs::path(testing::TempDir()) / ("verify-pki-" + std::to_string(::getpid()));
        fs::create_directories(Pki);
        // The authority signs its protocols with the test server's key.
        const std::string Command = "openssl pkcs12 -export -inkey '" + TestPkiFile("server.key").string() +
                                    "' -in '" + TestPkiFile("server.pem").string() +
                                    "' -passout pass:1234 -out '" + (Pki / "authority.p12").string() + "'";
        // The password in the command has to stay equal to kTestPkiPassword, because Sign opens
        // every key file with that one.
        ASSERT_EQ(std::system(Command.c_str()), 0);
    }
    // With an error_code, remove_all reports a failure there instead of throwing, so cleaning up
    // can't turn a passed suite into a failed one.
    static void TearDownTestSuite() {
        std::error_code Ignored;
        fs::remove_all(Pki, Ignored);
    }

    // Doc names the element that receives the signature and Inf the element inside it that is
    // signed, such as evento and infEvento. The libraries, the key file and its password are set
    // before Assinar, which needs them.
    static std::string Sign(const fs::path& Pfx, const std::string& Xml, const char* Doc, const char* Inf) {
        TDFeSSL SSL;
        SSL.SetSSLCryptLib(cryOpenSSL);
        SSL.SetArquivoPFX(Pfx.string());
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetSSLXmlSignLib(xsXmlSec);
        return SSL.Assinar(Xml, Doc, Inf);
    }

    // The element as a document of its own, signed, put back in its place: the signer keeps nothing after
    // the element it signs.
    static std::string SignInPlace(const fs::path& Pfx, const std::string& Xml, const std::string& Doc,
                                   const char* Inf) {
        // The search is case sensitive, so "<NFe" skips the enclosing "<nfeProc".
        const auto Start = Xml.find("<" + Doc);
        // The 3 counts "</" and ">", which puts End just past the closing tag: for NFe that is 3 +
        // 3 = 6 characters after its start.
        const auto End = Xml.find("</" + Doc + ">") + Doc.size() + 3;
        return Xml.substr(0, Start) + Sign(Pfx, Xml.substr(Start, End - Start), Doc.c_str(), Inf) +
               Xml.substr(End);
    }

    // An unsigned nfeProc of the server signed on infNFe by the issuer given and on infProt by the authority.
    static std::string Signed(const std::string& Unsigned, const fs::path& IssuerPfx) {
        // The inner call signs NFe first, and the outer one then looks up protNFe in the
        // lengthened text. Each signature covers only its own element, so the second leaves the
        // first intact.
        return SignInPlace(Pki / "authority.p12", SignInPlace(IssuerPfx, Unsigned, "NFe", "infNFe"),
                           "protNFe", "infProt");
    }

    // Without a DataHome the program gets the empty folder, so a chain imported on the machine
    // can't make a signature trusted. Trust then comes from the --ca-bundle in Args. Returns the
    // lines of standard output, and the rest of the run stays in LastRun.
    std::vector<std::string> Verify(const std::vector<std::string>& Args, const std::string& DataHome = "") {
        std::vector<std::string> Full = Args;
        Full.insert(Full.begin(), "verify");
        LastRun = RunCli(Full, {"XDG_DATA_HOME=" + (DataHome.empty() ? Empty.Caminho().string() : DataHome)});
        return testsupport::Lines(LastRun.Out);
    }

    // Static because SetUpTestSuite fills it once, before the first test object exists.
    static inline fs::path Pki;
    testsupport::PastaDeTeste Invoices{"verify-invoices"};
    testsupport::PastaDeTeste Empty{"verify-empty-data"};
    Finished LastRun;
};

TEST_F(VerifyCommand, TheLocalServersSignedInvoicesVerifyAndEachTamperedCopyIsReported) {
    const fs::path Good = Invoices.Caminho() / "server";
    // Returns the access keys, which also name the files as key plus "-procNFe.xml".
    const std::vector<std::string> Keys = testsupport::MakeTestInvoices(Good, kIssuer, kIssuer, 3);
    ASSERT_EQ(Keys.size(), 3u);
    std::map<std::string, std::string> Texts;
    for (const std::string& Key : Keys)
        Texts[Key] = testsupport::LerArquivo(Good / (Key + "-procNFe.xml"));
    const fs::path Unsigned = Invoices.Caminho() / "unsigned";
    // The unsigned invoice must get the same key as the first signed one. The cases below store
    // its text under file names made from Keys[0], and with another key they would fail for the
    // name instead of the signature.
    ASSERT_EQ(testsupport::MakeTestInvoices(Unsigned, kIssuer, kIssuer, 1, false), std::vector{Keys[0]});
    const std::string UnsignedText = testsupport::LerArquivo(Unsigned / (Keys[0] + "-procNFe.xml"));
    const std::string CaBundle = "--ca-bundle=" + TestPkiFile("ca-bundle.pem").string();

    std::vector<std::string> Lines = Verify({CaBundle, Good.string()});
    EXPECT_EQ(LastRun.Exit, 0) << LastRun.Out << LastRun.Err;
    ASSERT_EQ(Lines.size(), 3u) << LastRun.Out;
    for (const std::string& Line : Lines) {
        EXPECT_NE(Line.find(": OK - assinatura do emitente válida; protocolo "), std::string::npos) << Line;
        EXPECT_NE(Line.find("assinado pela autoridade"), std::string::npos) << Line;
    }

    // The same files without the test chain among the trusted authorities.
    Lines = Verify({Good.string()});
    // A signature whose chain is not trusted counts as a failed check, with exit 1, even though
    // the file itself was not touched.
    EXPECT_EQ(LastRun.Exit, 1);
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_NE(
        Lines[0].find("FALHA - assinatura do emitente: Erro: Assinatura recusada: certificado do signatário "
                      "emitido por autoridade desconhecida"),
        std::string::npos)
        << Lines[0];

    const std::string& Text = Texts[Keys[0]];
    const std::string OtherKey = Keys[1];
    // Reason is the start of what the plain output shows after the file name. The JSON message is
    // the same text without its "FALHA - " prefix.
    struct Case {
        const char* Name;
        std::string FileName;
        std::string Xml;
        std::string Reason;
    };
    // Each copy breaks one thing and must be reported for that thing. The names begin with the
    // document's own key, except in the case about the name, so the name check doesn't hide the
    // intended reason. Altering cStat also spoils the authority's signature, yet the expected
    // reason is the status, so the status has to be reported ahead of that signature. In the same
    // way a swapped protocol, whose own signature is still good, must be caught by its chNFe.
    const Case Cases[] = {
        {"invoice total altered", Keys[0] + "-a.xml", Replaced(Text, "<vNF>100.00</vNF>", "<vNF>1.00</vNF>"),
         "FALHA - assinatura do emitente: Erro: Assinatura é inválida"},
        {"protocol number altered", Keys[0] + "-b.xml",
         Replaced(Text, "<nProt>" + ConteudoDaTag(Text, "nProt") + "</nProt>",
                  "<nProt>143000000000999</nProt>"),
         "FALHA - assinatura do protocolo: Erro: Assinatura é inválida"},
        {"protocol of another invoice", Keys[0] + "-c.xml",
         Text.substr(0, Text.find("<protNFe")) + Texts[OtherKey].substr(Texts[OtherKey].find("<protNFe")),
         "FALHA - o protocolo é de outra NF-e (chNFe " + OtherKey + ")"},
        {"file named after another key", OtherKey + "-procNFe.xml", Text,
         "FALHA - a chave no nome do arquivo (" + OtherKey + ") difere da do documento"},
        {"not signed by the issuer", Keys[0] + "-e.xml", UnsignedText,
         "FALHA - assinatura do emitente: Erro: Falha ao localizar o nó de Assinatura"},
        {"signed by an untrusted issuer", Keys[0] + "-f.xml",
         Signed(UnsignedText, TestPkiFile("untrusted.p12")),
         "FALHA - assinatura do emitente: Erro: Assinatura recusada: certificado do signatário emitido por "
         "autoridade desconhecida"},
        {"not authorised", Keys[0] + "-g.xml", Replaced(Text, "<cStat>100</cStat>", "<cStat>110</cStat>"),
         "FALHA - o protocolo não autoriza o uso da NF-e (cStat 110)"},
        {"not XML", Keys[0] + "-h.xml", Text.substr(0, Text.size() / 2), "FALHA - não é um XML bem formado"},
    };
    const fs::path Bad = Invoices.Caminho() / "bad";
    fs::create_directories(Bad);
    // The two options fill Args[0] and Args[1], so the file of case i is Args[i + 2] in the checks
    // below.
    std::vector<std::string> Args = {"--json", CaBundle};
    for (const Case& C : Cases) {
        // One folder per case, so a copy may bear any file name without meeting another one. The
        // case names contain spaces, which the paths then contain too.
        const fs::path Folder = Bad / C.Name;
        fs::create_directories(Folder);
        Write(Folder / C.FileName, C.Xml);
        Args.push_back((Folder / C.FileName).string());
    }
    // An untouched invoice comes last, to show that the failures before it neither stop the run
    // nor spoil its own result.
    Args.push_back((Good / (Keys[2] + "-procNFe.xml")).string());

    Lines = Verify(Args);
    // One failed file is enough for exit 1, although the last one verifies.
    EXPECT_EQ(LastRun.Exit, 1);
    // Every file gives exactly one line, in the order of the arguments: eight cases and the good
    // invoice make nine.
    ASSERT_EQ(Lines.size(), std::size(Cases) + 1) << LastRun.Out;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        const QJsonObject Object = QJsonDocument::fromJson(QByteArray::fromStdString(Lines[i])).object();
        if (i == std::size(Cases)) {
            EXPECT_EQ(Object["outcome"].toString().toStdString(), "verified") << Lines[i];
            EXPECT_EQ(Object["key"].toString().toStdString(), Keys[2]);
            continue;
        }
        const Case& C = Cases[i];
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Object["outcome"].toString().toStdString(), "failed") << Lines[i];
        EXPECT_EQ(Object["file"].toString().toStdString(), Args[i + 2]);
        const std::string Message = Object["message"].toString().toStdString();
        // Cuts the outcome word off. In "FALHA - não é", " - " is found at 5, so the text is taken
        // from 8 on.
        const std::string Reason = C.Reason.substr(C.Reason.find(" - ") + 3);
        // Only the start is compared, so the message may go on with further detail after the
        // reason.
        EXPECT_EQ(Message.substr(0, Reason.size()), Reason) << Message;
    }

    // The plain lines say the same.
    Args.erase(Args.begin());
    // With --json erased from the front, the files begin at Args[1], hence i + 1 below.
    Lines = Verify(Args);
    ASSERT_EQ(Lines.size(), std::size(Cases) + 1);
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        // Position 0 means the line starts with the file and the reason. Text may follow them.
        EXPECT_EQ(Lines[i].find(Args[i + 1] + ": " + Cases[i].Reason), 0u) << Lines[i];
    }
}

// The event as kept after its registration: the author's event and the authority's record, whose own
// signature (when the authority signed it) must verify too.
TEST_F(VerifyCommand, ARegisteredEventVerifiesWithTheAuthoritysRecordAndNotWhenTheRecordWasAltered) {
    const std::string Key = "43150612345678000195550010000012341123456789";
    // The event's id is "ID", the event type 210200, the 44-digit key and the two-digit sequence
    // 01. These must agree with tpEvento, chNFe and nSeqEvento in the XML below.
    const std::string Id = "ID210200" + Key + "01";
    const std::string Event =
        Sign(TestPkiFile("company.p12"),
             "<evento xmlns=\"" + kNsNFe + "\" versao=\"1.00\"><infEvento Id=\"" + Id +
                 "\"><cOrgao>91</cOrgao><tpAmb>1</tpAmb><CNPJ>" + kIssuer + "</CNPJ><chNFe>" + Key +
                 "</chNFe><dhEvento>" + DataHoraXML(Now()) + DeslocamentoDoSistema() +
                 "</dhEvento><tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
                 "<detEvento versao=\"1.00\"><descEvento>Confirmacao da Operacao</descEvento></detEvento>"
                 "</infEvento></evento>",
             "evento", "infEvento");
    // Left unsigned on purpose: one case keeps it like this, and SignedRecord is made from it for
    // the others.
    const std::string Record = "<retEvento xmlns=\"" + kNsNFe +
                               "\" versao=\"1.00\"><infEvento Id=\"ID891260000000123\"><tpAmb>1</tpAmb>"
                               "<verAplic>AN_1.0</verAplic><cOrgao>91</cOrgao><cStat>135</"
                               "cStat><xMotivo>Evento registrado e vinculado a "
                               "NF-e</xMotivo><chNFe>" +
                               Key +
                               "</chNFe><tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>" +
                               DataHoraXML(Now()) + DeslocamentoDoSistema() +
                               "</dhRegEvento><nProt>891260000000123</nProt></infEvento></retEvento>";
    // Joins the signed event and a record as plain text. Nothing is parsed or written anew, so the
    // signed bytes stay as they are.
    const auto Kept = [&](const std::string& RetEvento) {
        return "<procEventoNFe xmlns=\"" + kNsNFe + "\" versao=\"1.00\">" + Event + RetEvento +
               "</procEventoNFe>";
    };
    // Signed as a document of its own, before it is joined, so at that moment the namespace has to
    // be declared on retEvento itself.
    const std::string SignedRecord = Sign(Pki / "authority.p12", Record, "retEvento", "infEvento");
    // Line is the complete text expected after the file name. An unsigned record is accepted but
    // lacks "assinado pela autoridade". A record that bears a signature must also pass its check,
    // so changing one digit of cStat makes the file fail although the author's event is still
    // valid.
    const struct {
        const char* Name;
        std::string Xml;
        const char* Line;
    } Cases[] = {
        {"unsigned-record", Kept(Record),
         "OK - assinatura do evento 210200 válida; registrado, protocolo 891260000000123 (cStat 135)"},
        {"signed-record", Kept(SignedRecord),
         "OK - assinatura do evento 210200 válida; registrado, protocolo 891260000000123 (cStat 135), "
         "assinado pela autoridade"},
        // The record's namespace declared only on the joined document, where it is in scope as when signed.
        {"inherited-namespace",
         Kept(Replaced(SignedRecord, "<retEvento xmlns=\"" + kNsNFe + "\" ", "<retEvento ")),
         "OK - assinatura do evento 210200 válida; registrado, protocolo 891260000000123 (cStat 135), "
         "assinado pela autoridade"},
        {"altered-record", Kept(Replaced(SignedRecord, "<cStat>135</cStat>", "<cStat>136</cStat>")),
         "FALHA - assinatura do registro da autoridade: Erro: Assinatura é inválida"},
    };
    // Here the option and its value are two arguments, while the invoice test joins them with "=".
    // The files again start at Args[2].
    std::vector<std::string> Args = {"--ca-bundle", TestPkiFile("ca-bundle.pem").string()};
    for (const auto& Case : Cases) {
        // Dropping "ID" leaves type, key and sequence as the file name. It is the same for all the
        // cases, so each needs its own folder.
        const fs::path File = Invoices.Caminho() / Case.Name / (Id.substr(2) + "-procEventoNFe.xml");
        fs::create_directories(File.parent_path());
        Write(File, Case.Xml);
        Args.push_back(File.string());
    }
    const std::vector<std::string> Lines = Verify(Args);
    // Three cases verify and the last fails, which is enough for exit 1.
    EXPECT_EQ(LastRun.Exit, 1);
    ASSERT_EQ(Lines.size(), std::size(Cases)) << LastRun.Out << LastRun.Err;
    for (std::size_t i = 0; i < std::size(Cases); ++i) {
        EXPECT_EQ(Lines[i], Args[i + 2] + ": " + Cases[i].Line);
    }
}

TEST_F(VerifyCommand, OurOwnSignedEventVerifies) {
    // Again type 210200, the 44-digit key and sequence 01, without separators.
    const std::string Id = "ID2102004315061234567800019555001000001234112345678901";
    const std::string Event =
        "<evento xmlns=\"" + kNsNFe + "\" versao=\"1.00\"><infEvento Id=\"" + Id +
        "\"><cOrgao>91</cOrgao><tpAmb>1</tpAmb><CNPJ>" + kIssuer +
        "</CNPJ><chNFe>43150612345678000195550010000012341123456789</chNFe><dhEvento>" + DataHoraXML(Now()) +
        DeslocamentoDoSistema() +
        "</dhEvento><tpEvento>210200</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
        "<detEvento versao=\"1.00\"><descEvento>Confirmacao da Operacao</descEvento></detEvento></infEvento>"
        "</evento>";
    // Despite its name the file holds only the signed evento, with no record of the authority. The
    // expected line therefore ends after the signature and names no protocol.
    const fs::path File = Invoices.Caminho() / (Id.substr(2) + "-procEventoNFe.xml");
    const std::string SignedEvent = Sign(TestPkiFile("company.p12"), Event, "evento", "infEvento");
    Write(File, SignedEvent);
    // The same signed bytes under a name whose last digits are 02 instead of 01. Only the sequence
    // differs, which shows that the whole id in the name is compared and not just the access key.
    const fs::path Renamed =
        Invoices.Caminho() / ("2102004315061234567800019555001000001234112345678902-evento.xml");
    Write(Renamed, SignedEvent);

    const std::vector<std::string> Lines =
        Verify({"--ca-bundle", TestPkiFile("ca-bundle.pem").string(), File.string(), Renamed.string()});
    EXPECT_EQ(LastRun.Exit, 1);
    ASSERT_EQ(Lines.size(), 2u) << LastRun.Out << LastRun.Err;
    // Compared in full, so any mention of a registration would fail the test.
    EXPECT_EQ(Lines[0], File.string() + ": OK - assinatura do evento 210200 válida");
    EXPECT_NE(Lines[1].find(": FALHA - a chave no nome do arquivo"), std::string::npos) << Lines[1];
}

}  // namespace
