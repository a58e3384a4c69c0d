/*
 * Pins down, character by character, how three free functions treat signature XML as plain text:
 * one builds an empty signature skeleton, one pulls out the id that its reference points to, one
 * tells whether a document already carries a signature. The tests share no state and can run in
 * any order. Where several inputs matter they stand in a local table, and a loop prints the XML of
 * the case that fails.
 */
#include "security/VornDFeUtil.h"

#include <gtest/gtest.h>

#include "documents/VornDFeException.h"

namespace {

TEST(MontarModeloAssinatura, WritesTheWholeSkeletonWithCertificateSlot) {
    EXPECT_EQ(MontarModeloAssinatura("ID2102003519", true, ""),
              "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"
              "<SignedInfo>"
              "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
              "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
              "<Reference URI=\"#ID2102003519\">"
              "<Transforms>"
              "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
              "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
              "</Transforms>"
              "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
              "<DigestValue></DigestValue>"
              "</Reference>"
              "</SignedInfo>"
              "<SignatureValue></SignatureValue>"
              "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>"
              "</Signature>");
}

// The KeyInfo element stays even without the certificate slot, just empty. Searching for the bare
// text X509 covers both X509Data and X509Certificate, opening and closing tags alike.
TEST(MontarModeloAssinatura, EmptyKeyInfoWithoutCertificateSlot) {
    const AnsiString Modelo = MontarModeloAssinatura("ID1", false, "");
    EXPECT_NE(Modelo.find("<SignatureValue></SignatureValue><KeyInfo></KeyInfo></Signature>"),
              AnsiString::npos);
    EXPECT_EQ(Modelo.find("X509"), AnsiString::npos);
}

TEST(MontarModeloAssinatura, EmptyIdGivesEmptyUri) {
    EXPECT_NE(MontarModeloAssinatura("", false, "").find("<Reference URI=\"\">"), AnsiString::npos);
}

TEST(MontarModeloAssinatura, IdSignatureStandsVerbatimInStartTag) {
    // Calling rfind with position 0 can match only at index 0, so a result of 0 means that the
    // skeleton starts with this text.
    EXPECT_EQ(MontarModeloAssinatura("X", false, " Id=\"Ass1\"")
                  .rfind("<Signature xmlns=\"http://www.w3.org/"
                         "2000/09/xmldsig#\" Id=\"Ass1\"><SignedInfo>",
                         0),
              0u);
    // No blank of its own: a text without leading blank runs into the namespace's closing quote.
    EXPECT_EQ(MontarModeloAssinatura("X", false, "Id=\"A\"").rfind("xmldsig#\"Id=\"A\"><SignedInfo>"),
              AnsiString("<Signature xmlns=\"http://www.w3.org/2000/09/").size());
}

// The search is for the text Id= and not for a parsed attribute. In <ab Id="X"/> that text begins
// at the fifth character and is missed; in <abc Id="X"/> it begins at the sixth and is found.
TEST(ExtrairIdReferencia, TakesTheFirstIdAttributeFromTheSixthCharacter) {
    struct Caso {
        const char* Xml;
        const char* Esperado;
    };
    const Caso Casos[] = {
        {"<evento versao=\"1.00\"><infEvento Id=\"ID2102001\"><cOrgao>91</cOrgao></infEvento></evento>",
         "ID2102001"},
        // Any attribute whose name ends in Id counts; the first one wins.
        {"<envEvento><idLote>1</idLote><evento><infEvento xId=\"A\" Id=\"B\"/></evento></envEvento>", "A"},
        {"<evento><infEvento versao=\"1.00\"/></evento>", ""},
        // "Id=" within the first five characters is not looked at.
        {"<ab Id=\"X\"/>", ""},
        {"<abc Id=\"X\"/>", "X"},
        // Single quotes are not recognised: the next double quote opens the value.
        {"<evento><inf Id='A' b=\"C\"/></evento>", "C"},
        {"<evento><inf Id=\"\"/></evento>", ""},
    };
    for (const auto& c : Casos) {
        EXPECT_EQ(ExtrairIdReferencia(c.Xml), c.Esperado) << c.Xml;
    }
}

// The first input has no double quote after Id=, the second has an opening one that is never
// closed, so each reaches a different message.
TEST(ExtrairIdReferencia, RaisesForMissingQuotes) {
    struct Caso {
        const char* Xml;
        const char* Mensagem;
    };
    const Caso Casos[] = {
        {"<evento><inf Id='A'/></evento>", "Não encontrei inicio do URI: aspas inicial"},
        {"<evento><inf Id=\"A/></evento>", "Não encontrei inicio do URI: aspas final"},
    };
    for (const auto& c : Casos) {
        try {
            ExtrairIdReferencia(c.Xml);
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.Xml;
        } catch (const EVornDFeException& e) {
            EXPECT_EQ(e.what(), A(c.Mensagem));
        }
    }
}

// The tag's opening bracket must stand directly before the name, which rules out the ds: prefix
// and plain text. The end of the name is not checked, so SignatureValue counts as well.
TEST(ContemAssinatura, MatchesUnprefixedSignatureInAnyCase) {
    struct Caso {
        const char* Xml;
        bool Esperado;
    };
    const Caso Casos[] = {
        {"<evento><Signature xmlns=\"x\"/></evento>", true},
        {"<evento><SIGNATURE/></evento>", true},
        {"<evento><SignatureValue>a</SignatureValue></evento>", true},
        {"<evento><ds:Signature/></evento>", false},
        {"<evento>Signature</evento>", false},
        {"", false},
    };
    for (const auto& c : Casos) {
        EXPECT_EQ(ContemAssinatura(c.Xml), c.Esperado) << c.Xml;
    }
}

}  // namespace
