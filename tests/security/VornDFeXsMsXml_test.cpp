/*
 * Signs a fixture event through the TDFeSSL facade with two pairs of certificate and signature
 * back-ends, and compares the outcome with outside references: the xmlsec1 tool, the xsXmlSec
 * signer and a shipped schema. A test builds a TFachada, signs the text from Evento(), then
 * verifies or validates the signed text, or a copy damaged on purpose. Verification goes straight
 * to the signature class behind the facade, so that its result and its message can both be
 * checked. The damaged copies are made by text replacement, so signing has to work before the
 * failure tests mean anything.
 */
#include "security/VornDFeXsMsXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "documents/DocumentosFiscaisTeste.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/StrUtils.h"
#include "security/VornDFeUtil.h"
#include "security/VornDFeXsXmlSec.h"
#include "support/PastaDeTeste.h"
#include "support/SchemaValidation.h"
#include "support/TestPki.h"
#include "support/XmlSecTestSigner.h"

namespace {

using documentos_teste::Fixture;
using testsupport::TestPkiFile;

const AnsiString kId = "ID2102004315061234567800019555001000001234112345678901";
const std::string kNsNFe = "http://www.portalfiscal.inf.br/nfe";

// The fixture's event, dated when this run started: a signer's certificate is judged at that date.
AnsiString Evento() {
    // Static, so later calls in the same run return the same text even when the clock has moved
    // on. The comparison of digest and signature values between two signers needs identical input.
    static const AnsiString Quando = DataHoraXML(Now()) + DeslocamentoDoSistema();
    return StringReplaceAll(ConteudoDoElemento(Fixture("envEvento-confirmacao.xml"), "evento", true),
                            "2015-06-05T10:20:30-03:00", Quando);
}

int Contar(const std::string& Texto, const std::string& Trecho) {
    int Vezes = 0;
    // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (auto p = Texto.find(Trecho); p != std::string::npos; p = Texto.find(Trecho, p + 1)) {
        ++Vezes;
    }
    return Vezes;
}

// Returns the text of the EVornDFeException that Acao throws. If nothing is thrown, the test is
// marked as failed and the empty result lets the caller go on. An exception of another type passes
// through to GoogleTest.
std::string MensagemDe(const std::function<void()>& Acao) {
    try {
        Acao();
    } catch (const EVornDFeException& E) {
        return E.what();
    }
    ADD_FAILURE() << "no EVornDFeException";
    return {};
}

// A facade with the company certificate of the test PKI, over a certificate and a signature back-end.
struct TFachada {
    // Accepts back-ends that do not fit together: the mismatch is reported when Assinar is called,
    // which NeedsTheCapicomCertificateBackEnd relies on by building the facade outside MensagemDe.
    TFachada(TSSLCryptLib Cripto, TSSLXmlSignLib Assinador) {
        SSL.SetSSLCryptLib(Cripto);
        SSL.SetArquivoPFX(TestPkiFile("company.p12").string());
        SSL.SetSenha(AnsiString(testsupport::kTestPkiPassword));
        SSL.SetNameSpaceURI(kNsNFe);
        SSL.SetCABundleFile(TestPkiFile("ca-bundle.pem").string());
        SSL.SetSSLXmlSignLib(Assinador);
    }
    AnsiString Assinar(const AnsiString& Xml) { return SSL.Assinar(Xml, "evento", "infEvento"); }
    // The last two arguments, node search and namespaces, stay empty, so the class falls back to
    // its own search; the "no signature" message below shows it as .//ds:Signature.
    bool ValidarAssinatura(const AnsiString& Xml, AnsiString& Erro) {
        return SSL.SSLXmlSignClass().ValidarAssinatura(Xml, Erro, "infEvento", "", "");
    }
    TDFeSSL SSL;
};

class MsXmlSigners : public ::testing::TestWithParam<std::pair<TSSLCryptLib, TSSLXmlSignLib>> {
protected:
    // GoogleTest makes a new fixture object for each test and parameter, so no certificate or
    // signature state carries over between tests.
    TFachada Fachada{GetParam().first, GetParam().second};
};

