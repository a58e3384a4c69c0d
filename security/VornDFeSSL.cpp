/*
 * Holds the settings for certificate, transport and signature, and passes each operation to one of
 * three exchangeable back-ends. The back-ends keep a reference to this facade and read their
 * settings from it. Changing a certificate setting drops a loaded certificate, and a later
 * operation that needs one loads it again. Around the forwarding, the facade adds its own checks:
 * the address before sending, the schema file before validating, the company's CNPJ, and the XML
 * declaration after signing.
 */
#include "security/VornDFeSSL.h"

#include <filesystem>

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "platform/FileNames.h"
#include "platform/StrUtils.h"
#include "security/TransportPolicy.h"
#include "security/VornDFeCapicom.h"
#include "security/VornDFeHttpIndy.h"
#include "security/VornDFeHttpOpenSSL.h"
#include "security/VornDFeHttpWinApi.h"
#include "security/VornDFeOpenSSL.h"
#include "security/VornDFeXsMsXmlCapicom.h"
#include "security/VornDFeXsXmlSec.h"

namespace {

const AnsiString kMimeTypePadrao = "application/soap+xml; charset=utf-8";

// Back-ends that this build does not offer fall back to the base class, whose operations fail
// naming it.
std::unique_ptr<TDFeSSLCryptClass> CriarSSLCryptClass(TDFeSSL& DFeSSL, TSSLCryptLib Lib) {
    switch (Lib) {
        case cryOpenSSL:
            return std::make_unique<TDFeOpenSSL>(DFeSSL);
        case cryCapicom:
            return std::make_unique<TDFeCapicom>(DFeSSL);
        case cryWinCrypt:
            return std::make_unique<TDFeWinCrypt>(DFeSSL);
        case cryNone:
            break;
    }
    return std::make_unique<TDFeSSLCryptClass>(DFeSSL);
}

std::unique_ptr<TDFeSSLHttpClass> CriarSSLHttpClass(TDFeSSL& DFeSSL, TSSLHttpLib Lib) {
    switch (Lib) {
        case httpOpenSSL:
            return std::make_unique<TDFeHttpOpenSSL>(DFeSSL);
        // One class serves both Windows libraries; Lib tells it which to use.
        case httpWinINet:
        case httpWinHttp:
            return std::make_unique<TDFeHttpWinHttp>(DFeSSL, Lib);
        case httpIndy:
            return std::make_unique<TDFeHttpIndy>(DFeSSL);
        case httpNone:
            break;
    }
    return std::make_unique<TDFeSSLHttpClass>(DFeSSL);
}

std::unique_ptr<TDFeSSLXmlSignClass> CriarSSLXmlSignClass(TDFeSSL& DFeSSL, TSSLXmlSignLib Lib) {
    switch (Lib) {
        case xsXmlSec:
            return std::make_unique<TDFeSSLXmlSignXmlSec>(DFeSSL);
        case xsMsXml:
            return std::make_unique<TDFeSSLXmlSignMsXml>(DFeSSL);
        case xsMsXmlCapicom:
            return std::make_unique<TDFeSSLXmlSignMsXmlCapicom>(DFeSSL);
        case xsNone:
            break;
    }
    return std::make_unique<TDFeSSLXmlSignClass>(DFeSSL);
}

}  // namespace

// Works on its own copy of the text: " 0a 1b 2c " becomes "0A1B2C".
AnsiString NormalizarNumeroSerie(AnsiString Valor) {
    std::erase(Valor, ' ');
    return UpperCase(TrimView(Valor));
}

// Starts with base-class back-ends instead of null, because the methods dereference these pointers
// without a test. They are declared after the settings, so the settings already exist when a
// back-end receives the reference.
TDFeSSL::TDFeSSL()
    : FSSLCryptClass(CriarSSLCryptClass(*this, cryNone)),
      FSSLHttpClass(CriarSSLHttpClass(*this, httpNone)),
      FSSLXmlSignClass(CriarSSLXmlSignClass(*this, xsNone)) {}

// Unloads explicitly while the settings are still alive, then wipes the proxy password, which is
// held as plain text.
TDFeSSL::~TDFeSSL() {
    FSSLCryptClass->DescarregarCertificado();
    platform::WipeSecret(FProxyPass);
}

// The new back-end is made before the old one is replaced, so a failed creation leaves the facade
// as it was.
void TDFeSSL::SetSSLCryptLib(TSSLCryptLib AValue) {
    // An equal value changes nothing, even if SetSSLCryptClass has put another back-end in place:
    // that one stays until a different library is chosen.
    if (AValue == FSSLCryptLib) {
        return;
    }
    FSSLCryptClass = CriarSSLCryptClass(*this, AValue);
    FSSLCryptLib = AValue;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib AValue) {
    if (AValue == FSSLHttpLib) {
        return;
    }
    // The codes of the last request live in the back-end, so they are gone once it is replaced.
    FSSLHttpClass = CriarSSLHttpClass(*this, AValue);
    FSSLHttpLib = AValue;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib AValue) {
    if (AValue == FSSLXmlSignLib) {
        return;
    }
    FSSLXmlSignClass = CriarSSLXmlSignClass(*this, AValue);
    FSSLXmlSignLib = AValue;
}

void TDFeSSL::SetArquivoPFX(const AnsiString& AValue) {
    if (AValue == FArquivoPFX) {
        return;
    }
    FArquivoPFX = AValue;
    // Bytes read from the previous file must go: if the new path proves unusable, TDFeOpenSSL
    // falls back to DadosPFX and would load the old certificate.
    FDadosPFX.clear();
    DescarregarSeLido();
}

