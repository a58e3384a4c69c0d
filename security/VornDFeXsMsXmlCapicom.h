#pragma once

#include "security/VornDFeXsMsXml.h"

// The MSXML signer with the key of the CAPICOM certificate back-end's certificate.
class TDFeSSLXmlSignMsXmlCapicom : public TDFeSSLXmlSignMsXml {
public:
    using TDFeSSLXmlSignMsXml::TDFeSSLXmlSignMsXml;

    AnsiString ClassName() const override { return "TDFeSSLXmlSignMsXmlCapicom"; }

    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode,
                       const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) override;
};
