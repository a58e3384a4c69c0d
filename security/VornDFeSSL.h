#pragma once

#include <functional>
#include <istream>
#include <memory>

#include "documents/VornUtil.h"
#include "platform/Collection.h"
#include "platform/DateTime.h"
#include "platform/Secrets.h"
#include "platform/Text.h"

enum TSSLLib { libNone, libOpenSSL, libCapicom, libCapicomTessarSoap, libWinCrypt, libCustom };
enum TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom };
enum TSSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum TSSLStoreLocation { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };
enum TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_SSHv2 };
enum TTipoCertificado { tcDesconhecido, tcA1, tcA3 };

// The platform certificate handle; platform/WinCrypt.h defines the struct.
namespace wincrypt {
struct CERT_CONTEXT;
using PCCERT_CONTEXT = const CERT_CONTEXT*;
}  // namespace wincrypt

class TDFeSSL;

// Every blank removed, trimmed, upper case: the form in which back-ends write serial numbers.
AnsiString NormalizarNumeroSerie(AnsiString Valor);

// Data of one certificate. Setting SubjectName or IssuerName derives the holder's name, CNPJ and
// certifying authority.
class TDadosCertificado {
public:
    AnsiString Certificadora;
    AnsiString CNPJ;
    TDateTime DataVencimento;
    AnsiString NumeroSerie;
    AnsiString RazaoSocial;
    TTipoCertificado Tipo = tcDesconhecido;
    AnsiString CertificadoDERBase64;

    const AnsiString& IssuerName() const { return FIssuerName; }
    void SetIssuerName(const AnsiString& AValue);
    const AnsiString& SubjectName() const { return FSubjectName; }
    void SetSubjectName(const AnsiString& AValue);

    void Clear();

private:
    AnsiString FIssuerName;
    AnsiString FSubjectName;
};

class TListaCertificados : public TOwnedCollection<TDadosCertificado> {
public:
    TDadosCertificado& Novo() { return Add(); }
};

// What a certificate back-end can do, for callers that would otherwise guess it from the back-end's kind.
struct CertificateAbilities {
    bool LoadsPkcs12File = false;      // ArquivoPFX
    bool LoadsPkcs12Data = false;      // DadosPFX
    bool LoadsBySerialNumber = false;  // NumeroSerie, from the system store
    bool SelectsCertificate = false;   // SelecionarCertificado lets the user pick from the store
    bool ListsStore = false;           // LerCertificadosStore
    // DadosPFXCertificado gives the loaded certificate with its private key as PKCS#12 bytes (from the
    // store only when the key may leave it).
    bool ExportsKey = false;

    bool operator==(const CertificateAbilities&) const = default;
};

// Certificate back-end. The base class loads nothing: its operations fail naming the run-time class.
class TDFeSSLCryptClass {
public:
    explicit TDFeSSLCryptClass(TDFeSSL& ADFeSSL);
    virtual ~TDFeSSLCryptClass() = default;
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    virtual AnsiString ClassName() const { return "TDFeSSLCryptClass"; }
    virtual CertificateAbilities Abilities() const { return {}; }

    virtual wincrypt::PCCERT_CONTEXT ContextoCertificado();
    virtual AnsiString DadosPFXCertificado();
    virtual void LimparDadosCertificado();
    // Digest of the whole stream, or its RSA signature when Assina; raw bytes.
    virtual AnsiString CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina);
    virtual void CarregarCertificado();
    virtual void DescarregarCertificado();
    virtual AnsiString SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual bool CarregarCertificadoPublico(const AnsiString& DadosX509);

    void CarregarCertificadoSeNecessario();
    TDateTime ValidadeCertificado();
    AnsiString CNPJCertificado();

    bool CertificadoLido() const { return FpCertificadoLido; }
    TDadosCertificado& DadosCertificado() { return FpDadosCertificado; }
    TListaCertificados& ListaCertificados() { return FpListaCertificados; }

protected:
    TDFeSSL& FpDFeSSL;
    TDadosCertificado FpDadosCertificado;
    TListaCertificados FpListaCertificados;
    bool FpCertificadoLido = false;

    [[noreturn]] void NaoSuportado(const AnsiString& Operacao) const;

private:
    const TDadosCertificado& DadosPreenchidos();
};

// HTTP back-end. The base class posts nothing.
class TDFeSSLHttpClass {
public:
    explicit TDFeSSLHttpClass(TDFeSSL& ADFeSSL);
    virtual ~TDFeSSLHttpClass() = default;
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual AnsiString ClassName() const { return "TDFeSSLHttpClass"; }

