#pragma once

// The MSXML DOM document and schema cache the XML-signature back-ends use, over libxml2. Texts
// handed in and out are Windows-1252 (the platform's 8-bit code page). Loading is always synchronous
// and never reads anything outside the text: no network, no external entities or DTDs.

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <memory>
#include <string>

#include "platform/XmlSecEngine.h"

namespace msxml {

class DOMDocument50;

struct IXMLDOMParseError {
    // 0 when there is no error; otherwise libxml2's error number.
    long errorCode = 0;
    long line = 0;
    long linepos = 0;
    std::string reason;
};

// A node of a document, valid while the document lives; empty when a selection found nothing.
class IXMLDOMNode {
public:
    IXMLDOMNode() = default;
    IXMLDOMNode(const DOMDocument50* Document, xmlNode* Node) : FDocument(Document), FNode(Node) {}
    explicit operator bool() const { return FNode != nullptr; }

    // The first node the path selects from here, with the document's SelectionNamespaces.
    IXMLDOMNode selectSingleNode(const std::string& XPath) const;
    // Text content (Windows-1252).
    std::string text() const;

    xmlNode* Native() const { return FNode; }

private:
    const DOMDocument50* FDocument = nullptr;
    xmlNode* FNode = nullptr;
};

// Parsed schemas by target namespace.
class XMLSchemaCache50 {
public:
    // Raises com::EOleException when the file cannot be read or is no valid schema.
    void add(const std::string& NamespaceURI, const std::string& SchemaFile);
    xmlSchema* Find(const std::string& NamespaceURI) const;

private:
    struct SchemaDeleter {
        void operator()(xmlSchema* Schema) const { xmlSchemaFree(Schema); }
    };
    struct Entry {
        std::unique_ptr<xmlDoc, xmlsecengine::DocDeleter> Document;
        std::unique_ptr<xmlSchema, SchemaDeleter> Schema;
    };
    std::map<std::string, Entry> FSchemas;
};

class DOMDocument50 {
public:
    DOMDocument50() = default;
    DOMDocument50(const DOMDocument50&) = delete;
    DOMDocument50& operator=(const DOMDocument50&) = delete;

    // Accepted as the platform takes them; loading is synchronous and externals are never resolved
    // whatever they say.
    bool async = true;
    bool validateOnParse = true;
    bool resolveExternals = false;
    // False: whitespace-only text between elements is dropped while loading.
    bool preserveWhiteSpace = false;

    // Replaces the document; false (with parseError filled) when the text is not well-formed.
    bool loadXML(const std::string& Xml);
    // "SelectionNamespaces": blank-separated xmlns:prefix="uri" declarations for the selections.
    // Raises com::EOleException for another property or a malformed value.
    void setProperty(const std::string& Name, const std::string& Value);
    IXMLDOMNode selectSingleNode(const std::string& XPath) const;
    // The document as text; an XML declaration read with the text comes out without its encoding.
    std::string xml() const;
    const IXMLDOMParseError& parseError() const { return FParseError; }

    // Not owned; must outlive the validation.
    void putref_schemas(const XMLSchemaCache50* Schemas) { FSchemas = Schemas; }
    // Validates the loaded document against the schema of its root's namespace.
    IXMLDOMParseError validate() const;

    xmlDoc* Native() const { return FDoc.get(); }
    IXMLDOMNode Select(xmlNode* Context, const std::string& XPath) const;

private:
    xmlsecengine::DocPtr FDoc;
    bool FHadDeclaration = false;
    std::map<std::string, std::string> FNamespaces;
    IXMLDOMParseError FParseError;
    const XMLSchemaCache50* FSchemas = nullptr;
};

}  // namespace msxml
