/*
 * Signs through MSXML like its base class, but takes the key from a cryptographic provider by
 * means of the CAPICOM back-end's certificate and store. Loading the document and producing the
 * final text remain the base class's work.
 */
#include "security/VornDFeXsMsXmlCapicom.h"

#include "documents/VornDFeException.h"
#include "platform/WinCrypt.h"
#include "security/VornDFeCapicom.h"

AnsiString TDFeSSLXmlSignMsXmlCapicom::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                                               const AnsiString&, const AnsiString& SignatureNode,
                                               const AnsiString& SelectionNamespaces,
                                               const AnsiString& IdSignature) {
    // Checked before anything is loaded, because the certificate and store below exist only on
    // this back-end type.
    const auto* Capicom = dynamic_cast<const TDFeCapicom*>(&FpDFeSSL.SSLCryptClass());
    if (!Capicom) {
        throw EVornDFeException(A("Erro de configuração. SSLCryptClass não é TDFeCapicom"));
    }
    // With false, a failed COM start-up is not raised here.
    const TInicioCOM COM(false);
    msxml::MXDigitalSignature50 Assinatura;
    const auto Documento =
        CarregarParaAssinar(Assinatura, ConteudoXML, docElement, SignatureNode, SelectionNamespaces,
                            IdSignature, A("É preciso carregar o template antes de assinar."));

    const capicom::Certificate* Certificado = Capicom->Certificado();
    const capicom::Store* Store = Capicom->Store();
    msxml::KeyPtr Chave;
    // If either pointer is null, Chave stays null and the error below reports it.
    if (Certificado && Store) {
        Assinatura.putref_store(*Store);
        // The stand-in names a key container by its certificate's serial number.
        Chave = Assinatura.createKeyFromCSP(wincrypt::PROV_RSA_AES, "", Certificado->SerialNumber(), 0);
    }
    if (!Chave) {
        throw EVornDFeException(A("Erro ao criar a chave do CSP."));
    }
    if (!Assinatura.sign(*Chave, msxml::CERTIFICATES)) {
        throw EVornDFeException(A("Assinatura Falhou."));
    }
    return Resultado(*Documento, "");
}