    virtual int CodigoRetornoHttp() { return 0; }
    virtual int CodigoErroInterno() { return 0; }
    virtual void ConfigurarHTTP(const AnsiString& URL, const AnsiString& SoapAction,
                                const AnsiString& MimeType);
    virtual AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL,
                              const AnsiString& SoapAction, const AnsiString& MimeType);

protected:
    TDFeSSL& FpDFeSSL;

    [[noreturn]] void NaoImplementado(const AnsiString& Metodo) const;
};

// XML-signature back-end. The base class signs nothing but offers the steps every signer shares.
class TDFeSSLXmlSignClass {
public:
    explicit TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL);
    virtual ~TDFeSSLXmlSignClass() = default;
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual AnsiString ClassName() const { return "TDFeSSLXmlSignClass"; }

    virtual AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                               const AnsiString& infElement, const AnsiString& SignatureNode,
                               const AnsiString& SelectionNamespaces, const AnsiString& IdSignature);
    virtual bool Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro);
    virtual bool ValidarAssinatura(const AnsiString& ConteudoXML, AnsiString& MsgErro,
                                   const AnsiString& infElement, const AnsiString& SignatureNode,
                                   const AnsiString& SelectionNamespaces);

protected:
    TDFeSSL& FpDFeSSL;

    AnsiString InserirModeloAssinatura(const AnsiString& ConteudoXML, bool ComX509Data,
                                       const AnsiString& docElement, const AnsiString& IdSignature) const;
    AnsiString NormalizarXMLAssinado(const AnsiString& ConteudoXML,
                                     const AnsiString& CertificadoBase64) const;

    [[noreturn]] void NaoSuportado(const AnsiString& Operacao) const;
};

using TDFeSSLAntesDeAssinar = std::function<void(
    AnsiString& ConteudoXML, const AnsiString& docElement, const AnsiString& infElement,
    const AnsiString& SignatureNode, const AnsiString& SelectionNamespaces, const AnsiString& IdSignature)>;

// The one way to the certificate: forwards to the certificate, HTTP and signature back-ends chosen by
// SSLCryptLib, SSLHttpLib and SSLXmlSignLib.
class TDFeSSL {
public:
    TDFeSSL();
    virtual ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    TDFeSSLAntesDeAssinar AntesDeAssinar;

