/*
 * Runs one SOAP call from preparation to saved answer. Executar fixes the order: Preparar settles
 * address and service names, DefinirDadosMsg fills DadosMsg, MontarEnvelope wraps it into
 * TextoEnvelope, and TransmitirEnvelope stores the reply in RespostaSoap for TratarResposta. The
 * steps pass data on through these shared fields, so an override must leave its field filled for
 * the next step. Logging, error reports, signing, sending and saving go through FOwner.
 */
#include "webservices/VornDFeWebService.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "dfe/VornDFeConfiguracoes.h"
#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxGerador.h"
#include "platform/DateTime.h"
#include "platform/FileNames.h"
#include "security/VornDFeSSL.h"
#include "security/VornDFeUtil.h"
#include "webservices/ServiceHost.h"

// One function object for the whole process, returned by reference so that a front end can assign
// its own. It is created on first use, which keeps it independent of the initialisation order of
// other static objects.
TExibirMensagem& ExibirMensagem() {
    static TExibirMensagem Exibir;
    return Exibir;
}

TDFeWebService::TDFeWebService(DFeServiceHost& AOwner)
    : PrefixoSoap("soap12"),
      AtributosEnvelope(
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\""),
      ElementoCabecalho("nfeCabecMsg"),
      ElementoCorpo("nfeDadosMsg"),
      FOwner(AOwner),
      FConfiguracoes(AOwner.Configuracoes()) {
    // Only this class's Limpar can run here; services reset their own fields on every call.
    TDFeWebService::Limpar();
}

// Clears the texts of one call, not its setup. Envelope names, URL, Servico and SoapAction keep
// their values, so a service that changes them must set them anew or restore them. Emptying the
// prefix makes the next save choose a new one.
void TDFeWebService::Limpar() {
    DadosMsg.clear();
    RespostaSoap.clear();
    ConteudoResultado.clear();
    Mensagem.clear();
    FCallPrefixBase.clear();
    FCallPrefix.clear();
}

std::vector<AnsiString> TDFeWebService::CopyNameParts() const {
    std::vector<AnsiString> Partes;
    for (const AnsiString& Nome : {NomeArqEnvio, NomeArqResposta})
        if (!Nome.empty())
            Partes.push_back(Nome);
    return Partes;
}

void TDFeWebService::RegistrarMensagem(const AnsiString& Texto, bool Exibir) {
    if (Texto.empty()) {
        return;
    }
    bool Tratado = false;
    FOwner.FazerLog(Texto, Tratado);
    // A log handler that sets Tratado suppresses the message box, even when the caller and the
    // settings ask for it.
    if (!Tratado && Exibir && FConfiguracoes.WebServices().Visualizar && ExibirMensagem()) {
        ExibirMensagem()(Texto);
    }
}

void TDFeWebService::LancarErro(const AnsiString& Texto, const std::exception* E) {
    FOwner.GerarException(Texto, E);
}

void TDFeWebService::NaoImplementado(const AnsiString& Passo) {
    LancarErro(Passo + A(" não implementado para: ") + ClassName());
}

void TDFeWebService::Preparar() {
    // Limpar comes first because services set their layout there, and DefinirURL looks the address
    // up by it.
    Limpar();
    DefinirURL();
    if (URL.empty()) {
        LancarErro(A("URL não definida para: ") + ClassName());
    }
    DefinirServicoEAction();
    if (Servico.empty()) {
        LancarErro(A("Servico não definido para: ") + ClassName());
    }
    if (SoapAction.empty()) {
        LancarErro(A("SoapAction não definido para: ") + ClassName());
    }
    // Has to follow the check for an empty action: cleared earlier, a deliberate "*" would be
    // reported as undefined.
    if (SoapAction == "*") {
        SoapAction.clear();
    }
}

void TDFeWebService::DefinirServicoEAction() {
    Servico.clear();
    SoapAction.clear();
    NaoImplementado("DefinirServicoEAction");
}

void TDFeWebService::DefinirURL() {
    NaoImplementado("DefinirURL");
}

void TDFeWebService::DefinirDadosMsg() {
    DadosMsg.clear();
    NaoImplementado("DefinirDadosMsg");
}

void TDFeWebService::MontarEnvelope() {
    const AnsiString& P = PrefixoSoap;
    // Ends with the ">" that closes the start tag, so it has to stand last in the header and body
    // elements. Both take Servico as their namespace.
    const AnsiString Xmlns = " xmlns=\"" + Servico + "\">";
    AnsiString Texto = "<" + P + ":Envelope " + AtributosEnvelope + ">";
    if (!ElementoCabecalho.empty()) {
        Texto += "<" + P + ":Header>" + "<" + ElementoCabecalho + Xmlns + MontarCabecalho() + "</" +
                 ElementoCabecalho + ">" + "</" + P + ":Header>";
    }
    // DadosMsg goes in unescaped, so it must already be well-formed XML without a declaration of
    // its own.
    Texto += "<" + P + ":Body>" + "<" + ElementoCorpo + Xmlns + DadosMsg + "</" + ElementoCorpo + ">" + "</" +
             P + ":Body>" + "</" + P + ":Envelope>";
    TextoEnvelope = Texto;
}

