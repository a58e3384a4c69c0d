#include "webservices/VornNFeWebServices.h"

#include "dfe/VornNFe.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxAuxiliar.h"
#include "documents/dcxConsts.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"
#include "documents/dcxLeitor.h"
#include "documents/dcxRetEnvEventoNFe.h"
#include "platform/DateTime.h"
#include "platform/StrUtils.h"

namespace {

// Versions travel as two decimals with a point whatever the locale.
AnsiString TextoVersao(double Versao) {
    return FormatarNumero(Versao, "0.00");
}

AnsiString TextoDataHora(TDateTime DataHora) {
    return DataHora == TDateTime() ? AnsiString() : FormatarDataHora(DataHora, "dd/mm/yyyy hh:nn:ss");
}

// The answer's summary lines shared by the event and download logs.
AnsiString LinhasDeResumo(const AnsiString& versao, TdcxTipoAmbiente tpAmb, const AnsiString& verAplic,
                          int cStat, const AnsiString& xMotivo) {
    return A("Versão Layout: ") + versao + " \r\n" + "Ambiente: " + TipoAmbienteParaTexto(tpAmb) + " \r\n" +
           A("Versão Aplicativo: ") + verAplic + " \r\n" + A("Status Código: ") + std::to_string(cStat) +
           " \r\n" + A("Status Descrição: ") + xMotivo + " \r\n";
}

AnsiString LinhaRecebimento(TDateTime DataHora) {
    return "Recebimento: " + TextoDataHora(DataHora) + " \r\n";
}

// Names that come back in an answer become file names: only what cannot leave its folder is used.
bool ChaveDeArquivo(const AnsiString& chNFe) {
    return chNFe.size() == 44 && TextoNumerico(chNFe);
}

bool IdDeEventoDeArquivo(const AnsiString& Id) {
    return Id.size() == 54 && Id.compare(0, 2, "ID") == 0 && TextoNumerico(Id.substr(2));
}

// Event types that go to the key's own authority; every other type goes to the national one.
bool EventoDaUF(TdcxTpEvento tpEvento) {
    switch (tpEvento) {
        case teCCe:
        case teCancelamento:
        case tePedProrrog1:
        case tePedProrrog2:
        case teCanPedProrrog1:
        case teCanPedProrrog2:
            return true;
        default:
            return false;
    }
}

AnsiString UFDeContingencia(TdcxTipoEmissao FormaEmissao) {
    if (FormaEmissao == teSVCAN)
        return "SVC-AN";
    if (FormaEmissao == teSVCRS)
        return "SVC-RS";
    return "";
}

// What the batch sends of one event: the call's environment, and of the detail only what its type uses.
void CopiarEvento(const TInfEvento& Origem, TInfEvento& Destino, TdcxTipoAmbiente tpAmb) {
    Destino.tpAmb = tpAmb;
    Destino.CNPJ = Origem.CNPJ;
    Destino.SetcOrgao(Origem.cOrgao());
    Destino.chNFe = Origem.chNFe;
    Destino.dhEvento = Origem.dhEvento;
    Destino.tpEvento = Origem.tpEvento;
    Destino.nSeqEvento = Origem.nSeqEvento;

    const TDetEvento& o = Origem.detEvento;
    TDetEvento& d = Destino.detEvento;
    switch (Origem.tpEvento) {
        case teCCe:
            d.xCorrecao = o.xCorrecao;
            d.SetxCondUso(o.xCondUso());
            break;
        case teCancelamento:
            d.nProt = o.nProt;
            d.xJust = o.xJust;
            break;
        case teManifDestOperNaoRealizada:
            d.xJust = o.xJust;
            break;
        case teEPECNFe:
            d.cOrgaoAutor = o.cOrgaoAutor;
            d.tpAutor = o.tpAutor;
            d.verAplic = o.verAplic;
            d.dhEmi = o.dhEmi;
            d.tpNF = o.tpNF;
            d.IE = o.IE;
            d.dest = o.dest;
            d.vNF = o.vNF;
            d.vICMS = o.vICMS;
            d.vST = o.vST;
            break;
        case tePedProrrog1:
        case tePedProrrog2:
            d.nProt = o.nProt;
            for (const auto& item : o.itemPedido) {
                auto& novo = d.itemPedido.Add();
                novo.numItem = item->numItem;
                novo.qtdeItem = item->qtdeItem;
            }
            break;
        case teCanPedProrrog1:
        case teCanPedProrrog2:
            d.idPedidoCancelado = o.idPedidoCancelado;
            d.nProt = o.nProt;
            break;
        default:
            break;
    }
}

}  // namespace

