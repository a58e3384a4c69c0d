/*
 * Provides an MSXML-style document, node and schema cache on top of libxml2. Callers work in the
 * platform's 8-bit text while libxml2 works in UTF-8, so strings are converted on the way in and
 * out. loadXML must succeed before selecting, serialising or validating gives a result; a node
 * searches through the document it came from, using that document's registered prefixes. Load and
 * validation failures come back as a parse error record, whereas bad arguments and unusable
 * schemas throw.
 */
#include "platform/MsXml.h"

#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Com.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

namespace msxml {

namespace {

constexpr com::HRESULT E_FAIL = static_cast<com::HRESULT>(0x80004005);
constexpr com::HRESULT E_INVALIDARG = static_cast<com::HRESULT>(0x80070057);

struct XPathContextDeleter {
    void operator()(xmlXPathContext* Ctx) const { xmlXPathFreeContext(Ctx); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject* Obj) const { xmlXPathFreeObject(Obj); }
};
struct BufferDeleter {
    void operator()(xmlBuffer* Buffer) const { xmlBufferFree(Buffer); }
};
struct XmlCharDeleter {
    void operator()(xmlChar* Text) const { xmlFree(Text); }
};
struct SchemaParserDeleter {
    void operator()(xmlSchemaParserCtxt* Ctx) const { xmlSchemaFreeParserCtxt(Ctx); }
};
struct SchemaValidDeleter {
    void operator()(xmlSchemaValidCtxt* Ctx) const { xmlSchemaFreeValidCtxt(Ctx); }
};
// Releases the strings held inside the error but not the structure itself, which lives on the
// caller's stack.
struct ErrorReset {
    void operator()(xmlError* Error) const { xmlResetError(Error); }
};

// The pointer is borrowed from the string; a temporary passed in lasts only to the end of the
// calling expression.
const xmlChar* X(const std::string& Text) {
    return reinterpret_cast<const xmlChar*>(Text.c_str());
}

// libxml2's UTF-8 as the platform's 8-bit text: a character the code page lacks becomes "?".
std::string Ansi(std::string_view Utf8) {
    // The lossy converter takes a path, so the text is wrapped in one; no file is touched.
    return platform::FromSystemPathLossy(std::filesystem::path(std::string(Utf8)));
}

// libxml2's messages end in a line feed.
std::string Reason(const char* Message) {
    std::string Text = Message ? Ansi(Message) : std::string();
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) {
        Text.pop_back();
    }
    return Text;
}

bool StartsWithDeclaration(std::string_view Xml) {
    const auto p = Xml.find_first_not_of(" \t\r\n");
    return p != std::string_view::npos && Xml.substr(p).starts_with("<?xml");
}

bool IsBlank(char C) {
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\v';
}

// Prefixes are limited to ASCII; digits, "." and "-" are refused as the first character.
bool IsNameChar(char C, bool First) {
    const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    return Letter || (!First && ((C >= '0' && C <= '9') || C == '.' || C == '-'));
}

// Declarations xmlns:prefix="uri" (or with single quotes) separated by blanks, as prefix -> uri; none when
// the text holds anything else.
std::optional<std::map<std::string, std::string>> NamespaceDeclarations(std::string_view Text) {
    // For example, xmlns:a="u1" xmlns:b='u2' yields a -> u1 and b -> u2. Empty text yields an
    // empty map, which is a valid result and distinct from nullopt.
    std::map<std::string, std::string> Namespaces;
    std::size_t Pos = 0;
    const auto SkipBlanks = [&] {
        while (Pos < Text.size() && IsBlank(Text[Pos])) {
            ++Pos;
        }
    };
    while (Pos < Text.size()) {
        SkipBlanks();
        constexpr std::string_view Start = "xmlns:";
        if (!Text.substr(Pos).starts_with(Start)) {
            return std::nullopt;
        }
        Pos += Start.size();
        const std::size_t Name = Pos;
        while (Pos < Text.size() && IsNameChar(Text[Pos], Pos == Name)) {
            ++Pos;
        }
        const std::string Prefix(Text.substr(Name, Pos - Name));
        SkipBlanks();
        if (Prefix.empty() || Pos >= Text.size() || Text[Pos] != '=') {
            return std::nullopt;
        }
        ++Pos;
        SkipBlanks();
        if (Pos >= Text.size() || (Text[Pos] != '"' && Text[Pos] != '\'')) {
            return std::nullopt;
        }
        // The value ends at the same kind of quote that opened it, so it may contain the other
        // kind.
        const std::size_t End = Text.find(Text[Pos], Pos + 1);
        if (End == std::string_view::npos) {
            return std::nullopt;
        }
        // When a prefix is declared twice, the later URI wins.
        Namespaces[Prefix] = std::string(Text.substr(Pos + 1, End - Pos - 1));
        Pos = End + 1;
        // Trailing blanks are consumed here, so that they end the loop instead of being taken for
        // a malformed declaration.
        SkipBlanks();
    }
    return Namespaces;
}

// The first schema error found while validating.
void KeepFirstError(void* User, xmlErrorPtr Error) {
    auto& Result = *static_cast<IXMLDOMParseError*>(User);
    // A non-zero errorCode also marks that an error is already kept. That is why a code of 0 is
    // stored as -1: otherwise the next error would overwrite this one.
    if (Result.errorCode == 0 && Error) {
        Result.errorCode = Error->code != 0 ? Error->code : -1;
        Result.line = Error->line;
        // libxml2 reports the column in int2.
        Result.linepos = Error->int2;
        Result.reason = Reason(Error->message);
    }
}

}  // namespace

