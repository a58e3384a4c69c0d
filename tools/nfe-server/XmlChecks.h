#pragma once

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// What the authority checks before it answers: well-formed XML, the schema, and each event's
// signature with a certificate from a trusted authority.
namespace nfeserver {

template <auto Function>
struct Release {
    template <class T>
    void operator()(T* p) const {
        Function(p);
    }
};

using XmlDoc = std::unique_ptr<xmlDoc, Release<xmlFreeDoc>>;
using X509Ptr = std::unique_ptr<X509, Release<X509_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, Release<X509_STORE_free>>;

// Process-wide libxml2 and xmlsec1 set-up, for the life of the object.
class XmlSecurity {
public:
    XmlSecurity();
    ~XmlSecurity();
    XmlSecurity(const XmlSecurity&) = delete;
    XmlSecurity& operator=(const XmlSecurity&) = delete;
};

// Null when the text is not well-formed. Never reads the network nor expands external entities.
XmlDoc ParseXml(const std::string& text);
// Parsed copy of one element as the root of a new document, with the namespaces it uses.
XmlDoc CopyAsDocument(xmlNode* element);
std::string Serialize(xmlNode* node);

// Element children in the NF-e namespace.
xmlNode* Child(xmlNode* parent, const char* name);
std::vector<xmlNode*> Children(xmlNode* parent, const char* name);
// First element of that name and namespace in document order, the node itself included.
xmlNode* Descendant(xmlNode* node, const char* name, const char* ns);
std::string Text(const xmlNode* node);
std::string Attribute(const xmlNode* node, const char* name);

class SchemaValidator {
public:
    // Throws std::runtime_error when the schema cannot be read.
    explicit SchemaValidator(const std::filesystem::path& xsd);
    // Empty when valid, otherwise the first error libxml2 reported.
    std::string Validate(xmlDoc* doc) const;

private:
    std::unique_ptr<xmlSchema, Release<xmlSchemaFree>> schema_;
};

enum class SignatureStatus { Valid, Missing, WrongReference, Invalid, Untrusted, Expired };

struct SignatureResult {
    SignatureStatus status = SignatureStatus::Missing;
    std::string cnpj;  // of the signing certificate, when it names one
    std::string detail;
};

class SignatureVerifier {
public:
    // The PEM bundle of the trusted authorities; throws std::runtime_error when unreadable.
    explicit SignatureVerifier(const std::filesystem::path& caBundle);
    // The enveloped signature of `evento` must reference its infEvento by Id, carry its certificate,
    // and that certificate must chain to the bundle.
    SignatureResult Verify(xmlNode* evento) const;

private:
    X509StorePtr store_;

    SignatureStatus CheckChain(X509* certificate, std::string& detail) const;
};

// The CNPJ the component reads from the certificate (CN "NAME:CNPJ" or otherName 2.16.76.1.3.3);
// empty if none.
std::string CnpjOfCertificate(X509* certificate);

}  // namespace nfeserver
