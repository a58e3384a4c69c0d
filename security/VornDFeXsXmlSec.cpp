/*
 * Signs and verifies XML signatures with xmlsec on libxml2 trees, and validates texts against
 * schemas kept parsed between calls. Assinar prepares the text with UTF-8, a small DOCTYPE and the
 * signature template, AssinarXml signs it with the PKCS#12 key, and Assinar then takes the
 * additions out again. ValidarAssinatura adds the same DOCTYPE, checks the structure, verifies the
 * cryptography and last of all judges the signer. The loaded key and the schemas are held in
 * FReuso for later calls on the same object. Signing, validating and verifying each call
 * EnsureXmlSecEngine before they parse.
 */
#include "security/VornDFeXsXmlSec.h"

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/strings.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include "documents/VornCompactacao.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "platform/XmlSecEngine.h"
#include "security/Pkcs12.h"
#include "security/SignatureCheck.h"
#include "security/VornDFeUtil.h"

namespace {

// These deleters let unique_ptr release the C libraries' objects on every exit, exceptions
// included, in reverse order of declaration.
struct XmlCharDeleter {
    void operator()(xmlChar* Texto) const { xmlFree(Texto); }
};
struct SchemaParserDeleter {
    void operator()(xmlSchemaParserCtxt* Ctx) const { xmlSchemaFreeParserCtxt(Ctx); }
};
struct SchemaDeleter {
    void operator()(xmlSchema* Schema) const { xmlSchemaFree(Schema); }
};
struct SchemaValidDeleter {
    void operator()(xmlSchemaValidCtxt* Ctx) const { xmlSchemaFreeValidCtxt(Ctx); }
};
struct DSigCtxDeleter {
    void operator()(xmlSecDSigCtx* Ctx) const { xmlSecDSigCtxDestroy(Ctx); }
};
struct KeysMngrDeleter {
    void operator()(xmlSecKeysMngr* Mngr) const { xmlSecKeysMngrDestroy(Mngr); }
};
struct KeyDeleter {
    void operator()(xmlSecKey* Chave) const { xmlSecKeyDestroy(Chave); }
};
using xmlsecengine::DocPtr;
using DSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, DSigCtxDeleter>;
using KeyPtr = std::unique_ptr<xmlSecKey, KeyDeleter>;
using SchemaPtr = std::unique_ptr<xmlSchema, SchemaDeleter>;

// A schema file as it stands on disk: an edited file is read again.
struct EstadoDoArquivo {
    std::filesystem::file_time_type Alteracao;
    // Compared along with the time, so an edit that leaves the timestamp unchanged is still
    // noticed if the length differs.
    std::uintmax_t Tamanho = 0;
    bool operator==(const EstadoDoArquivo&) const = default;
};

// The error_code overloads turn a missing or unreadable file into false instead of an exception;
// Estado may then be only partly filled.
bool LerEstado(const std::string& Caminho, EstadoDoArquivo& Estado) {
    std::error_code Erro;
    Estado.Alteracao = std::filesystem::last_write_time(Caminho, Erro);
    if (!Erro) {
        Estado.Tamanho = std::filesystem::file_size(Caminho, Erro);
    }
    return !Erro;
}

// For infNFe this becomes <!DOCTYPE test [<!ATTLIST infNFe Id ID #IMPLIED>]>. It makes Id an ID
// attribute, without which a reference such as "#X" would not find its element. The name "test"
// need not match the root, as that matters only to DTD validation.
constexpr char kModeloTipoDocumento[] = "<!DOCTYPE test [<!ATTLIST &infElement& Id ID #IMPLIED>]>";

// Schema messages reach the caller through xmlGetLastError, not the console.
void IgnorarErro(void*, xmlErrorPtr) {}

AnsiString Texto(const xmlChar* Valor) {
    return Valor ? AnsiString(reinterpret_cast<const char*>(Valor)) : AnsiString();
}

const xmlSecByte* Bytes(const std::string& Dados) {
    return reinterpret_cast<const xmlSecByte*>(Dados.data());
}

// The only document type a text may use is the one that declares the Id attribute, and the parser
// needs nothing more to register it as ID.
DocPtr LerXml(const std::string& Xml) {
    return xmlsecengine::ReadSafely(Xml);
}

// The same infElement gives the same text each time; Assinar depends on this to find and erase the
// DOCTYPE after signing.
AnsiString TipoDocumento(const AnsiString& infElement) {
    AnsiString Tipo = kModeloTipoDocumento;
    const AnsiString Marca = "&infElement&";
    return Tipo.replace(Tipo.find(Marca), Marca.size(), infElement);
}

// Right after the XML declaration, or at the very beginning when there is none.
AnsiString InserirTipoDocumento(AnsiString Xml, const AnsiString& Tipo) {
    const auto p = Xml.find("?>");
    return Xml.insert(p == AnsiString::npos ? 0 : p + 2, Tipo);
}

// "ds:Signature" gives "Signature"; a name without a colon comes back whole. Names are compared
// this way because libxml2 keeps the prefix apart from the node name.
AnsiString DepoisDosDoisPontos(const AnsiString& Nome) {
    const auto p = Nome.find(':');
    return p == AnsiString::npos ? Nome : Nome.substr(p + 1);
}

// Takes the first quoted value: xmlns:a="x" xmlns:b="y" gives x. With fewer than two quotes the
// result is empty.
AnsiString EntreAspas(const AnsiString& Texto) {
    const auto a = Texto.find('"');
    const auto b = a == AnsiString::npos ? a : Texto.find('"', a + 1);
    return b == AnsiString::npos ? AnsiString() : Texto.substr(a + 1, b - a - 1);
}

// First element in document order, the start included, that satisfies the test.
xmlNode* PrimeiroElemento(xmlNode* Inicio, const std::function<bool(xmlNode*)>& Teste) {
    // Text and comment nodes are passed over, so the test sees elements only. The recursion goes
    // as deep as the elements are nested.
    if (Inicio->type != XML_ELEMENT_NODE) {
        return nullptr;
    }
    if (Teste(Inicio)) {
        return Inicio;
    }
    for (xmlNode* Filho = Inicio->children; Filho; Filho = Filho->next) {
        if (xmlNode* Achado = PrimeiroElemento(Filho, Teste)) {
            return Achado;
        }
    }
    return nullptr;
}

// Finds the signature node near the signed element first and then in the whole document. It throws
// instead of returning null, so callers need no null check.
xmlNode* NoAssinatura(xmlDoc* Doc, const AnsiString& infElement, const AnsiString& SignatureNode,
                      const AnsiString& SelectionNamespaces) {
    xmlNode* Raiz = xmlDocGetRootElement(Doc);
    if (!Raiz) {
        throw EVornDFeException(A("Erro: Falha ao localizar o nó Raiz"));
    }
    // SignatureNode is read as a node name here, not evaluated as an XPath: whatever follows its
    // first colon is compared with the element name.
    const AnsiString Nome =
        SignatureNode.empty() ? Texto(xmlSecNodeSignature) : DepoisDosDoisPontos(SignatureNode);
    const AnsiString NsDSig = Texto(xmlSecDSigNs);
    AnsiString Ns = NsDSig;
    if (!SelectionNamespaces.empty()) {
        Ns = EntreAspas(SelectionNamespaces);
        if (!Ns.starts_with(NsDSig)) {
            Ns = NsDSig + " " + Ns;
        }
    }

    xmlNode* Inicio = Raiz;
    const AnsiString Elemento = DepoisDosDoisPontos(infElement);
    if (!Elemento.empty()) {
        Inicio = PrimeiroElemento(Raiz, [&Elemento](xmlNode* No) { return Texto(No->name) == Elemento; });
        if (!Inicio) {
            throw EVornDFeException(A("Erro: Falha ao localizar o nó Raiz"));
        }
        // The signature is a sibling of the signed element (for an event: inside evento).
        if (Inicio->parent && Inicio->parent->type == XML_ELEMENT_NODE) {
            Inicio = Inicio->parent;
        }
    }

    // The null test comes first because an element without children has a null last, and
    // PrimeiroElemento may find nothing. An element without a namespace does not match.
    const auto Confere = [&Nome, &Ns](xmlNode* No) {
        return No && No->type == XML_ELEMENT_NODE && Texto(No->name) == Nome && No->ns &&
               Texto(No->ns->href) == Ns;
    };
    // The order decides when several signatures match: the last child at the starting element, the
    // first match below it, then the same two from the root. If whitespace follows the signature,
    // last is a text node and the search below finds it instead.
    for (xmlNode* Candidato :
         {Inicio->last, PrimeiroElemento(Inicio, Confere), Raiz->last, PrimeiroElemento(Raiz, Confere)}) {
        if (Confere(Candidato)) {
            return Candidato;
        }
    }
    throw EVornDFeException(A("Erro: Falha ao localizar o nó de Assinatura"));
}

}  // namespace

