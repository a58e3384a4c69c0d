/*
 * Decides whether the signature in an XML document covers the element the caller means and whether
 * its certificate chains to a trusted root; the digest and signature values are not computed here.
 * CheckStructure comes first: it finds the element and its signature by fixed paths from the root,
 * checks algorithms, and fills a Found with the certificates and the signing time. CheckSigner
 * then takes that Found and verifies the chain as of that time. Both answer with an empty string
 * for success and a message for a refusal, and throw std::bad_alloc only when OpenSSL cannot
 * create its objects.
 */
#include "security/SignatureCheck.h"

#include <openssl/bio.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "documents/VornCompactacao.h"
#include "documents/VornUtil.h"
#include "platform/FileNames.h"
#include "platform/TrustStore.h"

namespace signaturecheck {

namespace {

// Algorithm names are compared as whole strings, so a variant such as the same canonicalization
// with comments is refused.
constexpr char kDSig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kC14N[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
// Signature and digest methods are checked separately, so an rsa-sha1 signature over a sha256
// digest is accepted as well as the matching pairs.
constexpr const char* kSignatureMethods[] = {"http://www.w3.org/2000/09/xmldsig#rsa-sha1",
                                             "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"};
constexpr const char* kDigestMethods[] = {"http://www.w3.org/2000/09/xmldsig#sha1",
                                          "http://www.w3.org/2001/04/xmlenc#sha256"};

struct StoreFree {
    void operator()(X509_STORE* Store) const { X509_STORE_free(Store); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* Ctx) const { X509_STORE_CTX_free(Ctx); }
};
// Frees the stack but not the certificates in it: those still belong to Found::Others, and freeing
// them here would release them twice.
struct StackFree {
    void operator()(STACK_OF(X509) * Stack) const { sk_X509_free(Stack); }
};
struct BioFree {
    void operator()(BIO* Bio) const { BIO_free(Bio); }
};

// Where the element the caller means sits, by the document's root: the path of its parent.
struct Position {
    const char* Root;
    const char* Element;
    // The steps below the root, which is not repeated here. An empty list means the element is a
    // direct child of the root; {"NFe"} under nfeProc means nfeProc/NFe/infNFe.
    std::initializer_list<const char*> Parents;
    // The child of the signed element that states the signing time, as a path.
    std::initializer_list<const char*> Time;
};
// Order matters: the first row that fits wins. With no element named, nfeProc gives infNFe because
// that row stands before the infProt one; infProt of an nfeProc must be asked for by name.
const Position kPositions[] = {
    {"evento", "infEvento", {}, {"dhEvento"}},
    {"procEventoNFe", "infEvento", {"evento"}, {"dhEvento"}},
    {"envEvento", "infEvento", {"evento"}, {"dhEvento"}},
    {"retEvento", "infEvento", {}, {"dhRegEvento"}},
    {"NFe", "infNFe", {}, {"ide", "dhEmi"}},
    {"nfeProc", "infNFe", {"NFe"}, {"ide", "dhEmi"}},
    {"protNFe", "infProt", {}, {"dhRecbto"}},
    {"nfeProc", "infProt", {"protNFe"}, {"dhRecbto"}},
};

// The local name, without any namespace prefix. Node must not be null.
std::string Name(const xmlNode* Node) {
    return reinterpret_cast<const char*>(Node->name);
}

bool IsDSig(const xmlNode* Node, const char* Local) {
    return Node && Node->type == XML_ELEMENT_NODE && Name(Node) == Local && Node->ns &&
           std::strcmp(reinterpret_cast<const char*>(Node->ns->href), kDSig) == 0;
}

// An absent attribute and an empty one both give "". HasAttribute tells them apart.
std::string Attribute(const xmlNode* Node, const char* Attr) {
    xmlChar* Value = xmlGetNoNsProp(Node, BAD_CAST Attr);
    const std::string Text = Value ? reinterpret_cast<const char*>(Value) : "";
    xmlFree(Value);
    return Text;
}

bool HasAttribute(const xmlNode* Node, const char* Attr) {
    return xmlHasNsProp(Node, BAD_CAST Attr, nullptr) != nullptr;
}

// Direct child elements in document order, skipping text and comments. An empty Local takes every
// element, and a null Parent gives an empty list, so callers need no test of their own.
std::vector<xmlNode*> Children(xmlNode* Parent, const std::string& Local) {
    std::vector<xmlNode*> Result;
    for (xmlNode* Child = Parent ? Parent->children : nullptr; Child; Child = Child->next) {
        if (Child->type == XML_ELEMENT_NODE && (Local.empty() || Name(Child) == Local)) {
            Result.push_back(Child);
        }
    }
    return Result;
}

// Unlike Children, this also requires the XML signature namespace, so an element merely called
// "Signature" in another namespace is not taken for one.
std::vector<xmlNode*> DSigChildren(xmlNode* Parent, const char* Local) {
    std::vector<xmlNode*> Result;
    for (xmlNode* Child : Children(Parent, "")) {
        if (IsDSig(Child, Local)) {
            Result.push_back(Child);
        }
    }
    return Result;
}

std::string Content(const xmlNode* Node) {
    xmlChar* Value = xmlNodeGetContent(Node);
    const std::string Text = Value ? reinterpret_cast<const char*>(Value) : "";
    xmlFree(Value);
    return Text;
}

// Attributes that name an element, in whatever case a document writes them.
int CountIds(const xmlNode* Node, const std::string& Id) {
    // Walks Node, its following siblings and everything below them, so calling it with the root
    // covers the whole document. Attribute names match in whatever case ("Id", "ID", "id"), while
    // the value must match exactly.
    int Count = 0;
    for (; Node; Node = Node->next) {
        if (Node->type != XML_ELEMENT_NODE) {
            continue;
        }
        for (const xmlAttr* Attr = Node->properties; Attr; Attr = Attr->next) {
            const char* AttrName = reinterpret_cast<const char*>(Attr->name);
            if (strcasecmp(AttrName, "Id") == 0) {
                xmlChar* Value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(Attr));
                Count += Value && Id == reinterpret_cast<const char*>(Value);
                xmlFree(Value);
            }
        }
        Count += CountIds(Node->children, Id);
    }
    return Count;
}

// Each refusal in this code is built here, so all of them carry the same prefix. The argument is
// UTF-8, as the literals in this source are.
AnsiString Refused(const std::string& Utf8) {
    return A("Erro: Assinatura recusada: " + Utf8);
}

bool Allowed(const std::string& Algorithm, std::initializer_list<const char*> List) {
    for (const char* Item : List) {
        if (Algorithm == Item) {
            return true;
        }
    }
    return false;
}

// "yyyy-mm-ddThh:nn:ss" with an optional "Z" or offset; a date alone counts from its midnight.
std::optional<std::time_t> ParseTime(const std::string& Text) {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Used = 0;
    // %n stores how many characters were read and is not counted in the result, hence 3 and not 4.
    // Used then marks where the time part begins.
    if (std::sscanf(Text.c_str(), "%4d-%2d-%2d%n", &Year, &Month, &Day, &Used) != 3) {
        return std::nullopt;
    }
    std::string Rest = Text.substr(static_cast<std::size_t>(Used));
    if (!Rest.empty() && Rest[0] == 'T') {
        int More = 0;
        if (std::sscanf(Rest.c_str(), "T%2d:%2d:%2d%n", &Hour, &Minute, &Second, &More) != 3) {
            return std::nullopt;
        }
        Rest = Rest.substr(static_cast<std::size_t>(More));
    }
    // Without an offset, or with "Z", the time is taken as UTC.
    long Offset = 0;
    if (!Rest.empty() && (Rest[0] == '+' || Rest[0] == '-')) {
        int OffsetHours = 0, OffsetMinutes = 0;
        if (std::sscanf(Rest.c_str() + 1, "%2d:%2d", &OffsetHours, &OffsetMinutes) != 2) {
            return std::nullopt;
        }
        // The offset is what local time is ahead of UTC, so it is subtracted below. For
        // "2024-03-01T10:00:00-03:00" it is -10800, and 10:00 minus -10800 seconds gives 13:00
        // UTC.
        Offset = (Rest[0] == '-' ? -1 : 1) * (OffsetHours * 3600L + OffsetMinutes * 60L);
    }
    std::tm Parts{};
    // std::tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
    Parts.tm_year = Year - 1900;
    Parts.tm_mon = Month - 1;
    Parts.tm_mday = Day;
    Parts.tm_hour = Hour;
    Parts.tm_min = Minute;
    Parts.tm_sec = Second;
    // timegm reads the parts as UTC. mktime would apply the time zone of the machine and shift the
    // result.
    return timegm(&Parts) - Offset;
}

std::string NameText(const X509_NAME* Name) {
    const std::unique_ptr<BIO, BioFree> Out(BIO_new(BIO_s_mem()));
    // Clearing ASN1_STRFLGS_ESC_MSB leaves accented letters as UTF-8 instead of turning their
    // bytes into backslash escapes in the message.
    if (!Out || X509_NAME_print_ex(Out.get(), Name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        return "?";
    }
    char* Data = nullptr;
    // Data points into memory owned by Out and has no terminating zero, so the text is copied by
    // size before Out is freed.
    const long Size = BIO_get_mem_data(Out.get(), &Data);
    return std::string(Data, static_cast<std::size_t>(Size));
}

std::string TimeText(std::time_t Time) {
    std::tm Parts{};
    gmtime_r(&Time, &Parts);
    char Text[32];
    std::strftime(Text, sizeof Text, "%d/%m/%Y %H:%M:%S UTC", &Parts);
    return Text;
}

std::string AsnTimeText(const ASN1_TIME* Time) {
    std::tm Parts{};
    // Null is expected input: CheckSigner passes it when OpenSSL names no failing certificate, and
    // the message then shows "?".
    if (!Time || ASN1_TIME_to_tm(Time, &Parts) != 1) {
        return "?";
    }
    char Text[32];
    std::strftime(Text, sizeof Text, "%d/%m/%Y", &Parts);
    return Text;
}

AnsiString CheckAlgorithms(xmlNode* SignedInfo, xmlNode* Reference) {
    // Exactly one CanonicalizationMethod is accepted. With two, a back-end could use a different
    // one from the one checked here.
    const auto Canonical = DSigChildren(SignedInfo, "CanonicalizationMethod");
    if (Canonical.size() != 1 || Attribute(Canonical[0], "Algorithm") != kC14N) {
        return Refused("canonicalização não permitida (" +
                       (Canonical.empty() ? std::string("ausente") : Attribute(Canonical[0], "Algorithm")) +
                       ")");
    }
    const auto Method = DSigChildren(SignedInfo, "SignatureMethod");
    // "ausente" is in no allowed list, so a missing or repeated method fails the same test as a
    // forbidden one and also serves as the text of the message. DigestMethod below works the same
    // way.
    const std::string MethodName = Method.size() == 1 ? Attribute(Method[0], "Algorithm") : "ausente";
    if (!Allowed(MethodName, {kSignatureMethods[0], kSignatureMethods[1]})) {
        return Refused("algoritmo de assinatura não permitido (" + MethodName + ")");
    }
    const auto Digest = DSigChildren(Reference, "DigestMethod");
    const std::string DigestName = Digest.size() == 1 ? Attribute(Digest[0], "Algorithm") : "ausente";
    if (!Allowed(DigestName, {kDigestMethods[0], kDigestMethods[1]})) {
        return Refused("algoritmo de resumo não permitido (" + DigestName + ")");
    }
    // A reference without Transforms passes, and the loop below then has nothing to check.
    const auto TransformLists = DSigChildren(Reference, "Transforms");
    if (TransformLists.size() > 1) {
        return Refused("mais de uma lista de transformações na referência");
    }
    for (xmlNode* Transform :
         TransformLists.empty() ? std::vector<xmlNode*>() : Children(TransformLists[0], "")) {
        const std::string Algorithm = Attribute(Transform, "Algorithm");
        // A transform may not have child elements, since these are parameters that could change
        // what gets digested, such as an XPath filter.
        if (!IsDSig(Transform, "Transform") || !Allowed(Algorithm, {kEnveloped, kC14N}) ||
            !Children(Transform, "").empty()) {
            return Refused("transformação não permitida (" + Algorithm + ")");
        }
    }
    return {};
}

}  // namespace

// Climbs from Node to the root, putting each index in front. For the infEvento that is the first
// element of an evento that is itself first under procEventoNFe, the result is "/1/1/1". Null
// gives an empty path. The climb ends at the document node, which is not an element.
std::string PathOf(const xmlNode* Node) {
    std::string Path;
    for (; Node && Node->type == XML_ELEMENT_NODE; Node = Node->parent) {
        int Index = 1;
        for (const xmlNode* Before = Node->prev; Before; Before = Before->prev) {
            // Only elements count, so whitespace or comments between them do not change the path.
            Index += Before->type == XML_ELEMENT_NODE;
        }
        Path = "/" + std::to_string(Index) + Path;
    }
    return Path;
}

// Goes from the root down to the element, then to the signature beside it, its single reference,
// the algorithms, the certificates and the signing time, and stops at the first problem. Signed
// and Signature point into Doc, so Doc must outlive Out. After a refusal Out may be partly filled
// and must not be used.
AnsiString CheckStructure(xmlDoc& Doc, const AnsiString& infElement, Found& Out) {
    // Clears what an earlier call left, so no signer or time of another document survives in a
    // reused Found.
    Out = Found{};
    xmlNode* Root = xmlDocGetRootElement(&Doc);
    if (!Root) {
        return Refused("documento sem elemento raiz");
    }
    // The caller may name the element with a prefix: "x:infNFe" is looked up as "infNFe".
    const auto Colon = infElement.find(':');
    const std::string Wanted = Colon == AnsiString::npos ? infElement : infElement.substr(Colon + 1);
    const Position* Where = nullptr;
    for (const Position& Candidate : kPositions) {
        if (Name(Root) == Candidate.Root && (Wanted.empty() || Wanted == Candidate.Element)) {
            Where = &Candidate;
            break;
        }
    }
    if (!Where) {
        return Refused("o documento <" + Name(Root) + "> não tem " +
                       (Wanted.empty() ? std::string("elemento assinado conhecido") : "<" + Wanted + ">") +
                       " numa posição conhecida");
    }

    // Each step of the way holds one element of that name: a second one is a wrapping attempt.
    xmlNode* Parent = Root;
    for (const char* Step : Where->Parents) {
        const auto Matches = Children(Parent, Step);
        if (Matches.size() != 1) {
            return Refused(Matches.empty() ? "elemento <" + std::string(Step) + "> não encontrado"
                                           : "elemento <" + std::string(Step) + "> repetido");
        }
        Parent = Matches[0];
    }
    const auto Elements = Children(Parent, Where->Element);
    const auto All = Children(Parent, "");
    // The element must also be the first child element of its parent. All cannot be empty when
    // front() is reached, because Elements, drawn from the same children, then holds one.
    if (Elements.size() != 1 || All.front() != Elements[0]) {
        return Refused(Elements.empty() ? "elemento <" + std::string(Where->Element) + "> não encontrado"
                       : Elements.size() > 1
                           ? "elemento <" + std::string(Where->Element) + "> repetido"
                           : "elemento <" + std::string(Where->Element) + "> fora da posição esperada");
    }
    Out.Signed = Elements[0];
    const std::string Id = Attribute(Out.Signed, "Id");
    if (Id.empty()) {
        return Refused("elemento <" + std::string(Where->Element) + "> sem atributo Id");
    }

    // Only signatures directly beside the element count. For infNFe in an nfeProc that means
    // inside NFe, so a signature within protNFe is neither used nor taken for a second one.
    const auto Signatures = DSigChildren(Parent, "Signature");
    if (Signatures.size() != 1) {
        return Refused(Signatures.empty()
                           ? "nenhuma assinatura junto a <" + std::string(Where->Element) + ">"
                           : "mais de uma assinatura junto a <" + std::string(Where->Element) + ">");
    }
    Out.Signature = Signatures[0];
    const auto SignedInfo = DSigChildren(Out.Signature, "SignedInfo");
    if (SignedInfo.size() != 1) {
        return Refused("a assinatura deve ter um SignedInfo");
    }
    const auto References = DSigChildren(SignedInfo[0], "Reference");
    // One reference only: with more, the signature would also cover things that were not checked
    // here.
    if (References.size() != 1) {
        return Refused("a assinatura deve ter exatamente uma referência (tem " +
                       std::to_string(References.size()) + ")");
    }
    const std::string Uri = Attribute(References[0], "URI");
    if (!HasAttribute(References[0], "URI") || Uri.empty() || Uri == "#") {
        return Refused("referência vazia: deve apontar para o Id de <" + std::string(Where->Element) + ">");
    }
    if (Uri[0] != '#') {
        return Refused("referência externa (" + Uri + ")");
    }
    // Plain string equality, so with Id "NFe1" only "#NFe1" passes, and pointer expressions such
    // as "#xpointer(/)" are refused too.
    if (Uri != "#" + Id) {
        return Refused("a referência " + Uri + " aponta para outro elemento; esperado #" + Id + " de <" +
                       Where->Element + ">");
    }
    // If two elements carried the same Id, a back-end resolving the reference could digest the
    // other one while the caller reads Signed. The signed element itself accounts for the one
    // expected.
    if (const int Count = CountIds(Root, Id); Count != 1) {
        return Refused("o Id " + Id + " aparece " + std::to_string(Count) + " vezes no documento");
    }
    if (AnsiString Problem = CheckAlgorithms(SignedInfo[0], References[0]); !Problem.empty()) {
        return Problem;
    }

    std::vector<xmlNode*> Certificates;
    for (xmlNode* KeyInfo : DSigChildren(Out.Signature, "KeyInfo")) {
        for (xmlNode* Data : DSigChildren(KeyInfo, "X509Data")) {
            for (xmlNode* Certificate : DSigChildren(Data, "X509Certificate")) {
                Certificates.push_back(Certificate);
            }
        }
    }
    for (xmlNode* Certificate : Certificates) {
        std::string Der;
        try {
            // Text that is not valid Base64 ends as an empty Der, which leads to the same refusal
            // as bytes that are not a certificate. One unreadable certificate refuses the
            // document, even when another was read.
            Der = DecodificarBase64(Content(Certificate));
        } catch (const ECompactacao&) {
            Der.clear();
        }
        const auto* Bytes = reinterpret_cast<const unsigned char*>(Der.data());
        // d2i_X509 moves the pointer it is given past what it read, so it gets Bytes, and Der
        // stays whole for SignerDer.
        X509Ptr Parsed(Der.empty() ? nullptr : d2i_X509(nullptr, &Bytes, static_cast<long>(Der.size())));
        if (!Parsed) {
            return Refused("certificado ilegível em KeyInfo");
        }
        // The first certificate in document order is taken as the signer's, and SignerDer keeps
        // its exact bytes. The later ones go to Others.
        if (!Out.Signer) {
            Out.Signer = std::move(Parsed);
            Out.SignerDer = Der;
        } else {
            Out.Others.push_back(std::move(Parsed));
        }
    }
    if (!Out.Signer) {
        return Refused("certificado do signatário ausente em KeyInfo");
    }

    // Follows the path from the signed element, for example infNFe, then ide, then dhEmi. A step
    // that is missing or repeated leaves SigningTime unset, and CheckSigner then uses the current
    // time; a time that is there but cannot be parsed is a refusal.
    xmlNode* Time = Out.Signed;
    for (const char* Step : Where->Time) {
        const auto Matches = Children(Time, Step);
        Time = Matches.size() == 1 ? Matches[0] : nullptr;
        if (!Time) {
            break;
        }
    }
    if (Time) {
        Out.SigningTime = ParseTime(Content(Time));
        if (!Out.SigningTime) {
            return Refused("data da assinatura ilegível (" + Content(Time) + ")");
        }
    }
    return {};
}

// Expects the Found of a CheckStructure call that returned empty. Builds a store of trusted roots,
// offers the document's other certificates as intermediates and lets OpenSSL build and verify the
// chain as of the signing time.
AnsiString CheckSigner(const Found& In, const AnsiString& CABundleFile) {
    if (!In.Signer) {
        return Refused("certificado do signatário ausente em KeyInfo");
    }
    const std::unique_ptr<X509_STORE, StoreFree> Store(X509_STORE_new());
    if (!Store) {
        throw std::bad_alloc();
    }
    // A configured bundle replaces the system's and the user's roots instead of adding to them, so
    // it must hold every root that is needed.
    if (!CABundleFile.empty()) {
        const std::string File = platform::ToSystemPath(CABundleFile).string();
        if (X509_STORE_load_file(Store.get(), File.c_str()) != 1) {
            return Refused("não foi possível ler as autoridades confiáveis de CABundleFile \"" + File + "\"");
        }
    } else {
        if (X509_STORE_set_default_paths(Store.get()) != 1) {
            return Refused("não foi possível ler as autoridades confiáveis do sistema");
        }
        const std::string Bundle = platform::UserTrustBundle();
        // The user's bundle is optional: when it does not exist it is passed over, but one that
        // exists and cannot be loaded is a refusal. The error_code overload keeps exists from
        // throwing.
        std::error_code Ignored;
        if (std::filesystem::exists(Bundle, Ignored) &&
            X509_STORE_load_file(Store.get(), Bundle.c_str()) != 1) {
            return Refused("não foi possível ler as autoridades confiáveis de \"" + Bundle + "\"");
        }
    }

    // The stack borrows the certificates without taking a reference, so In must stay alive until
    // the verification ends. Being in it gives no trust; the chain must still end in Store.
    const std::unique_ptr<STACK_OF(X509), StackFree> Untrusted(sk_X509_new_null());
    for (const auto& Other : In.Others) {
        if (!Untrusted || !sk_X509_push(Untrusted.get(), Other.get())) {
            throw std::bad_alloc();
        }
    }
    // Declared after Store and Untrusted so that it is destroyed before them, as it uses both.
    const std::unique_ptr<X509_STORE_CTX, StoreCtxFree> Ctx(X509_STORE_CTX_new());
    if (!Ctx || X509_STORE_CTX_init(Ctx.get(), Store.get(), In.Signer.get(), Untrusted.get()) != 1) {
        throw std::bad_alloc();
    }
    // Validity is judged at the signing time. A document signed in 2021 with a certificate that
    // ended in 2022 still passes when checked in 2024.
    const std::time_t When = In.SigningTime.value_or(std::time(nullptr));
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(Ctx.get()), When);
    if (X509_verify_cert(Ctx.get()) == 1) {
        return {};
    }