TEST_P(MsXmlSigners, SignatureVerifiesEverywhereAndEqualsTheXmlsecSigners) {
    const AnsiString Assinado = Fachada.Assinar(Evento());

    EXPECT_EQ(Contar(Assinado, "<Signature "), 1);
    EXPECT_TRUE(Assinado.ends_with("</Signature></evento>")) << Assinado;
    EXPECT_EQ(Assinado.find_first_of("\r\n"), AnsiString::npos);
    EXPECT_NE(Assinado.find("<Reference URI=\"#" + kId + "\">"), AnsiString::npos);
    EXPECT_EQ(Contar(Assinado, "<X509Certificate>"), 1);
    // Together with the count of one above, this shows that the signer's own certificate is
    // embedded and no chain certificate comes with it.
    EXPECT_NE(Assinado.find("<X509Certificate>" + Fachada.SSL.DadosCertificado().CertificadoDERBase64 +
                            "</X509Certificate>"),
              AnsiString::npos);

    // The second argument names the signed element by namespace and local name, so that the tool
    // can resolve the "#ID..." reference to it.
    std::string Saida;
    EXPECT_TRUE(testsupport::VerificadoPeloXmlsec1(Assinado, kNsNFe + ":infEvento", Saida)) << Saida;
    AnsiString Erro;
    EXPECT_TRUE(Fachada.ValidarAssinatura(Assinado, Erro)) << Erro;

    // RSA PKCS#1 v1.5 is deterministic: the same template signed by xmlsec gives the same values.
    TFachada XmlSec(cryOpenSSL, xsXmlSec);
    const AnsiString AssinadoXmlSec = XmlSec.Assinar(Evento());
    EXPECT_EQ(ConteudoDaTag(Assinado, "DigestValue"), ConteudoDaTag(AssinadoXmlSec, "DigestValue"));
    EXPECT_EQ(ConteudoDaTag(Assinado, "SignatureValue"), ConteudoDaTag(AssinadoXmlSec, "SignatureValue"));
    // Verification is crossed both ways: xmlsec accepts the MSXML signature, and the MSXML class
    // accepts the one made by xmlsec.
    EXPECT_TRUE(XmlSec.ValidarAssinatura(Assinado, Erro)) << Erro;
    EXPECT_TRUE(Fachada.ValidarAssinatura(AssinadoXmlSec, Erro)) << Erro;
}

TEST_P(MsXmlSigners, AnExistingTemplateIsSignedWithTheDefaultNodeOnly) {
    const AnsiString ComModelo =
        StringReplaceAll(Evento(), "</evento>", MontarModeloAssinatura(kId, false, "") + "</evento>");

    EXPECT_EQ(Contar(Fachada.Assinar(ComModelo), "<Signature "), 1);
    const AnsiString DSig = "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";
    // With a node search spelled out, the template already present is not taken as the one to
    // fill: another is added, so the text ends with 1 + 1 = 2 signatures.
    EXPECT_EQ(
        Contar(Fachada.SSL.Assinar(ComModelo, "evento", "infEvento", "//ds:Signature", DSig), "<Signature "),
        2);
}

// GoogleTest needs distinct test names. The lambda gives "MsXmlCapicom" to whatever is not
// xsMsXml, so a third pair would need a branch of its own.
INSTANTIATE_TEST_SUITE_P(Assinadores, MsXmlSigners,
                         ::testing::Values(std::pair{cryWinCrypt, xsMsXml},
                                           std::pair{cryCapicom, xsMsXmlCapicom}),
                         [](const auto& Info) {
                             return Info.param.second == xsMsXml ? "MsXml" : "MsXmlCapicom";
                         });