// Turns the engine's own exception into EVornDFeException. Validar and ValidarAssinatura let it
// pass, so an engine failure is thrown there and not reported in MsgErro.
const AnsiString& EnsureXmlSecEngine() {
    try {
        return xmlsecengine::Ensure();
    } catch (const xmlsecengine::Error& E) {
        throw EVornDFeException(E.what());
    }
}

struct TDFeSSLXmlSignXmlSec::TReuso {
    // The key loads once per certificate: the same bytes under the same password give the same key.
    Pkcs12Cache<KeyPtr> Chave;

    struct TSchema {
        EstadoDoArquivo Estado;
        SchemaPtr Schema;
    };
    // Keyed by system path. Map nodes do not move, so a schema pointer handed out stays valid
    // until its own entry is erased or replaced.
    std::map<std::string, TSchema> Schemas;
};

TDFeSSLXmlSignXmlSec::TDFeSSLXmlSignXmlSec(TDFeSSL& ADFeSSL)
    : TDFeSSLXmlSignClass(ADFeSSL), FReuso(std::make_unique<TReuso>()) {}

// Defined here, where TReuso is complete, because unique_ptr cannot delete an incomplete type.
TDFeSSLXmlSignXmlSec::~TDFeSSLXmlSignXmlSec() = default;

