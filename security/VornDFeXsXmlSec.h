#pragma once

#include <memory>

#include "security/VornDFeSSL.h"

// Initialises libxml2 and xmlsec1 with its OpenSSL engine once per process, shut down at process end;
// returns the engine's name. Raises EVornDFeException when the library cannot be used. Every user of
// xmlsec1 in the process goes through here, so the engine is never initialised twice.
const AnsiString& EnsureXmlSecEngine();

// XML-signature back-end over libxml2 and xmlsec1. The key comes from the certificate back-end's
// PKCS#12 bytes and the facade's Senha.
class TDFeSSLXmlSignXmlSec : public TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignXmlSec(TDFeSSL& ADFeSSL);
    ~TDFeSSLXmlSignXmlSec() override;

    AnsiString ClassName() const override { return "TDFeSSLXmlSignXmlSec"; }

    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode,
                       const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) override;
    bool Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro) override;
    // The signature of the element meant, checked against the certificate it carries, which must chain
    // to a trusted root (signaturecheck).
    bool ValidarAssinatura(const AnsiString& ConteudoXML, AnsiString& MsgErro, const AnsiString& infElement,
                           const AnsiString& SignatureNode, const AnsiString& SelectionNamespaces) override;

private:
    // What one event's signing or validation leaves for the next: the key read from the PKCS#12 data
    // and the schemas read from their files.
    struct TReuso;
    std::unique_ptr<TReuso> FReuso;

    struct _xmlSchema* SchemaDoArquivo(const AnsiString& ArqSchema, AnsiString& MsgErro);
    AnsiString AssinarXml(const AnsiString& Xml, const AnsiString& infElement,
                          const AnsiString& SignatureNode, const AnsiString& SelectionNamespaces);
};
