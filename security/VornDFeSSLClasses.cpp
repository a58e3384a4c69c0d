#include "dfe/VornDFeException.h"
#include "security/VornDFeSSL.h"

void TDadosCertificado::SetIssuerName(const AnsiString& AValue) {
    FIssuerName = AValue;
}
void TDadosCertificado::SetSubjectName(const AnsiString& AValue) {
    FSubjectName = AValue;
}
void TDadosCertificado::Clear() {
    *this = TDadosCertificado();
}

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}
wincrypt::PCCERT_CONTEXT TDFeSSLCryptClass::ContextoCertificado() {
    return nullptr;
}
AnsiString TDFeSSLCryptClass::DadosPFXCertificado() {
    return FpDFeSSL.DadosPFX();
}
void TDFeSSLCryptClass::LimparDadosCertificado() {
    FpDadosCertificado.Clear();
    FpListaCertificados.Clear();
}
AnsiString TDFeSSLCryptClass::CalcHash(std::istream&, TSSLDgst, bool) {
    NaoSuportado("CalcHash");
}
void TDFeSSLCryptClass::CarregarCertificado() {
    FpCertificadoLido = true;
}
void TDFeSSLCryptClass::DescarregarCertificado() {
    LimparDadosCertificado();
    FpCertificadoLido = false;
}
AnsiString TDFeSSLCryptClass::SelecionarCertificado() {
    NaoSuportado("SelecionarCertificado");
}
void TDFeSSLCryptClass::LerCertificadosStore() {
    NaoSuportado("LerCertificadosStore");
}
bool TDFeSSLCryptClass::CarregarCertificadoPublico(const AnsiString&) {
    NaoSuportado("CarregarCertificadoPublico");
}
void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
    if (!FpCertificadoLido)
        CarregarCertificado();
}
TDateTime TDFeSSLCryptClass::ValidadeCertificado() {
    return FpDadosCertificado.DataVencimento;
}
AnsiString TDFeSSLCryptClass::CNPJCertificado() {
    return FpDadosCertificado.CNPJ;
}
void TDFeSSLCryptClass::NaoSuportado(const AnsiString& Operacao) const {
    throw EVornDFeException("\"" + Operacao + A("\" não suportado em: ") + ClassName());
}

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}
void TDFeSSLHttpClass::ConfigurarHTTP(const AnsiString&, const AnsiString&, const AnsiString&) {
    NaoImplementado("ConfigurarHTTP");
}
AnsiString TDFeSSLHttpClass::Enviar(const AnsiString&, const AnsiString&, const AnsiString&,
                                    const AnsiString&) {
    NaoImplementado("Enviar");
}
void TDFeSSLHttpClass::NaoImplementado(const AnsiString& Metodo) const {
    throw EVornDFeException(A("Método \"") + Metodo + A("\" não implementado em: ") + ClassName());
}

TDFeSSLXmlSignClass::TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}
AnsiString TDFeSSLXmlSignClass::Assinar(const AnsiString&, const AnsiString&, const AnsiString&,
                                        const AnsiString&, const AnsiString&, const AnsiString&) {
    throw EVornDFeException(ClassName() + A(".Assinar, não implementado"));
}
bool TDFeSSLXmlSignClass::Validar(const AnsiString&, const AnsiString&, AnsiString& MsgErro) {
    MsgErro.clear();
    NaoSuportado("Validar");
}
bool TDFeSSLXmlSignClass::ValidarAssinatura(const AnsiString&, AnsiString&, const AnsiString&,
                                            const AnsiString&, const AnsiString&) {
    NaoSuportado("ValidarAssinatura");
}
AnsiString TDFeSSLXmlSignClass::InserirModeloAssinatura(const AnsiString& ConteudoXML, bool,
                                                        const AnsiString&, const AnsiString&) const {
    return ConteudoXML;
}
AnsiString TDFeSSLXmlSignClass::NormalizarXMLAssinado(const AnsiString& ConteudoXML,
                                                      const AnsiString&) const {
    return ConteudoXML;
}
void TDFeSSLXmlSignClass::NaoSuportado(const AnsiString& Operacao) const {
    throw EVornDFeException("\"" + Operacao + A("\" não suportado em: ") + ClassName());
}
