#include "platform/MsXmlDSig.h"

#include <openssl/bn.h>
#include <xmlsec/base64.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/strings.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include <string>

#include "platform/Com.h"
#include "platform/Text.h"
#include "platform/XmlSecEngine.h"

namespace msxml {

namespace {

constexpr com::HRESULT E_FAIL = static_cast<com::HRESULT>(0x80004005);

struct DSigCtxDeleter {
    void operator()(xmlSecDSigCtx* Ctx) const { xmlSecDSigCtxDestroy(Ctx); }
};
using DSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, DSigCtxDeleter>;

// Translates the engine's own error type, so that callers see com::EOleException with the same
// text.
void EnsureEngine() {
    try {
        xmlsecengine::Ensure();
    } catch (const xmlsecengine::Error& Error) {
        throw com::EOleException(E_FAIL, Error.what());
    }
}

// Upper-case hexadecimal without leading zeros, however the serial number was written.
std::string Serial(std::string Hex) {
    // "00A1" becomes "A1"; a text of zeros alone has no other character to find, so the erase
    // empties it.
    Hex.erase(0, Hex.find_first_not_of('0'));
    return Hex;
}

std::string SerialOf(X509* Certificate) {
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> Number(
        ASN1_INTEGER_to_BN(X509_get0_serialNumber(Certificate), nullptr), BN_free);
    // BN_bn2hex writes whole bytes, so serial 10 comes out as "0A" and Serial cuts it to "A". The
    // buffer belongs to OpenSSL and is copied before it is freed.
    char* Hex = Number ? BN_bn2hex(Number.get()) : nullptr;
    const std::string Text = Hex ? Hex : "";
    OPENSSL_free(Hex);
    return Serial(Text);
}

// The result holds its own references, so it may outlive the context or certificate it was built
// from. A null key gives a null result, which is how the createKey methods report a missing key.
// Certificate is added before the chain to keep the key's own certificate first.
KeyPtr KeyOf(EVP_PKEY* Key, X509* Certificate, STACK_OF(X509) * Chain) {
    if (!Key || EVP_PKEY_up_ref(Key) != 1) {
        return nullptr;
    }
    auto Result = std::make_unique<IXMLDSigKey>();
    Result->Key.reset(Key);
    if (Certificate && X509_up_ref(Certificate) == 1) {
        Result->Certificates.emplace_back(Certificate);
    }
    for (int i = 0; Chain && i < sk_X509_num(Chain); ++i) {
        X509* Item = sk_X509_value(Chain, i);
        if (X509_up_ref(Item) == 1) {
            Result->Certificates.emplace_back(Item);
        }
    }
    return Result;
}

// An xmlsec1 key over its own reference to the OpenSSL key.
xmlSecKeyPtr SecKeyOf(EVP_PKEY* Key) {
    if (!Key || EVP_PKEY_up_ref(Key) != 1) {
        return nullptr;
    }
    xmlSecKeyDataPtr Data = xmlSecOpenSSLEvpKeyAdopt(Key);
    if (!Data) {
        // Adoption failed, so the reference taken above is still ours to drop; after a success
        // Data owns it.
        EVP_PKEY_free(Key);
        return nullptr;
    }
    xmlSecKeyPtr SecKey = xmlSecKeyCreate();
    if (!SecKey || xmlSecKeySetValue(SecKey, Data) < 0) {
        // Data passes to SecKey only when xmlSecKeySetValue succeeds; until then the two are
        // destroyed separately.
        xmlSecKeyDataDestroy(Data);
        if (SecKey) {
            xmlSecKeyDestroy(SecKey);
        }
        return nullptr;
    }
    return SecKey;
}

// xmlsec1 takes a key it cannot read (one on a token, or in the user's store behind PKCS#11) for a
// public one and will not sign with it. It fills the template with this key of its own instead, and
// the signature value is then made with the real key over the very bytes xmlsec1 signed.
EVP_PKEY* StandInKey() {
    // Generated on first use and shared by later signatures. If generation fails the pointer is
    // null, SecKeyOf returns null and sign gives up.
    static const std::unique_ptr<EVP_PKEY, EvpKeyFree> Key(EVP_RSA_gen(2048));
    return Key.get();
}

// The real signature is made outside xmlsec1, so its digest must follow the SignatureMethod in the
// template. A method other than RSA-SHA1 or RSA-SHA256 gives null, which ends in a null result
// from sign.
const EVP_MD* DigestOf(xmlSecTransformPtr SignMethod) {
    const xmlChar* Href = SignMethod ? SignMethod->id->href : nullptr;
    if (xmlStrEqual(Href, xmlSecHrefRsaSha1)) {
        return EVP_sha1();
    }
    if (xmlStrEqual(Href, xmlSecHrefRsaSha256)) {
        return EVP_sha256();
    }
    return nullptr;
}

// The RSA signature of the canonical SignedInfo with the key, in Base64; empty on failure.
std::string SignatureValueOf(xmlSecBufferPtr SignedInfo, const EVP_MD* Digest, EVP_PKEY* Key) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t Length = 0;
    // The call with a null buffer only asks for the size: 256 bytes for a 2048-bit RSA key, which
    // become 344 Base64 characters.
    if (!Ctx || !SignedInfo || !Digest || EVP_DigestSignInit(Ctx.get(), nullptr, Digest, nullptr, Key) != 1 ||
        EVP_DigestSign(Ctx.get(), nullptr, &Length, xmlSecBufferGetData(SignedInfo),
                       xmlSecBufferGetSize(SignedInfo)) != 1) {
        return {};
    }
    std::string Value(Length, '\0');
    if (EVP_DigestSign(Ctx.get(), reinterpret_cast<unsigned char*>(Value.data()), &Length,
                       xmlSecBufferGetData(SignedInfo), xmlSecBufferGetSize(SignedInfo)) != 1) {
        return {};
    }
    // Length was updated by the second call and is what counts, not the buffer's size. Zero
    // columns keeps the Base64 on one line.
    xmlChar* Text = xmlSecBase64Encode(reinterpret_cast<const xmlSecByte*>(Value.data()),
                                       static_cast<xmlSecSize>(Length), 0);
    const std::string Base64 = Text ? reinterpret_cast<const char*>(Text) : "";
    xmlFree(Text);
    return Base64;
}

// The signed element is found by its Id attribute, as the reference names it.
void RegisterIds(xmlNode* Signature) {
    static const xmlChar* Ids[] = {BAD_CAST "Id", nullptr};
    xmlSecAddIDs(Signature->doc, xmlDocGetRootElement(Signature->doc), Ids);
}

// Throws when the context cannot be set up, but a key that cannot be converted just leaves signKey
// null, so callers must test it. The context owns signKey and frees it.
DSigCtxPtr NewContext(EVP_PKEY* Key) {
    DSigCtxPtr Ctx(xmlSecDSigCtxCreate(nullptr));
    if (!Ctx || !xmlsecengine::RestrictReferences(*Ctx)) {
        throw com::EOleException(E_FAIL, "xmlSecDSigCtxCreate");
    }
    Ctx->signKey = SecKeyOf(Key);
    return Ctx;
}

// Adds one X509Data holding an X509Certificate element per certificate. KeyInfo must already be in
// the template; without it the result is false and sign returns null.
bool WriteCertificates(xmlNode* Signature, const IXMLDSigKey& Key) {
    xmlNode* KeyInfo = xmlSecFindChild(Signature, xmlSecNodeKeyInfo, xmlSecDSigNs);
    if (!KeyInfo) {
        return false;
    }
    xmlNode* X509Data = xmlSecAddChild(KeyInfo, xmlSecNodeX509Data, xmlSecDSigNs);
    for (const auto& Certificate : Key.Certificates) {
        unsigned char* Der = nullptr;
        // With a null pointer i2d_X509 allocates the buffer itself, hence the OPENSSL_free after
        // encoding.
        const int Length = i2d_X509(Certificate.get(), &Der);
        if (Length <= 0) {
            return false;
        }
        xmlChar* Text = xmlSecBase64Encode(Der, static_cast<xmlSecSize>(Length), 0);
        OPENSSL_free(Der);
        xmlNode* Node =
            X509Data ? xmlSecAddChild(X509Data, xmlSecNodeX509Certificate, xmlSecDSigNs) : nullptr;
        if (!Text || !Node) {
            xmlFree(Text);
            return false;
        }
        xmlNodeSetContent(Node, Text);
        xmlFree(Text);
    }
    return X509Data != nullptr;
}

}  // namespace

