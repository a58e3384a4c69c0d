/*
 * Checks the XML document as its callers use it: text is loaded, prefixes are declared through a
 * property, and nodes are then selected by path. The tests also cover the 8-bit text going in and
 * out, the error details of a failed load, and external entities.
 */
#include "platform/MsXml.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Com.h"
#include "platform/Text.h"

namespace {

TEST(MsXmlDocument, SelectionUsesTheDeclaredPrefixesWhateverTheirQuotes) {
    msxml::DOMDocument50 Documento;
    ASSERT_TRUE(Documento.loadXML("<a xmlns=\"urn:a\"><b xmlns=\"urn:b\"><c>texto</c></b></a>"));
    Documento.setProperty("SelectionNamespaces", " xmlns:x = \"urn:a\"\t\r\nxmlns:y='urn:b' ");

    EXPECT_EQ(Documento.selectSingleNode("/x:a/y:b/y:c").text(), "texto");
    // c inherits urn:b from its parent, so x:c matches nothing; that gives an empty node, not an
    // exception.
    EXPECT_FALSE(Documento.selectSingleNode("//x:c"));
    const msxml::IXMLDOMNode B = Documento.selectSingleNode("//y:b");
    EXPECT_EQ(B.selectSingleNode(".//y:c").text(), "texto");

    for (const char* Invalido :
         {"xmlns:x=urn:a", "xmlns:x=\"urn:a\" lixo", " ", "xmlns:='urn:a'", "xmlns:1x='urn:a'",
          "xmlns:x 'urn:a'", "xmlns:x='urn:a", "xmlns:x='urn:a\"", "xmlns:x"}) {
        EXPECT_THROW(Documento.setProperty("SelectionNamespaces", Invalido), com::EOleException) << Invalido;
    }
    // Unlike a path without matches, a prefix that was not declared is an error.
    EXPECT_THROW(Documento.selectSingleNode("//z:c"), com::EOleException);
}

TEST(MsXmlDocument, TextIsTheCodePagesBothWays) {
    msxml::DOMDocument50 Documento;
    Documento.preserveWhiteSpace = true;
    // The declaration's encoding does not matter: the text is the 8-bit code page's.
    ASSERT_TRUE(Documento.loadXML(A("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a> ação &#x4E2D; </a>")));

    // Hexadecimal 4E2D is 20013 in decimal. The code page lacks that character, so it stays a
    // numeric reference, while "ação" comes back as plain bytes.
    EXPECT_EQ(Documento.xml(), A("<?xml version=\"1.0\"?>\r\n<a> ação &#20013; </a>\n"));
}

TEST(MsXmlDocument, ParseErrorSaysWhere) {
    msxml::DOMDocument50 Documento;
    EXPECT_FALSE(Documento.loadXML("<a>\n  <b></a>"));
    const msxml::IXMLDOMParseError& Erro = Documento.parseError();
    EXPECT_NE(Erro.errorCode, 0);
    EXPECT_EQ(Erro.line, 2);
    EXPECT_GT(Erro.linepos, 0);
    EXPECT_FALSE(Erro.reason.empty());
    EXPECT_FALSE(Documento.selectSingleNode("/a"));
}

TEST(MsXmlDocument, ExternalEntitiesAreNeverRead) {
    msxml::DOMDocument50 Documento;
    // Even with external resolution asked for, the entity's file must not reach the text.
    Documento.resolveExternals = true;
    ASSERT_TRUE(Documento.loadXML("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"));
    EXPECT_EQ(Documento.xml().find("root:"), std::string::npos) << Documento.xml();
}

}  // namespace
