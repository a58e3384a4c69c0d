#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "documents/dcxConversao.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "security/VornDFeSSL.h"

#include "dfe/VornDFeConfiguracoes.h"

// Receives every log line; setting Tratado marks a reported failure as handled.
using TVornGravarLog = std::function<void(const AnsiString& ALogLine, bool& Tratado)>;
// Decides after a failed post: post again (Retentar) or drop the failure (Tratado).
using TVornDFeOnTransmitError = std::function<void(
    int HttpError, int InternalError, const AnsiString& URL, const AnsiString& DadosEnviados,
    const AnsiString& SoapAction, bool& Retentar, bool& Tratado)>;
using TNotifyEvent = std::function<void(class TVornDFe& Sender)>;

// The document-independent core of the component: settings, security facade, address book, logging,
// failure reporting and file saving.
class TVornDFe : public ConfigurationOwner {
public:
    TVornDFe();
    virtual ~TVornDFe();
    TVornDFe(const TVornDFe&) = delete;
    TVornDFe& operator=(const TVornDFe&) = delete;

    TConfiguracoes& Configuracoes() { return *FConfiguracoes; }
    const TConfiguracoes& Configuracoes() const { return *FConfiguracoes; }
    TDFeSSL& SSL() { return *FSSL; }
    TDFeSSL* SecurityFacade() override { return FSSL.get(); }

    TVornGravarLog OnGerarLog;
    TVornDFeOnTransmitError OnTransmitError;
    TNotifyEvent OnStatusChange;
    // Lives in the facade: reading and writing it reads and writes SSL().AntesDeAssinar.
    TDFeSSLAntesDeAssinar& OnAntesDeAssinar() { return FSSL->AntesDeAssinar; }

    virtual AnsiString About() const;
    void SetAbout(const AnsiString&) {}

    virtual AnsiString GetNomeModeloDFe() const override { return ""; }
    virtual AnsiString GetNameSpaceURI() const { return ""; }
    // No mail component can be linked in this build, so sending always fails.
    virtual void EnviarEmail();

    void FazerLog(const AnsiString& Msg, bool& Tratado);
    // Logs "ERRO: " + the text and raises EVornDFeException unless the log handler marks it handled.
    void GerarException(const AnsiString& Msg, const std::exception* E = nullptr);
    // Writes a whole file (never a half-written one); false when a handled failure prevented it.
    bool Gravar(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML, const AnsiString& Caminho = "",
                bool ConteudoUTF8 = false);
    // As Gravar, for a copy of a request or an answer: whole, but not synced to the disk.
    bool SaveCopy(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML,
                  const AnsiString& Caminho = "", bool ConteudoUTF8 = false);

    // Address book: the service addresses and layout versions of every authority.
    virtual void LerParamsIni(bool ApenasSeNaoLido);
    void LerServicoDeParams(const AnsiString& Secao, const AnsiString& NomeServico, double& Versao,
                            AnsiString& URL);
    void LerServicoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF, TdcxTipoAmbiente TipoAmbiente,
                            const AnsiString& NomeServico, double& Versao, AnsiString& URL);
    virtual double LerVersaoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                     TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                     double VersaoBase);
    virtual AnsiString LerURLDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                      TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                      double VersaoBase);
    virtual AnsiString GetNomeSchema(const AnsiString& NomeServico);
    void LocalizarSchema(const AnsiString& NomeSchema, double& Versao, AnsiString& ArquivoSchema);

    // The address book and its load state.
    platform::TIniFile& ArquivoServicos() { return FArquivoServicos; }
    bool ParamsLidos() const { return FParamsLidos; }
    void SetParamsLidos(bool AValue) { FParamsLidos = AValue; }
    // Names of the *.xsd files of the schema folder, sorted; filled on the first schema lookup.
    std::vector<AnsiString>& ListaSchemas() { return FListaSchemas; }

protected:
    using TCriarConfiguracoes = std::function<std::unique_ptr<TConfiguracoes>(TVornDFe&)>;
    // Lets a flavour of the component create its own kind of configuration.
    explicit TVornDFe(const TCriarConfiguracoes& CriarConfiguracoes);

private:
    bool Save(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML, const AnsiString& Caminho,
              bool ConteudoUTF8, bool Synced);

    // Declared in reverse order of destruction: the facade goes first, the address book last.
    platform::TIniFile FArquivoServicos;
    bool FParamsLidos = false;
    std::unique_ptr<TConfiguracoes> FConfiguracoes;
    std::vector<AnsiString> FListaSchemas;
    std::unique_ptr<TDFeSSL> FSSL;
};