AnsiString TDFeSSLXmlSignXmlSec::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                                         const AnsiString& infElement, const AnsiString& SignatureNode,
                                         const AnsiString& SelectionNamespaces,
                                         const AnsiString& IdSignature) {
    // libxml2 reads the text as UTF-8: an 8-bit text is converted and declared as such.
    const bool EmUTF8 = XMLEmUTF8(ConteudoXML);
    // The old declaration is dropped before the conversion, as the encoding it names would no
    // longer fit the converted bytes.
    AnsiString Xml = EmUTF8 ? ConteudoXML : GarantirXMLUTF8(SemDeclaracaoXML(ConteudoXML));

    const AnsiString Tipo = infElement.empty() ? AnsiString() : TipoDocumento(infElement);
    if (!Tipo.empty()) {
        Xml = InserirTipoDocumento(Xml, Tipo);
    }
    // Naming a SignatureNode forces a new template even when the text already holds a signature;
    // without a name, the existing signature node is signed again.
    if (!ContemAssinatura(Xml) || !SignatureNode.empty()) {
        Xml = InserirModeloAssinatura(Xml, true, docElement, IdSignature);
    }

    AnsiString Assinado = AssinarXml(Xml, infElement, SignatureNode, SelectionNamespaces);
    // A text that had to be converted goes back without the declaration that was put there for the
    // parser.
    if (!EmUTF8) {
        Assinado = SemDeclaracaoXML(Assinado);
    }
    Assinado = NormalizarXMLAssinado(Assinado, FpDFeSSL.DadosCertificado().CertificadoDERBase64);
    if (!Tipo.empty()) {
        // Canonicalisation leaves the DOCTYPE out of what is signed, so removing it does not break
        // the signature. The search needs the exact text of Tipo; if it is not found, nothing is
        // erased.
        if (const auto p = Assinado.find(Tipo); p != AnsiString::npos) {
            Assinado.erase(p, Tipo.size());
        }
    }
    return Assinado;
}