bool TDFeWebService::CopiesTaken(const AnsiString& Prefixo, const std::vector<AnsiString>& Nomes,
                                 const AnsiString& Pasta) const {
    for (const AnsiString& Nome : Nomes) {
        if (Nome.empty())
            continue;
        // Both endings are tested whichever saving settings are on, so a number is free for the
        // message and its envelope alike.
        for (const char* Fim : {".xml", "-soap.xml"}) {
            const AnsiString Arquivo = Prefixo + "-" + Nome + Fim;
            // As Gravar places it: a folder in the name wins over the given one.
            const AnsiString Caminho = Arquivo.find('/') != AnsiString::npos ? Arquivo : Pasta + Arquivo;
            std::error_code Erro;
            // symlink_status does not follow links, so a link whose target is gone still counts as
            // taken. The error_code form reports trouble without throwing.
            const auto Estado = std::filesystem::symlink_status(platform::ToSystemPath(Caminho), Erro);
            // A folder that cannot be read is no clash: the save itself then reports it.
            if (!Erro && std::filesystem::exists(Estado))
                return true;
        }
    }
    return false;
}

void TDFeWebService::GravarArquivos(const AnsiString& NomeArq, const AnsiString& Conteudo, bool ConteudoUTF8,
                                    const AnsiString& Soap, bool SoapUTF8, const AnsiString& Pasta) {
    if (NomeArq.empty()) {
        return;
    }
    const AnsiString Destino =
        CaminhoComBarra(Pasta.empty() ? FConfiguracoes.Arquivos().PathSalvar() : Pasta);
    // Copies: the documents a user keeps are saved (and synced) by the services that deliver them.
    // One prefix for both files, so they pair up even when the clock ticks between them. A prefix whose
    // copies exist already (an earlier call in the same second, an earlier page of the same batch) gets
    // a sequence number; the answer keeps the number its request got.
    const AnsiString Base = MontarPrefixoArquivo();
    // The prefix is reused while the time text is unchanged and this name is still free under it.
    // A request saved as Base-2 thus gets its answer as Base-2 within the same second; a later
    // second starts a new prefix.
    if (FCallPrefix.empty() || Base != FCallPrefixBase || CopiesTaken(FCallPrefix, {NomeArq}, Destino)) {
        AnsiString Livre = Base;
        // Tries Base, then Base-2, Base-3 and so on. The request and answer names are tested along
        // with the current one, so that the number chosen for a request is free for its answer
        // too.
        for (int Sequencia = 2; CopiesTaken(Livre, {NomeArqEnvio, NomeArqResposta, NomeArq}, Destino);
             ++Sequencia)
            Livre = Base + "-" + std::to_string(Sequencia);
        FCallPrefixBase = Base;
        FCallPrefix = Livre;
    }
    const AnsiString Prefixo = FCallPrefix + "-" + NomeArq;
    // The two settings work independently: this one saves the bare message, the one below its
    // envelope.
    if (FConfiguracoes.Geral().Salvar) {
        FOwner.SaveCopy(Prefixo + ".xml", Conteudo, Pasta, ConteudoUTF8);
    }
    if (FConfiguracoes.WebServices().Salvar) {
        FOwner.SaveCopy(Prefixo + "-soap.xml", Soap, Pasta, SoapUTF8);
    }
}

void TDFeWebService::GravarPedido() {
    // Runs before sending, so an unsigned envelope is saved as built, before TransmitirEnvelope
    // converts it to UTF-8. Signed text is passed with the UTF-8 flag set.
    GravarArquivos(NomeArqEnvio, DadosMsg, ContemAssinatura(DadosMsg), TextoEnvelope,
                   ContemAssinatura(TextoEnvelope));
}

void TDFeWebService::GravarResposta() {
    GravarArquivos(NomeArqResposta, ConteudoResultado, true, RespostaSoap, true);
}

void TDFeWebService::VerificarValidadeCertificado() {
    auto& Certificados = FConfiguracoes.Certificados();
    // Without a serial number in the settings, or with the check switched off, the date is not
    // looked at.
    if (Certificados.NumeroSerie().empty() || !Certificados.VerificarValidade) {
        return;
    }
    const TDateTime Validade = FOwner.SSL().ValidadeCertificado();
    if (Now() > Validade) {
        throw EVornDFeException(A("Data de Validade do Certificado já expirou: ") +
                                FormatarData(Validade, "dd/mm/yyyy"));
    }
}