    // From here on the chain has failed, and the rest only words the reason. Failed is borrowed
    // from Ctx and can be null, hence the fallbacks below.
    const int Error = X509_STORE_CTX_get_error(Ctx.get());
    const int Depth = X509_STORE_CTX_get_error_depth(Ctx.get());
    X509* Failed = X509_STORE_CTX_get_current_cert(Ctx.get());
    const std::string Subject = NameText(X509_get_subject_name(In.Signer.get()));
    const std::string Issuer = NameText(X509_get_issuer_name(In.Signer.get()));
    switch (Error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            // Depth 0 is the signer itself; a greater depth is an authority further up the chain.
            // The dates shown are those of the certificate that failed, which need not be the
            // signer's.
            return Refused(std::string(Depth == 0 ? "certificado do signatário" : "certificado da cadeia") +
                           " fora da validade na data da assinatura " + TimeText(When) + " (válido de " +
                           AsnTimeText(Failed ? X509_get0_notBefore(Failed) : nullptr) + " a " +
                           AsnTimeText(Failed ? X509_get0_notAfter(Failed) : nullptr) +
                           "): " + NameText(X509_get_subject_name(Failed ? Failed : In.Signer.get())));
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return Refused("certificado do signatário autoassinado, de nenhuma autoridade confiável: " +
                           Subject);
        // These are the ways a chain can end without a trusted root: an issuer is not found, or
        // the chain reaches a self-signed certificate that is not in Store.
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return Refused(
                "certificado do signatário emitido por autoridade desconhecida ou não confiável (" + Issuer +
                "): " + Subject);
        // Whatever else OpenSSL finds, such as a bad signature within the chain, is reported in
        // its own words.
        default:
            return Refused("cadeia do certificado do signatário inválida (" +
                           std::string(X509_verify_cert_error_string(Error)) + "): " + Subject);
    }
}

}  // namespace signaturecheck
