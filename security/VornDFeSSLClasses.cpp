/*
 * Derives the readable fields of a certificate record from its subject and issuer names, and gives
 * the certificate, HTTP and XML-signature back-ends their default behaviour. An operation that a
 * base does not offer ends in an exception naming the operation and the class. The certificate
 * base loads on demand: its validity and CNPJ queries go through DadosPreenchidos, and
 * FpCertificadoLido records that a load was done. The signature base also does the text work
 * around signing: InserirModeloAssinatura places the empty signature beforehand, and
 * NormalizarXMLAssinado puts the signed text into its final form.
 */
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "platform/StrUtils.h"
#include "security/VornDFeSSL.h"
#include "security/VornDFeUtil.h"

namespace {

constexpr auto npos = AnsiString::npos;

// Shared by the certificate and signature bases; [[noreturn]] tells the compiler that nothing
// after the call runs.
[[noreturn]] void NaoSuportadoEm(const AnsiString& Operacao, const AnsiString& Classe) {
    throw EVornDFeException("\"" + Operacao + A("\" não suportado em: ") + Classe);
}

// Text after "CN=" up to the first of the given ends found from "CN=" (the whole rest when none).
AnsiString ValorCN(const AnsiString& Nome, const AnsiString& Fim1, const AnsiString& Fim2) {
    // With "CN=ACME:11222333000181,C=BR" and ":" as first end, p is 0 and e is 7, so the 4
    // characters from index 3 give "ACME". Fim2 is tried when Fim1 is absent, even if it would
    // come earlier in the text.
    const auto p = Nome.find("CN=");
    if (p == npos) {
        return "";
    }
    auto e = Nome.find(Fim1, p);
    if (e == npos) {
        e = Nome.find(Fim2, p);
    }
    if (e == npos) {
        e = Nome.size();
    }
    return Nome.substr(p + 3, e - (p + 3));
}

// The CNPJ written after the colon of the CN ("CN=NAME:CNPJ"), when its check digits hold.
AnsiString CNPJDoCN(const AnsiString& Nome) {
    const auto p = Nome.find("CN=");
    if (p == npos) {
        return "";
    }
    // The colon is searched from the CN on, so one in an earlier part of the name does not count.
    // A result left empty here makes TDFeWinCrypt look for the document number in the subject
    // alternative name.
    const auto q = Nome.find(':', p);
    if (q == npos) {
        return "";
    }
    const AnsiString CNPJ = SoDigitos(Nome.substr(q + 1, 14));
    return CNPJValido(CNPJ) ? CNPJ : AnsiString();
}

}  // namespace

// Setting the same name again changes nothing, which keeps a CNPJ that was filled in from another
// source after the first call.
void TDadosCertificado::SetSubjectName(const AnsiString& AValue) {
    if (AValue == FSubjectName) {
        return;
    }
    FSubjectName = AValue;
    RazaoSocial = ValorCN(FSubjectName, ":", ",");
    CNPJ = CNPJDoCN(FSubjectName);
}

// "CN=AC TESTE RFB v5, O=X" has "RFB" at index 12, so 9 characters from index 3 are taken, and
// Trim drops the blank left at their end: "AC TESTE".
void TDadosCertificado::SetIssuerName(const AnsiString& AValue) {
    if (AValue == FIssuerName) {
        return;
    }
    FIssuerName = AValue;
    // An issuer CN like "AC NAME RFB v5" names the authority without the "RFB" suffix.
    Certificadora = Trim(ValorCN(FIssuerName, "RFB", ","));
}

// Replacing the whole record also empties the stored names; otherwise the setters would take the
// next certificate's equal name as unchanged and leave its derived fields blank.
void TDadosCertificado::Clear() {
    *this = TDadosCertificado();
}

// ---- Certificate back-end --------------------------------------------------------------------------

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}

// The base has no native handle to give; TDFeWinCrypt returns its loaded context here.
wincrypt::PCCERT_CONTEXT TDFeSSLCryptClass::ContextoCertificado() {
    return nullptr;
}

AnsiString TDFeSSLCryptClass::DadosPFXCertificado() {
    return FpDFeSSL.DadosPFX();
}

// Empties the list read from the store along with the current record, so unloading a certificate
// also discards an earlier listing.
void TDFeSSLCryptClass::LimparDadosCertificado() {
    FpDadosCertificado.Clear();
    FpListaCertificados.Clear();
}

AnsiString TDFeSSLCryptClass::CalcHash(std::istream&, TSSLDgst, bool) {
    NaoSuportado("CalcHash");
}

// An override has to set this flag on success too, or CarregarCertificadoSeNecessario loads again
// on its next call.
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

// Loads at most once until DescarregarCertificado resets the flag. A load that throws before
// setting the flag is tried again on the next call.
void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
    if (!FpCertificadoLido) {
        CarregarCertificado();
    }
}

// A record without serial number has not been filled yet: load before answering.
const TDadosCertificado& TDFeSSLCryptClass::DadosPreenchidos() {
    // If the load leaves the serial number empty, as the base load does, the record is returned
    // with its default values and no error is raised.
    if (FpDadosCertificado.NumeroSerie.empty()) {
        CarregarCertificadoSeNecessario();
    }
    return FpDadosCertificado;
}

TDateTime TDFeSSLCryptClass::ValidadeCertificado() {
    return DadosPreenchidos().DataVencimento;
}

AnsiString TDFeSSLCryptClass::CNPJCertificado() {
    return DadosPreenchidos().CNPJ;
}

