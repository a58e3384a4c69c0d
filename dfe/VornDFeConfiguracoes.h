#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "documents/VornUtil.h"
#include "documents/dcxConversao.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "security/VornDFeSSL.h"

class TConfiguracoes;

// What the configuration needs from the component that owns it.
class ConfigurationOwner {
public:
    // The facade that the setters keep in step with the settings. Null while the component is still
    // being built: the setters then only store, and the component copies the settings in once.
    virtual TDFeSSL* SecurityFacade() = 0;
    // Short name of the documents' model ("NFe", "NFCe"); names the model folders of saved files.
    virtual AnsiString GetNomeModeloDFe() const = 0;

protected:
    ~ConfigurationOwner() = default;
};

// A whole number written as optional sign and decimal digits; 0 for any other text or one out of the
// 32-bit range.
int IntegerOrZero(const AnsiString& Texto);

class TGeralConf {
public:
    explicit TGeralConf(TConfiguracoes& AConfiguracoes);
    virtual ~TGeralConf() = default;
    TGeralConf(const TGeralConf&) = delete;
    TGeralConf& operator=(const TGeralConf&) = delete;

    virtual void Assign(const TGeralConf& Source);

    // Choosing a library sets the three sub-libraries; changing one of those names the combination.
    TSSLLib SSLLib() const { return FSSLLib; }
    void SetSSLLib(TSSLLib AValue);
    TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
    void SetSSLCryptLib(TSSLCryptLib AValue);
    TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
    void SetSSLHttpLib(TSSLHttpLib AValue);
    TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
    void SetSSLXmlSignLib(TSSLXmlSignLib AValue);

    TdcxTipoEmissao FormaEmissao() const { return FFormaEmissao; }
    void SetFormaEmissao(TdcxTipoEmissao AValue);
    int FormaEmissaoCodigo() const { return FFormaEmissaoCodigo; }

    // Falls back to the default template when the stored one holds none of its placeholders.
    AnsiString FormatoAlerta() const;
    void SetFormatoAlerta(const AnsiString& AValue) { FFormatoAlerta = AValue; }

    bool Salvar = true;
    bool ExibirErroSchema = true;
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool ValidarDigest = true;

private:
    TConfiguracoes& FConfiguracoes;
    TSSLLib FSSLLib = libNone;
    TSSLCryptLib FSSLCryptLib = cryNone;
    TSSLHttpLib FSSLHttpLib = httpNone;
    TSSLXmlSignLib FSSLXmlSignLib = xsNone;
    // Off while SetSSLLib sets the sub-libraries, so their setters do not rename the choice midway.
    bool FRecalcularSSLLib = true;
    TdcxTipoEmissao FFormaEmissao = teNormal;
    int FFormaEmissaoCodigo = 1;
    AnsiString FFormatoAlerta;

    void RecalcularSSLLib();
};

class TWebServicesConf {
public:
    explicit TWebServicesConf(TConfiguracoes& AConfiguracoes);
    virtual ~TWebServicesConf() = default;
    TWebServicesConf(const TWebServicesConf&) = delete;
    TWebServicesConf& operator=(const TWebServicesConf&) = delete;

    // The address-book file's text (Arquivos.IniServicos), or empty when there is no such file.
    virtual AnsiString LerParamsIniServicos();
    // The embedded address-book text named ResourceName.
    virtual AnsiString LerParamsInterno();
    virtual void Assign(const TWebServicesConf& Source);
    // Params := the file's text, or the embedded one when the file gives none.
    virtual void LerParams();

    bool Visualizar = false;

    // Only the 27 state abbreviations, in upper case, are taken; anything else is ignored.
    const AnsiString& UF() const { return FUF; }
    void SetUF(const AnsiString& AValue);
    int UFCodigo() const { return FUFCodigo; }

    TdcxTipoAmbiente Ambiente() const { return FAmbiente; }
    void SetAmbiente(TdcxTipoAmbiente AValue);
    int AmbienteCodigo() const { return FAmbienteCodigo; }

