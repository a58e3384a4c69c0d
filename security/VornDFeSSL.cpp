#include "security/VornDFeSSL.h"

#include "dfe/VornDFeException.h"

TDFeSSL::TDFeSSL()
    : FSSLCryptClass(std::make_unique<TDFeSSLCryptClass>(*this)),
      FSSLHttpClass(std::make_unique<TDFeSSLHttpClass>(*this)),
      FSSLXmlSignClass(std::make_unique<TDFeSSLXmlSignClass>(*this)) {}

TDFeSSL::~TDFeSSL() {
    FSSLCryptClass->DescarregarCertificado();
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib AValue) {
    FSSLCryptLib = AValue;
}
void TDFeSSL::SetSSLHttpLib(TSSLHttpLib AValue) {
    FSSLHttpLib = AValue;
}
void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib AValue) {
    FSSLXmlSignLib = AValue;
}
void TDFeSSL::SetArquivoPFX(const AnsiString& AValue) {
    FArquivoPFX = AValue;
}
void TDFeSSL::SetDadosPFX(const AnsiString& AValue) {
    FDadosPFX = AValue;
}
void TDFeSSL::SetNumeroSerie(const AnsiString& AValue) {
    FNumeroSerie = AValue;
}
AnsiString TDFeSSL::Senha() const {
    return FSenha;
}
void TDFeSSL::SetSenha(const AnsiString& AValue) {
    FSenha = AValue;
}
AnsiString TDFeSSL::SelecionarCertificado() {
    return FSSLCryptClass->SelecionarCertificado();
}
bool TDFeSSL::CarregarCertificadoPublico(const AnsiString& DadosX509) {
    return FSSLCryptClass->CarregarCertificadoPublico(DadosX509);
}
void TDFeSSL::ConferirCNPJDocumento(const AnsiString&) {}
AnsiString TDFeSSL::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                            const AnsiString& infElement, const AnsiString& SignatureNode,
                            const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) {
    return FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                     IdSignature);
}
bool TDFeSSL::Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro) {
    return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}
AnsiString TDFeSSL::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                           const AnsiString& MimeType) {
    return FSSLHttpClass->Enviar(ConteudoXML, URL, SoapAction, MimeType);
}
void TDFeSSL::DescarregarSeLido() {}
