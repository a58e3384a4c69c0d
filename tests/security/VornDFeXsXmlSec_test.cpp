/*
 * Checks the xmlsec signature class through TDFeSSL with OpenSSL certificates: signing, verifying
 * and schema validation. The usual path runs from Evento() through SSL.Assinar to a check by the
 * class itself or by the xmlsec1 tool, with Lote() wrapping the signed event where a schema is
 * involved. The fixture gives each test its own SSL object, so a changed certificate or password
 * stays within that test. Files and folders are registered through Temporario and deleted by the
 * fixture's destructor.
 */
#include "security/VornDFeXsXmlSec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/StrUtils.h"
#include "security/VornDFeUtil.h"
#include "support/SchemaValidation.h"
#include "support/TestPki.h"
#include "support/XmlSecTestSigner.h"

namespace {

using documentos_teste::Fixture;
using testsupport::TestPkiFile;

const AnsiString kId = "ID2102004315061234567800019555001000001234112345678901";
const std::string kNsNFe = "http://www.portalfiscal.inf.br/nfe";

AnsiString LerArquivo(const std::filesystem::path& Arquivo) {
    // Binary mode keeps line breaks as they are on disk. A file that cannot be opened gives an
    // empty string.
    std::ifstream Entrada(Arquivo, std::ios::binary);
    return AnsiString(std::istreambuf_iterator<char>(Entrada), std::istreambuf_iterator<char>());
}

void GravarArquivo(const std::filesystem::path& Arquivo, const std::string& Texto) {
    // The stream is a temporary and closes at the end of the statement, so the content is on file
    // before the next step reads it. Existing content is replaced, which the test of the edited
    // schema uses.
    std::ofstream(Arquivo, std::ios::binary) << Texto;
}

int Contar(const std::string& Texto, const std::string& Trecho) {
    int Vezes = 0;
    for (auto p = Texto.find(Trecho); p != std::string::npos; p = Texto.find(Trecho, p + 1)) {
        ++Vezes;
    }
    return Vezes;
}

// The evento of the confirmation batch the event service writes.
// The fixture's event, dated when this run started: a signer's certificate is judged at that date.
AnsiString Evento() {
    // The date is fixed at the first call and shared by the tests of this run.
    // KeptKeyAndSchemaChangeNothing compares whole signed texts, and a second call with a later
    // time would make them differ.
    static const AnsiString Quando = DataHoraXML(Now()) + DeslocamentoDoSistema();
    return StringReplaceAll(ConteudoDoElemento(Fixture("envEvento-confirmacao.xml"), "evento", true),
                            "2015-06-05T10:20:30-03:00", Quando);
}

AnsiString Lote(const AnsiString& EventoAssinado) {
    // EventoAssinado goes in unchanged and must not begin with an XML declaration, which is
    // allowed at the start of a document only.
    return "<envEvento xmlns=\"" + kNsNFe + "\" versao=\"1.00\"><idLote>1</idLote>" + EventoAssinado +
           "</envEvento>";
}

class XmlSecTest : public ::testing::Test {
protected:
    // Sets up the company certificate as the default signer. A test may set another PFX file or
    // password later, and the next signing goes by the new values.
    XmlSecTest() {
        SSL.SetSSLCryptLib(cryOpenSSL);
        SSL.SetSSLXmlSignLib(xsXmlSec);
        SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
    }

    ~XmlSecTest() override {
        // Takes folders as well as files. With the error_code overload, a failed deletion does not
        // throw out of the destructor, and a path that was never created is no error.
        for (const auto& Arquivo : Temporarios) {
            std::error_code Ignorado;
            std::filesystem::remove_all(Arquivo, Ignorado);
        }
    }

    // A file in the test's temporary folder, removed when the test ends.
    std::filesystem::path Temporario(const std::string& Nome) {
        // Registers the path without creating anything; the caller writes the file or copies the
        // folder. The test's name in front keeps tests that use the same Nome apart. The result is
        // a copy, so it stays valid when the vector grows.
        const std::string Teste = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return Temporarios.emplace_back(std::filesystem::path(testing::TempDir()) / (Teste + "-" + Nome));
    }