    // Back-end choice.
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib AValue);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib AValue);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib AValue);

    TDFeSSLCryptClass& SSLCryptClass() { return *FSSLCryptClass; }
    // What the certificate back-end in place can do.
    CertificateAbilities CryptAbilities() const { return FSSLCryptClass->Abilities(); }
    TDFeSSLHttpClass& SSLHttpClass() { return *FSSLHttpClass; }
    TDFeSSLXmlSignClass& SSLXmlSignClass() { return *FSSLXmlSignClass; }
    // Put a back-end made outside the library's choice in place (e.g. a test double), keeping the
    // library setting; the back-end must have been created for this facade.
    void SetSSLCryptClass(std::unique_ptr<TDFeSSLCryptClass> AValue) { FSSLCryptClass = std::move(AValue); }
    void SetSSLHttpClass(std::unique_ptr<TDFeSSLHttpClass> AValue) { FSSLHttpClass = std::move(AValue); }
    void SetSSLXmlSignClass(std::unique_ptr<TDFeSSLXmlSignClass> AValue) {
        FSSLXmlSignClass = std::move(AValue);
    }

    // Stored settings.
    TSSLType SSLType() const { return FSSLType; }
    void SetSSLType(TSSLType AValue) { FSSLType = AValue; }
    TSSLStoreLocation StoreLocation() const { return FStoreLocation; }
    void SetStoreLocation(TSSLStoreLocation AValue) { FStoreLocation = AValue; }
    const AnsiString& StoreName() const { return FStoreName; }
    void SetStoreName(const AnsiString& AValue) { FStoreName = AValue; }
    const AnsiString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const AnsiString& AValue) { FProxyHost = AValue; }
    const AnsiString& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const AnsiString& AValue) { FProxyPort = AValue; }
    const AnsiString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const AnsiString& AValue) { FProxyUser = AValue; }
    const AnsiString& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const AnsiString& AValue) { platform::ReplaceSecret(FProxyPass, AValue); }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int AValue) { FTimeOut = AValue; }
    const AnsiString& NameSpaceURI() const { return FNameSpaceURI; }
    void SetNameSpaceURI(const AnsiString& AValue) { FNameSpaceURI = AValue; }
    bool UseCertificateHTTP() const { return FUseCertificateHTTP; }
    void SetUseCertificateHTTP(bool AValue) { FUseCertificateHTTP = AValue; }
    // Ours: PEM file of the authorities trusted for servers' certificates; empty = the system store.
    const AnsiString& CABundleFile() const { return FCABundleFile; }
    void SetCABundleFile(const AnsiString& AValue) { FCABundleFile = AValue; }
    // Ours: the NSS database folder read as the current user's certificate store; empty = ~/.pki/nssdb.
    const AnsiString& NSSDatabase() const { return FNSSDatabase; }
    void SetNSSDatabase(const AnsiString& AValue) { FNSSDatabase = AValue; }
    // Ours: the PKCS#11 module of the user's token or smart card; empty = the modules registered with
    // p11-kit.
    const AnsiString& PKCS11Module() const { return FPKCS11Module; }
    void SetPKCS11Module(const AnsiString& AValue) { FPKCS11Module = AValue; }
    // Ours: an answer larger than this many bytes ends the call as a failure instead of filling memory.
    std::size_t MaxAnswerSize() const { return FMaxAnswerSize; }
    void SetMaxAnswerSize(std::size_t AValue) { FMaxAnswerSize = AValue; }

    // Certificate settings: a change unloads a loaded certificate.
    const AnsiString& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const AnsiString& AValue);
    const AnsiString& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const AnsiString& AValue);
    const AnsiString& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const AnsiString& AValue);
    AnsiString Senha() const;
    void SetSenha(const AnsiString& AValue);

    // Certificate state.
    bool CertificadoLido() const { return FSSLCryptClass->CertificadoLido(); }
    TDadosCertificado& DadosCertificado() { return FSSLCryptClass->DadosCertificado(); }
    TDateTime ValidadeCertificado() { return FSSLCryptClass->ValidadeCertificado(); }
    AnsiString CNPJCertificado() { return FSSLCryptClass->CNPJCertificado(); }
    wincrypt::PCCERT_CONTEXT ContextoCertificado() { return FSSLCryptClass->ContextoCertificado(); }
    int CodigoRetornoHttp() { return FSSLHttpClass->CodigoRetornoHttp(); }
    int CodigoErroInterno() { return FSSLHttpClass->CodigoErroInterno(); }

    // Lets the user pick a certificate and loads it; empty text when nothing was picked.
    AnsiString SelecionarCertificado();
    void CarregarCertificadoSeNecessario() { FSSLCryptClass->CarregarCertificadoSeNecessario(); }
    void DescarregarCertificado() { FSSLCryptClass->DescarregarCertificado(); }
    // Loads a certificate without private key from its Base64 DER text.
    virtual bool CarregarCertificadoPublico(const AnsiString& DadosX509);
    // Raises when the document's CNPJ does not belong to the certificate's company.
    void ConferirCNPJDocumento(const AnsiString& CNPJ);

    AnsiString Assinar(const AnsiString& ConteudoXML, const AnsiString& docElement,
                       const AnsiString& infElement, const AnsiString& SignatureNode = "",
                       const AnsiString& SelectionNamespaces = "", const AnsiString& IdSignature = "");
    bool Validar(const AnsiString& ConteudoXML, const AnsiString& ArqSchema, AnsiString& MsgErro);
    AnsiString Enviar(const AnsiString& ConteudoXML, const AnsiString& URL, const AnsiString& SoapAction,
                      const AnsiString& MimeType = "");

protected:
    // The password as held in memory (scrambled).
    const AnsiString& SenhaArmazenada() const { return FSenha.Embaralhado(); }

private:
    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    TSSLType FSSLType = LT_all;
    TSSLStoreLocation FStoreLocation = slCurrentUser;
    AnsiString FStoreName = "My";
    AnsiString FArquivoPFX;
    AnsiString FDadosPFX;
    AnsiString FNumeroSerie;
    TTextoEmbaralhado FSenha;
    AnsiString FProxyHost;
    AnsiString FProxyPort;
    AnsiString FProxyUser;
    AnsiString FProxyPass;
    int FTimeOut = 5000;
    AnsiString FNameSpaceURI;
    bool FUseCertificateHTTP = true;
    AnsiString FCABundleFile;
    AnsiString FNSSDatabase;
    AnsiString FPKCS11Module;
    std::size_t FMaxAnswerSize = 64u << 20;

    std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
    std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
    std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;

    void DescarregarSeLido();
};