    const AnsiString& ProxyHost() const { return FProxyHost; }
    void SetProxyHost(const AnsiString& AValue);
    const AnsiString& ProxyPort() const { return FProxyPort; }
    void SetProxyPort(const AnsiString& AValue);
    const AnsiString& ProxyUser() const { return FProxyUser; }
    void SetProxyUser(const AnsiString& AValue);
    const AnsiString& ProxyPass() const { return FProxyPass; }
    void SetProxyPass(const AnsiString& AValue);

    std::uint32_t AguardarConsultaRet = 0;

    // 0 or less means the default, 5.
    int Tentativas() const { return FTentativas; }
    void SetTentativas(int AValue);
    // Milliseconds, at least 1000.
    std::uint32_t IntervaloTentativas() const { return FIntervaloTentativas; }
    void SetIntervaloTentativas(std::uint32_t AValue);

    bool AjustaAguardaConsultaRet = false;
    bool Salvar = false;
    // The address-book text in use, one line per entry; empty until first needed.
    std::vector<AnsiString> Params;

    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int AValue);

    AnsiString QuebradeLinha = "|";

    // A setting of ours: the national environment's manifest goes through event reception 4 and the
    // download of a key through the distribution service (the services the authority serves today).
    bool UseCurrentServices() const { return FUseCurrentServices; }
    void SetUseCurrentServices(bool AValue) { FUseCurrentServices = AValue; }

    TTimeZoneConf& TimeZoneConf() { return FTimeZoneConf; }
    const TTimeZoneConf& TimeZoneConf() const { return FTimeZoneConf; }

    // Name of the embedded address book and base name of its file.
    AnsiString ResourceName = "VornServicos";

private:
    TConfiguracoes& FConfiguracoes;
    AnsiString FUF = "SP";
    int FUFCodigo = 35;
    TdcxTipoAmbiente FAmbiente = taHomologacao;
    int FAmbienteCodigo = 2;
    AnsiString FProxyHost;
    AnsiString FProxyPort;
    AnsiString FProxyUser;
    AnsiString FProxyPass;
    int FTentativas = 5;
    std::uint32_t FIntervaloTentativas = 1000;
    int FTimeOut = 5000;
    TTimeZoneConf FTimeZoneConf;
    bool FUseCurrentServices = false;
};

class TCertificadosConf {
public:
    explicit TCertificadosConf(TConfiguracoes& AConfiguracoes);
    virtual ~TCertificadosConf() = default;
    TCertificadosConf(const TCertificadosConf&) = delete;
    TCertificadosConf& operator=(const TCertificadosConf&) = delete;

    virtual void Assign(const TCertificadosConf& Source);

    const AnsiString& ArquivoPFX() const { return FArquivoPFX; }
    void SetArquivoPFX(const AnsiString& AValue);
    const AnsiString& DadosPFX() const { return FDadosPFX; }
    void SetDadosPFX(const AnsiString& AValue);
    // Stored without blanks, trimmed and in upper case.
    const AnsiString& NumeroSerie() const { return FNumeroSerie; }
    void SetNumeroSerie(const AnsiString& AValue);
    // Held only scrambled with a key taken from the clock when it was set.
    AnsiString Senha() const;
    void SetSenha(const AnsiString& AValue);

    bool VerificarValidade = true;

protected:
    // The password as held: scrambled.
    const AnsiString& SenhaEmbaralhada() const { return FSenha.Embaralhado(); }

private:
    TConfiguracoes& FConfiguracoes;
    AnsiString FArquivoPFX;
    AnsiString FDadosPFX;
    AnsiString FNumeroSerie;
    TTextoEmbaralhado FSenha;
};

class TArquivosConf {
public:
    explicit TArquivosConf(TConfiguracoes& AConfiguracoes);
    virtual ~TArquivosConf() = default;
    TArquivosConf(const TArquivosConf&) = delete;
    TArquivosConf& operator=(const TArquivosConf&) = delete;

