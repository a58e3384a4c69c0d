// The local stand-in of the national environment, run as a program and called through the
// component's own certificate, signature and HTTPS back-ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxConsts.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetDownloadNFe.h"
#include "security/VornDFeSSL.h"
#include "support/LocalNfeServer.h"
#include "support/PastaDeTeste.h"
#include "support/TestPki.h"

namespace {

using testsupport::TestPkiFile;

const std::string kIssuer = "11222333000181";
// Differs from kTestPkiCNPJ, the author in the accepted events, so that an event can be signed
// properly and still name the wrong company.
const std::string kOtherCompany = "11444777000161";
const std::string kEvents = testsupport::kLocalEventsPath;
const std::string kDownload = testsupport::kLocalDownloadPath;

// The component's OpenSSL back-ends with a certificate of the test PKI.
struct Company {
    TDFeSSL ssl;
    // Companies differ only in the certificate file they present and sign with; the password and
    // the bundle of trusted authorities are the same for all.
    explicit Company(const char* pkcs12) {
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLXmlSignLib(xsXmlSec);
        ssl.SetSSLHttpLib(httpOpenSSL);
        ssl.SetArquivoPFX(TestPkiFile(pkcs12).string());
        ssl.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        ssl.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
    }
};

// An unsigned event. Its Id is "ID" followed by the event type 210200, the 44-digit key and the
// sequence number as 01, so it repeats tpEvento, chNFe and nSeqEvento: change one of these and the
// Id has to follow.
std::string Manifest(const std::string& key, const std::string& author) {
    const std::string ns = NAME_SPACE;
    return "<evento xmlns=\"" + ns + "\" versao=\"1.00\"><infEvento Id=\"ID210200" + key +
           "01\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>" + author + "</CNPJ><chNFe>" + key +
           "</chNFe><dhEvento>2026-12-15T10:20:30-03:00</dhEvento><tpEvento>210200</tpEvento>"
           "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>"
           "Confirmacao da Operacao</descEvento></detEvento></infEvento></evento>";
}

// `service` becomes part of the message's namespace. `data` goes in unescaped, so it must be
// well-formed XML already.
std::string Envelope(const std::string& service, const std::string& data) {
    return "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
           "<nfeDadosMsg xmlns=\"" +
           std::string(NAME_SPACE) + "/wsdl/" + service + "\">" + data +
           "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// The answer's status codes in order, leaving out those of a delivered document.
std::vector<int> Codes(const std::string& answer) {
    std::vector<int> codes;
    for (std::size_t at = answer.find("<cStat>"); at != std::string::npos; at = answer.find("<cStat>", at)) {
        // Looks back for the nearest opening of a delivered document and then for its end. The
        // code lies inside only if that end comes after it; a document closed earlier does not
        // count. An answer with 139, 140 and then a document containing 100 gives {139, 140}.
        const auto document = answer.rfind("<procNFe ", at);
        const auto documentEnd =
            document == std::string::npos ? document : answer.find("</procNFe>", document);
        if (documentEnd != std::string::npos && documentEnd > at) {
            // Continues at the document's end tag, which skips any further codes inside it too.
            at = documentEnd;
            continue;
        }
        // 7 is the length of "<cStat>". The step leads to the digits, where atoi stops at the next
        // "<", and keeps the search from finding the same tag again.
        at += 7;
        codes.push_back(std::atoi(answer.c_str() + at));
    }
    return codes;
}

// From "<name " to the end of "</name>", matched in letter case.
std::string Element(const std::string& text, const std::string& name) {
    // The space after the name keeps "NFe" from matching a longer name that begins alike, but also
    // means that an element without attributes is not found.
    const auto start = text.find("<" + name + " ");
    // When nothing was found above, start is npos and this search fails as well, so both cases end
    // in the empty string.
    const auto end = text.find("</" + name + ">", start);
    // The 3 stands for "<", "/" and ">" of the end tag: for "NFe" the cut falls 6 characters after
    // the start of "</NFe>".
    return start == std::string::npos || end == std::string::npos
               ? ""
               : text.substr(start, end + name.size() + 3 - start);
}

// The invoices are made once and shared by the tests of the suite, which only read them.
// GoogleTest builds a new fixture for each test, so client_ is new every time and a time-out set
// in one test does not reach the next.
class NfeServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One folder per process: ctest may run the tests of this file side by side.
        invoices_ =
            std::filesystem::temp_directory_path() / ("tarvix-nfe-invoices-" + std::to_string(getpid()));
        // Process numbers are reused, so an earlier run that was cut short may have left a folder
        // of this name.
        std::filesystem::remove_all(invoices_);
        keys_ = testsupport::MakeTestInvoices(invoices_, kIssuer, std::string(testsupport::kTestPkiCNPJ), 2);
        // The tests index keys_[0] and keys_[1] without checking.
        ASSERT_EQ(keys_.size(), 2u);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(invoices_); }

