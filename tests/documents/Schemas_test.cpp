/*
 * Runs hand-built NF-e request documents through schema validation and compares the verdicts with
 * the expected ones. Small builders assemble a valid batch or download request, and Replaced()
 * makes one edit in it, so that a refused case can differ from an accepted one by a single fault.
 * The table from Cases() drives a parameterized suite that checks a document first against the
 * shipped schemas and then, where they are found, against the official ones. Both checks take
 * their validators from one cache keyed by file path. Two plain tests at the end cover text the
 * parser rejects and an absent schema file.
 */
#include "support/SchemaValidation.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The schema files we ship must give the same verdicts as the authority's own files, so that a
// request refused locally would be refused by the service and the other way round.

namespace {

namespace fs = std::filesystem;

const std::string kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";
const std::string kCnpj = "12345678000195";
// Has the same 14 characters in length as kCnpj, with letters among the first twelve, so a key
// built from it keeps its total length.
const std::string kAlphanumericCnpj = "12ABC34501DE35";

// State 43, June 2015, issuer CNPJ, model 55, series 1, the given number, normal emission.
std::string Key(int number, const std::string& issuerCnpj = kCnpj) {
    // Pads the number to nine digits: 1234 becomes 000001234. The number must not be negative or
    // longer than nine digits, because the count of zeros is an unsigned subtraction.
    std::string nNF = std::to_string(number);
    nNF.insert(0, 9 - nNF.size(), '0');
    // The parts add up to the 44 characters of a key: 6 + 14 + 5 + 9 + 10. The tail is constant,
    // so the last digit is not computed from the others and these keys suit pattern checks, not
    // check-digit ones.
    return "431506" + issuerCnpj + "55001" + nNF + "1123456789";
}

std::string EventId(const std::string& key, int sequence) {
    // Gives "ID", the event type, the 44-character key and a two-digit sequence, 54 characters in
    // all. Sequence 1 ends in 01 and 21 ends in 21; from 100 on the Id would grow by a character.
    return "ID210200" + key + (sequence < 10 ? "0" : "") + std::to_string(sequence);
}

// Syntactically what the signer writes; the values are not a real signature.
std::string SignatureBlock(const std::string& id) {
    // The id must be the one written on infEvento, since the Reference URI is "#" followed by it.
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<Reference URI=\"#" +
           id +
           "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<DigestValue>q83+Bf1PtTvtyiZbV2sxq4ySIac=</DigestValue></Reference></SignedInfo>"
           "<SignatureValue>c2lnbmF0dXJlIHZhbHVl</SignatureValue>"
           "<KeyInfo><X509Data><X509Certificate>TUlJQ2VydGlmaWNhdGU=</X509Certificate></X509Data></KeyInfo>"
           "</Signature>";
}

// The key goes into both the Id and chNFe, so the two agree whichever key is passed. The author is
// a whole element rather than a number, which lets a case pass a CPF, an empty CNPJ or nothing at
// all. nSeqEvento is written without padding: sequence 1 gives 1 there but 01 at the end of the
// Id.
std::string Event(int sequence, const std::string& key = Key(1234),
                  const std::string& author = "<CNPJ>" + kCnpj + "</CNPJ>") {
    const std::string id = EventId(key, sequence);
    return "<evento xmlns=\"" + kNFeNamespace + "\" versao=\"1.00\"><infEvento Id=\"" + id +
           "\"><cOrgao>91</cOrgao><tpAmb>1</tpAmb>" + author + "<chNFe>" + key +
           "</chNFe><dhEvento>2015-06-05T10:20:30-03:00</dhEvento><tpEvento>210200</tpEvento><nSeqEvento>" +
           std::to_string(sequence) +
           "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Confirmacao da "
           "Operacao</descEvento></detEvento></infEvento>" +
           SignatureBlock(id) + "</evento>";
}

std::string Batch(const std::string& events) {
    return "<envEvento xmlns=\"" + kNFeNamespace + "\" versao=\"1.00\"><idLote>1</idLote>" + events +
           "</envEvento>";
}

// Events numbered 1..count on the same key, so every Id differs.
std::string NumberedBatch(int count) {
    std::string events;
    // A count of 0 skips the loop and gives a batch that holds idLote and no event, which the
    // NoEvent case relies on.
    for (int sequence = 1; sequence <= count; ++sequence)
        events += Event(sequence);
    return Batch(events);
}

std::string Download(int keys) {
    std::string xml = "<downloadNFe xmlns=\"" + kNFeNamespace +
                      "\" versao=\"1.00\"><tpAmb>1</tpAmb><xServ>DOWNLOAD NFE</xServ><CNPJ>" + kCnpj +
                      "</CNPJ>";
    // The keys differ in their number part, so no key is repeated within a request. With 0 keys
    // the request ends right after the CNPJ.
    for (int k = 1; k <= keys; ++k)
        xml += "<chNFe>" + Key(k) + "</chNFe>";
    return xml + "</downloadNFe>";
}

// The text with the first `from` replaced; a `from` that is absent is a fault of the table.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // Changes the first match alone, so a pattern has to carry enough of its surroundings to hit
    // the right place. versao="1.00" occurs several times in an event batch: followed by <idLote>
    // it is the one of envEvento, followed by <infEvento the one of evento. Throwing on a missing
    // pattern keeps a mistyped row from testing the unedited document.
    const auto at = text.find(from);
    if (at == std::string::npos)
        throw std::logic_error("test document lacks: " + from);
    return text.replace(at, from.size(), to);
}

