#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "platform/Text.h"

// What every signature back-end checks besides the arithmetic: that the signature is the one of the
// element the caller means, made with allowed algorithms, by a certificate that chains to a trusted
// root and was valid when the document says it was signed. Messages are Windows-1252 text.
namespace signaturecheck {

struct X509Free {
    void operator()(X509* Certificate) const { X509_free(Certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct Found {
    xmlNode* Signed = nullptr;
    xmlNode* Signature = nullptr;
    std::string SignerDer;
    X509Ptr Signer;
    // The other certificates of KeyInfo: only material to build the chain, never trusted.
    std::vector<X509Ptr> Others;
    // Seconds since the epoch, as the signed element states it; none when the layout states none.
    std::optional<std::time_t> SigningTime;
};

// Empty when the document holds, at the position its type gives, the element infElement (an empty
// infElement takes the type's usual one) with exactly one signature beside it, whose only reference
// is "#" + that element's Id, an Id found once in the document, with allowed algorithms and a signer
// certificate in KeyInfo. Otherwise the reason.
AnsiString CheckStructure(xmlDoc& Doc, const AnsiString& infElement, Found& Out);

// Empty when the signer chains to a trusted root and every certificate of the chain was valid at the
// signing time (now when the document states none). The trusted roots are those of CABundleFile when
// set, else the system's store and the program's bundle (platform::UserTrustBundle).
AnsiString CheckSigner(const Found& In, const AnsiString& CABundleFile);

// The positions of the element and its ancestors among their parents' elements, to tell the same
// element in another parse of the same text.
std::string PathOf(const xmlNode* Node);

}  // namespace signaturecheck