AnsiString TDFeSSLXmlSignXmlSec::AssinarXml(const AnsiString& Xml, const AnsiString& infElement,
                                            const AnsiString& SignatureNode,
                                            const AnsiString& SelectionNamespaces) {
    // A blank text returns empty before the engine or the certificate is touched.
    if (TrimView(Xml).empty()) {
        return "";
    }
    EnsureXmlSecEngine();
    FpDFeSSL.CarregarCertificadoSeNecessario();

    const DSigCtxPtr Ctx(xmlSecDSigCtxCreate(nullptr));
    // The restriction belongs to the context, so it must be set on each new one before signing;
    // ValidarAssinatura does the same.
    if (!Ctx || !xmlsecengine::RestrictReferences(*Ctx)) {
        throw EVornDFeException("Erro: Falha ao criar Ctx \"xmlSecDSigCtxCreate\"");
    }
    const AnsiString DadosPFX = FpDFeSSL.SSLCryptClass().DadosPFXCertificado();
    if (DadosPFX.empty()) {
        throw EVornDFeException("Erro: Falha ao ler DadosPFX");
    }
    // A reference to the cached pointer: the cache keeps ownership, and the loader runs when the
    // bytes or the password have no kept key.
    const KeyPtr& Chave = FReuso->Chave.Get(
        DadosPFX, Pkcs12Password(FpDFeSSL), [&DadosPFX](std::string_view, const Pkcs12Password& Senha) {
            return KeyPtr(xmlSecCryptoAppKeyLoadMemory(
                Bytes(DadosPFX), DadosPFX.size(), xmlSecKeyDataFormatPkcs12, Senha.Utf8(), nullptr, nullptr));
        });
    if (!Chave) {
        throw EVornDFeException("Erro: Falha ao ler a Chave Privada de DadosPFX");
    }
    // The kept key is lent, not copied (a copy would set up its RSA arithmetic anew for every event),
    // and taken back before the context, which frees its key, goes.
    struct Emprestimo {
        xmlSecDSigCtx& Ctx;
        ~Emprestimo() { Ctx.signKey = nullptr; }
    } const Devolver{*Ctx};
    // Devolver already exists at this point, so every throw below also takes the key back. Being
    // declared after Ctx, it is destroyed before it; otherwise the context would free a key the
    // cache still holds.
    Ctx->signKey = Chave.get();

    const DocPtr Doc = LerXml(Xml);
    if (!Doc) {
        throw EVornDFeException("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
    }
    xmlNode* No = NoAssinatura(Doc.get(), infElement, SignatureNode, SelectionNamespaces);
    // Signing writes the digest and signature values into the template nodes of Doc, which is why
    // the whole document is dumped afterwards.
    if (const int Resultado = xmlSecDSigCtxSign(Ctx.get(), No); Resultado < 0) {
        throw EVornDFeException("Erro " + std::to_string(Resultado) + ": Falha ao assinar o Documento");
    }

    xmlChar* Saida = nullptr;
    int Tamanho = 0;
    xmlDocDumpMemory(Doc.get(), &Saida, &Tamanho);
    // Takes the buffer over before the copy into a string, so it is freed even if that copy
    // throws.
    const std::unique_ptr<xmlChar, XmlCharDeleter> Liberar(Saida);
    if (!Saida) {
        throw std::bad_alloc();
    }
    return AnsiString(reinterpret_cast<const char*>(Saida), static_cast<std::size_t>(Tamanho));
}

// Parsing a schema with its includes costs many times the validation of one batch, so each file is
// parsed once and kept while it stays unchanged on disk. Null, with MsgErro set, when it cannot be used.
xmlSchema* TDFeSSLXmlSignXmlSec::SchemaDoArquivo(const AnsiString& ArqSchema, AnsiString& MsgErro) {
    const std::string Caminho = platform::ToSystemPath(ArqSchema);
    EstadoDoArquivo Estado;
    // The state is read before the parse. If the file changes in between, the kept entry carries
    // the older state and the next call reads the file again.
    const bool Existe = LerEstado(Caminho, Estado);
    auto& Schemas = FReuso->Schemas;
    if (const auto Achado = Schemas.find(Caminho); Achado != Schemas.end()) {
        // An unreadable state never counts as a match, so a schema file that has since been
        // deleted is not served from the map; its entry is dropped and the read below reports the
        // failure.
        if (Existe && Achado->second.Estado == Estado) {
            return Achado->second.Schema.get();
        }
        Schemas.erase(Achado);
    }

    const DocPtr Schema(xmlReadFile(Caminho.c_str(), nullptr, xmlsecengine::kSafeParseOptions));
    if (!Schema) {
        MsgErro = A("Erro: Schema não pode ser carregado ou está corrompido");
        return nullptr;
    }
    const std::unique_ptr<xmlSchemaParserCtxt, SchemaParserDeleter> Leitor(
        xmlSchemaNewDocParserCtxt(Schema.get()));
    if (!Leitor) {
        MsgErro = "Erro: unable to create a parser context for the schema";
        return nullptr;
    }
    xmlSchemaSetParserStructuredErrors(Leitor.get(), IgnorarErro, nullptr);
    SchemaPtr Esquema(xmlSchemaParse(Leitor.get()));
    if (!Esquema) {
        MsgErro = "Error: the schema itself is not valid";
        return nullptr;
    }
    // A file whose state cannot be read is kept too, and read again next time.
    return Schemas.insert_or_assign(Caminho, TReuso::TSchema{Estado, std::move(Esquema)})
        .first->second.Schema.get();
}

bool TDFeSSLXmlSignXmlSec::Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema,
                                   AnsiString& MsgErro) {
    MsgErro.clear();
    EnsureXmlSecEngine();

    const DocPtr Doc = LerXml(ConteudoXML);
    if (!Doc) {
        MsgErro = "Erro: unable to parse";
        return false;
    }
    // The schema stays owned by FReuso and must not be freed here. The pointer is good for this
    // call; a later SchemaDoArquivo for the same path may replace it.
    xmlSchema* Esquema = SchemaDoArquivo(ArqSchema, MsgErro);
    if (!Esquema) {
        return false;
    }
    const std::unique_ptr<xmlSchemaValidCtxt, SchemaValidDeleter> Validador(xmlSchemaNewValidCtxt(Esquema));
    if (!Validador) {
        MsgErro = "Error: unable to create a validation context for the schema";
        return false;
    }
    xmlSchemaSetValidStructuredErrors(Validador.get(), IgnorarErro, nullptr);
    // Clears earlier errors of the thread, so that the message read below can only come from this
    // validation.
    xmlResetLastError();
    // Zero means valid; a positive code is a validation error and a negative one an internal
    // failure, and both end in false.
    if (xmlSchemaValidateDoc(Validador.get(), Doc.get()) == 0) {
        return true;
    }
    // libxml2 keeps just the latest error, so a document with several violations is reported by
    // the last of them, as the code, " - " and the message.
    if (const xmlError* Erro = xmlGetLastError()) {
        MsgErro = std::to_string(Erro->code) + " - " + (Erro->message ? Erro->message : "");
    }
    return false;
}

