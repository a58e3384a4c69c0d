/*
 * Wraps libxml2, xmlsec1 and OpenSSL for checking request documents: parsing, finding elements,
 * schema validation and event signatures. An XmlSecurity object sets the libraries up and must
 * outlive the work done with them. Signature checking runs in stages, each ending the check on
 * failure: the reference must point at the event, the embedded certificate must be readable and
 * chain to the CA bundle, and only then is the signature itself computed. Element pointers
 * returned by the search functions still belong to their document.
 */
#include "XmlChecks.h"

#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <stdexcept>

#include "documents/VornCompactacao.h"
#include "documents/dcxConsts.h"
#include "platform/StrUtils.h"
#include "security/VornDFeSSL.h"

namespace nfeserver {
namespace {

// xmlFree is a function pointer variable, not a function, so it cannot be a template argument
// itself; this wrapper can.
void FreeXmlChar(xmlChar* text) {
    xmlFree(text);
}

using XmlText = std::unique_ptr<xmlChar, Release<FreeXmlChar>>;
using XmlBuffer = std::unique_ptr<xmlBuffer, Release<xmlBufferFree>>;
using SchemaParser = std::unique_ptr<xmlSchemaParserCtxt, Release<xmlSchemaFreeParserCtxt>>;
using SchemaContext = std::unique_ptr<xmlSchemaValidCtxt, Release<xmlSchemaFreeValidCtxt>>;
using DSigContext = std::unique_ptr<xmlSecDSigCtx, Release<xmlSecDSigCtxDestroy>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Release<X509_STORE_CTX_free>>;

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Compares the namespace URI, so the prefix used does not matter and an element without a
// namespace never matches. The type is tested first because some other libxml2 node kinds have no
// ns field.
bool IsElement(const xmlNode* node, const char* name, const char* ns) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, X(name)) && node->ns != nullptr &&
           xmlStrEqual(node->ns->href, X(ns));
}

// The context is the caller's std::string. Later errors are dropped because the message is no
// longer empty, and Trim removes the line break libxml2 puts at the end.
void KeepFirstError(void* context, xmlError* error) {
    auto& message = *static_cast<std::string*>(context);
    if (message.empty() && error != nullptr && error->message != nullptr) {
        message = Trim(error->message);
    }
}

}  // namespace

XmlSecurity::XmlSecurity() {
    xmlInitParser();
    if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
        xmlSecCryptoInit() < 0) {
        throw std::runtime_error("xmlsec1 could not be initialised");
    }
    // Failures become answer codes; xmlsec1's own report would break the one-line-per-request log.
    xmlSecErrorsDefaultCallbackEnableOutput(0);
}

// Shuts down in the reverse order of the constructor, since xmlsec1 is built on libxml2.
XmlSecurity::~XmlSecurity() {
    xmlSecCryptoShutdown();
    xmlSecCryptoAppShutdown();
    xmlSecShutdown();
    xmlCleanupParser();
}