    // Runs the xmlsec1 tool; a failure shows what it printed.
    bool Xmlsec1(const std::string& Argumentos) {
        std::string Saida;
        const bool Ok = testsupport::Xmlsec1(Argumentos, Saida);
        // The failure is recorded here with the tool's output and also returned, so a caller can
        // stop with ASSERT_TRUE when later steps need the result.
        if (!Ok) {
            ADD_FAILURE() << "xmlsec1 " << Argumentos << "\n" << Saida;
        }
        return Ok;
    }

    // Verification by the xmlsec1 tool against the test chain, with the signer's own certificate.
    bool VerificadoPeloXmlsec1(const std::string& Assinado) {
        std::string Saida;
        const bool Ok = testsupport::VerificadoPeloXmlsec1(Assinado, kNsNFe + ":infEvento", Saida);
        if (!Ok) {
            ADD_FAILURE() << Saida;
        }
        return Ok;
    }

    // Gives direct access to Validar and ValidarAssinatura of the signature class, past the
    // facade's own methods.
    TDFeSSLXmlSignClass& Assinador() { return SSL.SSLXmlSignClass(); }

    TDFeSSL SSL;
    std::vector<std::filesystem::path> Temporarios;
};

TEST_F(XmlSecTest, SignsAnEventoWithOneSignatureAsItsLastChild) {
    // Stops at once if another back-end was chosen, since the checks below would then say nothing
    // about this one.
    ASSERT_EQ(Assinador().ClassName(), "TDFeSSLXmlSignXmlSec");

    const AnsiString Assinado = SSL.Assinar(Evento(), "evento", "infEvento");

    // The input has no declaration, and neither serialising nor the document type used on the way
    // may leave one behind.
    EXPECT_FALSE(Assinado.starts_with("<?xml")) << Assinado;
    EXPECT_EQ(Assinado.find("DOCTYPE"), AnsiString::npos);
    EXPECT_EQ(Assinado.find_first_of("\r\n"), AnsiString::npos);
    EXPECT_EQ(Contar(Assinado, "<Signature "), 1);
    EXPECT_TRUE(Assinado.ends_with("</Signature></evento>"));
    EXPECT_NE(Assinado.find("<Reference URI=\"#" + kId + "\">"), AnsiString::npos);
    EXPECT_EQ(Contar(Assinado, "<X509Certificate>"), 1);
    // With the count of one above, this means the signer's own certificate and no others of its
    // chain.
    EXPECT_NE(Assinado.find("<X509Certificate>" + SSL.DadosCertificado().CertificadoDERBase64 +
                            "</X509Certificate>"),
              AnsiString::npos);
    // Blanks and line breaks of the Base64 values are gone.
    EXPECT_EQ(ConteudoDaTag(Assinado, "SignatureValue").find(' '), AnsiString::npos);

    // The tool gives an opinion independent of the class under test; the class then verifies its
    // own output and must leave the message empty.
    EXPECT_TRUE(VerificadoPeloXmlsec1(Assinado));
    AnsiString Erro;
    EXPECT_TRUE(Assinador().ValidarAssinatura(Assinado, Erro, "infEvento", "", "")) << Erro;
    EXPECT_EQ(Erro, "");
}

TEST_F(XmlSecTest, DeclarationAndEightBitText) {
    struct Caso {
        const char* Nome;
        AnsiString Entrada;
        bool ComDeclaracao;
        std::string TrechoUTF8;
    };
    // A() turns the UTF-8 literal into the library's 8-bit text. The expected TrechoUTF8 is left
    // as a plain literal, so the test sees the accented letters go in as 8-bit text and come out
    // as UTF-8.
    const AnsiString Acentuado =
        StringReplaceAll(Evento(), "Confirmacao da Operacao", A("Confirmação da Operação"));
    const Caso Casos[] = {
        {"UTF-8 declaration kept", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Evento(), true,
         "Confirmacao"},
        {"other declaration dropped", "<?xml version=\"1.0\"?>" + Evento(), false, "Confirmacao"},
        {"8-bit text signed as UTF-8", Acentuado, false, "Confirmação da Operação"},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Nome);
        const AnsiString Assinado = SSL.Assinar(C.Entrada, "evento", "infEvento");
        // Just the declaration that names UTF-8 survives. The one without an encoding is dropped,
        // though XML would read it as UTF-8 too.
        EXPECT_EQ(Assinado.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), C.ComDeclaracao)
            << Assinado;
        // The declaration must not be doubled, nor turn up later in the text.
        EXPECT_EQ(Contar(Assinado, "<?xml"), C.ComDeclaracao ? 1 : 0);
        EXPECT_NE(Assinado.find(C.TrechoUTF8), AnsiString::npos);
        EXPECT_TRUE(VerificadoPeloXmlsec1(Assinado));
    }
}