void MXDigitalSignature50::setStoreHandle(wincrypt::HCERTSTORE Store) {
    FStore.clear();
    // The enumeration frees the context passed back to it, so the list keeps duplicates.
    for (wincrypt::PCCERT_CONTEXT Context = wincrypt::CertEnumCertificatesInStore(Store, nullptr); Context;
         Context = wincrypt::CertEnumCertificatesInStore(Store, Context)) {
        FStore.emplace_back(wincrypt::CertDuplicateCertificateContext(Context));
    }
}

void MXDigitalSignature50::putref_store(const capicom::Store& Store) {
    FStore.clear();
    const capicom::Certificates Certificates = Store.Certificates();
    // CAPICOM collections count from 1, so Count() itself is a valid index. The list replaces
    // whatever setStoreHandle had loaded, and the reverse holds too.
    for (int i = 1; i <= Certificates.Count(); ++i) {
        FStore.emplace_back(wincrypt::CertDuplicateCertificateContext(Certificates.Item(i).CertContext()));
    }
}

KeyPtr MXDigitalSignature50::createKeyFromCertContext(wincrypt::PCCERT_CONTEXT Context) const {
    if (!Context) {
        return nullptr;
    }
    return KeyOf(wincrypt::PrivateKeyOf(Context), wincrypt::X509Of(Context), wincrypt::ChainOf(Context));
}