// TDFeOpenSSL also calls this during its own load to store the file's bytes; reading an unchanged
// file again ends at the comparison. ArquivoPFX is kept.
void TDFeSSL::SetDadosPFX(const AnsiString& AValue) {
    if (AValue == FDadosPFX) {
        return;
    }
    FDadosPFX = AValue;
    DescarregarSeLido();
}

// Compared before normalising: a serial typed differently from the stored form counts as a change.
void TDFeSSL::SetNumeroSerie(const AnsiString& AValue) {
    if (AValue == FNumeroSerie) {
        return;
    }
    FNumeroSerie = NormalizarNumeroSerie(AValue);
    FDadosPFX.clear();
    DescarregarSeLido();
}

AnsiString TDFeSSL::Senha() const {
    return FSenha.Texto();
}

// The password is kept scrambled with a key made when it is set.
void TDFeSSL::SetSenha(const AnsiString& AValue) {
    if (FSenha.Igual(AValue)) {
        return;
    }
    FSenha.Guardar(AValue);
    // A certificate opened with the earlier password is dropped, so the next load has to use the
    // new one.
    DescarregarSeLido();
}

// Only unloads. Nothing is loaded here, so several settings can be changed in a row without
// reading a certificate in between.
void TDFeSSL::DescarregarSeLido() {
    if (FSSLCryptClass->CertificadoLido()) {
        FSSLCryptClass->DescarregarCertificado();
    }
}

AnsiString TDFeSSL::SelecionarCertificado() {
    AnsiString NumeroSerie = FSSLCryptClass->SelecionarCertificado();
    if (!NumeroSerie.empty()) {
        FSSLCryptClass->CarregarCertificado();
    }
    return NumeroSerie;
}

// The unload precedes the test for empty text, so an empty argument returns false and also leaves
// no certificate loaded.
bool TDFeSSL::CarregarCertificadoPublico(const AnsiString& DadosX509) {
    DescarregarCertificado();
    if (DadosX509.empty()) {
        return false;
    }
    return FSSLCryptClass->CarregarCertificadoPublico(DadosX509);
}

// Compares only when both sides have 14 digits once punctuation is removed; an 11-digit CPF on
// either side ends the check without an error. The document's check digits are tested only after
// that.
void TDFeSSL::ConferirCNPJDocumento(const AnsiString& CNPJ) {
    const AnsiString CNPJDocumento = SoDigitos(CNPJ);
    if (CNPJDocumento.size() != 14) {
        return;
    }
    const AnsiString CNPJDoCertificado = SoDigitos(CNPJCertificado());
    if (CNPJDoCertificado.size() != 14) {
        return;
    }
    if (!CNPJValido(CNPJDocumento)) {
        throw EVornDFeException(A("Erro CNPJ Documento: CNPJ inválido."));
    }
    // The first 8 digits identify the company, the next 4 its branch. Branches 0001 and 0002 of
    // 12345678 therefore match.
    if (CNPJDocumento.compare(0, 8, CNPJDoCertificado, 0, 8) != 0) {
        throw EVornDFeException(A("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"));
    }
}

AnsiString TDFeSSL::Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                            const AnsiString& infElement, const AnsiString& SignatureNode,
                            const AnsiString& SelectionNamespaces, const AnsiString& IdSignature) {
    // A UTF-8 declaration must survive signing even when the back-end drops or rewrites it.
    const AnsiString Declaracao = XMLEmUTF8(ConteudoXML) ? DeclaracaoXML(ConteudoXML) : AnsiString();

    // The handler gets a copy. If it changes the text, that text is returned as the result: the
    // back-end is not called and the declaration is not restored. If it leaves the text alone, the
    // back-end signs the original.
    if (AntesDeAssinar) {
        AnsiString Conteudo = ConteudoXML;
        AntesDeAssinar(Conteudo, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        if (Conteudo != ConteudoXML) {
            return Conteudo;
        }
    }

    AnsiString Assinado = FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                                    SelectionNamespaces, IdSignature);
    // A lost declaration is put back in front, a rewritten one is exchanged where it stands, and
    // an identical one is left alone. Without a UTF-8 declaration in the input, the back-end's
    // result is returned as it came.
    if (!Declaracao.empty()) {
        const AnsiString DeclaracaoAssinado = DeclaracaoXML(Assinado);
        if (DeclaracaoAssinado.empty()) {
            Assinado = Declaracao + Assinado;
        } else if (DeclaracaoAssinado != Declaracao) {
            Assinado.replace(Assinado.find(DeclaracaoAssinado), DeclaracaoAssinado.size(), Declaracao);
        }
    }
    return Assinado;
}

bool TDFeSSL::Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro) {
    // Cleared before the checks, so a message from an earlier call cannot outlive an exception
    // raised here.
    MsgErro.clear();
    if (ArqSchema.empty()) {
        throw EVornDFeException(A("Arquivo de Schema não especificado"));
    }
    std::error_code Erro;
    if (!std::filesystem::is_regular_file(platform::ToSystemPath(ArqSchema), Erro)) {
        throw EVornDFeException("Arquivo \r\n" + ArqSchema + A("\r\nNão encontrado"));
    }
    return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

AnsiString TDFeSSL::Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                           const AnsiString& MimeType) {
    // Before the certificate: no PIN is asked for a request that will not be sent. An empty address
    // is no address in clear: the transport reports it.
    if (!URL.empty()) {
        RequireHttps(URL);
    }
    // With UseCertificateHTTP off, no certificate is loaded and the request goes straight to the
    // transport.
    if (FUseCertificateHTTP) {
        CarregarCertificadoSeNecessario();
    }
    return FSSLHttpClass->Enviar(ConteudoXML, URL, SoapAction, MimeType.empty() ? kMimeTypePadrao : MimeType);
}
