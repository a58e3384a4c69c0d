#pragma once

#include <exception>
#include <functional>
#include <vector>

#include "documents/SharedText.h"
#include "platform/Text.h"

class DFeServiceHost;
class TConfiguracoes;
class TGeradorOpcoes;

// Shows a call's summary to the user in a modal message box. The library has no window: a front end
// installs its own; while none is set nothing is shown.
using TExibirMensagem = std::function<void(const AnsiString& Texto)>;
TExibirMensagem& ExibirMensagem();

// One call of a fiscal web service: a fixed order of steps around a SOAP 1.2 envelope, each step
// a virtual operation that a service overrides. The base knows nothing of any document kind.
class TDFeWebService {
public:
    explicit TDFeWebService(DFeServiceHost& AOwner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService&) = delete;
    TDFeWebService& operator=(const TDFeWebService&) = delete;

    // Run-time class name, quoted by the failure messages.
    virtual AnsiString ClassName() const { return "TDFeWebService"; }

    // True when TratarResposta judged the answer a success; False when it judged it a failure or a
    // failure after the request was built was reported and marked handled by the log handler.
    virtual bool Executar();
    virtual void Limpar();
    // The name parts of the request and answer copies this service saves (NomeArqEnvio, NomeArqResposta
    // and any other name it may switch to), without the empty ones.
    virtual std::vector<AnsiString> CopyNameParts() const;

    // Copies the configured writing options into a writer's options and the configured time zone
    // into the process-wide one used when date-times are written.
    void AplicarOpcoesGerador(TGeradorOpcoes& Opcoes);

    AnsiString PrefixoSoap;
    AnsiString AtributosEnvelope;
    AnsiString ElementoCabecalho;  // empty: the envelope has no Header
    AnsiString ElementoCorpo;
    AnsiString DadosMsg;
    AnsiString TextoEnvelope;
    AnsiString RespostaSoap;
    SharedText ConteudoResultado;  // shared with the readers of the answer
    AnsiString Mensagem;
    AnsiString URL;
    AnsiString VersaoDados;
    AnsiString NomeArqEnvio;     // empty: the request is not saved
    AnsiString NomeArqResposta;  // empty: the answer is not saved
    AnsiString Servico;
    AnsiString SoapAction;  // "*" from DefinirServicoEAction: post without an action
    AnsiString MimeType;    // empty: the facade's default

protected:
    DFeServiceHost& FOwner;
    TConfiguracoes& FConfiguracoes;

    virtual void RegistrarMensagem(const AnsiString& Texto, bool Exibir);
    virtual void LancarErro(const AnsiString& Texto, const std::exception* E = nullptr);
    virtual void Preparar();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void MontarEnvelope();
    virtual void GravarPedido();
    virtual void TransmitirEnvelope();
    virtual bool TratarResposta();
    virtual void GravarResposta();
    virtual void Concluir() {}
    virtual AnsiString PrefixoServico();
    // DadosMsg := the signed XML. A signing failure is reported as MsgErro + CRLF + its message and
    // leaves DadosMsg as it was.
    virtual void AssinarMensagem(const AnsiString& XML, const AnsiString& docElement,
                                 const AnsiString& infElement, const AnsiString& MsgErro,
                                 const AnsiString& SignatureNode = "",
                                 const AnsiString& SelectionNamespaces = "",
                                 const AnsiString& IdSignature = "");
    virtual AnsiString MontarTextoLog() { return ""; }
    virtual AnsiString MontarTextoErro(const std::exception&) { return ""; }
    virtual AnsiString MontarCabecalho();
    virtual AnsiString GerarVersaoDadosSoap();
    virtual AnsiString MontarElementoUF();
    virtual AnsiString MontarPrefixoArquivo();

    // Saves a message and its envelope under one prefix, as the saving settings ask; an empty folder
    // means the configured saving folder.
    void GravarArquivos(const AnsiString& NomeArq, const AnsiString& Conteudo, bool ConteudoUTF8,
                        const AnsiString& Soap, bool SoapUTF8, const AnsiString& Pasta = "");

private:
    // The prefix of this call's saved copies, and the MontarPrefixoArquivo it was made from.
    AnsiString FCallPrefixBase;
    AnsiString FCallPrefix;

    void NaoImplementado(const AnsiString& Passo);
    // Whether a copy named Prefixo + "-" + one of the names + ".xml" or "-soap.xml" exists in Pasta.
    bool CopiesTaken(const AnsiString& Prefixo, const std::vector<AnsiString>& Nomes,
                     const AnsiString& Pasta) const;
    void VerificarValidadeCertificado();
};