void TDFeSSLCryptClass::NaoSuportado(const AnsiString& Operacao) const {
    NaoSuportadoEm(Operacao, ClassName());
}

// ---- HTTP back-end ---------------------------------------------------------------------------------

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}

// Both HTTP operations raise here, so a usable HTTP back-end has to override them.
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

// ---- XML-signature back-end ------------------------------------------------------------------------

TDFeSSLXmlSignClass::TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}

AnsiString TDFeSSLXmlSignClass::Assinar(const AnsiString&, const AnsiString&, const AnsiString&,
                                        const AnsiString&, const AnsiString&, const AnsiString&) {
    throw EVornDFeException(ClassName() + A(".Assinar, não implementado"));
}

bool TDFeSSLXmlSignClass::Validar(const AnsiString&, const AnsiString&, AnsiString& MsgErro) {
    // Emptied before the exception, so the caller does not keep the text of an earlier validation.
    MsgErro.clear();
    NaoSuportado("Validar");
}

bool TDFeSSLXmlSignClass::ValidarAssinatura(const AnsiString&, AnsiString&, const AnsiString&,
                                            const AnsiString&, const AnsiString&) {
    NaoSuportado("ValidarAssinatura");
}

AnsiString TDFeSSLXmlSignClass::InserirModeloAssinatura(const AnsiString& ConteudoXML, bool ComX509Data,
                                                        const AnsiString& docElement,
                                                        const AnsiString& IdSignature) const {
    // Read before the skeleton is added, so the Id found belongs to the document itself.
    const AnsiString IdReferencia = ExtrairIdReferencia(ConteudoXML);
    const AnsiString Fechamento = "</" + docElement + ">";
    // UltimaPosicao counts from 1 and gives 0 when the tag is absent. The last occurrence is taken
    // because the signature goes in as the last child of docElement.
    const int Posicao = UltimaPosicao(Fechamento, ConteudoXML);
    if (Posicao == 0) {
        throw EVornDFeException(A("Não encontrei final do elemento: ") + Fechamento);
    }
    // A closing tag at position 20 keeps the first 19 characters. The tag is then written again
    // after the signature, and whatever followed it in the input is left out.
    return ConteudoXML.substr(0, Posicao - 1) +
           MontarModeloAssinatura(IdReferencia, ComX509Data, IdSignature) + Fechamento;
}

namespace {

// Replaces what stands between the opening tag (searched from Inicio) and the last closing tag.
bool SubstituirConteudo(AnsiString& Texto, std::size_t Inicio, const AnsiString& Abertura,
                        const AnsiString& Fechamento, const AnsiString& Conteudo) {
    const auto a = Texto.find(Abertura, Inicio);
    const auto b = Texto.rfind(Fechamento);
    // A closing tag found before the opening one belongs to something else, so the text stays
    // untouched and the caller can try another pair of tags.
    if (a == npos || b == npos || b < a) {
        return false;
    }
    // With a 9-character opening tag at 100 and the closing tag at 109, the replaced length is 0
    // and the content is simply inserted.
    const auto InicioConteudo = a + Abertura.size();
    Texto.replace(InicioConteudo, b - InicioConteudo, Conteudo);
    return true;
}

}  // namespace

AnsiString TDFeSSLXmlSignClass::NormalizarXMLAssinado(const AnsiString& ConteudoXML,
                                                      const AnsiString& CertificadoBase64) const {
    AnsiString Texto = ConteudoXML;
    if (!XMLEmUTF8(DeclaracaoXML(Texto))) {
        Texto = SemDeclaracaoXML(Texto);
    }
    std::erase(Texto, '\n');
    std::erase(Texto, '\r');

    // Searching backwards picks the last signature of the document. The edits below happen after
    // S, so S stays valid between them.
    const auto S = Texto.rfind("<SignatureValue>");
    if (S != npos) {
        if (!CertificadoBase64.empty()) {
            const AnsiString Certificado = "<X509Certificate>" + CertificadoBase64 + "</X509Certificate>";
            // Without an X509Data element, the whole content of KeyInfo is replaced by a new one
            // that holds the certificate.
            if (!SubstituirConteudo(Texto, S, "<X509Data>", "</X509Data>", Certificado)) {
                SubstituirConteudo(Texto, S, "<KeyInfo>", "</KeyInfo>",
                                   "<X509Data>" + Certificado + "</X509Data>");
            }
        } else {
            // Of a chain of certificates written by the signer only the last one stays.
            const auto Primeiro = Texto.find("<X509Certificate>", S);
            // With the first certificate tag at 500 and the last at 2500, the 2000 characters
            // between them go. With a single certificate both positions are equal and nothing is
            // erased.
            if (Primeiro != npos) {
                Texto.erase(Primeiro, Texto.rfind("<X509Certificate>") - Primeiro);
            }
        }
    }

    // Base64 values may have been wrapped with blanks.
    const auto a = Texto.rfind("<SignatureValue>");
    // The stretch from the signature value to the end of KeyInfo loses its blanks, including one
    // that separates a tag name from an attribute, so the tags there must carry no attributes.
    const auto b = a == npos ? npos : Texto.find("</KeyInfo>", a);
    if (b != npos) {
        Texto = Texto.substr(0, a) + RemoverTexto(" ", Texto.substr(a, b - a)) + Texto.substr(b);
    }
    return Texto;
}

void TDFeSSLXmlSignClass::NaoSuportado(const AnsiString& Operacao) const {
    NaoSuportadoEm(Operacao, ClassName());
}
