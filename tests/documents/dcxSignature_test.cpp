/*
 * Compares the whole text left in a TGerador after TSignature::GerarXML, once with every value set
 * and once with just the URI, so a change in tag order, in an attribute or in an algorithm address
 * fails a test.
 */
#include "documents/dcxSignature.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/dcxGerador.h"

namespace {

// The part up to the digest is the same in both expected texts. The tests set URI to the bare 44
// digits, and the Reference is expected to carry them with "#NFe" in front.
const AnsiString kInicio =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<Reference URI=\"#NFe43150612345678000195550010000012341123456789\"><Transforms>"
    "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>";

TEST(Signature, AppendsTheSignatureBlockToTheWritersText) {
    TGerador gerador;
    // Text already in the writer must survive: the block is expected after this tag, not in its
    // place.
    gerador.ArquivoFormatoXML = "<NFe>";
    TSignature assinatura(gerador);
    assinatura.URI = "43150612345678000195550010000012341123456789";
    assinatura.DigestValue = "q83+Bf1PtTvtyiZbV2sxq4ySIac=";
    assinatura.SignatureValue = "c2lnbmF0dXJl&dmFsdWU=";  // written as given, never escaped
    assinatura.X509Certificate = "TUlJQ2VydA==";

    EXPECT_TRUE(assinatura.GerarXML());
    EXPECT_EQ(gerador.ArquivoFormatoXML,
              "<NFe>" + kInicio +
                  "<DigestValue>q83+Bf1PtTvtyiZbV2sxq4ySIac=</DigestValue></Reference></SignedInfo>"
                  "<SignatureValue>c2lnbmF0dXJl&dmFsdWU=</SignatureValue>"
                  "<KeyInfo><X509Data><X509Certificate>TUlJQ2VydA==</X509Certificate></X509Data></KeyInfo>"
                  "</Signature>");
}

TEST(Signature, EmptyValuesKeepBothTagsAndFormNoAlert) {
    TGerador gerador;
    TSignature assinatura(gerador);
    assinatura.URI = "43150612345678000195550010000012341123456789";

    // The digest, signature and certificate were never set, yet the result is still true and the
    // elements are written empty, not left out.
    EXPECT_TRUE(assinatura.GerarXML());
    EXPECT_EQ(gerador.ArquivoFormatoXML,
              kInicio +
                  "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
                  "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>");
}

}  // namespace