std::string OneEvent(const std::string& from, const std::string& to) {
    return Replaced(NumberedBatch(1), from, to);
}

std::string OneEventWithDhEvento(const std::string& dhEvento) {
    // The text searched for is the dhEvento that Event() writes; the two must be changed together.
    return OneEvent("2015-06-05T10:20:30-03:00", dhEvento);
}

std::string OneKey(const std::string& from, const std::string& to) {
    return Replaced(Download(1), from, to);
}

enum Document { EnvEvento, DownloadNFe };

// The rows of the table are positional brace lists, so the order of these members matters. The
// last one has a default, which lets ordinary rows leave it out.
struct Case {
    // Becomes part of the test name, so it may hold letters and digits but no blanks or
    // punctuation. The same name may serve both documents, as TpAmbThree does, because a prefix
    // tells them apart.
    std::string name;
    Document document;
    std::string xml;
    bool valid;
    // The authority's patterns carry a few typos (a comma among the offset signs and in a month
    // class) that let malformed date-times through; ours refuse them.
    bool officialAcceptsAnyway = false;
};

std::vector<Case> Cases() {
    // Must equal the default key of Event(), since the edits below search for it in the finished
    // document.
    const std::string key = Key(1234);
    // The tags are part of the pattern because the bare key occurs earlier, inside the Id
    // attribute, and the first match is the one replaced. The same holds for the event type in the
    // next constant.
    const std::string keyElement = "<chNFe>" + key + "</chNFe>";
    const std::string tpEvento = "<tpEvento>210200</tpEvento>";
    // Written over the enveloped-signature transform in one case, which leaves two transforms with
    // the same algorithm.
    const std::string c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    const std::string cnpjElement = "<CNPJ>" + kCnpj + "</CNPJ>";
    // Serves both ways: accepted as the author of an event, refused in place of the CNPJ of a
    // download request.
    const std::string cpfElement = "<CPF>12345678909</CPF>";
    // Limits are tested on both sides: 20 events pass and 21 fail, 10 keys pass and 11 fail.
    // KeyWithLetterInNumberPart keeps 43 characters and adds an X, so the length stays 44 and just
    // the kind of character is wrong. An empty CNPJ is valid as the author of an event but not in
    // a download request. The rows that end in two booleans are those where the official schema
    // accepts what ours refuses.
    return {
        {"OneSignedEvent", EnvEvento, NumberedBatch(1), true},
        {"TwentyEvents", EnvEvento, NumberedBatch(20), true},
        {"TwentyOneEvents", EnvEvento, NumberedBatch(21), false},
        {"NoEvent", EnvEvento, NumberedBatch(0), false},
        {"SameIdTwice", EnvEvento, Batch(Event(1) + Event(1)), false},
        {"IdLoteSixteenDigits", EnvEvento, OneEvent("<idLote>1<", "<idLote>1234567890123456<"), false},
        {"ForeignNamespace", EnvEvento,
         OneEvent("<envEvento xmlns=\"" + kNFeNamespace, "<envEvento xmlns=\"urn:x"), false},
        {"EnvEventoVersao200", EnvEvento, OneEvent("versao=\"1.00\"><idLote>", "versao=\"2.00\"><idLote>"),
         false},
        {"EventoVersaoOneDecimal", EnvEvento,
         OneEvent("versao=\"1.00\"><infEvento", "versao=\"1.0\"><infEvento"), false},
        {"EventoWithoutVersao", EnvEvento, OneEvent(" versao=\"1.00\"><infEvento", "><infEvento"), false},
        {"IdOneCharacterShort", EnvEvento, OneEvent("Id=\"ID210200", "Id=\"ID21020"), false},

        {"CpfAuthor", EnvEvento, Batch(Event(1, key, cpfElement)), true},
        {"EmptyCnpjAuthor", EnvEvento, Batch(Event(1, key, "<CNPJ></CNPJ>")), true},
        {"AlphanumericCnpjInAuthorKeyAndId", EnvEvento,
         Batch(Event(1, Key(1234, kAlphanumericCnpj), "<CNPJ>" + kAlphanumericCnpj + "</CNPJ>")), true},
        {"CpfElementWithCnpjDigits", EnvEvento, Batch(Event(1, key, "<CPF>" + kCnpj + "</CPF>")), false},
        {"CnpjElementWithCpfDigits", EnvEvento, Batch(Event(1, key, "<CNPJ>12345678909</CNPJ>")), false},
        {"NoAuthor", EnvEvento, Batch(Event(1, key, "")), false},
        {"MissingChNFe", EnvEvento, OneEvent(keyElement, ""), false},
        {"KeyWithLetterInNumberPart", EnvEvento,
         OneEvent(keyElement, "<chNFe>" + key.substr(0, 43) + "X</chNFe>"), false},
        {"UnknownCOrgao", EnvEvento, OneEvent("<cOrgao>91<", "<cOrgao>99<"), false},
        {"TpAmbThree", EnvEvento, OneEvent("<tpAmb>1<", "<tpAmb>3<"), false},
        {"COrgaoAfterTpAmb", EnvEvento,
         OneEvent("<cOrgao>91</cOrgao><tpAmb>1</tpAmb>", "<tpAmb>1</tpAmb><cOrgao>91</cOrgao>"), false},
        {"TpEventoFiveDigits", EnvEvento, OneEvent(tpEvento, "<tpEvento>21020</tpEvento>"), false},
        {"TpEventoWithLetter", EnvEvento, OneEvent(tpEvento, "<tpEvento>21020A</tpEvento>"), false},
        {"NSeqEventoZero", EnvEvento, OneEvent("<nSeqEvento>1<", "<nSeqEvento>0<"), false},
        {"NSeqEventoHundred", EnvEvento, OneEvent("<nSeqEvento>1<", "<nSeqEvento>100<"), false},
        {"EmptyDetEvento", EnvEvento, OneEvent("<descEvento>Confirmacao da Operacao</descEvento>", ""),
         false},
        {"CorrectionLetterDetail", EnvEvento,
         OneEvent("</descEvento>",
                  "</descEvento><xCorrecao>Corrige o endereco</xCorrecao><xCondUso>A</xCondUso>"),
         true},

        {"DhEventoPlusTwelve", EnvEvento, OneEventWithDhEvento("2015-06-05T10:20:30+12:00"), true},
        {"DhEventoMinusTwelve", EnvEvento, OneEventWithDhEvento("2015-06-05T10:20:30-12:00"), false},
        {"DhEventoOffsetHalfHour", EnvEvento, OneEventWithDhEvento("2015-06-05T10:20:30-03:30"), false},
        {"DhEventoOffsetWithoutColon", EnvEvento, OneEventWithDhEvento("2015-06-05T10:20:30-0300"), false},
        {"DhEventoWithoutOffset", EnvEvento, OneEventWithDhEvento("2015-06-05T10:20:30"), false},
        {"DhEventoInUtcZ", EnvEvento, OneEventWithDhEvento("2015-06-05T13:20:30Z"), false},
        {"DhEventoOffsetSignComma", EnvEvento, OneEventWithDhEvento("2015-06-05T10:20:30,03:00"), false,
         true},
        {"DhEventoMonthWithComma", EnvEvento, OneEventWithDhEvento("2015-0,-30T10:20:30-03:00"), false, true},
        {"DhEventoLeapDay", EnvEvento, OneEventWithDhEvento("2016-02-29T10:20:30-03:00"), true},
        {"DhEventoLeapDayOfCommonYear", EnvEvento, OneEventWithDhEvento("2015-02-29T10:20:30-03:00"), false},
        {"DhEventoThirtyFirstOfApril", EnvEvento, OneEventWithDhEvento("2015-04-31T10:20:30-03:00"), false},
        {"DhEventoLastCentury", EnvEvento, OneEventWithDhEvento("1999-12-31T10:20:30-03:00"), false},
        {"DhEventoHour24", EnvEvento, OneEventWithDhEvento("2015-06-05T24:00:00-03:00"), false},

        {"UnsignedEvent", EnvEvento, OneEvent(SignatureBlock(EventId(key, 1)), ""), false},
        {"SignatureRsaSha256", EnvEvento,
         OneEvent("http://www.w3.org/2000/09/xmldsig#rsa-sha1",
                  "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"),
         false},
        {"SignatureSameTransformTwice", EnvEvento,
         OneEvent("http://www.w3.org/2000/09/xmldsig#enveloped-signature", c14n), false},
        {"SignatureReferenceUriOnlyHash", EnvEvento,
         OneEvent("URI=\"#" + EventId(key, 1) + "\"", "URI=\"#\""), false},
        {"SignatureWithoutKeyInfo", EnvEvento,
         OneEvent("<KeyInfo><X509Data><X509Certificate>TUlJQ2VydGlmaWNhdGU=</X509Certificate></X509Data>"
                  "</KeyInfo>",
                  ""),
         false},

        {"OneKey", DownloadNFe, Download(1), true},
        {"TenKeys", DownloadNFe, Download(10), true},
        {"ElevenKeys", DownloadNFe, Download(11), false},
        {"NoKey", DownloadNFe, Download(0), false},
        {"AlphanumericCnpj", DownloadNFe, OneKey(cnpjElement, "<CNPJ>" + kAlphanumericCnpj + "</CNPJ>"),
         true},
        {"XServWithHyphen", DownloadNFe, OneKey("DOWNLOAD NFE", "DOWNLOAD NF-E"), false},
        {"XServLowerCase", DownloadNFe, OneKey("DOWNLOAD NFE", "download nfe"), false},
        {"TpAmbThree", DownloadNFe, OneKey("<tpAmb>1<", "<tpAmb>3<"), false},
        {"CnpjThirteenDigits", DownloadNFe, OneKey("<CNPJ>1", "<CNPJ>"), false},
        {"EmptyCnpj", DownloadNFe, OneKey(cnpjElement, "<CNPJ></CNPJ>"), false},
        {"CpfInsteadOfCnpj", DownloadNFe, OneKey(cnpjElement, cpfElement), false},
        {"KeyFortyThreeDigits", DownloadNFe, OneKey("<chNFe>4", "<chNFe>"), false},
        {"XServBeforeTpAmb", DownloadNFe,
         OneKey("<tpAmb>1</tpAmb><xServ>DOWNLOAD NFE</xServ>", "<xServ>DOWNLOAD NFE</xServ><tpAmb>1</tpAmb>"),
         false},
        {"Versao101", DownloadNFe, OneKey("versao=\"1.00\"", "versao=\"1.01\""), false},
        {"WithoutVersao", DownloadNFe, OneKey(" versao=\"1.00\"", ""), false},
    };
}

