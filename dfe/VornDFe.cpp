/*
 * Builds the component's configuration and security facade, joins them, and provides failure
 * reporting and file saving. The configuration is created first, and the constructor then hands
 * its values to the facade. Gravar and SaveCopy both run through Save, which differs only in how
 * the final write is made. A failure there goes to GerarException, which offers it to the log
 * handler through FazerLog and throws if the handler does not claim it.
 */
#include "dfe/VornDFe.h"

#include "documents/VornDFeException.h"
#include "documents/VornUtil.h"
#include "documents/dcxConsts.h"

namespace {

// The text as it goes to disk: UTF-8 with a declaration.
std::string ConteudoParaGravar(const AnsiString& conteudo, bool conteudoUTF8) {
    // The flag is the caller's word that the bytes are already UTF-8, so a text XMLEmUTF8 does not
    // recognise only gets the declaration put in front. Other texts go through GarantirXMLUTF8.
    if (conteudoUTF8 && !XMLEmUTF8(conteudo))
        return DECLARACAO_UTF8 + conteudo;
    return GarantirXMLUTF8(conteudo);
}

}  // namespace

TVornDFe::TVornDFe() : TVornDFe([](TVornDFe& owner) { return std::make_unique<TConfiguracoes>(&owner); }) {}

TVornDFe::TVornDFe(const TCriarConfiguracoes& CriarConfiguracoes) {
    // FSSL is still null here, so SecurityFacade() returns null to any setter that runs while the
    // configuration is being created.
    FConfiguracoes = CriarConfiguracoes(*this);
    FSSL = std::make_unique<TDFeSSL>();

    // The configuration's setters push into the facade from now on; copy what they set before it existed.
    const TCertificadosConf& certificados = FConfiguracoes->Certificados();
    const TWebServicesConf& webServices = FConfiguracoes->WebServices();
    const TGeralConf& geral = FConfiguracoes->Geral();
    FSSL->SetArquivoPFX(certificados.ArquivoPFX());
    FSSL->SetDadosPFX(certificados.DadosPFX());
    // A virtual call inside a constructor runs this class's own version, so the facade gets the
    // empty namespace here even when a derived class overrides GetNameSpaceURI.
    FSSL->SetNameSpaceURI(GetNameSpaceURI());
    FSSL->SetNumeroSerie(certificados.NumeroSerie());
    FSSL->SetSenha(certificados.Senha());
    FSSL->SetProxyHost(webServices.ProxyHost());
    FSSL->SetProxyPass(webServices.ProxyPass());
    FSSL->SetProxyPort(webServices.ProxyPort());
    FSSL->SetProxyUser(webServices.ProxyUser());
    FSSL->SetTimeOut(webServices.TimeOut());
    FSSL->SetSSLCryptLib(geral.SSLCryptLib());
    FSSL->SetSSLHttpLib(geral.SSLHttpLib());
    FSSL->SetSSLXmlSignLib(geral.SSLXmlSignLib());

    // Computes and keeps the address-book file name; the text itself is read on the first lookup.
    FConfiguracoes->Arquivos().IniServicos();
}

TVornDFe::~TVornDFe() = default;

AnsiString TVornDFe::About() const {
    return "VornDFe Ver: 0.1.0a";
}

void TVornDFe::EnviarEmail() {
    // Raised, not reported: a log handler must not turn an unsent mail into a sent one.
    throw EVornDFeException::Create(A("Componente VornMail não associado"));
}

void TVornDFe::FazerLog(const AnsiString& Msg, bool& Tratado) {
    // Reset before the handler runs, so a failure counts as handled only if this very call marks
    // it. Without a handler it stays false and GerarException throws.
    Tratado = false;
    if (!Msg.empty() && OnGerarLog)
        OnGerarLog(Msg, Tratado);
}

void TVornDFe::GerarException(const AnsiString& Msg, const std::exception* E) {
    AnsiString texto = Msg;
    if (E)
        texto += "\r\n" + AnsiString(E->what());
    bool tratado = false;
    FazerLog("ERRO: " + texto, tratado);
    if (!tratado)
        throw EVornDFeException::CreateDef(texto);
}

bool TVornDFe::Gravar(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML, const AnsiString& Caminho,
                      bool ConteudoUTF8) {
    return Save(NomeArquivo, ConteudoXML, Caminho, ConteudoUTF8, true);
}

bool TVornDFe::SaveCopy(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML,
                        const AnsiString& Caminho, bool ConteudoUTF8) {
    return Save(NomeArquivo, ConteudoXML, Caminho, ConteudoUTF8, false);
}

bool TVornDFe::Save(const AnsiString& NomeArquivo, const AnsiString& ConteudoXML, const AnsiString& Caminho,
                    bool ConteudoUTF8, bool Synced) {
    try {
        const std::size_t barra = NomeArquivo.rfind('/');
        const AnsiString arquivo = barra == AnsiString::npos ? NomeArquivo : NomeArquivo.substr(barra + 1);
        // A name ending in a separator, such as "XMLS/", leaves nothing after the last slash. The
        // throw is caught below, so it is logged and can be handled like a write failure.
        if (arquivo.empty())
            throw EVornDFeException(A("Nome de arquivo não informado"));

        // The folder inside the name wins over Caminho, and PathSalvar is used only when both are
        // empty. "XMLS/a.xml" therefore goes to "XMLS/" whatever Caminho says.
        AnsiString pasta = barra == AnsiString::npos ? AnsiString() : NomeArquivo.substr(0, barra + 1);
        if (pasta.empty())
            pasta = Caminho;
        if (pasta.empty())
            pasta = FConfiguracoes->Arquivos().PathSalvar();
        pasta = CaminhoComBarra(pasta);

        const AnsiString conteudo = RemoverTexto("<-><->", ConteudoXML);

        CriarPastas(pasta);
        if (Synced)
            GravarTexto(pasta + arquivo, ConteudoParaGravar(conteudo, ConteudoUTF8), false, false);
        else
            SaveWholeCopy(pasta + arquivo, ConteudoParaGravar(conteudo, ConteudoUTF8));
        return true;
    } catch (const std::exception& e) {
        // Throws out of this handler unless the log handler claims the failure, so the return
        // below is reached only for a handled one.
        GerarException("Erro ao salvar.", &e);
        return false;
    }
}