TEST(MsXmlVerification, FailuresAreReportedInTheMessage) {
    TFachada Fachada(cryWinCrypt, xsMsXml);
    const AnsiString Assinado = Fachada.Assinar(Evento());
    const AnsiString Certificado = ConteudoDaTag(Assinado, "X509Certificate");
    const AnsiString OutroCertificado = StringReplaceAll(
        StringReplaceAll(testsupport::LerArquivo(TestPkiFile("server.pem")), "\n", ""), "\r", "");
    // Its Base64 body, between the PEM armour lines.
    const auto InicioCorpo = OutroCertificado.find("-----", 5);
    // Searching from offset 5 skips the dashes that open the BEGIN line and stops at those that
    // close it. For "-----BEGIN CERTIFICATE-----MII" the hit is at 22, so the body starts at 22 +
    // 5 = 27. The file must hold a single certificate, since rfind takes the last END line.
    const auto FimCorpo = OutroCertificado.rfind("-----END");
    ASSERT_NE(InicioCorpo, AnsiString::npos);
    ASSERT_NE(FimCorpo, AnsiString::npos);
    ASSERT_LT(InicioCorpo + 5, FimCorpo);
    const AnsiString CorpoOutro = OutroCertificado.substr(InicioCorpo + 5, FimCorpo - InicioCorpo - 5);
    struct TCaso {
        const char* Nome;
        AnsiString Xml;
        AnsiString Inicio;
    };
    // Altered content breaks the digest of the reference, while a foreign certificate leaves the
    // digest right and supplies the wrong key; both give the same message. The other cases stop
    // earlier, at the reference, the certificate, the signature node or the parsing, and have
    // their own texts.
    const TCaso Casos[] = {
        {"altered content", StringReplaceAll(Assinado, "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>"),
         A("Erro: Assinatura é inválida")},
        {"other certificate", StringReplaceAll(Assinado, Certificado, CorpoOutro),
         A("Erro: Assinatura é inválida")},
        {"reference to nothing", StringReplaceAll(Assinado, "URI=\"#" + kId, "URI=\"#outro"),
         A("Erro: Assinatura recusada: a referência #outro aponta para outro elemento")},
        {"no certificate",
         StringReplaceAll(Assinado, "<X509Certificate>" + Certificado + "</X509Certificate>", ""),
         "Erro ao ler <X509Data> da Assinatura"},
        {"no signature", Evento(), A("Não foi possível ler o nó de Assinatura (.//ds:Signature)")},
        {"not XML", "<evento>", A("Não foi possível carregar o arquivo.")},
    };
    for (const TCaso& Caso : Casos) {
        SCOPED_TRACE(Caso.Nome);
        // A replacement that matched nothing would leave a good signature, and the case would no
        // longer test what its name says.
        ASSERT_NE(Caso.Xml, Assinado);
        // A leftover text shows that the message is overwritten, not merely left as it came in.
        AnsiString Erro = "stale";
        EXPECT_FALSE(Fachada.ValidarAssinatura(Caso.Xml, Erro));
        EXPECT_EQ(Erro.substr(0, Caso.Inicio.size()), Caso.Inicio) << Erro;
        // An empty Inicio would match any message in the comparison above, so emptiness is
        // compared as well.
        EXPECT_EQ(Erro.empty(), Caso.Inicio.empty()) << Erro;
    }
}

TEST(MsXmlCapicom, NeedsTheCapicomCertificateBackEnd) {
    for (const TSSLCryptLib Lib : {cryWinCrypt, cryOpenSSL}) {
        TFachada Fachada(Lib, xsMsXmlCapicom);
        EXPECT_EQ(MensagemDe([&] { Fachada.Assinar(Evento()); }),
                  A("Erro de configuração. SSLCryptClass não é TDFeCapicom"));
    }
}

TEST(MsXmlValidation, AgainstTheShippedSchema) {
    TFachada Fachada(cryWinCrypt, xsMsXml);
    const std::string Schema = (testsupport::ShippedSchemasFolder() / "envEvento_v1.00.xsd").string();
    // The batch element is put around the event after signing, as the schema describes the batch
    // and not a lone event.
    const AnsiString Valido = "<envEvento xmlns=\"" + kNsNFe + "\" versao=\"1.00\"><idLote>1</idLote>" +
                              Fachada.Assinar(Evento()) + "</envEvento>";
    AnsiString Erro = "stale";

    EXPECT_TRUE(Fachada.SSL.Validar(Valido, Schema, Erro)) << Erro;
    EXPECT_EQ(Erro, "");
    EXPECT_FALSE(
        Fachada.SSL.Validar(StringReplaceAll(Valido, "<tpAmb>1</tpAmb>", "<tpAmb>7</tpAmb>"), Schema, Erro));
    EXPECT_NE(Erro.find("tpAmb"), AnsiString::npos) << Erro;
    EXPECT_FALSE(Fachada.SSL.Validar("<envEvento>", Schema, Erro));
    // The element is never closed, so parsing fails before the schema matters, and the message
    // carries the parser's line and position.
    EXPECT_TRUE(Erro.starts_with(A("Não foi possível carregar o arquivo.\r\nErr: "))) << Erro;
    EXPECT_NE(Erro.find(", Lin: 1, Pos: "), AnsiString::npos) << Erro;
}

}  // namespace