// Only ContainerName takes part in the search. Both serials lose their leading zeros first, so
// "00A1" finds "A1". The first match decides: if it has no private key the result is null, with no
// further search.
KeyPtr MXDigitalSignature50::createKeyFromCSP(long, const std::string&, const std::string& ContainerName,
                                              long) const {
    for (const auto& Context : FStore) {
        X509* Certificate = wincrypt::X509Of(Context.get());
        if (Certificate && SerialOf(Certificate) == Serial(ContainerName)) {
            return KeyOf(wincrypt::PrivateKeyOf(Context.get()), Certificate, nullptr);
        }
    }
    return nullptr;
}

KeyPtr MXDigitalSignature50::createKeyFromNode(const IXMLDOMNode& Node) const {
    EnsureEngine();
    std::string Text = Node.text();
    std::erase_if(Text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    // Base64 turns four characters into at most three bytes, so a buffer as long as the text is
    // large enough.
    std::string Der(Text.size(), '\0');
    xmlSecSize Length = 0;
    if (xmlSecBase64Decode_ex(BAD_CAST Text.c_str(), reinterpret_cast<xmlSecByte*>(Der.data()), Der.size(),
                              &Length) < 0 ||
        Length == 0) {
        return nullptr;
    }
    // d2i_X509 moves the pointer it is given, so it gets a separate one.
    const auto* Bytes = reinterpret_cast<const unsigned char*>(Der.data());
    const std::unique_ptr<X509, wincrypt::X509Free> Certificate(
        d2i_X509(nullptr, &Bytes, static_cast<long>(Length)));
    if (!Certificate) {
        return nullptr;
    }
    // The public key is borrowed from Certificate; KeyOf takes its own references before
    // Certificate is freed on return.
    return KeyOf(X509_get0_pubkey(Certificate.get()), Certificate.get(), nullptr);
}

KeyPtr MXDigitalSignature50::sign(const IXMLDSigKey& Key, XMLDSIG_WRITEKEYINFO WriteKeyInfo) const {
    EnsureEngine();
    xmlNode* Signature = FSignature.Native();
    if (!Signature) {
        return nullptr;
    }
    RegisterIds(Signature);
    const DSigCtxPtr Ctx = NewContext(StandInKey());
    // Makes xmlsec1 keep the canonical SignedInfo bytes; without the flag there would be no
    // pre-sign buffer to sign with the real key.
    Ctx->flags |= XMLSEC_DSIG_FLAGS_STORE_SIGNATURE;
    if (!Ctx->signKey || xmlSecDSigCtxSign(Ctx.get(), Signature) < 0) {
        return nullptr;
    }
    const std::string Value =
        SignatureValueOf(xmlSecDSigCtxGetPreSignBuffer(Ctx.get()), DigestOf(Ctx->signMethod), Key.Key.get());
    xmlNode* ValueNode = xmlSecFindChild(Signature, xmlSecNodeSignatureValue, xmlSecDSigNs);
    if (Value.empty() || !ValueNode) {
        return nullptr;
    }
    xmlNodeSetContent(ValueNode, BAD_CAST Value.c_str());
    // KeyInfo lies outside SignedInfo, so adding certificates after signing leaves the signed
    // bytes as they were. The argument is tested as a bit mask.
    if ((WriteKeyInfo & CERTIFICATES) && !WriteCertificates(Signature, Key)) {
        return nullptr;
    }
    return KeyOf(Key.Key.get(), nullptr, nullptr);
}

KeyPtr MXDigitalSignature50::verify(const IXMLDSigKey& Key) const {
    EnsureEngine();
    xmlNode* Signature = FSignature.Native();
    if (!Signature) {
        throw com::EOleException(E_FAIL, A("Nó de assinatura não informado"));
    }
    RegisterIds(Signature);
    // With signKey set, xmlsec1 checks against this key and does not choose one from KeyInfo.
    const DSigCtxPtr Ctx = NewContext(Key.Key.get());
    if (!Ctx->signKey || xmlSecDSigCtxVerify(Ctx.get(), Signature) < 0) {
        throw com::EOleException(E_FAIL, A("A assinatura não pôde ser processada"));
    }
    // A non-negative return from xmlSecDSigCtxVerify only means that processing finished; the
    // verdict is in status. A mismatch therefore gives null, while a processing failure has
    // already thrown.
    return Ctx->status == xmlSecDSigStatusSucceeded ? KeyOf(Key.Key.get(), nullptr, nullptr) : nullptr;
}

}  // namespace msxml