// ---- NF-e service base -----------------------------------------------------------------------------

TNFeWebService::TNFeWebService(TVornNFe& AOwner)
    : TDFeWebService(AOwner), FOwnerNFe(AOwner), FConfiguracoesNFe(AOwner.Configuracoes()) {}

void TNFeWebService::Limpar() {
    TDFeWebService::Limpar();
    Status = stOcioso;
    FOwnerNFe.SSL().SetUseCertificateHTTP(true);
}

void TNFeWebService::Preparar() {
    TDFeWebService::Preparar();
    TDFeSSL& SSL = FOwnerNFe.SSL();
    FSSLTypeAnterior = SSL.SSLType();
    FElementoCabecalhoAnterior = ElementoCabecalho;
    if (FConfiguracoesNFe.Geral().VersaoDF == ve400) {
        SSL.SetSSLType(LT_TLSv1_2);
        ElementoCabecalho.clear();
    }
    FOwnerNFe.SetStatus(Status);
}

void TNFeWebService::DefinirURL() {
    VersaoDados.clear();
    URL.clear();
    double Versao = 0;
    FOwnerNFe.LerServicoDeParams(Layout, Versao, URL);
    VersaoDados = TextoVersao(Versao);
}

void TNFeWebService::Concluir() {
    FOwnerNFe.SSL().SetSSLType(FSSLTypeAnterior);
    ElementoCabecalho = FElementoCabecalhoAnterior;
    FOwnerNFe.SetStatus(stOcioso);
}

void TNFeWebService::LocalizarServico(const AnsiString& Modelo, const AnsiString& UF,
                                      TdcxTipoAmbiente Ambiente) {
    VersaoDados.clear();
    URL.clear();
    double Versao = VersaoDFParaNumero(FConfiguracoesNFe.Geral().VersaoDF);
    FOwnerNFe.LerServicoDeParams(Modelo, UF, Ambiente, LayoutParaServico(Layout), Versao, URL);
    VersaoDados = TextoVersao(Versao);
}

void TNFeWebService::ExplicarRespostaIlegivel(const AnsiString& ElementoResultado) {
    if (Trim(RespostaSoap).empty())
        Mensagem = "Resposta do WebService vazia";
    else if (Trim(ConteudoResultado).empty())
        Mensagem = A("Resposta do WebService sem o elemento ") + ElementoResultado +
                   A(" (resposta incompleta ou não é XML)");
    else
        Mensagem =
            A("Resposta do WebService ilegível: ") + ElementoResultado + A(" não traz um retorno válido");
}

AnsiString TNFeWebService::GerarVersaoDadosSoap() {
    if (VersaoDados.empty())
        VersaoDados = FOwnerNFe.LerVersaoDeParams(Layout);
    return "<versaoDados>" + VersaoDados + "</versaoDados>";
}

// ---- Services without steps of their own yet ---------------------------------------------------------