TEST_F(XmlSecTest, ASignatureOfTheXmlsec1ToolVerifies) {
    // The reverse direction: the template is placed by hand as the last child of evento, and the
    // tool fills in the digest, the signature value and the certificate.
    const AnsiString Modelo =
        StringReplaceAll(Evento(), "</evento>", MontarModeloAssinatura(kId, true, "") + "</evento>");
    const auto Entrada = Temporario("template.xml");
    const auto Saida = Temporario("tool-signed.xml");
    GravarArquivo(Entrada, Modelo);
    // No DTD declares Id as an identifier, so --id-attr tells the tool to treat it as one on
    // infEvento; otherwise the reference "#ID..." would not resolve. The certificate follows the
    // key after a comma, which attaches it to the key so that it can be written into the
    // signature.
    ASSERT_TRUE(Xmlsec1("--sign --id-attr:Id " + kNsNFe + ":infEvento --privkey-pem '" +
                        TestPkiFile("company.key").string() + "," + TestPkiFile("company.pem").string() +
                        "' --output '" + Saida.string() + "' '" + Entrada.string() + "'"));

    AnsiString Erro;
    // The text goes in just as the tool wrote it, without the normalising that the library applies
    // to its own signatures.
    EXPECT_TRUE(Assinador().ValidarAssinatura(LerArquivo(Saida), Erro, "infEvento", "", "")) << Erro;
}

TEST_F(XmlSecTest, AlteredTextFailsVerification) {
    const AnsiString Assinado = SSL.Assinar(Evento(), "evento", "infEvento");
    const AnsiString Valor = ConteudoDaTag(Assinado, "SignatureValue");
    struct Caso {
        const char* Nome;
        AnsiString Texto;
    };
    // The first case breaks the digest of the content, the second the signature over SignedInfo.
    // The first Base64 character is swapped for one that is sure to differ: "Abc" becomes "Bbc"
    // and "Xbc" becomes "Abc", so the length and the alphabet stay valid.
    const Caso Casos[] = {
        {"content", StringReplaceAll(Assinado, "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>")},
        {"signature value",
         StringReplaceAll(Assinado, Valor, (Valor[0] == 'A' ? "B" : "A") + Valor.substr(1))},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Nome);
        // Guards against a replacement that found nothing, which would leave a signature that
        // verifies.
        ASSERT_NE(C.Texto, Assinado);
        AnsiString Erro;
        EXPECT_FALSE(Assinador().ValidarAssinatura(C.Texto, Erro, "infEvento", "", ""));
        EXPECT_EQ(Erro, A("Erro: Assinatura é inválida"));
    }
}

TEST_F(XmlSecTest, SignatureNodeSearchHonoursTheNamespaces) {
    // Same prefix as the usual search but bound to another namespace. XPath compares namespaces,
    // not prefixes, so this search finds no signature node.
    const AnsiString OutroNs = "xmlns:ds=\"http://example.invalid/other\"";
    try {
        SSL.Assinar(Evento(), "evento", "infEvento", ".//ds:Signature", OutroNs);
        // FAIL returns from the test body, so nothing below runs if the signing goes through.
        FAIL() << "signed";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(std::string(E.what()), A("Erro: Falha ao localizar o nó de Assinatura"));
    }

    const AnsiString DSig = "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
    const AnsiString Assinado = SSL.Assinar(Evento(), "evento", "infEvento", ".//ds:Signature", DSig);
    AnsiString Erro;
    EXPECT_TRUE(Assinador().ValidarAssinatura(Assinado, Erro, "infEvento", ".//ds:Signature", DSig)) << Erro;
    // The text is the one that has just verified; the namespace binding alone makes the
    // difference.
    EXPECT_FALSE(Assinador().ValidarAssinatura(Assinado, Erro, "infEvento", ".//ds:Signature", OutroNs));
    EXPECT_EQ(Erro, A("Erro: Falha ao localizar o nó de Assinatura"));
}

