/*
 * Tests the text steps that signature back-ends share, without a certificate, a key or an XML
 * parser being set up: putting a signature template into a document, and tidying the text after
 * signing. TXmlSignPassos makes those steps callable, and the fixture gives it the TDFeSSL it is
 * built on. Inputs are short hand-made texts, compared whole with the expected result, so a change
 * anywhere in the text shows up.
 */
#include <gtest/gtest.h>

#include "documents/VornDFeException.h"
#include "security/VornDFeSSL.h"
#include "security/VornDFeUtil.h"

namespace {

// Gives the tests the steps that signature back-ends share.
class TXmlSignPassos : public TDFeSSLXmlSignClass {
public:
    using TDFeSSLXmlSignClass::InserirModeloAssinatura;
    using TDFeSSLXmlSignClass::NormalizarXMLAssinado;
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
};

class XmlSignClass : public ::testing::Test {
protected:
    // Must stay above Passos: members are initialised in the order of declaration, and Passos is
    // built from SSL.
    TDFeSSL SSL;
    TXmlSignPassos Passos{SSL};
};

TEST_F(XmlSignClass, InserirModeloAssinaturaBeforeTheLastClosingTag) {
    // The inner evento closes first, so a search for the first closing tag would put the template
    // in the wrong place. The trailing "depois" shows what happens to text after the tag.
    const AnsiString Xml =
        "<evento versao=\"1.00\"><infEvento Id=\"ID1\"><evento>x</evento></infEvento></evento>depois";
    // The result ends at the closing tag used for the insertion, so "depois" is gone. The
    // reference takes its value, ID1, from the Id attribute in the text.
    EXPECT_EQ(Passos.InserirModeloAssinatura(Xml, true, "evento", ""),
              "<evento versao=\"1.00\"><infEvento Id=\"ID1\"><evento>x</evento></infEvento>" +
                  MontarModeloAssinatura("ID1", true, "") + "</evento>");
    // With infEvento as the element, the cut comes earlier: the outer </evento> is lost along with
    // "depois". The last argument is passed on to the template as it is.
    EXPECT_EQ(Passos.InserirModeloAssinatura(Xml, false, "infEvento", " Id=\"S\""),
              "<evento versao=\"1.00\"><infEvento Id=\"ID1\"><evento>x</evento>" +
                  MontarModeloAssinatura("ID1", false, " Id=\"S\"") + "</infEvento>");
}

TEST_F(XmlSignClass, InserirModeloAssinaturaFailures) {
    struct Caso {
        const char* Xml;
        const char* docElement;
        const char* Mensagem;
    };
    // In the second case <evento/> closes itself and does not count as a closing tag. The third
    // has two faults, single quotes around the Id and no envEvento, and the message shows which is
    // met first.
    const Caso Casos[] = {
        {"<evento><infEvento Id=\"ID1\"/></evento>", "envEvento",
         "Não encontrei final do elemento: </envEvento>"},
        {"<evento><infEvento Id=\"ID1\"/><evento/>", "evento", "Não encontrei final do elemento: </evento>"},
        // The reference is looked for first; its failure comes through unchanged.
        {"<evento><infEvento Id='ID1'/></evento>", "envEvento", "Não encontrei inicio do URI: aspas inicial"},
    };
    for (const auto& c : Casos) {
        try {
            Passos.InserirModeloAssinatura(c.Xml, false, c.docElement, "");
            // Records the failure and lets the loop go on to the remaining cases.
            ADD_FAILURE() << "no exception for " << c.Xml;
        } catch (const EVornDFeException& e) {
            EXPECT_EQ(e.what(), A(c.Mensagem)) << c.Xml;
        }
    }
}

TEST_F(XmlSignClass, NormalizarXMLAssinado) {
    // The blank in DigestValue lies before SignatureValue, outside the range that is cleaned, so
    // it must still be there in the expected texts.
    const AnsiString Inicio =
        "<evento><infEvento Id=\"ID1\"/><Signature><SignedInfo><DigestValue>a b</DigestValue></SignedInfo>";
    // Holds a blank in its signature value and two certificates, so both the cleaning and the
    // reduction of the chain would leave a trace if they reached this earlier signature.
    const AnsiString AnteriorAssinado =
        "<lote><evento><Signature><SignatureValue>a b</SignatureValue><KeyInfo><X509Data><X509Certificate>R"
        "</X509Certificate><X509Certificate>V 1</X509Certificate></X509Data></KeyInfo></Signature></evento>";
    struct Caso {
        const char* Nome;
        AnsiString Xml;
        // Empty stands for no certificate given; the last one already in the signature is then
        // kept.
        AnsiString Certificado;
        AnsiString Esperado;
    };
    // With a certificate given, the chain RAIZ, AC, EU shrinks to NOVO alone; without one, EU
    // stays as the last. Blanks go from SignatureValue to the end of KeyInfo: "s 1\n s2 " becomes
    // "s1s2" and "M I I" becomes "MII", while "a b" in outro is kept. Line breaks go from the
    // whole text. An empty KeyInfo is filled when a certificate is given and stays empty when none
    // is, as the second and the last case show.
    const Caso Casos[] = {
        {"chain in X509Data replaced by the given certificate",
         Inicio +
             "<SignatureValue>s1\r\ns2</SignatureValue><KeyInfo><X509Data><X509Certificate>RAIZ</"
             "X509Certificate>"
             "<X509Certificate>AC</X509Certificate><X509Certificate>EU</X509Certificate></X509Data></KeyInfo>"
             "</Signature></evento>",
         "NOVO",
         Inicio +
             "<SignatureValue>s1s2</SignatureValue><KeyInfo><X509Data><X509Certificate>NOVO</X509Certificate>"
             "</X509Data></KeyInfo></Signature></evento>"},
        {"empty KeyInfo gets X509Data with the given certificate",
         Inicio + "<SignatureValue>s</SignatureValue><KeyInfo></KeyInfo></Signature></evento>", "NOVO",
         Inicio +
             "<SignatureValue>s</SignatureValue><KeyInfo><X509Data><X509Certificate>NOVO</X509Certificate>"
             "</X509Data></KeyInfo></Signature></evento>"},
        {"no KeyInfo: nothing to replace", Inicio + "<SignatureValue>s</SignatureValue></Signature></evento>",
         "NOVO", Inicio + "<SignatureValue>s</SignatureValue></Signature></evento>"},
        {"without certificate only the last one stays",
         Inicio +
             "<SignatureValue>s</SignatureValue><KeyInfo><X509Data><X509Certificate>RAIZ</X509Certificate>"
             "<X509Certificate>AC</X509Certificate><X509Certificate>EU</X509Certificate></X509Data></KeyInfo>"
             "</Signature></evento>",
         "",
         Inicio + "<SignatureValue>s</SignatureValue><KeyInfo><X509Data><X509Certificate>EU</X509Certificate>"
                  "</X509Data></KeyInfo></Signature></evento>"},
        {"blanks removed from SignatureValue to the end of KeyInfo only",
         Inicio + "<SignatureValue>s 1\n s2 </SignatureValue><KeyInfo><X509Data><X509Certificate>M I I"
                  "</X509Certificate></X509Data></KeyInfo></Signature><outro>a b</outro></evento>",
         "",
         Inicio + "<SignatureValue>s1s2</SignatureValue><KeyInfo><X509Data><X509Certificate>MII"
                  "</X509Certificate></X509Data></KeyInfo></Signature><outro>a b</outro></evento>"},
        // Only the last signature of the text is touched.
        {"certificate given: earlier signature left alone",
         AnteriorAssinado + "<evento><Signature><SignatureValue>s 2</SignatureValue><KeyInfo></KeyInfo>"
                            "</Signature></evento></lote>",
         "NOVO",
         AnteriorAssinado +
             "<evento><Signature><SignatureValue>s2</SignatureValue><KeyInfo><X509Data>"
             "<X509Certificate>NOVO</X509Certificate></X509Data></KeyInfo></Signature></evento></lote>"},
        {"no certificate: chain of the earlier signature left alone",
         AnteriorAssinado +
             "<evento><Signature><SignatureValue>s 2</SignatureValue><KeyInfo><X509Data>"
             "<X509Certificate>A</X509Certificate><X509Certificate>B</X509Certificate></X509Data>"
             "</KeyInfo></Signature></evento></lote>",
         "",
         AnteriorAssinado +
             "<evento><Signature><SignatureValue>s2</SignatureValue><KeyInfo><X509Data>"
             "<X509Certificate>B</X509Certificate></X509Data></KeyInfo></Signature></evento></lote>"},
        {"declaration other than UTF-8 removed, line breaks removed everywhere",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<evento>\n<a>x y</a>\r\n</evento>", "",
         "<evento><a>x y</a></evento>"},
        {"UTF-8 declaration kept",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<evento><SignatureValue> s </SignatureValue><KeyInfo>"
         "</KeyInfo></evento>",
         "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><evento><SignatureValue>s</SignatureValue><KeyInfo>"
         "</KeyInfo></evento>"},
    };
    // A mismatch does not end the loop; the case's name in the message tells which one failed.
    for (const auto& c : Casos) {
        EXPECT_EQ(Passos.NormalizarXMLAssinado(c.Xml, c.Certificado), c.Esperado) << c.Nome;
    }
}

}  // namespace
