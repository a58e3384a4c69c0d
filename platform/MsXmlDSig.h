#pragma once

// The MSXML digital-signature object the XML-signature back-ends use, over xmlsec1: it completes an
// enveloped signature template already in a DOM document (RSA keys, references into the document
// only) and verifies one.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "platform/Capicom.h"
#include "platform/MsXml.h"
#include "platform/WinCrypt.h"

namespace msxml {

enum XMLDSIG_WRITEKEYINFO { NOKEYINFO = 0, KEYVALUE = 1, CERTIFICATES = 2, PURGE = 4 };

struct EvpKeyFree {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};

// A key with the certificates that go with it: private (from a certificate context or a key
// container) or public (from a certificate).
class IXMLDSigKey {
public:
    std::unique_ptr<EVP_PKEY, EvpKeyFree> Key;
    // The key's own certificate first.
    std::vector<std::unique_ptr<X509, wincrypt::X509Free>> Certificates;
};
using KeyPtr = std::unique_ptr<IXMLDSigKey>;

class MXDigitalSignature50 {
public:
    // The ds:Signature element to sign or verify; the document must outlive the object.
    void putref_signature(const IXMLDOMNode& Signature) { FSignature = Signature; }
    const IXMLDOMNode& signature() const { return FSignature; }

    // Where createKeyFromCSP looks for key containers: a CryptoAPI store or a CAPICOM store.
    void setStoreHandle(wincrypt::HCERTSTORE Store);
    void putref_store(const capicom::Store& Store);

    // Null when the context has no usable private key.
    KeyPtr createKeyFromCertContext(wincrypt::PCCERT_CONTEXT Context) const;
    // The key in the container of that name among the store's certificates (the stand-in names each
    // container by its certificate's serial number in upper-case hexadecimal); null when there is none.
    KeyPtr createKeyFromCSP(long ProviderType, const std::string& ProviderName,
                            const std::string& ContainerName, long Flags) const;
    // The public key of the certificate in the node's Base64 text; null when it holds none.
    KeyPtr createKeyFromNode(const IXMLDOMNode& Node) const;

    // Computes digest and signature value into the template; with CERTIFICATES writes the key's
    // certificates into KeyInfo. Null when signing failed.
    KeyPtr sign(const IXMLDSigKey& Key, XMLDSIG_WRITEKEYINFO WriteKeyInfo) const;
    // The key when the signature is valid for it, null when not; raises com::EOleException when the
    // signature cannot be processed.
    KeyPtr verify(const IXMLDSigKey& Key) const;

private:
    IXMLDOMNode FSignature;
    std::vector<wincrypt::CertContextPtr> FStore;
};

}  // namespace msxml