TEST_F(XmlSecTest, ValidatesAgainstTheShippedSchema) {
    const std::string Schema = (testsupport::ShippedSchemasFolder() / "envEvento_v1.00.xsd").string();
    const AnsiString Valido = Lote(SSL.Assinar(Evento(), "evento", "infEvento"));
    const auto NaoXml = Temporario("not-a-schema.xsd");
    // The file exists and can be read, so the failure comes from its content and not from a
    // missing path.
    GravarArquivo(NaoXml, "not a schema");
    struct Caso {
        const char* Nome;
        AnsiString Xml;
        std::string ArqSchema;
        bool Resultado;
        std::string Mensagem;  // the start of MsgErro
    };
    // One input is wrong at a time: a value outside the schema's range, then a batch that does not
    // parse, then a schema that does not parse beside a valid batch. The message therefore tells
    // which of the two could not be read.
    const Caso Casos[] = {
        {"valid signed batch", Valido, Schema, true, ""},
        {"environment out of range", StringReplaceAll(Valido, "<tpAmb>1</tpAmb>", "<tpAmb>7</tpAmb>"), Schema,
         false, "1839 - "},
        {"not XML", "<envEvento>", Schema, false, "Erro: unable to parse"},
        {"schema not XML", Valido, NaoXml.string(), false,
         A("Erro: Schema não pode ser carregado ou está corrompido")},
    };
    for (const auto& C : Casos) {
        SCOPED_TRACE(C.Nome);
        AnsiString Erro = "stale";
        EXPECT_EQ(Assinador().Validar(C.Xml, C.ArqSchema, Erro), C.Resultado) << Erro;
        EXPECT_TRUE(Erro.starts_with(C.Mensagem)) << Erro;
        // An empty Mensagem is a prefix of any text, so success needs this check that "stale" was
        // cleared.
        if (C.Mensagem.empty()) {
            EXPECT_EQ(Erro, "");
        }
    }
}

// The schema and the files it includes are found in a folder named with accents.
TEST_F(XmlSecTest, ValidatesAgainstASchemaInAnAccentedFolder) {
    const auto Pasta = Temporario("Esquemas de Operação");
    // Without the recursive option the copy takes the files directly in the folder and no
    // subfolders, which is enough while the included schemas lie beside the main one. The copy
    // throws if the target already holds the same files.
    std::filesystem::copy(testsupport::ShippedSchemasFolder(), Pasta);
    AnsiString Erro;
    EXPECT_TRUE(Assinador().Validar(Lote(SSL.Assinar(Evento(), "evento", "infEvento")),
                                    A(Pasta.string()) + "/envEvento_v1.00.xsd", Erro))
        << Erro;
}