bool TDFeSSLXmlSignXmlSec::ValidarAssinatura(const AnsiString& ConteudoXML, AnsiString& MsgErro,
                                             const AnsiString& infElement, const AnsiString& SignatureNode,
                                             const AnsiString& SelectionNamespaces) {
    MsgErro.clear();
    EnsureXmlSecEngine();

    // The same DOCTYPE as in signing, so that the signature's reference finds the element by its
    // Id. It changes no digest, as canonicalisation omits it.
    const AnsiString Xml =
        infElement.empty() ? ConteudoXML : InserirTipoDocumento(ConteudoXML, TipoDocumento(infElement));

    const std::unique_ptr<xmlSecKeysMngr, KeysMngrDeleter> Gerenciador(xmlSecKeysMngrCreate());
    if (!Gerenciador) {
        MsgErro = "Erro: Falha ao criar Gerenciador de Chaves \"xmlSecKeysMngrCreate\"";
        return false;
    }
    if (xmlSecCryptoAppDefaultKeysMngrInit(Gerenciador.get()) < 0) {
        MsgErro = "Erro: Falha ao inicializar o Gerenciador de Chaves \"xmlSecCryptoAppDefaultKeysMngrInit\"";
        return false;
    }

    const DocPtr Doc = LerXml(Xml);
    if (!Doc) {
        MsgErro = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
        return false;
    }
    xmlNode* No = nullptr;
    // NoAssinatura reports by exception, while this method answers with false and a message, so
    // the text is moved into MsgErro.
    try {
        No = NoAssinatura(Doc.get(), infElement, SignatureNode, SelectionNamespaces);
    } catch (const EVornDFeException& Erro) {
        MsgErro = Erro.what();
        return false;
    }
    // The certificate is the one of the signature of the element meant, not the first of the text.
    signaturecheck::Found Assinatura;
    if (MsgErro = signaturecheck::CheckStructure(*Doc, infElement, Assinatura); !MsgErro.empty()) {
        return false;
    }
    // Both pointers come from the same Doc, so comparing addresses is enough. They differ when
    // SignatureNode or the fallback to the root led to another element's signature.
    if (No != Assinatura.Signature) {
        MsgErro = A("Erro: Assinatura recusada: a assinatura encontrada não é a do elemento assinado");
        return false;
    }
    const std::string& Der = Assinatura.SignerDer;
    // This certificate comes from the document itself, so registering it proves nothing about its
    // issuer; CheckSigner judges that at the end.
    if (xmlSecCryptoAppKeysMngrCertLoadMemory(Gerenciador.get(), Bytes(Der), Der.size(),
                                              xmlSecKeyDataFormatDer, xmlSecKeyDataTypeTrusted) < 0) {
        MsgErro = A("Erro: Falha ao ler informação do Certificado no Gerenciador de Chaves");
        return false;
    }

    const DSigCtxPtr Ctx(xmlSecDSigCtxCreate(Gerenciador.get()));
    if (!Ctx || !xmlsecengine::RestrictReferences(*Ctx)) {
        MsgErro = "Erro: Falha ao criar Ctx \"xmlSecDSigCtxCreate\"";
        return false;
    }
    // With signKey set, xmlsec verifies with this key and does not look for one in KeyInfo, so the
    // certificate checked later is the one whose key was used. Unlike the lent key in AssinarXml,
    // this one belongs to the context, which frees it.
    Ctx->signKey = xmlSecCryptoAppKeyLoadMemory(Bytes(Der), Der.size(), xmlSecKeyDataFormatCertDer, nullptr,
                                                nullptr, nullptr);
    if (!Ctx->signKey) {
        MsgErro = "Erro: Falha ao ler a Chave Publica do Certificado";
        return false;
    }
    // A negative result means the processing itself failed. A digest or signature that does not
    // match can still return 0 and shows in status alone, so both tests are needed.
    if (xmlSecDSigCtxVerify(Ctx.get(), No) < 0) {
        MsgErro = A("Erro: Falha na verificação da Assinatura");
        return false;
    }
    if (Ctx->status != xmlSecDSigStatusSucceeded) {
        MsgErro = A("Erro: Assinatura é inválida");
        return false;
    }
    // Reached after the cryptography has succeeded. An empty message from CheckSigner is
    // acceptance; any other text is both the refusal and its reason.
    MsgErro = signaturecheck::CheckSigner(Assinatura, FpDFeSSL.CABundleFile());
    return MsgErro.empty();
}