TNFeStatusServico::TNFeStatusServico(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

TNFeRecepcao::TNFeRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeRetRecepcao::TNFeRetRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeRecibo::TNFeRecibo(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeConsulta::TNFeConsulta(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeInutilizacao::TNFeInutilizacao(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

TNFeConsultaCadastro::TNFeConsultaCadastro(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

TNFeConsNFeDest::TNFeConsNFeDest(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

TAdministrarCSCNFCe::TAdministrarCSCNFCe(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

TDistribuicaoDFe::TDistribuicaoDFe(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

TNFeEnvioWebService::TNFeEnvioWebService(TVornNFe& AOwner) : TNFeWebService(AOwner) {}

// ---- Event reception ----------------------------------------------------------------------------------

TNFeEnvEvento::TNFeEnvEvento(TVornNFe& AOwner, TEventoNFe& AEvento)
    : TNFeWebService(AOwner), LoteEvento(AEvento) {
    TNFeEnvEvento::Limpar();
}

TNFeEnvEvento::~TNFeEnvEvento() = default;

void TNFeEnvEvento::Limpar() {
    TNFeWebService::Limpar();
    Status = stEventoNFe;
    Layout = loEvento;
    NomeArqEnvio = "ped-eve";
    NomeArqResposta = "eve";
    cStat = 0;
    xMotivo.clear();
    CNPJ.clear();
    tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    FRetornoEvento = std::make_unique<TRetEventoNFe>();
}

AnsiString TNFeEnvEvento::PastaEvento(const AnsiString& ACNPJ) {
    return FConfiguracoesNFe.Arquivos().GetPathEvento(LoteEvento.Evento().Items(0).InfEvento.tpEvento, ACNPJ,
                                                      TDateTime());
}

void TNFeEnvEvento::DefinirServicoEAction() {
    Servico = PrefixoServico() + "RecepcaoEvento";
    SoapAction = Servico;
}

// The first event decides for the whole batch.
void TNFeEnvEvento::DefinirURL() {
    const TInfEvento& Primeiro = LoteEvento.Evento().Items(0).InfEvento;
    Layout = loEvento;
    CNPJ = Primeiro.CNPJ;
    tpAmb = Primeiro.tpAmb;

    const AnsiString Modelo = ModeloDaChave(Primeiro.chNFe) == "65" ? "NFCe" : "NFe";
    AnsiString UF = UFDeContingencia(FConfiguracoesNFe.Geral().FormaEmissao());
    if (UF.empty())
        UF = SiglaDaUF(UFDaChave(Primeiro.chNFe));
    if (!EventoDaUF(Primeiro.tpEvento)) {
        Layout = loEventoAN;
        UF = "AN";
    }
    LocalizarServico(Modelo, UF, tpAmb);
}

void TNFeEnvEvento::DefinirDadosMsg() {
    TEventoNFe Lote;
    Lote.idLote = idLote;
    for (const auto& Item : LoteEvento.Evento())
        CopiarEvento(Item->InfEvento, Lote.Evento().Add().InfEvento, tpAmb);
    Lote.Versao = VersaoDados;
    AplicarOpcoesGerador(Lote.Gerador().Opcoes);
    Lote.MontarXML();
    const AnsiString& X = Lote.Gerador().ArquivoFormatoXML;

    // The writer's start tag and idLote stay; each event is signed on its own.
    const AnsiString InicioEvento = "<evento ";
    const std::size_t FimCabeca = X.find(InicioEvento);
    const AnsiString Cabeca = X.substr(0, FimCabeca);
    AnsiString Corpo = ConteudoDoElemento(X, "envEvento");
    const std::size_t PrimeiroEvento = Corpo.find(InicioEvento);
    Corpo = PrimeiroEvento == AnsiString::npos ? AnsiString() : Corpo.substr(PrimeiroEvento);
    const AnsiString Assinados = AssinarEventos(Corpo);

    // A declaration that signing left in front of the first event moves in front of the batch.
    const std::size_t FimDeclaracao = Assinados.find("?>");
    if (FimDeclaracao != AnsiString::npos)
        DadosMsg = Assinados.substr(0, FimDeclaracao + 2) + Cabeca + Assinados.substr(FimDeclaracao + 2) +
                   "</envEvento>";
    else
        DadosMsg = Cabeca + Assinados + "</envEvento>";

    // An invalid batch is still sent: the authority's answer says more than the local check.
    Mensagem.clear();
    FOwnerNFe.SSL().Validar(DadosMsg, FOwnerNFe.GetArquivoSchema(Layout, TextoParaNumero(VersaoDados)),
                            Mensagem);

    for (std::size_t i = 0; i < LoteEvento.Evento().Count(); ++i)
        LoteEvento.Evento()[i].InfEvento.Id = Lote.Evento()[i].InfEvento.Id;
}

AnsiString TNFeEnvEvento::AssinarEventos(const AnsiString& Eventos) {
    const AnsiString FimEvento = "</evento>";
    const AnsiString DeclaracaoSimples = "<?xml version=\"1.0\"?>";
    AnsiString Corpo = Eventos;
    AnsiString Assinados;
    while (!Corpo.empty()) {
        const std::size_t p = Corpo.find(FimEvento);
        if (p == AnsiString::npos)
            break;
        const AnsiString Trecho = Corpo.substr(0, p + FimEvento.size());
        Corpo.erase(0, p + FimEvento.size());
        AssinarMensagem(Trecho, "evento", "infEvento", A("Falha ao assinar o Envio de Evento "));
        AnsiString Assinado = DadosMsg;
        if (const std::size_t d = Assinado.find(DeclaracaoSimples); d != AnsiString::npos)
            Assinado.erase(d, DeclaracaoSimples.size());
        Assinados += Assinado;
    }
    return Assinados;
}

bool TNFeEnvEvento::TratarResposta() {
    LoteEvento.idLote = idLote;
    const AnsiString ElementoResultado = "nfeRecepcaoEventoResult";
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, ElementoResultado);
    TRetEventoNFe& Retorno = *FRetornoEvento;
    Retorno.Leitor().Arquivo = DecodificarEntidades(ConteudoResultado, true);
    Retorno.InterpretarXML();

    cStat = Retorno.cStat;
    xMotivo = Retorno.xMotivo;
    Mensagem = Retorno.xMotivo;
    tpAmb = Retorno.tpAmb;
    if (cStat == 0)
        ExplicarRespostaIlegivel(ElementoResultado);
    if (cStat != 128)
        return false;

    for (std::size_t i = 0; i < LoteEvento.Evento().Count(); ++i) {
        TInfEventoCollectionItem& Evento = LoteEvento.Evento()[i];
        for (std::size_t j = 0; j < Retorno.retEvento().Count(); ++j) {
            TRetInfEvento& Item = Retorno.retEvento()[j].RetInfEvento;
            if (Evento.InfEvento.chNFe != Item.chNFe)
                continue;
            TRetInfEvento& Resultado = Evento.RetInfEvento;
            Resultado.tpAmb = Item.tpAmb;
            Resultado.nProt = Item.nProt;
            Resultado.dhRegEvento = Item.dhRegEvento;
            Resultado.cStat = Item.cStat;
            Resultado.xMotivo = Item.xMotivo;

            AnsiString Texto;
            if (Item.cStat == 135 || Item.cStat == 136 || Item.cStat == 155) {
                Texto = MontarProcEvento(i, j);
                GravarProcEvento(Evento, Item, Texto);
                Texto = DecodificarEntidades(Texto, true);
            }
            Item.XML = Texto;
            Resultado.XML = Texto;
            break;
        }
    }
    return true;
}

// The registered event as distributed: the signed request event with the authority's answer.
AnsiString TNFeEnvEvento::MontarProcEvento(std::size_t IndiceEvento, std::size_t IndiceRetorno) {
    const AnsiString Versao = "\"" + FOwnerNFe.LerVersaoDeParams(loEvento) + "\"";
    TLeitor Leitor;
    const auto Grupo = [&Leitor](const AnsiString& Tag, std::size_t Indice) {
        return Leitor.ExtrairGrupo(1, Tag, "", static_cast<int>(Indice) + 1);
    };
    Leitor.Arquivo = DadosMsg;
    const AnsiString Evento = Grupo("infEvento", IndiceEvento);
    const AnsiString SignedInfo = Grupo("SignedInfo", IndiceEvento);
    const AnsiString SignatureValue = Grupo("SignatureValue", IndiceEvento);
    const AnsiString KeyInfo = Grupo("KeyInfo", IndiceEvento);
    Leitor.Arquivo = ConteudoResultado;
    const AnsiString Retorno = Grupo("infEvento", IndiceRetorno);

    return "<procEventoNFe versao=" + Versao + " xmlns=\"" + NAME_SPACE + "\">" + "<evento versao=" + Versao +
           ">" + Evento + "<Signature xmlns=\"" + DSIG_NAME_SPACE + "\">" + SignedInfo + SignatureValue +
           KeyInfo + "</Signature></evento>" + "<retEvento versao=" + Versao + ">" + Retorno +
           "</retEvento>" + "</procEventoNFe>";
}

void TNFeEnvEvento::GravarProcEvento(TInfEventoCollectionItem& Evento, TRetInfEvento& Retorno,
                                     const AnsiString& Texto) {
    if (!FConfiguracoesNFe.Arquivos().Salvar)
        return;
    const AnsiString& Id = Evento.InfEvento.Id;
    if (!IdDeEventoDeArquivo(Id)) {
        RegistrarMensagem(A("Id de evento inválido, procEventoNFe não gravado: ") + Id, false);
        return;
    }
    const AnsiString NomeArquivo = SoDigitos(Id) + "-procEventoNFe.xml";
    const AnsiString Pasta = CaminhoComBarra(PastaEvento(Evento.InfEvento.CNPJ));
    // A file that could not be written is not named as saved.
    if (FOwner.Gravar(NomeArquivo, Texto, Pasta, true)) {
        Retorno.NomeArquivo = Pasta + NomeArquivo;
        Evento.RetInfEvento.NomeArquivo = Retorno.NomeArquivo;
    }
}

void TNFeEnvEvento::GravarPedido() {
    GravarArquivos(NomeArqEnvio, DadosMsg, true, TextoEnvelope, true, PastaEvento(CNPJ));
}

void TNFeEnvEvento::GravarResposta() {
    GravarArquivos(NomeArqResposta, ConteudoResultado, true, RespostaSoap, true, PastaEvento(CNPJ));
}

AnsiString TNFeEnvEvento::MontarTextoLog() {
    TRetEventoNFe& Retorno = *FRetornoEvento;
    AnsiString Texto =
        LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo);
    if (Retorno.retEvento().Count() > 0)
        Texto += LinhaRecebimento(Retorno.retEvento()[0].RetInfEvento.dhRegEvento);
    return Texto;
}

AnsiString TNFeEnvEvento::MontarPrefixoArquivo() {
    return std::to_string(idLote);
}

// ---- Download ----------------------------------------------------------------------------------------

TNFeDownloadNFe::TNFeDownloadNFe(TVornNFe& AOwner, TDownloadNFe& ADownload)
    : TNFeWebService(AOwner), PedidoDownload(ADownload) {
    TNFeDownloadNFe::Limpar();
}

TNFeDownloadNFe::~TNFeDownloadNFe() = default;

void TNFeDownloadNFe::Limpar() {
    TNFeWebService::Limpar();
    Status = stDownloadNFe;
    Layout = loDownload;
    NomeArqEnvio = "ped-down-nfe";
    NomeArqResposta = "down-nfe";
    FRetornoDownload = std::make_unique<TRetDownloadNFe>();
}

// Always the national environment's service, whatever state or contingency is configured.
void TNFeDownloadNFe::DefinirURL() {
    LocalizarServico(FOwnerNFe.GetNomeModeloDFe(), "AN", FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeDownloadNFe::DefinirServicoEAction() {
    Servico = PrefixoServico() + "NfeDownloadNF";
    SoapAction = Servico + "/nfeDownloadNF";
}

void TNFeDownloadNFe::DefinirDadosMsg() {
    TDownloadNFe Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.CNPJ = PedidoDownload.CNPJ;
    for (const auto& Chave : PedidoDownload.Chaves())
        Pedido.Chaves().Add().chNFe = Chave->chNFe;
    Pedido.Versao = VersaoDados;
    AplicarOpcoesGerador(Pedido.Gerador().Opcoes);
    Pedido.MontarXML();
    DadosMsg = Pedido.Gerador().ArquivoFormatoXML;
}

bool TNFeDownloadNFe::TratarResposta() {
    const AnsiString ElementoResultado = "nfeDownloadNFResult";
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, ElementoResultado);

    // The files keep the bytes as received; the caller reads the decoded answer.
    FRetornoDownload->Leitor().Arquivo = ConteudoResultado;
    FRetornoDownload->InterpretarXML();
    for (const auto& Item : FRetornoDownload->retNFe())
        if (Item->cStat == 140)
            GravarNFe(*Item);

    FRetornoDownload = std::make_unique<TRetDownloadNFe>();
    FRetornoDownload->Leitor().Arquivo = DecodificarEntidades(ConteudoResultado, true);
    FRetornoDownload->InterpretarXML();

    Mensagem = FRetornoDownload->xMotivo;
    if (FRetornoDownload->cStat == 0)
        ExplicarRespostaIlegivel(ElementoResultado);
    return FRetornoDownload->cStat == 139;
}

void TNFeDownloadNFe::GravarNFe(const TRetNFeCollectionItem& Item) {
    if (!ChaveDeArquivo(Item.chNFe)) {
        RegistrarMensagem(A("Chave de acesso inválida na resposta, NF-e não gravada: ") + Item.chNFe, false);
        return;
    }
    FOwner.Gravar(Item.chNFe + "-nfe.xml", Item.procNFe, PastaDownload(Item), true);
}

AnsiString TNFeDownloadNFe::PastaDownload(const TRetNFeCollectionItem& Item) {
    TArquivosConfNFe& Arquivos = FConfiguracoesNFe.Arquivos();
    const TDateTime Data = Arquivos.EmissaoPathNFe ? Item.dhEmi : Now();
    // The issuer's CNPJ stands in the key from its 7th digit.
    const AnsiString CNPJ = Item.chNFe.size() > 6 ? Item.chNFe.substr(6, 14) : AnsiString();
    return Arquivos.GetPathDownload("", CNPJ, Data);
}

AnsiString TNFeDownloadNFe::MontarTextoLog() {
    const TRetDownloadNFe& Retorno = *FRetornoDownload;
    return LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo) +
           LinhaRecebimento(Retorno.dhResp);
}

AnsiString TNFeDownloadNFe::MontarTextoErro(const std::exception&) {
    return "WebService Download de NF-e:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---- Container -----------------------------------------------------------------------------------------
TWebServices::TWebServices(TVornNFe& AOwner)
    : FNFeStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FNFeRecepcao(std::make_unique<TNFeRecepcao>(AOwner, AOwner.NotasFiscais())),
      FNFeRetRecepcao(std::make_unique<TNFeRetRecepcao>(AOwner, AOwner.NotasFiscais())),
      FNFeRecibo(std::make_unique<TNFeRecibo>(AOwner, AOwner.NotasFiscais())),
      FNFeConsulta(std::make_unique<TNFeConsulta>(AOwner, AOwner.NotasFiscais())),
      FNFeInutilizacao(std::make_unique<TNFeInutilizacao>(AOwner)),
      FNFeConsultaCadastro(std::make_unique<TNFeConsultaCadastro>(AOwner)),
      FNFeEnvEvento(std::make_unique<TNFeEnvEvento>(AOwner, AOwner.EventoNFe())),
      FNFeConsNFeDest(std::make_unique<TNFeConsNFeDest>(AOwner)),
      FNFeDownloadNFe(std::make_unique<TNFeDownloadNFe>(AOwner, AOwner.DownloadNFe().Download())),
      FAdministrarCSC(std::make_unique<TAdministrarCSCNFCe>(AOwner)),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(AOwner)),
      FNFeEnvioWebService(std::make_unique<TNFeEnvioWebService>(AOwner)) {}

// Members would die in reverse order; the services go in the order they were made.
TWebServices::~TWebServices() {
    FNFeStatusServico.reset();
    FNFeRecepcao.reset();
    FNFeRetRecepcao.reset();
    FNFeRecibo.reset();
    FNFeConsulta.reset();
    FNFeInutilizacao.reset();
    FNFeConsultaCadastro.reset();
    FNFeEnvEvento.reset();
    FNFeConsNFeDest.reset();
    FNFeDownloadNFe.reset();
    FAdministrarCSC.reset();
    FDistribuicaoDFe.reset();
    FNFeEnvioWebService.reset();
}
