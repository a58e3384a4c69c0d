#pragma once

#include <exception>

#include "dfe/VornNFeConfiguracoes.h"
#include "documents/dcxConversao.h"
#include "documents/dcxConversaoNFe.h"
#include "platform/Text.h"

class TConfiguracoes;
class TDFeSSL;
class TRetDistDFeInt;

// What the NF-e component is doing; the ordinals are stored and compared, 5 and 10 are never used.
enum TStatusNFe {
    stOcioso = 0,
    stStatusServico = 1,
    stRecepcao = 2,
    stRetRecepcao = 3,
    stConsulta = 4,
    stInutilizacao = 6,
    stRecibo = 7,
    stCadastro = 8,
    stEmail = 9,
    stEventoNFe = 11,
    stConsNFeDest = 12,
    stDownloadNFe = 13,
    stAdmCSCNFCe = 14,
    stDistDFeInt = 15,
    stEnvioWebService = 16
};

// What a web service needs of the component that owns it: settings, security facade, log, failure
// reporting and file saving. The component implements it, so the services never see the component.
class DFeServiceHost {
public:
    virtual TConfiguracoes& Configuracoes() = 0;
    virtual TDFeSSL& SSL() = 0;
    virtual AnsiString GetNameSpaceURI() const = 0;
    virtual void FazerLog(const AnsiString& Msg, bool& Tratado) = 0;
    virtual void GerarException(const AnsiString& Msg, const std::exception* E = nullptr) = 0;
    virtual bool Gravar(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML,
                        const AnsiString& Caminho = "", bool ConteudoUTF8 = false) = 0;
    // A copy of a request or an answer: whole, not synced.
    virtual bool SaveCopy(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML,
                          const AnsiString& Caminho = "", bool ConteudoUTF8 = false) = 0;
    // After a failed post: Retentar posts again, Tratado drops the failure; both stay false when
    // nobody decides.
    virtual void TransmitFailed(int HttpError, int InternalError, const AnsiString& URL,
                                const AnsiString& DadosEnviados, const AnsiString& SoapAction, bool& Retentar,
                                bool& Tratado) = 0;

protected:
    ~DFeServiceHost() = default;
};

// What the NF-e services need beyond that: the NF-e settings, the address book by service layout, the
// status shown while a service runs, and where distributed documents go.
class NFeServiceHost : public DFeServiceHost {
public:
    TConfiguracoesNFe& Configuracoes() override = 0;
    virtual AnsiString GetNomeModeloDFe() const = 0;
    virtual void SetStatus(TStatusNFe AValue) = 0;
    virtual void LerServicoDeParams(TLayoutServico Layout, double& Versao, AnsiString& URL) = 0;
    virtual void LerServicoDeParams(const AnsiString& ModeloDFe, const AnsiString& UF,
                                    TdcxTipoAmbiente TipoAmbiente, const AnsiString& NomeServico,
                                    double& Versao, AnsiString& URL) = 0;
    virtual AnsiString LerVersaoDeParams(TLayoutServico Layout) = 0;
    virtual AnsiString GetArquivoSchema(TLayoutServico Layout, double Versao) = 0;
    // Saves every document a distribution answer delivered, giving each its FileName or Error.
    virtual void SaveDistributedDocuments(TRetDistDFeInt& Answer) = 0;

protected:
    ~NFeServiceHost() = default;
};