// Malformed text gives a null document, so callers must test the result. XML_PARSE_NONET forbids
// network fetches, and without XML_PARSE_NOENT entity references are not substituted.
XmlDoc ParseXml(const std::string& text) {
    return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "request.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The copy is deep and the source tree stays as it was. Until it becomes the root element, the
// copy is not owned by the new document.
XmlDoc CopyAsDocument(xmlNode* element) {
    XmlDoc doc(xmlNewDoc(X("1.0")));
    xmlNode* copy = xmlDocCopyNode(element, doc.get(), 1);
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    xmlDocSetRootElement(doc.get(), copy);
    return doc;
}

// Format 0 adds no indentation, which would change the content. Namespaces declared on an ancestor
// are not written out.
std::string Serialize(xmlNode* node) {
    XmlBuffer buffer(xmlBufferCreate());
    if (!buffer || xmlNodeDump(buffer.get(), node->doc, node, 0, 0) < 0) {
        throw std::runtime_error("cannot serialise an element");
    }
    return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
}

// Looks at direct children only. A null parent gives an empty list, so calls to Child can be
// chained without testing each step.
std::vector<xmlNode*> Children(xmlNode* parent, const char* name) {
    std::vector<xmlNode*> found;
    for (xmlNode* child = parent ? parent->children : nullptr; child != nullptr; child = child->next) {
        if (IsElement(child, name, NAME_SPACE)) {
            found.push_back(child);
        }
    }
    return found;
}

xmlNode* Child(xmlNode* parent, const char* name) {
    const auto found = Children(parent, name);
    return found.empty() ? nullptr : found.front();
}

// Depth-first, in document order. The loop also visits the following siblings of the starting
// node, so a match may lie outside its subtree.
xmlNode* Descendant(xmlNode* node, const char* name, const char* ns) {
    for (; node != nullptr; node = node->next) {
        if (IsElement(node, name, ns)) {
            return node;
        }
        if (xmlNode* inner = Descendant(node->children, name, ns)) {
            return inner;
        }
    }
    return nullptr;
}

std::string Text(const xmlNode* node) {
    if (node == nullptr) {
        return {};
    }
    XmlText content(xmlNodeGetContent(node));
    return content ? reinterpret_cast<const char*>(content.get()) : "";
}

// A missing attribute and an empty one both come back as an empty string.
std::string Attribute(const xmlNode* node, const char* name) {
    XmlText value(xmlGetProp(node, X(name)));
    return value ? reinterpret_cast<const char*>(value.get()) : "";
}

SchemaValidator::SchemaValidator(const std::filesystem::path& xsd) {
    SchemaParser parser(xmlSchemaNewParserCtxt(xsd.c_str()));
    std::string error;
    if (parser) {
        xmlSchemaSetParserStructuredErrors(parser.get(), KeepFirstError, &error);
        schema_.reset(xmlSchemaParse(parser.get()));
    }
    if (!schema_) {
        throw std::runtime_error("cannot read the schema " + xsd.string() + ": " + error);
    }
}

std::string SchemaValidator::Validate(xmlDoc* doc) const {
    SchemaContext context(xmlSchemaNewValidCtxt(schema_.get()));
    if (!context) {
        throw std::bad_alloc();
    }
    std::string error;
    xmlSchemaSetValidStructuredErrors(context.get(), KeepFirstError, &error);
    if (xmlSchemaValidateDoc(context.get(), doc) == 0) {
        return {};
    }
    // An empty string means valid to the caller, so a failure that reported no message still needs
    // some text.
    return error.empty() ? "invalid" : error;
}

SignatureVerifier::SignatureVerifier(const std::filesystem::path& caBundle) : store_(X509_STORE_new()) {
    if (!store_ || X509_STORE_load_file(store_.get(), caBundle.c_str()) != 1) {
        throw std::runtime_error("cannot read the CA bundle " + caBundle.string());
    }
}

// Works through the checks from cheapest to most costly. Without an infEvento or a Signature the
// result is returned as constructed.
SignatureResult SignatureVerifier::Verify(xmlNode* evento) const {
    SignatureResult result;
    // A document of its own, so that only this event's Id can be referenced.
    XmlDoc doc = CopyAsDocument(evento);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* info = Child(root, "infEvento");
    xmlNode* signature = xmlSecFindChild(root, xmlSecNodeSignature, xmlSecDSigNs);
    if (info == nullptr || signature == nullptr) {
        return result;
    }

    const std::string id = Attribute(info, "Id");
    xmlAttr* idAttribute = xmlHasProp(info, X("Id"));
    xmlNode* signedInfo = xmlSecFindChild(signature, xmlSecNodeSignedInfo, xmlSecDSigNs);
    int references = 0;
    bool referencesEvent = false;
    for (xmlNode* n = signedInfo ? signedInfo->children : nullptr; n != nullptr; n = n->next) {
        if (IsElement(n, "Reference", DSIG_NAME_SPACE)) {
            ++references;
            referencesEvent = Attribute(n, "URI") == "#" + id;
        }
    }
    // Exactly one Reference must exist and name this event: Id "ID1" needs URI "#ID1", and a
    // second Reference fails even if the first matches. xmlAddID runs last and registers the
    // attribute as an ID, because without a DTD libxml2 would not resolve the URI to it.
    if (id.empty() || references != 1 || !referencesEvent ||
        xmlAddID(nullptr, doc.get(), X(id.c_str()), idAttribute) == nullptr) {
        result.status = SignatureStatus::WrongReference;
        return result;
    }

    std::string der;
    try {
        // Undecodable base64 leaves der empty, just as a missing certificate does, and both end as
        // Invalid below.
        der = DecodificarBase64(Text(xmlSecFindNode(signature, xmlSecNodeX509Certificate, xmlSecDSigNs)));
    } catch (const ECompactacao&) {
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances the pointer it is given, not der, which is used again to load the key.
    X509Ptr certificate(der.empty() ? nullptr : d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    if (!certificate) {
        result.status = SignatureStatus::Invalid;
        result.detail = "no readable X509Certificate";
        return result;
    }
    // Set before the chain check, so the caller has the CNPJ even when the certificate is refused.
    // Valid from CheckChain is provisional until the signature has been verified.
    result.cnpj = CnpjOfCertificate(certificate.get());
    result.status = CheckChain(certificate.get(), result.detail);
    if (result.status != SignatureStatus::Valid) {
        return result;
    }

    DSigContext context(xmlSecDSigCtxCreate(nullptr));
    if (!context) {
        throw std::bad_alloc();
    }
    // The key comes from the very certificate whose chain was just checked; with signKey set,
    // xmlsec1 does not take another from KeyInfo. The context owns the key and frees it.
    context->signKey = xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(der.data()),
                                                    static_cast<xmlSecSize>(der.size()),
                                                    xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr);
    context->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    // xmlSecDSigCtxVerify returns 0 even when the signature does not match, so the status has to
    // be tested as well.
    if (context->signKey == nullptr || xmlSecDSigCtxVerify(context.get(), signature) < 0 ||
        context->status != xmlSecDSigStatusSucceeded) {
        result.status = SignatureStatus::Invalid;
        result.detail = "signature does not match the signed content";
    }
    return result;
}

// No intermediate certificates are passed, so every issuer must be found in the CA bundle.
// Validity dates outside the current time give Expired, and other failures, such as an unknown
// issuer, give Untrusted. The detail is written only on failure.
SignatureStatus SignatureVerifier::CheckChain(X509* certificate, std::string& detail) const {
    StoreContext context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store_.get(), certificate, nullptr) != 1) {
        throw std::bad_alloc();
    }
    if (X509_verify_cert(context.get()) == 1) {
        return SignatureStatus::Valid;
    }
    const int error = X509_STORE_CTX_get_error(context.get());
    detail = X509_verify_cert_error_string(error);
    return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID
               ? SignatureStatus::Expired
               : SignatureStatus::Untrusted;
}

std::string CnpjOfCertificate(X509* certificate) {
    unsigned char* der = nullptr;
    // With a null pointer passed in, i2d_X509 allocates the buffer, which must be released with
    // OPENSSL_free once copied.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        return {};
    }
    const std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    // Read by the component's own certificate back-end, so the server sees the CNPJ the client sees.
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    return ssl.CarregarCertificadoPublico(CodificarBase64(bytes)) ? ssl.DadosCertificado().CNPJ : "";
}

}  // namespace nfeserver
