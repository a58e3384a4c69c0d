/*
 * Signs, schema-validates and verifies XML through the MSXML DOM and its digital-signature object.
 * The three operations start COM with a TInicioCOM before they build MSXML objects. Signing goes
 * through CarregarParaAssinar, makes a key from the certificate context, signs inside the DOM and
 * hands the text to Resultado. Verification parses the same text twice, in MSXML for the
 * cryptography and in libxml2 for the structure and signer checks, and matches the two trees by
 * element position.
 */
#include "security/VornDFeXsMsXml.h"

#include <algorithm>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "platform/Com.h"
#include "platform/WinCrypt.h"
#include "platform/XmlSecEngine.h"
#include "security/SignatureCheck.h"
#include "security/VornDFeUtil.h"

namespace {

constexpr char kNsDSig[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr char kSignatureNodePadrao[] = ".//ds:Signature";

// Closes the store when its unique_ptr goes out of scope; flags 0 does not force the release of
// certificate contexts still held elsewhere.
struct TFecharStore {
    void operator()(wincrypt::HCERTSTORE Store) const { wincrypt::CertCloseStore(Store, 0); }
};

// "/1/3" (the element positions of signaturecheck::PathOf) as the XPath "/*[1]/*[3]".
AnsiString PositionalXPath(const std::string& Path) {
    AnsiString XPath;
    for (std::size_t Start = 0; Start < Path.size();) {
        // For "/1/3" the first pass finds the next slash at 2 and takes "1"; the second finds
        // none, so min turns npos into the length 4 and it takes "3". An empty path gives an empty
        // XPath.
        const std::size_t Next = std::min(Path.find('/', Start + 1), Path.size());
        XPath += "/*[" + Path.substr(Start + 1, Next - Start - 1) + "]";
        Start = Next;
    }
    return XPath;
}

}  // namespace

TDFeSSLXmlSignMsXml::TInicioCOM::TInicioCOM(bool Conferir) {
    const com::HRESULT Resultado = com::CoInitialize(nullptr);
    // A negative HRESULT is a failure. Without Conferir it is tolerated, FIniciou stays false and
    // the destructor does nothing.
    if (Conferir && Resultado < 0) {
        throw EVornDFeException("Erro ao inicializar biblioteca COM");
    }
    FIniciou = Resultado == com::S_OK;
}

TDFeSSLXmlSignMsXml::TInicioCOM::~TInicioCOM() {
    if (FIniciou) {
        com::CoUninitialize();
    }
}

void TDFeSSLXmlSignMsXml::AjustarXPath(AnsiString& SignatureNode, AnsiString& SelectionNamespaces) {
    if (SignatureNode.empty()) {
        SignatureNode = kSignatureNodePadrao;
    }
    const AnsiString Declaracao = AnsiString("xmlns:ds=\"") + kNsDSig + "\"";
    if (SelectionNamespaces.empty()) {
        // Only a declaration at the very start counts as present. A caller's xmlns:n="u" gets the
        // ds declaration and a space put before it, so the default path's ds prefix can be
        // resolved.
        SelectionNamespaces = Declaracao;
    } else if (SelectionNamespaces.compare(0, Declaracao.size(), Declaracao) != 0) {
        SelectionNamespaces = Declaracao + " " + SelectionNamespaces;
    }
}

std::unique_ptr<msxml::DOMDocument50> TDFeSSLXmlSignMsXml::CarregarParaAssinar(
    msxml::MXDigitalSignature50& Assinatura, const AnsiString& ConteudoXML, const AnsiString& docElement,
    AnsiString SignatureNode, AnsiString SelectionNamespaces, const AnsiString& IdSignature,
    const AnsiString& SemNo) {
    AjustarXPath(SignatureNode, SelectionNamespaces);
    FpDFeSSL.CarregarCertificadoSeNecessario();
    AnsiString Xml = UTF8ParaAnsi(ConteudoXML);
    // AjustarXPath has already run, so an empty SignatureNode compares equal to the default. With
    // the default path, a signature already in the text is reused; with another path, a template
    // is inserted even if the text has one.
    if (!ContemAssinatura(Xml) || SignatureNode != kSignatureNodePadrao) {
        Xml = InserirModeloAssinatura(Xml, false, docElement, IdSignature);
    }
    auto Documento = std::make_unique<msxml::DOMDocument50>();
    // Synchronous loading makes loadXML's result final. Whitespace must be kept because the digest
    // covers it: dropping a line break here would sign a text other than the caller's.
    Documento->async = false;
    Documento->validateOnParse = false;
    Documento->preserveWhiteSpace = true;
    if (!Documento->loadXML(Xml)) {
        throw EVornDFeException(A("Não foi possível carregar XML\r\n") + Xml);
    }
    // Has to precede selectSingleNode, which resolves the ds prefix through this property.
    Documento->setProperty("SelectionNamespaces", SelectionNamespaces);
    Assinatura.putref_signature(Documento->selectSingleNode(SignatureNode));
    if (!Assinatura.signature()) {
        throw EVornDFeException(SemNo);
    }
    // Ownership goes to the caller, who must keep the document through signing: the signature is
    // filled in inside it, and Resultado reads its text afterwards.
    return Documento;
}

AnsiString TDFeSSLXmlSignMsXml::Resultado(const msxml::DOMDocument50& Documento,
                                          const AnsiString& CertificadoBase64) const {
    return NormalizarXMLAssinado(AnsiParaUTF8(Documento.xml()), CertificadoBase64);
}

AnsiString TDFeSSLXmlSignMsXml::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                                        const AnsiString&, const AnsiString& SignatureNode,
                                        const AnsiString& SelectionNamespaces,
                                        const AnsiString& IdSignature) {
    // Declared first, so it is destroyed last, after the signature object and the document.
    const TInicioCOM COM(true);
    msxml::MXDigitalSignature50 Assinatura;
    const auto Documento =
        CarregarParaAssinar(Assinatura, ConteudoXML, docElement, SignatureNode, SelectionNamespaces,
                            IdSignature, A("Erro ao encontrar nó para Assinatura"));

    // The context's own store: the signature object looks for certificates there.
    const wincrypt::PCCERT_CONTEXT Contexto = FpDFeSSL.ContextoCertificado();
    // An in-memory store starts empty and is closed when this method returns, so adding the
    // certificate changes no system store.
    const std::unique_ptr<wincrypt::CertStore, TFecharStore> Store(
        wincrypt::CertOpenStore(wincrypt::CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (Store && Contexto) {
        wincrypt::CertAddCertificateContextToStore(Store.get(), Contexto,
                                                   wincrypt::CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        Assinatura.setStoreHandle(Store.get());
    }
    const msxml::KeyPtr Chave = Assinatura.createKeyFromCertContext(Contexto);
    if (!Chave) {
        throw EVornDFeException(A("Falha ao obter a Chave Privada do Certificado para Assinatura."));
    }
    // CERTIFICATES asks for the certificate to be written into KeyInfo, where ValidarAssinatura
    // looks for X509Certificate.
    if (!Assinatura.sign(*Chave, msxml::CERTIFICATES)) {
        throw EVornDFeException(A("Assinatura Falhou."));
    }
    return Resultado(*Documento, FpDFeSSL.DadosCertificado().CertificadoDERBase64);
}

// Parse, schema and validation failures return false with MsgErro filled, but a COM start-up
// failure is thrown by TInicioCOM.
bool TDFeSSLXmlSignMsXml::Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema,
                                  AnsiString& MsgErro) {
    MsgErro.clear();
    const TInicioCOM COM(true);
    msxml::DOMDocument50 Documento;
    msxml::XMLSchemaCache50 Schemas;
    Documento.async = false;
    Documento.resolveExternals = false;
    Documento.validateOnParse = true;
    if (!Documento.loadXML(UTF8ParaAnsi(ConteudoXML))) {
        const msxml::IXMLDOMParseError& Erro = Documento.parseError();
        MsgErro = A("Não foi possível carregar o arquivo.") + "\r\n" +
                  "Err: " + std::to_string(Erro.errorCode) + ", " + "Lin: " + std::to_string(Erro.line) +
                  ", " + "Pos: " + std::to_string(Erro.linepos) + " - " + Erro.reason;
        return false;
    }
    try {
        Schemas.add(FpDFeSSL.NameSpaceURI(), ArqSchema);
    } catch (const com::EOleException& E) {
        // A schema that cannot be used is reported like a document that fails it.
        MsgErro = E.what();
        return false;
    }
    // The schemas are attached after the text was loaded, so loadXML did not use them and the
    // explicit validate call is what applies them.
    Documento.putref_schemas(&Schemas);
    const msxml::IXMLDOMParseError Erro = Documento.validate();
    MsgErro = Erro.reason;
    // The result rests on the error code alone, not on whether a reason text came back.
    return Erro.errorCode == 0;
}

bool TDFeSSLXmlSignMsXml::ValidarAssinatura(const AnsiString& ConteudoXML, AnsiString& MsgErro,
                                            const AnsiString& infElement, const AnsiString& SignatureNode,
                                            const AnsiString& SelectionNamespaces) {
    MsgErro.clear();
    // Works on copies: AjustarXPath fills an empty path, and the test further down still needs to
    // know whether the caller's SignatureNode was empty.
    AnsiString No = SignatureNode;
    AnsiString Namespaces = SelectionNamespaces;
    AjustarXPath(No, Namespaces);
    const TInicioCOM COM(true);

    msxml::DOMDocument50 Documento;
    Documento.async = false;
    Documento.validateOnParse = false;
    Documento.preserveWhiteSpace = true;
    msxml::MXDigitalSignature50 Assinatura;
    const AnsiString Xml = UTF8ParaAnsi(ConteudoXML);
    if (!Documento.loadXML(Xml)) {
        MsgErro = A("Não foi possível carregar o arquivo.");
        return false;
    }
    Documento.setProperty("SelectionNamespaces", Namespaces);
    Assinatura.putref_signature(Documento.selectSingleNode(No));
    if (!Assinatura.signature()) {
        MsgErro = A("Não foi possível ler o nó de Assinatura (") + No + ")";
        return false;
    }
    // The element meant and its signature are judged on a parse of the same text as the DOM's.
    const xmlsecengine::DocPtr Copia = xmlsecengine::ReadSafely(ConteudoXML);
    if (!Copia) {
        MsgErro = A("Não foi possível carregar o arquivo.");
        return false;
    }
    signaturecheck::Found Esperada;
    // A structure error is held back until the certificate and key have been read, so the messages
    // about a missing certificate or key come first. Esperada is used for choosing the node only
    // if Estrutura is empty.
    const AnsiString Estrutura = signaturecheck::CheckStructure(*Copia, infElement, Esperada);
    // Unless the caller names a node, the signature is the one of the element meant, not the first one
    // of the text (a nfeProc holds the issuer's and the authority's).
    if (Estrutura.empty() && SignatureNode.empty()) {
        // A node pointer of one parse means nothing in the other, so the expected signature is
        // carried over by position: "/1/3" selects the third child element of the root in the
        // MSXML tree.
        Assinatura.putref_signature(
            Documento.selectSingleNode(PositionalXPath(signaturecheck::PathOf(Esperada.Signature))));
    }
    const msxml::IXMLDOMNode Certificado =
        Assinatura.signature().selectSingleNode(".//ds:KeyInfo/ds:X509Data/ds:X509Certificate");
    if (!Certificado) {
        MsgErro = "Erro ao ler <X509Data> da Assinatura";
        return false;
    }
    const msxml::KeyPtr Chave = Assinatura.createKeyFromNode(Certificado);
    if (!Chave) {
        MsgErro = "Erro obter a Chave Publica de <X509Certificate>";
        return false;
    }
    if (!Estrutura.empty()) {
        MsgErro = Estrutura;
        return false;
    }
    // Matters above all when the caller named a node: that path may select a signature other than
    // the one belonging to infElement, and it is refused before any cryptography.
    if (signaturecheck::PathOf(Assinatura.signature().Native()) !=
        signaturecheck::PathOf(Esperada.Signature)) {
        MsgErro = A("Erro: Assinatura recusada: a assinatura encontrada não é a do elemento assinado");
        return false;
    }
    try {
        // Success shows that the text matches the key of the certificate inside the signature;
        // whether that signer is acceptable is left to CheckSigner.
        if (!Assinatura.verify(*Chave)) {
            MsgErro = A("Erro: Assinatura é inválida");
            return false;
        }
    } catch (const com::EOleException& E) {
        MsgErro = AnsiString("Erro ao verificar assinatura do arquivo: ") + E.what();
        return false;
    }
    // The key verified is the signer's that the shared check judges.
    if (Chave->Certificates.empty() ||
        X509_cmp(Chave->Certificates.front().get(), Esperada.Signer.get()) != 0) {
        MsgErro = A("Erro: Assinatura recusada: a chave verificada não é a do certificado do signatário");
        return false;
    }
    // An empty string from CheckSigner means acceptance, so the message also decides the result.
    MsgErro = signaturecheck::CheckSigner(Esperada, FpDFeSSL.CABundleFile());
    return MsgErro.empty();
}