std::string SchemaFile(Document document) {
    return document == EnvEvento ? "envEvento_v1.00.xsd" : "downloadNFe_v1.00.xsd";
}

const fs::path& OfficialFolder() {
    // Starts from the source folder set at build time, so the result does not depend on the folder
    // the tests are run from.
    static const fs::path folder = fs::path(VORN_SOURCE_DIR) / ".." / "shared" / "schemas";
    return folder;
}

// Compiling a schema is the slow part; each is compiled once for the whole table.
const testsupport::SchemaValidator& Validator(const fs::path& folder, Document document) {
    // The key is the full path, because the shipped and the official schemas have the same file
    // names. Adding entries to a std::map does not move the existing ones, so the references
    // handed out stay valid.
    static std::map<fs::path, testsupport::SchemaValidator> loaded;
    const fs::path file = folder / SchemaFile(document);
    // Looked up before emplacing, since the argument of emplace would compile the schema even when
    // the entry is already there.
    auto it = loaded.find(file);
    if (it == loaded.end())
        it = loaded.emplace(file, testsupport::SchemaValidator(file)).first;
    return it->second;
}

class SchemaVerdicts : public ::testing::TestWithParam<Case> {};

TEST_P(SchemaVerdicts, OurSchemaGivesExpectedVerdict) {
    const Case& c = GetParam();
    const auto verdict = Validator(testsupport::ShippedSchemasFolder(), c.document).Validate(c.xml);
    EXPECT_EQ(verdict.Valid, c.valid) << verdict.Errors << c.xml;
}