IXMLDOMNode IXMLDOMNode::selectSingleNode(const std::string& XPath) const {
    // An empty node selects another empty node, so chained selections need no check in between.
    return FDocument && FNode ? FDocument->Select(FNode, XPath) : IXMLDOMNode();
}

std::string IXMLDOMNode::text() const {
    if (!FNode) {
        return {};
    }
    // libxml2 returns a newly allocated string with the text of all descendants joined:
    // <a>x<b>y</b></a> gives "xy". The caller has to free it.
    const std::unique_ptr<xmlChar, XmlCharDeleter> Content(xmlNodeGetContent(FNode));
    return Content ? Ansi(reinterpret_cast<const char*>(Content.get())) : std::string();
}

void XMLSchemaCache50::add(const std::string& NamespaceURI, const std::string& SchemaFile) {
    // The entry is completed before it enters the map, so a failed add leaves a schema already
    // registered for the namespace in place.
    Entry Novo;
    Novo.Document.reset(
        xmlReadFile(platform::ToSystemPath(SchemaFile).c_str(), nullptr, xmlsecengine::kSafeParseOptions));
    if (!Novo.Document) {
        throw com::EOleException(E_FAIL, A("Schema não pôde ser lido: ") + SchemaFile);
    }
    // libxml2 leaves ownership of a document passed this way with the caller, so the entry keeps
    // it next to the schema.
    const std::unique_ptr<xmlSchemaParserCtxt, SchemaParserDeleter> Parser(
        xmlSchemaNewDocParserCtxt(Novo.Document.get()));
    if (Parser) {
        // The empty handler keeps schema errors off the console; failure shows as a null schema.
        xmlSchemaSetParserStructuredErrors(
            Parser.get(), [](void*, xmlErrorPtr) {}, nullptr);
        Novo.Schema.reset(xmlSchemaParse(Parser.get()));
    }
    // Also reached when no parser context could be created.
    if (!Novo.Schema) {
        throw com::EOleException(E_FAIL, A("Schema inválido: ") + SchemaFile);
    }
    // Replaces an earlier schema for the same namespace, which ends the life of pointers Find
    // returned for it.
    FSchemas.insert_or_assign(NamespaceURI, std::move(Novo));
}

// The cache keeps ownership of the returned schema; null means none is registered.
xmlSchema* XMLSchemaCache50::Find(const std::string& NamespaceURI) const {
    const auto Item = FSchemas.find(NamespaceURI);
    return Item == FSchemas.end() ? nullptr : Item->second.Schema.get();
}

bool DOMDocument50::loadXML(const std::string& Xml) {
    // The former document goes first, so a failed load leaves none behind. Nodes selected from it
    // must not be used afterwards.
    FDoc.reset();
    FParseError = {};
    xmlError Error{};
    // Frees the error's strings on every way out, after the reason has been copied.
    const std::unique_ptr<xmlError, ErrorReset> Reset(&Error);
    // The text is the platform's 8-bit text whatever its declaration says.
    FDoc = xmlsecengine::ReadSafely(platform::Cp1252ToUtf8(Xml), "UTF-8",
                                    preserveWhiteSpace ? 0 : XML_PARSE_NOBLANKS, &Error);
    if (!FDoc) {
        // A failure without a code becomes -1, because 0 would read as success.
        FParseError.errorCode = Error.code != 0 ? Error.code : -1;
        FParseError.line = Error.line;
        FParseError.linepos = Error.int2;
        FParseError.reason = Error.message ? Reason(Error.message) : A("Documento sem elemento raiz");
        return false;
    }
    // Remembered for xml(), which writes a declaration only if the loaded text had one.
    FHadDeclaration = StartsWithDeclaration(Xml);
    return true;
}

void DOMDocument50::setProperty(const std::string& Name, const std::string& Value) {
    if (Name != "SelectionNamespaces") {
        throw com::EOleException(E_INVALIDARG, "Propriedade desconhecida: " + Name);
    }
    std::optional<std::map<std::string, std::string>> Namespaces = NamespaceDeclarations(Value);
    if (!Namespaces) {
        throw com::EOleException(E_INVALIDARG, A("SelectionNamespaces inválido: ") + Value);
    }
    // Replaces all earlier prefixes instead of adding to them; a malformed value has thrown before
    // this, leaving them unchanged.
    FNamespaces = std::move(*Namespaces);
}

