#pragma once

#include <memory>

#include "platform/MsXml.h"
#include "platform/MsXmlDSig.h"
#include "security/VornDFeSSL.h"

// XML-signature back-end over the MSXML DOM and signature objects; the key comes from the certificate
// back-end's CryptoAPI context.
class TDFeSSLXmlSignMsXml : public TDFeSSLXmlSignClass {
public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;

    AnsiString ClassName() const override { return "TDFeSSLXmlSignMsXml"; }

    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode,
                       const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) override;
    bool Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro) override;
    bool ValidarAssinatura(const AnsiString& ConteudoXML, AnsiString& MsgErro, const AnsiString& infElement,
                           const AnsiString& SignatureNode, const AnsiString& SelectionNamespaces) override;

protected:
    // COM for the thread while it lives; uninitialised when this object initialised it.
    class TInicioCOM {
    public:
        // Raises on general failure when asked to check.
        explicit TInicioCOM(bool Conferir);
        ~TInicioCOM();
        TInicioCOM(const TInicioCOM&) = delete;
        TInicioCOM& operator=(const TInicioCOM&) = delete;

    private:
        bool FIniciou = false;
    };

    // The signature node's path and the namespaces it is read with, completed with the ds prefix.
    static void AjustarXPath(AnsiString& SignatureNode, AnsiString& SelectionNamespaces);
    // Loads the certificate, then the text into the document with the signature template in it, and
    // points Assinatura at the signature node; SemNo is raised when the document has none.
    std::unique_ptr<msxml::DOMDocument50> CarregarParaAssinar(
        msxml::MXDigitalSignature50& Assinatura, const AnsiString& ConteudoXML, const AnsiString& docElement,
        AnsiString SignatureNode, AnsiString SelectionNamespaces, const AnsiString& IdSignature,
        const AnsiString& SemNo);
    // The document's text in UTF-8, normalised with the certificate given.
    AnsiString Resultado(const msxml::DOMDocument50& Documento, const AnsiString& CertificadoBase64) const;
};