TEST_P(SchemaVerdicts, OfficialSchemaGivesSameVerdict) {
    // One file stands for the whole folder: if it is found, the downloadNFe schema is expected
    // beside it. The skip also returns from the test, so nothing below runs without the schemas.
    if (!fs::exists(OfficialFolder() / "envEvento_v1.00.xsd"))
        GTEST_SKIP() << "official schemas not found in " << OfficialFolder();
    const Case& c = GetParam();
    const auto verdict = Validator(OfficialFolder(), c.document).Validate(c.xml);
    // For DhEventoOffsetSignComma valid is false and officialAcceptsAnyway is true, so this test
    // expects acceptance where the one above expects refusal.
    EXPECT_EQ(verdict.Valid, c.valid || c.officialAcceptsAnyway) << verdict.Errors << c.xml;
}

INSTANTIATE_TEST_SUITE_P(Requests, SchemaVerdicts, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The prefix keeps names unique, as GoogleTest requires:
                             // envEvento_TpAmbThree and downloadNFe_TpAmbThree are separate tests.
                             return std::string(info.param.document == EnvEvento ? "envEvento_"
                                                                                 : "downloadNFe_") +
                                    info.param.name;
                         });

TEST(SchemaValidation, DocumentThatIsNotWellFormedIsInvalidWithTheParserMessage) {
    // Without its end tag the CNPJ element is still open when </downloadNFe> comes, so the parser
    // stops on a tag mismatch and the failure must be reported as a verdict, not as an exception.
    const auto verdict =
        Validator(testsupport::ShippedSchemasFolder(), DownloadNFe).Validate(OneKey("</CNPJ>", ""));
    EXPECT_FALSE(verdict.Valid);
    EXPECT_NE(verdict.Errors.find("not well-formed"), std::string::npos) << verdict.Errors;
}

TEST(SchemaValidation, MissingSchemaFileThrowsNamingIt) {
    // Caught by hand rather than with EXPECT_THROW because the message is examined too: it must
    // contain the name of the file.
    try {
        testsupport::SchemaValidator validator(testsupport::ShippedSchemasFolder() / "absent_v9.99.xsd");
        FAIL() << "a missing schema must not load";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("absent_v9.99.xsd"), std::string::npos) << e.what();
    }
}

}  // namespace