void TDFeWebService::TransmitirEnvelope() {
    ConteudoResultado.clear();
    // Emptied before sending, so a failure that is marked handled leaves an empty answer and not
    // that of an earlier post.
    RespostaSoap.clear();
    // A signed envelope goes out byte for byte: any re-encoding would break its signature.
    if (!ContemAssinatura(TextoEnvelope)) {
        TextoEnvelope = GarantirXMLUTF8(TextoEnvelope);
    }
    TDFeSSL& SSL = FOwner.SSL();
    bool Retentar = true;
    while (Retentar) {
        Retentar = false;
        bool Tratado = false;
        // Stands outside the try, so an expired certificate is not offered to TransmitFailed for a
        // retry. Being inside the loop, it is checked again before a repeated post.
        VerificarValidadeCertificado();
        try {
            RespostaSoap = SSL.Enviar(TextoEnvelope, URL, SoapAction, MimeType);
        } catch (const std::exception&) {
            FOwner.TransmitFailed(SSL.CodigoRetornoHttp(), SSL.CodigoErroInterno(), URL, TextoEnvelope,
                                  SoapAction, Retentar, Tratado);
            // Retentar posts the same envelope again. Tratado alone ends the loop without an
            // exception, and TratarResposta then works on an empty RespostaSoap. With neither set,
            // the original exception goes on to Executar.
            if (!Retentar && !Tratado) {
                throw;
            }
        }
    }
}

bool TDFeWebService::TratarResposta() {
    NaoImplementado("TratarResposta");
    return false;
}

AnsiString TDFeWebService::PrefixoServico() {
    return FOwner.GetNameSpaceURI() + "/wsdl/";
}

void TDFeWebService::AssinarMensagem(const AnsiString& XML, const AnsiString& docElement,
                                     const AnsiString& infElement, const AnsiString& MsgErro,
                                     const AnsiString& SignatureNode, const AnsiString& SelectionNamespaces,
                                     const AnsiString& IdSignature) {
    try {
        DadosMsg = FOwner.SSL().Assinar(XML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                        IdSignature);
    } catch (const std::exception& E) {
        AnsiString Texto = MsgErro;
        if (!Texto.empty()) {
            Texto += "\r\n";
        }
        LancarErro(Texto + E.what());
    }
}

AnsiString TDFeWebService::MontarCabecalho() {
    // Held in a local because C++ does not fix the order in which the operands of + are evaluated;
    // this way the version is settled before the state element is built.
    const AnsiString Versao = GerarVersaoDadosSoap();
    return MontarElementoUF() + Versao;
}

AnsiString TDFeWebService::GerarVersaoDadosSoap() {
    NaoImplementado("GerarVersaoDadosSoap");
    return "";
}

AnsiString TDFeWebService::MontarElementoUF() {
    return "<cUF>" + std::to_string(FConfiguracoes.WebServices().UFCodigo()) + "</cUF>";
}

AnsiString TDFeWebService::MontarPrefixoArquivo() {
    // "nn" stands for the minutes, as "mm" is the month. The text is exact to the second, so calls
    // within one second share it and GravarArquivos tells them apart by number.
    return FormatarDataHora(Now(), "yyyymmddhhnnss");
}

void TDFeWebService::AplicarOpcoesGerador(TGeradorOpcoes& Opcoes) {
    auto& Geral = FConfiguracoes.Geral();
    Opcoes.FormatoAlerta = Geral.FormatoAlerta();
    Opcoes.RetirarAcentos = Geral.RetirarAcentos;
    Opcoes.RetirarEspacos = Geral.RetirarEspacos;
    Opcoes.IdentarXML = Geral.IdentarXML;
    ConfiguracaoFusoHorario().Assign(FConfiguracoes.WebServices().TimeZoneConf());
}

bool TDFeWebService::Executar() {
    RegistrarMensagem("Inicio " + ClassName(), false);
    // Outside the try: if it throws, Concluir does not run. An override of Preparar must therefore
    // not throw after changing something that Concluir has to restore.
    Preparar();
    bool Resultado = false;
    try {
        DefinirDadosMsg();
        MontarEnvelope();
        GravarPedido();
        // Failures from here on are reported with the service's MontarTextoErro. Those from
        // building or saving the request leave Executar as they were thrown.
        try {
            TransmitirEnvelope();
            Resultado = TratarResposta();
            RegistrarMensagem(MontarTextoLog(), true);
            // Needs TratarResposta to have run, since that is where a service fills
            // ConteudoResultado.
            GravarResposta();
        } catch (const std::exception& E) {
            // Counts when LancarErro returns because the failure was marked handled. A failure in
            // logging or saving also ends here and turns an accepted answer into False.
            Resultado = false;
            LancarErro(MontarTextoErro(E), &E);
        }
    } catch (...) {
        // Restores the settings before the exception leaves; the call after the block does the
        // same on the normal path.
        Concluir();
        throw;
    }
    Concluir();
    return Resultado;
}