    // A batch of the events, each signed by the component's signer, as the answer's text.
    std::string SendEvents(testsupport::LocalNfeServer& server, const std::vector<std::string>& events) {
        // The batch stays open here and gets its end tag in the call below. Events are joined
        // exactly as received, because reformatting signed text could break its signature.
        std::string batch =
            "<envEvento xmlns=\"" + std::string(NAME_SPACE) + "\" versao=\"1.00\"><idLote>7</idLote>";
        for (const std::string& event : events) {
            batch += event;
        }
        return client_.ssl.Enviar(Envelope("RecepcaoEvento", batch + "</envEvento>"), server.Url(kEvents),
                                  NAME_SPACE + std::string("/wsdl/RecepcaoEvento"));
    }
    std::string Signed(const std::string& event, TDFeSSL& signer) {
        // The signer may put an XML declaration in front, which is allowed only at the start of a
        // document, and this event goes inside a batch.
        return SemDeclaracaoXML(signer.Assinar(event, "evento", "infEvento"));
    }
    std::string Download(testsupport::LocalNfeServer& server, const std::string& key) {
        // The action ends in the method's name here, unlike the one in SendEvents. A failed call
        // leaves as an EVornDFeException, which SwitchesShapeTheAnswer relies on.
        return client_.ssl.Enviar(
            Envelope("NfeDownloadNF",
                     "<downloadNFe xmlns=\"" + std::string(NAME_SPACE) +
                         "\" versao=\"1.00\"><tpAmb>2</tpAmb><xServ>DOWNLOAD NFE</xServ><CNPJ>" +
                         std::string(testsupport::kTestPkiCNPJ) + "</CNPJ><chNFe>" + key +
                         "</chNFe></downloadNFe>"),
            server.Url(kDownload), NAME_SPACE + std::string("/wsdl/NfeDownloadNF/nfeDownloadNF"));
    }

    static inline std::filesystem::path invoices_;
    static inline std::vector<std::string> keys_;
    Company client_{"company.p12"};
};

TEST_F(NfeServer, EachEventIsCheckedOnItsOwn) {
    testsupport::LocalNfeServer server(invoices_, {});
    // Used for signing only; client_ sends the batch, so the connection is accepted and just the
    // event's signature is in question.
    Company untrusted("untrusted.p12");
    const std::string& key = keys_[0];
    std::string tampered = Signed(Manifest(key, std::string(testsupport::kTestPkiCNPJ)), client_.ssl);
    // Both texts have 11 letters and the XML stays well-formed, so the signature is still there
    // but no longer fits the content.
    tampered.replace(tampered.find("Confirmacao"), 11, "Desconhecim");
    struct Case {
        const char* what;
        std::string event;
        int cStat;
    };
    // Each case after the first spoils one thing in an otherwise good event, so its code shows
    // which check refused it. All go in one batch, which shows that a refused event does not
    // affect its neighbours.
    const Case cases[] = {
        {"accepted", Signed(Manifest(key, std::string(testsupport::kTestPkiCNPJ)), client_.ssl), 135},
        {"unsigned", Manifest(key, std::string(testsupport::kTestPkiCNPJ)), 215},
        {"changed after signing", tampered, 297},
        {"signed outside the trusted chain",
         Signed(Manifest(key, std::string(testsupport::kTestPkiCNPJ)), untrusted.ssl), 293},
        {"author is another company", Signed(Manifest(key, kOtherCompany), client_.ssl), 574},
    };
    std::vector<std::string> events;
    for (const Case& c : cases) {
        events.push_back(c.event);
    }

    const std::vector<int> codes = Codes(SendEvents(server, events));

    // One code for the batch and one per event, 6 for these five cases; the loop below relies on
    // that when it reads codes[i + 1].
    ASSERT_EQ(codes.size(), 1 + std::size(cases));
    EXPECT_EQ(codes[0], 128);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(codes[i + 1], cases[i].cStat) << cases[i].what;
    }
}