TEST_F(XmlSecTest, ExternalEntitiesAreNeverRead) {
    const auto Segredo = Temporario("secret.txt");
    GravarArquivo(Segredo, "1");  // a valid idLote, were it read
    // An internal document type that maps the entity to the file. Reading it would put "1" in the
    // place of &segredo; and make the batch below valid.
    const std::string TipoComEntidade =
        "<!DOCTYPE envEvento [<!ENTITY segredo SYSTEM \"file://" + Segredo.string() + "\">]>";
    const std::string Schema = (testsupport::ShippedSchemasFolder() / "envEvento_v1.00.xsd").string();
    const AnsiString Valido = Lote(SSL.Assinar(Evento(), "evento", "infEvento"));
    AnsiString Erro;
    // Baseline: the same batch with a literal 1 is valid, so the failure that follows comes from
    // the entity and its document type.
    ASSERT_TRUE(Assinador().Validar(Valido, Schema, Erro)) << Erro;

    EXPECT_FALSE(Assinador().Validar(
        TipoComEntidade + StringReplaceAll(Valido, "<idLote>1</idLote>", "<idLote>&segredo;</idLote>"),
        Schema, Erro));

    // A signer's input may not bring a document type of its own.
    try {
        // Here too the file's "1" would be an acceptable value, the very one replaced, so the
        // refusal cannot come from the content.
        SSL.Assinar(
            TipoComEntidade + StringReplaceAll(Evento(), "<tpAmb>1</tpAmb>", "<tpAmb>&segredo;</tpAmb>"),
            "evento", "infEvento");
        FAIL() << "signed";
    } catch (const EVornDFeException& E) {
        EXPECT_EQ(std::string(E.what()), "Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
    }
}

TEST_F(XmlSecTest, SigningNeedsTheCertificate) {
    // The password no longer opens the PFX file, so signing throws and the certificate does not
    // count as read.
    SSL.SetSenha("4321");
    EXPECT_THROW(SSL.Assinar(Evento(), "evento", "infEvento"), EVornDFeException);
    EXPECT_FALSE(SSL.CertificadoLido());
}

}  // namespace

// What the signer keeps between events changes no signed byte, and a new certificate is used at once.
TEST_F(XmlSecTest, KeptKeyAndSchemaChangeNothing) {
    const AnsiString Primeira = SSL.Assinar(Evento(), "evento", "infEvento");
    // The second signing may use what the first one kept. Equal bytes are a fair demand because
    // Evento() repeats its text and RSA PKCS#1 v1.5 signatures are deterministic.
    EXPECT_EQ(SSL.Assinar(Evento(), "evento", "infEvento"), Primeira);
    {
        // A new object has nothing kept from earlier signings, so its result shows what signing
        // from scratch gives.
        TDFeSSL Novo;
        Novo.SetSSLCryptLib(cryOpenSSL);
        Novo.SetSSLXmlSignLib(xsXmlSec);
        Novo.SetArquivoPFX(TestPkiFile("company.p12").string());
        Novo.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        EXPECT_EQ(Novo.Assinar(Evento(), "evento", "infEvento"), Primeira);
    }

    // The password set in the fixture stays in force, so person.p12 must open with the same one.
    SSL.SetArquivoPFX(TestPkiFile("person.p12").string());
    const AnsiString DaPessoa = SSL.Assinar(Evento(), "evento", "infEvento");
    EXPECT_NE(DaPessoa, Primeira);
    EXPECT_NE(DaPessoa.find("<X509Certificate>" + SSL.DadosCertificado().CertificadoDERBase64),
              AnsiString::npos);
    AnsiString Erro;
    EXPECT_TRUE(Assinador().ValidarAssinatura(DaPessoa, Erro, "infEvento", "", "")) << Erro;
    // The key read for the signing above must not be used again once the password has changed; a
    // wrong one has to fail.
    SSL.SetSenha("errada");
    EXPECT_THROW(SSL.Assinar(Evento(), "evento", "infEvento"), EVornDFeException);

    // A schema edited on disk is read again.
    const auto Pasta = Temporario("schemas");
    std::filesystem::copy(testsupport::ShippedSchemasFolder(), Pasta);
    const std::string Schema = (Pasta / "envEvento_v1.00.xsd").string();
    const AnsiString Valido = Lote(Primeira);
    EXPECT_TRUE(Assinador().Validar(Valido, Schema, Erro)) << Erro;
    // The repeat runs with whatever the first validation kept of the schema, and must give the
    // same answer.
    EXPECT_TRUE(Assinador().Validar(Valido, Schema, Erro)) << Erro;
    // Same path, new content: a result taken from the schema kept in memory would still be true
    // here.
    GravarArquivo(Pasta / "envEvento_v1.00.xsd", "not a schema");
    EXPECT_FALSE(Assinador().Validar(Valido, Schema, Erro));
    EXPECT_EQ(Erro, A("Erro: Schema não pode ser carregado ou está corrompido"));
}