    virtual void Assign(const TArquivosConf& Source);
    // APath (PathSalvar when empty) divided into the sub-folders the Separar* options ask for, then
    // ALiteral; created when missing. A Data of 0 means now.
    virtual AnsiString GetPath(const AnsiString& APath, const AnsiString& ALiteral, const AnsiString& CNPJ,
                               TDateTime Data, const AnsiString& ModeloDescr);

    // The path getters store their computed default on first read, hence the mutable fields.
    // Trimmed, with one trailing separator; when empty, "Docs" in the data folder of ProgramFolders
    // (the program folder of a portable copy).
    AnsiString PathSalvar() const;
    void SetPathSalvar(const AnsiString& AValue) { FPathSalvar = AValue; }
    // Trimmed, with one trailing separator; when empty, "Schemas" in the shipped-files folder of
    // ProgramFolders (the program folder of a portable copy).
    AnsiString PathSchemas() const;
    void SetPathSchemas(const AnsiString& AValue) { FPathSchemas = AValue; }
    // ResourceName + ".ini" in the shipped-files folder of ProgramFolders when empty.
    AnsiString IniServicos() const;
    void SetIniServicos(const AnsiString& AValue) { FIniServicos = AValue; }

    bool Salvar = true;
    bool AdicionarLiteral = false;
    bool SepararPorCNPJ = false;
    bool SepararPorModelo = false;

    // A day folder lives inside a month folder: clearing the month clears the day, setting the day
    // sets the month.
    bool SepararPorMes() const { return FSepararPorMes; }
    void SetSepararPorMes(bool AValue);
    bool SepararPorDia() const { return FSepararPorDia; }
    void SetSepararPorDia(bool AValue);

protected:
    TConfiguracoes& Configuracoes() const { return FConfiguracoes; }
    // Creates the folder with all missing parents; a failure raises std::filesystem::filesystem_error.
    static void CriarPasta(const AnsiString& Pasta);

private:
    TConfiguracoes& FConfiguracoes;
    mutable AnsiString FPathSalvar;
    mutable AnsiString FPathSchemas;
    mutable AnsiString FIniServicos;
    bool FSepararPorMes = false;
    bool FSepararPorDia = false;
};

// Settings of one fiscal-document component, in four groups.
class TConfiguracoes {
public:
    // Raises EVornDFeException when there is no owning component.
    explicit TConfiguracoes(ConfigurationOwner* AOwner);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    // Copies each group through its own Assign; see there for what stays behind.
    virtual void Assign(const TConfiguracoes& Source);

    ConfigurationOwner& Owner() const { return *FOwner; }

    TGeralConf& Geral() { return *FGeral; }
    const TGeralConf& Geral() const { return *FGeral; }
    TWebServicesConf& WebServices() { return *FWebServices; }
    const TWebServicesConf& WebServices() const { return *FWebServices; }
    TCertificadosConf& Certificados() { return *FCertificados; }
    const TCertificadosConf& Certificados() const { return *FCertificados; }
    TArquivosConf& Arquivos() { return *FArquivos; }
    const TArquivosConf& Arquivos() const { return *FArquivos; }

protected:
    // Lets a descendant create the groups from its own constructor, where its overrides of the
    // Criar* operations are in force.
    struct DeferGroups {};
    TConfiguracoes(ConfigurationOwner* AOwner, DeferGroups);
    void CriarGrupos();

    virtual std::unique_ptr<TGeralConf> CriarGeralConf();
    virtual std::unique_ptr<TWebServicesConf> CriarWebServicesConf();
    virtual std::unique_ptr<TCertificadosConf> CriarCertificadosConf();
    virtual std::unique_ptr<TArquivosConf> CriarArquivosConf();

private:
    ConfigurationOwner* FOwner;
    std::unique_ptr<TGeralConf> FGeral;
    std::unique_ptr<TWebServicesConf> FWebServices;
    std::unique_ptr<TCertificadosConf> FCertificados;
    std::unique_ptr<TArquivosConf> FArquivos;
};