TEST_F(NfeServer, DownloadNeedsTheRecipientsManifestAndAKnownKey) {
    testsupport::LocalNfeServer server(invoices_, {});
    const std::string& key = keys_[1];
    // Keeps the first 25 digits, puts nines in place of the nine-digit invoice number and takes
    // the next 9 digits over, which makes 43. The check digit is computed anew below, so the key
    // is refused as unknown and not as malformed.
    std::string unknown = key.substr(0, 25) + "999999999" + key.substr(34, 9);
    int digit = 0;
    ASSERT_TRUE(DigitoChaveAcesso(unknown, digit));
    unknown += std::to_string(digit);

    // The order of the calls is the test: the same key is refused with 633 before the manifest and
    // delivered with 140 after it. The leading 139 belongs to the answer as a whole, the second
    // code to the invoice.
    EXPECT_EQ(Codes(Download(server, key)), (std::vector<int>{139, 633}));
    EXPECT_EQ(Codes(SendEvents(server,
                               {Signed(Manifest(key, std::string(testsupport::kTestPkiCNPJ)), client_.ssl)})),
              (std::vector<int>{128, 135}));
    EXPECT_EQ(Codes(Download(server, key)), (std::vector<int>{139, 140}));
    EXPECT_EQ(Codes(Download(server, unknown)), (std::vector<int>{139, 217}));
}

// Every form reads back, with the component's reader, as the invoice file's document and protocol.
TEST_F(NfeServer, DownloadFormsReadBackAsTheInvoice) {
    const std::string& key = keys_[0];
    const std::string file = testsupport::LerArquivo(invoices_ / (key + "-procNFe.xml"));
    const std::string document = Element(file, "NFe");
    const std::string protocol = Element(file, "protNFe");
    ASSERT_FALSE(document.empty());
    ASSERT_FALSE(protocol.empty());
    for (const char* form : {"plain", "zip", "group"}) {
        // The form is fixed when the program starts, so each one needs its own server, and the
        // manifest has to be sent again to each.
        testsupport::LocalNfeServer server(invoices_, {"--download-form", form});
        SendEvents(server, {Signed(Manifest(key, std::string(testsupport::kTestPkiCNPJ)), client_.ssl)});

        TRetDownloadNFe answer;
        // The reader gets only what is inside the result element, without the SOAP envelope around
        // it.
        answer.Leitor().Arquivo = ConteudoDoElemento(Download(server, key), "nfeDownloadNFResult");
        EXPECT_TRUE(answer.InterpretarXML()) << form;

        EXPECT_EQ(answer.cStat, 139) << form;
        // Fatal, because the next line takes the first item.
        ASSERT_EQ(answer.retNFe().Count(), 1) << form;
        const TRetNFeCollectionItem& item = answer.retNFe()[0];
        EXPECT_EQ(item.cStat, 140) << form;
        // Compares the complete text, so a form that altered a single character of the signed
        // document on its way would fail.
        EXPECT_NE(item.procNFe.find(document), std::string::npos) << form;
        EXPECT_NE(item.procNFe.find(protocol), std::string::npos) << form;
        EXPECT_EQ(item.procNFe.find("<?xml"), std::string::npos) << form;
        EXPECT_NE(item.dhEmi.Value, 0.0) << form;
    }
}

TEST_F(NfeServer, SwitchesShapeTheAnswer) {
    // Turns the outcome into text, so that a call which unexpectedly succeeds shows up as "no
    // failure" in the comparison. Exceptions of other types pass through and fail the test.
    const auto failure = [&](testsupport::LocalNfeServer& server) {
        try {
            Download(server, keys_[0]);
        } catch (const EVornDFeException& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    {
        testsupport::LocalNfeServer server(invoices_, {"--fault"});
        EXPECT_EQ(failure(server), "Erro Interno: 0\r\nErro HTTP: 500");
    }
    {
        // The client gives up first, and the server still stops at once though an answer is waiting.
        const auto start = std::chrono::steady_clock::now();
        {
            testsupport::LocalNfeServer server(invoices_, {"--delay", "30"});
            // Set on the client shared by the whole test, so the --char-refs download at the end
            // runs under it too.
            client_.ssl.SetTimeOut(1000);
            EXPECT_EQ(failure(server), "Erro Interno: 28\r\nErro HTTP: 0");
        }
        // The inner block has ended, so the measured time includes the server's destruction;
        // sitting out the delay of 30 would exceed the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    testsupport::LocalNfeServer server(invoices_, {"--char-refs"});
    // No manifest went to this server, so the download is refused, and the refusal's text has
    // accented letters: &#xE7; is ç, &#xE3; is ã and &#xED; is í. Finding them in this form shows
    // that Enviar returns the references unresolved.
    EXPECT_NE(Download(server, keys_[0]).find("<xMotivo>Rejei&#xE7;&#xE3;o: NF-e indispon&#xED;vel"),
              std::string::npos);
}

}  // namespace