IXMLDOMNode DOMDocument50::selectSingleNode(const std::string& XPath) const {
    // The document itself is the context node, so a relative path starts at the root element's
    // level.
    return FDoc ? Select(reinterpret_cast<xmlNode*>(FDoc.get()), XPath) : IXMLDOMNode();
}

IXMLDOMNode DOMDocument50::Select(xmlNode* Context, const std::string& XPath) const {
    const std::unique_ptr<xmlXPathContext, XPathContextDeleter> Ctx(xmlXPathNewContext(FDoc.get()));
    if (!Ctx) {
        throw std::bad_alloc();
    }
    // In XPath 1.0 a name without a prefix matches only elements in no namespace, so elements
    // under a default namespace are reached through a prefix registered here.
    for (const auto& [Prefix, Uri] : FNamespaces) {
        xmlXPathRegisterNs(Ctx.get(), X(Prefix), X(platform::Cp1252ToUtf8(Uri)));
    }
    // Relative expressions start from this node; one beginning with "/" still starts at the
    // document.
    Ctx->node = Context;
    // A bad expression is reported by the exception below, not on the console.
    Ctx->error = [](void*, xmlErrorPtr) {};
    const std::string Expression = platform::Cp1252ToUtf8(XPath);
    const std::unique_ptr<xmlXPathObject, XPathObjectDeleter> Result(
        xmlXPathEvalExpression(X(Expression), Ctx.get()));
    if (!Result) {
        throw com::EOleException(E_INVALIDARG, A("Expressão XPath inválida: ") + XPath);
    }
    // An expression that yields a number, string or boolean, such as count(//a), gives an empty
    // node just like one without a match.
    if (Result->type != XPATH_NODESET || xmlXPathNodeSetIsEmpty(Result->nodesetval)) {
        return {};
    }
    // Only the node set is freed with Result; element and attribute nodes belong to the document
    // and stay valid as long as it does.
    return {this, xmlXPathNodeSetItem(Result->nodesetval, 0)};
}

std::string DOMDocument50::xml() const {
    if (!FDoc) {
        return {};
    }
    const std::unique_ptr<xmlBuffer, BufferDeleter> Buffer(xmlBufferCreate());
    if (!Buffer) {
        throw std::bad_alloc();
    }
    // The code page's encoder writes a character it lacks as a character reference.
    xmlSaveCtxt* Save = xmlSaveToBuffer(Buffer.get(), "windows-1252", XML_SAVE_NO_DECL);
    if (!Save) {
        throw com::EOleException(E_FAIL, "xmlSaveToBuffer");
    }
    const long Written = xmlSaveDoc(Save, FDoc.get());
    // Closing flushes the pending output into the buffer and frees the save context, so it comes
    // first in the test and runs even when saving failed. The buffer is read only after it.
    if (xmlSaveClose(Save) < 0 || Written < 0) {
        throw com::EOleException(E_FAIL, "xmlSaveDoc");
    }
    // The serialiser was told to omit the declaration; this fixed one, without an encoding, takes
    // its place.
    std::string Text = FHadDeclaration ? "<?xml version=\"1.0\"?>\r\n" : "";
    Text.append(reinterpret_cast<const char*>(xmlBufferContent(Buffer.get())),
                static_cast<std::size_t>(xmlBufferLength(Buffer.get())));
    return Text;
}

IXMLDOMParseError DOMDocument50::validate() const {
    IXMLDOMParseError Result;
    xmlNode* Root = FDoc ? xmlDocGetRootElement(FDoc.get()) : nullptr;
    if (!Root) {
        Result.errorCode = -1;
        Result.reason = A("Documento não carregado");
        return Result;
    }
    // The root element's namespace picks the schema; a root without one looks up the empty string.
    const std::string Namespace =
        Root->ns && Root->ns->href ? Ansi(reinterpret_cast<const char*>(Root->ns->href)) : std::string();
    xmlSchema* Schema = FSchemas ? FSchemas->Find(Namespace) : nullptr;
    if (!Schema) {
        Result.errorCode = XML_SCHEMAV_CVC_ELT_1;
        Result.reason = A("Nenhum schema para o namespace '") + Namespace + "'";
        return Result;
    }
    const std::unique_ptr<xmlSchemaValidCtxt, SchemaValidDeleter> Validator(xmlSchemaNewValidCtxt(Schema));
    if (!Validator) {
        throw std::bad_alloc();
    }
    // The handler writes straight into Result, so its details are filled in during the validation
    // call below.
    xmlSchemaSetValidStructuredErrors(Validator.get(), KeepFirstError, &Result);
    const int Code = xmlSchemaValidateDoc(Validator.get(), FDoc.get());
    // A non-zero outcome for which no error was delivered still has to fail, since errorCode 0
    // means a valid document.
    if (Code != 0 && Result.errorCode == 0) {
        Result.errorCode = Code;
        Result.reason = A("Falha interna na validação");
    }
    return Result;
}

}  // namespace msxml
