#include "webservices/VornNFeWebServices.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "dfe/CurrentServices.h"
#include "dfe/VornNFeConfiguracoes.h"
#include "dfe/VornNFeNotasFiscais.h"
#include "documents/VornDFeException.h"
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
#include "webservices/AnswerFileNames.h"

namespace {

// The names a synchronous batch's answer is saved under, without and with a receipt.
constexpr char kLotAnswerWithoutReceipt[] = "pro-lot";
constexpr char kLotAnswerWithReceipt[] = "pro-rec";

// Versions travel as two decimals with a point whatever the locale.
AnsiString TextoVersao(double Versao) {
    return FormatarNumero(Versao, "0.00");
}

AnsiString TextoDataHora(TDateTime DataHora) {
    return DataHora == TDateTime() ? AnsiString() : FormatarDataHora(DataHora, "dd/mm/yyyy hh:nn:ss");
}

// One line of a summary: the format's "%s" filled with the value, then CR LF.
using TLinhas = std::initializer_list<std::pair<AnsiString, AnsiString>>;

AnsiString MontarLinhas(TLinhas Linhas) {
    AnsiString Texto;
    for (const auto& [Formato, Valor] : Linhas) {
        AnsiString Linha = Formato;
        if (const std::size_t p = Linha.find("%s"); p != AnsiString::npos)
            Linha.replace(p, 2, Valor);
        Texto += Linha + "\r\n";
    }
    return Texto;
}

// The answer's summary lines that most services' logs start with.
AnsiString LinhasDeResumo(const AnsiString& versao, TdcxTipoAmbiente tpAmb, const AnsiString& verAplic,
                          int cStat, const AnsiString& xMotivo) {
    return MontarLinhas({{A("Versão Layout: %s "), versao},
                         {"Ambiente: %s ", TipoAmbienteParaTexto(tpAmb)},
                         {A("Versão Aplicativo: %s "), verAplic},
                         {A("Status Código: %s "), std::to_string(cStat)},
                         {A("Status Descrição: %s "), xMotivo}});
}

AnsiString LinhasDeResumo(const TRetornoServico& Retorno) {
    return LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo);
}

AnsiString LinhaRecebimento(TDateTime DataHora) {
    return MontarLinhas({{"Recebimento: %s ", TextoDataHora(DataHora)}});
}

// The leading text of a failed call of a service that names itself.
AnsiString TextoInoperante(const AnsiString& Servico) {
    return Servico + "\r\n- Inativo ou Inoperante tente novamente.";
}

// The receipt query's summary: the lines of the polling service, or the first ones of them.
AnsiString LinhasDoRecibo(const TRetConsReciNFe& Retorno, bool ComMensagem) {
    AnsiString Texto = MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                                     {"Ambiente: %s ", TipoAmbienteParaTexto(Retorno.tpAmb)},
                                     {A("Versão Aplicativo: %s "), Retorno.verAplic},
                                     {"Recibo: %s ", Retorno.nRec},
                                     {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                                     {A("Status Descrição: %s "), Retorno.xMotivo},
                                     {"UF: %s ", std::to_string(Retorno.cUF)}});
    if (ComMensagem)
        Texto += MontarLinhas({{"cMsg: %s ", Retorno.cMsg}, {"xMsg: %s ", Retorno.xMsg}});
    return Texto;
}

// The model named by a key's model digits; another text when the key names none.
AnsiString ModeloDaChaveOu(const AnsiString& Chave, const AnsiString& Padrao) {
    const AnsiString Modelo = ModeloDaChave(Chave);
    return Modelo == "65" ? "NFCe" : Modelo == "55" ? "NFe" : Padrao;
}

// The environment written in a loaded NF-e's own XML; false when it has none.
bool AmbienteDaNota(const NotaFiscal& Nota, TdcxTipoAmbiente& tpAmb) {
    bool ok = false;
    tpAmb = TextoParaTipoAmbiente(ok, Trim(ConteudoDoElemento(Nota.XML, "tpAmb")));
    return ok;
}

// The layout version of a loaded NF-e's own XML; the given one when it has none.
TdcxVersaoDF VersaoDaNota(const NotaFiscal& Nota, TdcxVersaoDF Padrao) {
    TLeitor Leitor;
    Leitor.Arquivo = Nota.XML;
    if (Leitor.ExtrairGrupo(1, "infNFe").empty())
        return Padrao;
    const double Versao = TextoParaNumeroPadrao(Leitor.LerAtributo("versao"), 0);
    bool ok = false;
    return Versao > 0 ? NumeroParaVersaoDF(ok, Versao) : Padrao;
}

// Where the receipt services' answers stand, in the order they are looked for.
const std::vector<AnsiString> kResultadosDoRecibo = {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult",
                                                     "nfeResultMsg", "nfeRetRecepcao2Result"};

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

// ---- NF-e service base ------------------------------------------------------------------------------------

TNFeWebService::TNFeWebService(NFeServiceHost& AOwner)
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
    if (TrimView(RespostaSoap).empty())
        Mensagem = "Resposta do WebService vazia";
    else if (TrimView(ConteudoResultado).empty())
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

void TNFeWebService::Identificar(TStatusNFe AStatus, TLayoutServico ALayout, const AnsiString& Envio,
                                 const AnsiString& Resposta) {
    Status = AStatus;
    Layout = ALayout;
    NomeArqEnvio = Envio;
    NomeArqResposta = Resposta;
}

void TNFeWebService::LocalizarNoAmbienteNacional() {
    LocalizarServico(FOwnerNFe.GetNomeModeloDFe(), "AN", FConfiguracoesNFe.WebServices().Ambiente());
}

// Concluir puts back what the base's Preparar remembered.
void TNFeWebService::PrepararServicoAtual() {
    FOwnerNFe.SSL().SetSSLType(LT_TLSv1_2);
    ElementoCabecalho.clear();
}

void TNFeWebService::DefinirServico(const AnsiString& Nome, const AnsiString& Acao) {
    Servico = PrefixoServico() + Nome;
    SoapAction = Servico + Acao;
}

AnsiString TNFeWebService::UFDoServico(const AnsiString& UF) const {
    return ServiceAuthority(FConfiguracoesNFe.Geral().FormaEmissao(), UF);
}

bool TNFeWebService::NomeDoEstado29(int cUF, bool ModeloNFe) const {
    const TGeralConfNFe& Geral = FConfiguracoesNFe.Geral();
    return cUF == 29 && ModeloNFe && Geral.VersaoDF == ve310 && Geral.FormaEmissao() == teNormal;
}

void TNFeWebService::LerResposta(const std::vector<AnsiString>& Elementos, TRetornoServico& Retorno) {
    ConteudoResultado = Elementos.size() == 1 ? ConteudoDoElemento(RespostaSoap, Elementos[0])
                                              : ConteudoDaPrimeiraTag(Elementos, RespostaSoap);
    Retorno.Leitor().Arquivo = DecodificarEntidades(ConteudoResultado, true);
    Retorno.InterpretarXML();
    Mensagem = Retorno.xMotivo;
    if (Retorno.cStat == 0) {
        AnsiString Nomes;
        for (const AnsiString& Elemento : Elementos)
            Nomes += (Nomes.empty() ? "" : " ou ") + Elemento;
        ExplicarRespostaIlegivel(Nomes);
    }
}

// ---- Service status ---------------------------------------------------------------------------------------

TNFeStatusServico::TNFeStatusServico(NFeServiceHost& AOwner) : TNFeWebService(AOwner) {
    TNFeStatusServico::Limpar();
}

TNFeStatusServico::~TNFeStatusServico() = default;

void TNFeStatusServico::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stStatusServico, loStatusServico, "ped-sta", "sta");
    FRetorno = std::make_unique<TRetConsStatServ>();
}

void TNFeStatusServico::DefinirServicoEAction() {
    const TGeralConfNFe& Geral = FConfiguracoesNFe.Geral();
    if (Geral.VersaoDF == ve400)
        DefinirServico("NFeStatusServico4", "/nfeStatusServicoNF");
    else if (NomeDoEstado29(FConfiguracoesNFe.WebServices().UFCodigo(), Geral.ModeloDF() == moNFe))
        DefinirServico("NfeStatusServico", "/NfeStatusServicoNF");
    else
        DefinirServico("NfeStatusServico2");
}

void TNFeStatusServico::DefinirDadosMsg() {
    TConsStatServ Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.cUF = FConfiguracoesNFe.WebServices().UFCodigo();
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeStatusServico::TratarResposta() {
    LerResposta({"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"}, *FRetorno);
    const TRetConsStatServ& Retorno = *FRetorno;
    if (Retorno.cStat != 0)
        Mensagem = Retorno.xMotivo + "\r\n" + Retorno.xObs;
    TWebServicesConf& WebServices = FConfiguracoesNFe.WebServices();
    if (WebServices.AjustaAguardaConsultaRet)
        WebServices.AguardarConsultaRet = static_cast<std::uint32_t>(std::max(Retorno.tMed, 0)) * 1000;
    return Retorno.cStat == 107;
}

AnsiString TNFeStatusServico::MontarTextoLog() {
    const TRetConsStatServ& Retorno = *FRetorno;
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {"Ambiente: %s", TipoAmbienteParaTexto(Retorno.tpAmb)},
                         {A("Versão Aplicativo: %s "), Retorno.verAplic},
                         {A("Status Código: %s"), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s"), Retorno.xMotivo},
                         {"UF: %s", std::to_string(Retorno.cUF)},
                         {"Recebimento: %s", TextoDataHora(Retorno.dhRecbto)},
                         {A("Tempo Médio: %s"), std::to_string(Retorno.tMed)},
                         {"Retorno: %s", TextoDataHora(Retorno.dhRetorno)},
                         {A("Observação: %s"), Retorno.xObs}});
}

AnsiString TNFeStatusServico::MontarTextoErro(const std::exception&) {
    return TextoInoperante(A("WebService Consulta Status serviço:"));
}

// ---- Batch services ---------------------------------------------------------------------------------------

TNFeServicoDoLote::TNFeServicoDoLote(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TLayoutServico TNFeServicoDoLote::LayoutDoLote(TLayoutServico Autorizacao, TLayoutServico Recepcao) const {
    const TGeralConfNFe& Geral = FConfiguracoesNFe.Geral();
    TdcxVersaoDF Versao = Geral.VersaoDF;
    TdcxModeloDF Modelo = Geral.ModeloDF();
    int cUF = FConfiguracoesNFe.WebServices().UFCodigo();
    if (FNotasFiscais.Count() > 0) {
        const NotaFiscal& Nota = FNotasFiscais.Items(0);
        Versao = VersaoDaNota(Nota, Versao);
        Modelo = ModeloDaChaveOu(Nota.Chave, PrefixoDoModelo(Modelo)) == "NFCe" ? moNFCe : moNFe;
        if (const int UFDaNota = UFDaChave(Nota.Chave); UFDaNota != 0)
            cUF = UFDaNota;
    }
    return UsaAutorizacao(Versao, Modelo, cUF) ? Autorizacao : Recepcao;
}

void TNFeServicoDoLote::DefinirURL() {
    const TdcxTipoAmbiente Ambiente = FConfiguracoesNFe.WebServices().Ambiente();
    AnsiString UF = FConfiguracoesNFe.WebServices().UF();
    AnsiString Modelo = FOwnerNFe.GetNomeModeloDFe();
    if (FNotasFiscais.Count() > 0) {
        const NotaFiscal& Nota = FNotasFiscais.Items(0);
        TdcxTipoAmbiente tpAmb = Ambiente;
        if (AmbienteDaNota(Nota, tpAmb) && tpAmb != Ambiente)
            throw EVornNFeException(
                A("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                  "(Configuracoes.WebServices.Ambiente)"));
        UF = SiglaDaUF(UFDaChave(Nota.Chave));
        Modelo = ModeloDaChaveOu(Nota.Chave, Modelo);
    }
    LocalizarServico(Modelo, UFDoServico(UF), Ambiente);
}

AnsiString TNFeServicoDoLote::PedidoDoRecibo(const AnsiString& Recibo) {
    TConsReciNFe Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.nRec = Recibo;
    return GerarPedido(Pedido);
}

TNFeRecepcao::TNFeRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoDoLote(AOwner, ANotasFiscais) {
    TNFeRecepcao::Limpar();
}

TNFeRecepcao::~TNFeRecepcao() = default;

std::vector<AnsiString> TNFeRecepcao::CopyNameParts() const {
    std::vector<AnsiString> Partes = TNFeServicoDoLote::CopyNameParts();
    Partes.insert(Partes.end(), {kLotAnswerWithoutReceipt, kLotAnswerWithReceipt});
    return Partes;
}

void TNFeRecepcao::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stRecepcao, LayoutDoLote(loAutorizacao, loRecepcao), "env-lot", "rec");
    Recibo.clear();
    FRetorno = std::make_unique<TRetEnviNFe>();
}

void TNFeRecepcao::DefinirServicoEAction() {
    if (Layout != loAutorizacao)
        DefinirServico("NfeRecepcao2");
    else if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeAutorizacao4");
    else
        DefinirServico("NfeAutorizacao");
}

void TNFeRecepcao::DefinirDadosMsg() {
    TEnviNFe Pedido;
    Pedido.idLote = Lote;
    Pedido.Sincrono = Sincrono;
    for (const auto& Nota : FNotasFiscais)
        Pedido.NFe.push_back(Nota->XML);
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeRecepcao::TratarResposta() {
    LerResposta(
        {"nfeAutorizacaoLoteResult", "nfeAutorizacaoResult", "nfeResultMsg", "nfeRecepcaoLote2Result"},
        *FRetorno);
    const TRetEnviNFe& Retorno = *FRetorno;
    Recibo = Retorno.nRec;
    if (!Sincrono)
        return Retorno.cStat == 103;
    NomeArqResposta = Recibo.empty() ? kLotAnswerWithoutReceipt : kLotAnswerWithReceipt;
    return Retorno.cStat == 104 && CstatConfirmada(Retorno.PrimeiroProtocolo().cStat);
}

AnsiString TNFeRecepcao::MontarTextoLog() {
    const TRetEnviNFe& Retorno = *FRetorno;
    const AnsiString Texto =
        LinhasDeResumo(Retorno) + MontarLinhas({{"UF: %s ", std::to_string(Retorno.cUF)}});
    if (Sincrono)
        return Texto + MontarLinhas({{"dhRecbto: %s ", TextoDataHora(Retorno.dhRecbto)},
                                     {"chNFe: %s ", Retorno.PrimeiroProtocolo().chNFe}});
    return Texto + MontarLinhas({{"Recibo: %s ", Retorno.nRec},
                                 {"Recebimento: %s ", TextoDataHora(Retorno.dhRecbto)},
                                 {A("Tempo Médio: %s "), std::to_string(Retorno.tMed)}});
}

AnsiString TNFeRecepcao::MontarPrefixoArquivo() {
    // The receipt comes from the answer: it names a file only when it cannot leave the folder.
    return Sincrono && TextoNumerico(Recibo) ? Recibo : Lote;
}

TNFeRetRecepcao::TNFeRetRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoDoLote(AOwner, ANotasFiscais), Aguardar([](std::uint32_t Milissegundos) {
          std::this_thread::sleep_for(std::chrono::milliseconds(Milissegundos));
      }) {
    TNFeRetRecepcao::Limpar();
}

TNFeRetRecepcao::~TNFeRetRecepcao() = default;

void TNFeRetRecepcao::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stRetRecepcao, LayoutDoLote(loRetAutorizacao, loRetRecepcao), "ped-rec", "pro-rec");
    FRetorno = std::make_unique<TRetConsReciNFe>();
}

// The authority answers 105 while the batch is still being processed: ask again after a pause.
bool TNFeRetRecepcao::Executar() {
    const TWebServicesConf& WebServices = FConfiguracoesNFe.WebServices();
    FOwnerNFe.SetStatus(stRetRecepcao);
    try {
        Aguardar(WebServices.AguardarConsultaRet);
        bool EmProcessamento = TNFeWebService::Executar();
        for (int Esperas = 0; EmProcessamento && Esperas < WebServices.Tentativas(); ++Esperas) {
            // Each query ends idle; the pause between them still belongs to this service.
            FOwnerNFe.SetStatus(stRetRecepcao);
            Aguardar(std::max<std::uint32_t>(1000, WebServices.IntervaloTentativas()));
            EmProcessamento = TNFeWebService::Executar();
        }
    } catch (...) {
        FOwnerNFe.SetStatus(stOcioso);
        throw;
    }
    FOwnerNFe.SetStatus(stOcioso);
    return FRetorno->cStat == 104 && ProcessarProtocolos();
}

// Every authorised NF-e of the batch that is loaded takes its protocol number; Mensagem tells the first
// refusal, if any.
bool TNFeRetRecepcao::ProcessarProtocolos() {
    TProtocoloNFeCollection& Protocolos = FRetorno->protNFe();
    bool Autorizados = Protocolos.Count() > 0;
    if (Autorizados)
        Mensagem = Protocolos[0].xMotivo;
    for (const auto& Protocolo : Protocolos) {
        if (!CstatConfirmada(Protocolo->cStat)) {
            if (Autorizados)
                Mensagem = Protocolo->xMotivo;
            Autorizados = false;
            continue;
        }
        for (const auto& Nota : FNotasFiscais)
            if (SoDigitos(Nota->Chave) == Protocolo->chNFe)
                Nota->nProt = Protocolo->nProt;
    }
    return Autorizados;
}

void TNFeRetRecepcao::DefinirServicoEAction() {
    if (Layout != loRetAutorizacao)
        DefinirServico("NfeRetRecepcao2");
    else if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeRetAutorizacao4");
    else
        DefinirServico("NfeRetAutorizacao");
}

void TNFeRetRecepcao::DefinirDadosMsg() {
    DadosMsg = PedidoDoRecibo(Recibo);
}

bool TNFeRetRecepcao::TratarResposta() {
    LerResposta(kResultadosDoRecibo, *FRetorno);
    return FRetorno->cStat == 105;
}

AnsiString TNFeRetRecepcao::MontarTextoLog() {
    return LinhasDoRecibo(*FRetorno, true);
}

AnsiString TNFeRetRecepcao::MontarPrefixoArquivo() {
    return TextoNumerico(Recibo) ? Recibo : TNFeWebService::MontarPrefixoArquivo();
}

TNFeRecibo::TNFeRecibo(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoDoLote(AOwner, ANotasFiscais) {
    TNFeRecibo::Limpar();
}

TNFeRecibo::~TNFeRecibo() = default;

void TNFeRecibo::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stRecibo, LayoutDoLote(loRetAutorizacao, loRetRecepcao), "ped-rec", "pro-rec");
    FRetorno = std::make_unique<TRetConsReciNFe>();
}

void TNFeRecibo::DefinirServicoEAction() {
    DefinirServico(Layout == loRetAutorizacao ? "NfeRetAutorizacao" : "NfeRetRecepcao2");
}

void TNFeRecibo::DefinirDadosMsg() {
    DadosMsg = PedidoDoRecibo(Recibo);
}

bool TNFeRecibo::TratarResposta() {
    LerResposta(kResultadosDoRecibo, *FRetorno);
    return FRetorno->cStat == 104;
}

AnsiString TNFeRecibo::MontarTextoLog() {
    return LinhasDoRecibo(*FRetorno, false);
}

// ---- Protocol query ---------------------------------------------------------------------------------------

TNFeConsulta::TNFeConsulta(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {
    TNFeConsulta::Limpar();
}

TNFeConsulta::~TNFeConsulta() = default;

void TNFeConsulta::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stConsulta, loConsulta, "ped-sit", "sit");
    nProt.clear();
    FRetorno = std::make_unique<TRetConsSitNFe>();
}

// The authority of the key's state answers for it.
void TNFeConsulta::DefinirURL() {
    LocalizarServico(ModeloDaChaveOu(chNFe, FOwnerNFe.GetNomeModeloDFe()),
                     UFDoServico(SiglaDaUF(UFDaChave(chNFe))), FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeConsulta::DefinirServicoEAction() {
    if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeConsultaProtocolo4", "/nfeConsultaNF");
    else if (NomeDoEstado29(UFDaChave(chNFe), ModeloDaChaveOu(chNFe, FOwnerNFe.GetNomeModeloDFe()) == "NFe"))
        DefinirServico("NfeConsulta");
    else
        DefinirServico("NfeConsulta2");
}

void TNFeConsulta::DefinirDadosMsg() {
    TConsSitNFe Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.chNFe = Trim(chNFe);
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeConsulta::TratarResposta() {
    LerResposta({"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"}, *FRetorno);
    const TRetConsSitNFe& Retorno = *FRetorno;
    nProt = Retorno.PrimeiroProtocolo().nProt;
    return CstatConfirmada(Retorno.cStat) || CstatCancelada(Retorno.cStat);
}

AnsiString TNFeConsulta::MontarTextoLog() {
    const TRetConsSitNFe& Retorno = *FRetorno;
    const TProtocoloNFe& Protocolo = Retorno.PrimeiroProtocolo();
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {"Identificador: %s ", Protocolo.Id},
                         {"Ambiente: %s ", TipoAmbienteParaTexto(Retorno.tpAmb)},
                         {A("Versão Aplicativo: %s "), Retorno.verAplic},
                         {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s "), Retorno.xMotivo},
                         {"UF: %s ", std::to_string(Retorno.cUF)},
                         {"Chave Acesso: %s ", Retorno.chNFe},
                         {"Recebimento: %s ", TextoDataHora(Retorno.dhRecbto)},
                         {"Protocolo: %s ", Protocolo.nProt},
                         {"Digest Value: %s ", Protocolo.digVal}});
}

AnsiString TNFeConsulta::MontarPrefixoArquivo() {
    return Trim(chNFe);
}

// ---- Number voiding ---------------------------------------------------------------------------------------

TNFeInutilizacao::TNFeInutilizacao(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TInutNFe>()) {
    TNFeInutilizacao::Limpar();
}

TNFeInutilizacao::~TNFeInutilizacao() = default;

void TNFeInutilizacao::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stInutilizacao, loInutilizacao, "ped-inu", "inu");
    FRetorno = std::make_unique<TRetInutNFe>();
}

void TNFeInutilizacao::DefinirURL() {
    const int Modelo = FPedido->modelo;
    if (Modelo != 55 && Modelo != 65)
        throw EVornNFeException(A("Modelo Inválido: ") + std::to_string(Modelo));
    LocalizarServico(Modelo == 65 ? "NFCe" : "NFe", FConfiguracoesNFe.WebServices().UF(),
                     FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeInutilizacao::DefinirServicoEAction() {
    if (FConfiguracoesNFe.Geral().VersaoDF == ve400)
        DefinirServico("NFeInutilizacao4", "/nfeInutilizacaoNF");
    else if (NomeDoEstado29(FConfiguracoesNFe.WebServices().UFCodigo(), FPedido->modelo == 55))
        DefinirServico("NfeInutilizacao", "/NfeInutilizacao");
    else
        DefinirServico("NfeInutilizacao2");
}

void TNFeInutilizacao::DefinirDadosMsg() {
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    FPedido->cUF = FConfiguracoesNFe.WebServices().UFCodigo();
    AssinarMensagem(GerarPedido(*FPedido), "inutNFe", "infInut",
                    A("Falha ao assinar Inutilização Nota Fiscal Eletrônica "));
    // The request travels inside the envelope, where a declaration has no place.
    DadosMsg = SemDeclaracaoXML(DadosMsg);
}

bool TNFeInutilizacao::TratarResposta() {
    LerResposta({"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"}, *FRetorno);
    return FRetorno->cStat == 102;
}

void TNFeInutilizacao::GravarCopia(const AnsiString& NomeArq, const AnsiString& Conteudo) {
    if (!FConfiguracoesNFe.Geral().Salvar)
        return;
    TArquivosConfNFe& Arquivos = FConfiguracoesNFe.Arquivos();
    const AnsiString Pasta = Arquivos.GetPathInu(Arquivos.SepararPorCNPJ ? SoDigitos(FPedido->CNPJ) : "");
    FOwner.Gravar(MontarPrefixoArquivo() + "-" + NomeArq + ".xml", Conteudo, Pasta, true);
}

void TNFeInutilizacao::GravarPedido() {
    TNFeWebService::GravarPedido();
    GravarCopia(NomeArqEnvio, DadosMsg);
}

void TNFeInutilizacao::GravarResposta() {
    TNFeWebService::GravarResposta();
    GravarCopia(NomeArqResposta, ConteudoResultado);
}

AnsiString TNFeInutilizacao::MontarTextoLog() {
    const TRetInutNFe& Retorno = *FRetorno;
    return LinhasDeResumo(Retorno) + MontarLinhas({{"UF: %s ", std::to_string(Retorno.cUF)}}) +
           LinhaRecebimento(Retorno.dhRecbto);
}

AnsiString TNFeInutilizacao::MontarPrefixoArquivo() {
    return SoDigitos(FPedido->ID());
}

// ---- Registry query ---------------------------------------------------------------------------------------

TNFeConsultaCadastro::TNFeConsultaCadastro(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TConsCad>()) {
    TNFeConsultaCadastro::Limpar();
}

TNFeConsultaCadastro::~TNFeConsultaCadastro() = default;

void TNFeConsultaCadastro::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stCadastro, loConsultaCadastro, "ped-cad", "cad");
    FRetorno = std::make_unique<TRetConsCad>();
}

AnsiString TNFeConsultaCadastro::UFConsultada() const {
    const AnsiString UF = Trim(FPedido->UF);
    return UF.empty() ? FConfiguracoesNFe.WebServices().UF() : UF;
}

void TNFeConsultaCadastro::DefinirURL() {
    LocalizarServico(FOwnerNFe.GetNomeModeloDFe(), UFConsultada(),
                     FConfiguracoesNFe.WebServices().Ambiente());
}

void TNFeConsultaCadastro::DefinirServicoEAction() {
    DefinirServico("CadConsultaCadastro2");
}

// The caller's request stays as filled: the state by default is the configured one of this call.
void TNFeConsultaCadastro::DefinirDadosMsg() {
    TConsCad Pedido;
    Pedido.UF = UFConsultada();
    Pedido.IE = FPedido->IE;
    Pedido.CNPJ = FPedido->CNPJ;
    Pedido.CPF = FPedido->CPF;
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeConsultaCadastro::TratarResposta() {
    LerResposta({"consultaCadastro2Result"}, *FRetorno);
    return FRetorno->cStat == 111 || FRetorno->cStat == 112;
}

AnsiString TNFeConsultaCadastro::MontarTextoLog() {
    const TRetConsCad& Retorno = *FRetorno;
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {A("Versão Aplicativo: %s "), Retorno.verAplic},
                         {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s "), Retorno.xMotivo},
                         {"UF: %s ", Retorno.UF},
                         {"Consulta: %s ", TextoDataHora(Retorno.dhCons)}});
}

// ---- Event reception --------------------------------------------------------------------------------------

TNFeEnvEvento::TNFeEnvEvento(NFeServiceHost& AOwner, TEventoNFe& AEvento)
    : TNFeWebService(AOwner), LoteEvento(AEvento) {
    TNFeEnvEvento::Limpar();
}

TNFeEnvEvento::~TNFeEnvEvento() = default;

void TNFeEnvEvento::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stEventoNFe, loEvento, "ped-eve", "eve");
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

bool TNFeEnvEvento::RecepcaoEvento4() const {
    return Layout == loEventoAN && FConfiguracoesNFe.WebServices().UseCurrentServices();
}

void TNFeEnvEvento::Preparar() {
    TNFeWebService::Preparar();
    if (RecepcaoEvento4())
        PrepararServicoAtual();
}

void TNFeEnvEvento::DefinirServicoEAction() {
    if (RecepcaoEvento4())
        DefinirServico("NFeRecepcaoEvento4", "/nfeRecepcaoEventoNF");
    else
        DefinirServico("RecepcaoEvento");
}

// The first event decides for the whole batch.
void TNFeEnvEvento::DefinirURL() {
    const TInfEvento& Primeiro = LoteEvento.Evento().Items(0).InfEvento;
    Layout = loEvento;
    CNPJ = Primeiro.CNPJ;
    tpAmb = Primeiro.tpAmb;

    const AnsiString Modelo = ModeloDaChaveOu(Primeiro.chNFe, "NFe");
    AnsiString UF = UFDoServico(SiglaDaUF(UFDaChave(Primeiro.chNFe)));
    if (!EventoDaUF(Primeiro.tpEvento)) {
        Layout = loEventoAN;
        UF = "AN";
    }
    if (RecepcaoEvento4()) {
        URL = CurrentServiceUrl(FConfiguracoesNFe.WebServices(), csEventReception, tpAmb);
        // The event messages kept their layout when the service became version 4.
        VersaoDados = "1.00";
        return;
    }
    LocalizarServico(Modelo, UF, tpAmb);
}

void TNFeEnvEvento::DefinirDadosMsg() {
    TEventoNFe Lote;
    Lote.idLote = idLote;
    for (const auto& Item : LoteEvento.Evento())
        CopiarEvento(Item->InfEvento, Lote.Evento().Add().InfEvento, tpAmb);
    const AnsiString X = GerarPedido(Lote);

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
    const AnsiString ElementoResultado =
        RecepcaoEvento4() ? "nfeRecepcaoEventoNFResult" : "nfeRecepcaoEventoResult";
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

// ---- Download ---------------------------------------------------------------------------------------------

TNFeDownloadNFe::TNFeDownloadNFe(NFeServiceHost& AOwner, TDownloadNFe& ADownload)
    : TNFeWebService(AOwner), PedidoDownload(ADownload) {
    TNFeDownloadNFe::Limpar();
}

TNFeDownloadNFe::~TNFeDownloadNFe() = default;

void TNFeDownloadNFe::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stDownloadNFe, loDownload, "ped-down-nfe", "down-nfe");
    FRetornoDownload = std::make_unique<TRetDownloadNFe>();
}

// Always the national environment's service, whatever state or contingency is configured.
void TNFeDownloadNFe::DefinirURL() {
    LocalizarNoAmbienteNacional();
}

void TNFeDownloadNFe::DefinirServicoEAction() {
    DefinirServico("NfeDownloadNF", "/nfeDownloadNF");
}

void TNFeDownloadNFe::DefinirDadosMsg() {
    TDownloadNFe Pedido;
    Pedido.tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    Pedido.CNPJ = PedidoDownload.CNPJ;
    for (const auto& Chave : PedidoDownload.Chaves())
        Pedido.Chaves().Add().chNFe = Chave->chNFe;
    DadosMsg = GerarPedido(Pedido);
}

bool TNFeDownloadNFe::TratarResposta() {
    const AnsiString ElementoResultado = "nfeDownloadNFResult";
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, ElementoResultado);

    // The files keep the bytes as received; the caller reads the decoded answer.
    FRetornoDownload->Leitor().Arquivo = ConteudoResultado;
    FRetornoDownload->InterpretarXML();
    for (const auto& Item : FRetornoDownload->retNFe()) {
        if (Item->cStat == 140)
            GravarNFe(*Item);
        else if (Item->cStat == TRetNFeCollectionItem::cStatUnreadable)
            RegistrarMensagem(A("NF-e não gravada: ") + Item->chNFe + " - " + Item->xMotivo, false);
    }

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
    FOwner.Gravar(InvoiceFileName(Item.chNFe), Item.procNFe, PastaDownload(Item), true);
}

AnsiString TNFeDownloadNFe::PastaDownload(const TRetNFeCollectionItem& Item) {
    return FConfiguracoesNFe.Arquivos().InvoiceDownloadFolder(Item.chNFe, Item.dhEmi);
}

AnsiString TNFeDownloadNFe::MontarTextoLog() {
    const TRetDownloadNFe& Retorno = *FRetornoDownload;
    return LinhasDeResumo(Retorno.versao, Retorno.tpAmb, Retorno.verAplic, Retorno.cStat, Retorno.xMotivo) +
           LinhaRecebimento(Retorno.dhResp);
}

AnsiString TNFeDownloadNFe::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService Download de NF-e:");
}

// ---- Addressed NF-e ---------------------------------------------------------------------------------------

TNFeConsNFeDest::TNFeConsNFeDest(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TConsNFeDest>()) {
    TNFeConsNFeDest::Limpar();
}

TNFeConsNFeDest::~TNFeConsNFeDest() = default;

void TNFeConsNFeDest::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stConsNFeDest, loConsultaDest, "con-nfe-dest", "nfe-dest");
    FRetorno = std::make_unique<TRetConsNFeDest>();
}

void TNFeConsNFeDest::DefinirURL() {
    LocalizarNoAmbienteNacional();
}

void TNFeConsNFeDest::DefinirServicoEAction() {
    DefinirServico("NfeConsultaDest", "/nfeConsultaNFDest");
}

void TNFeConsNFeDest::DefinirDadosMsg() {
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    DadosMsg = GerarPedido(*FPedido);
}

bool TNFeConsNFeDest::TratarResposta() {
    LerResposta({"nfeConsultaNFDestResult"}, *FRetorno);
    return FRetorno->cStat == 137 || FRetorno->cStat == 138;
}

AnsiString TNFeConsNFeDest::MontarTextoLog() {
    const TRetConsNFeDest& Retorno = *FRetorno;
    return LinhasDeResumo(Retorno) + MontarLinhas({{"Recebimento: %s ", TextoDataHora(Retorno.dhResp)},
                                                   {A("Ind. Continuação: %s "), Retorno.indCont},
                                                   {A("Último NSU: %s "), Retorno.ultNSU}});
}

AnsiString TNFeConsNFeDest::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService Consulta NF-e Destinadas:");
}

// ---- NFC-e security codes ---------------------------------------------------------------------------------

TAdministrarCSCNFCe::TAdministrarCSCNFCe(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TAdmCscNFCe>()) {
    TAdministrarCSCNFCe::Limpar();
}

TAdministrarCSCNFCe::~TAdministrarCSCNFCe() = default;

void TAdministrarCSCNFCe::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stAdmCSCNFCe, loAdministrarCSC, "ped-csc", "csc");
    FRetorno = std::make_unique<TRetAdmCscNFCe>();
}

void TAdministrarCSCNFCe::DefinirServicoEAction() {
    DefinirServico("CscNFCe", "/admCscNFCe");
}

void TAdministrarCSCNFCe::DefinirDadosMsg() {
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    DadosMsg = GerarPedido(*FPedido);
}

bool TAdministrarCSCNFCe::TratarResposta() {
    LerResposta({"cscNFCeResult"}, *FRetorno);
    return FRetorno->cStat >= 150 && FRetorno->cStat <= 153;
}

AnsiString TAdministrarCSCNFCe::MontarTextoLog() {
    const TRetAdmCscNFCe& Retorno = *FRetorno;
    return MontarLinhas({{A("Versão Layout: %s "), Retorno.versao},
                         {"Ambiente: %s ", TipoAmbienteParaTexto(Retorno.tpAmb)},
                         {A("Status Código: %s "), std::to_string(Retorno.cStat)},
                         {A("Status Descrição: %s "), Retorno.xMotivo}});
}

AnsiString TAdministrarCSCNFCe::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService Administrar CSC da NFC-e:");
}

// ---- Document distribution --------------------------------------------------------------------------------

TDistribuicaoDFe::TDistribuicaoDFe(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TDistDFeInt>()) {
    TDistribuicaoDFe::Limpar();
}

TDistribuicaoDFe::~TDistribuicaoDFe() = default;

void TDistribuicaoDFe::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stDistDFeInt, loDistribuicaoDFe, "con-dist-dfe", "dist-dfe");
    ElementoCorpo = "nfeDistDFeInteresse";
    ElementoCabecalho.clear();
    FRetorno = std::make_unique<TRetDistDFeInt>();
}

void TDistribuicaoDFe::Preparar() {
    TNFeWebService::Preparar();
    if (FConfiguracoesNFe.WebServices().UseCurrentServices())
        PrepararServicoAtual();
}

void TDistribuicaoDFe::DefinirURL() {
    TWebServicesConf& WebServices = FConfiguracoesNFe.WebServices();
    if (!WebServices.UseCurrentServices()) {
        LocalizarNoAmbienteNacional();
        return;
    }
    URL = CurrentServiceUrl(WebServices, csDistribution, WebServices.Ambiente());
    VersaoDados = "1.01";
}

void TDistribuicaoDFe::DefinirServicoEAction() {
    DefinirServico("NFeDistribuicaoDFe", "/nfeDistDFeInteresse");
}

// The service's operation takes the request inside its nfeDadosMsg parameter.
void TDistribuicaoDFe::DefinirDadosMsg() {
    FPedido->tpAmb = FConfiguracoesNFe.WebServices().Ambiente();
    DadosMsg = "<nfeDadosMsg>" + GerarPedido(*FPedido) + "</nfeDadosMsg>";
}

bool TDistribuicaoDFe::TratarResposta() {
    LerResposta({"nfeDistDFeInteresseResult"}, *FRetorno);
    if (!FRetorno->Error.empty())
        throw EVornDFeException(FRetorno->Error);
    FOwnerNFe.SaveDistributedDocuments(*FRetorno);
    return FRetorno->cStat == 137 || FRetorno->cStat == 138;
}

AnsiString TDistribuicaoDFe::MontarTextoLog() {
    const TRetDistDFeInt& Retorno = *FRetorno;
    return LinhasDeResumo(Retorno) + MontarLinhas({{"Resposta: %s ", TextoDataHora(Retorno.dhResp)},
                                                   {A("Último NSU: %s "), Retorno.ultNSU},
                                                   {A("Máximo NSU: %s "), Retorno.maxNSU}});
}

AnsiString TDistribuicaoDFe::MontarTextoErro(const std::exception&) {
    return TextoInoperante(A("WebService Distribuição de DFe:"));
}

// ---- Caller's own call ------------------------------------------------------------------------------------

TNFeEnvioWebService::TNFeEnvioWebService(NFeServiceHost& AOwner) : TNFeWebService(AOwner) {
    TNFeEnvioWebService::Limpar();
}

void TNFeEnvioWebService::Limpar() {
    TNFeWebService::Limpar();
    Status = stEnvioWebService;
    NomeArqEnvio.clear();
    NomeArqResposta.clear();
}

void TNFeEnvioWebService::DefinirURL() {
    URL = URLEnvio;
    VersaoDados = ConteudoEntre(XMLEnvio, "versao=\"", "\"");
}

void TNFeEnvioWebService::DefinirServicoEAction() {
    Servico = SoapActionEnvio;
    SoapAction = Servico;
}

void TNFeEnvioWebService::DefinirDadosMsg() {
    DadosMsg = XMLEnvio;
}

// The caller reads the answer itself.
bool TNFeEnvioWebService::TratarResposta() {
    ConteudoResultado = ConteudoDoElemento(RespostaSoap, "soap:Body");
    return true;
}

// No address book: the version is the one the caller's XML declares.
AnsiString TNFeEnvioWebService::GerarVersaoDadosSoap() {
    return "<versaoDados>" + VersaoDados + "</versaoDados>";
}

AnsiString TNFeEnvioWebService::MontarTextoErro(const std::exception&) {
    return TextoInoperante("WebService: " + Servico);
}

// ---- Container --------------------------------------------------------------------------------------------
TWebServices::TWebServices(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais, TEventoNFe& AEvento,
                           TDownloadNFe& ADownload)
    : FNFeStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FNFeRecepcao(std::make_unique<TNFeRecepcao>(AOwner, ANotasFiscais)),
      FNFeRetRecepcao(std::make_unique<TNFeRetRecepcao>(AOwner, ANotasFiscais)),
      FNFeRecibo(std::make_unique<TNFeRecibo>(AOwner, ANotasFiscais)),
      FNFeConsulta(std::make_unique<TNFeConsulta>(AOwner, ANotasFiscais)),
      FNFeInutilizacao(std::make_unique<TNFeInutilizacao>(AOwner)),
      FNFeConsultaCadastro(std::make_unique<TNFeConsultaCadastro>(AOwner)),
      FNFeEnvEvento(std::make_unique<TNFeEnvEvento>(AOwner, AEvento)),
      FNFeConsNFeDest(std::make_unique<TNFeConsNFeDest>(AOwner)),
      FNFeDownloadNFe(std::make_unique<TNFeDownloadNFe>(AOwner, ADownload)),
      FAdministrarCSC(std::make_unique<TAdministrarCSCNFCe>(AOwner)),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(AOwner)),
      FNFeEnvioWebService(std::make_unique<TNFeEnvioWebService>(AOwner)) {}

namespace {

// Digits, optionally followed by "-" and the digits of a sequence number.
bool CopyPrefix(std::string_view Prefixo) {
    const auto Digitos = [](std::string_view Texto) {
        return !Texto.empty() &&
               std::all_of(Texto.begin(), Texto.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::size_t Traco = Prefixo.find('-');
    if (Traco == std::string_view::npos)
        return Digitos(Prefixo);
    return Digitos(Prefixo.substr(0, Traco)) && Digitos(Prefixo.substr(Traco + 1));
}

}  // namespace

bool TWebServices::IsServiceCopy(const AnsiString& FileName) const {
    const TDFeWebService* Servicos[] = {
        FNFeStatusServico.get(),  FNFeRecepcao.get(),     FNFeRetRecepcao.get(),      FNFeRecibo.get(),
        FNFeConsulta.get(),       FNFeInutilizacao.get(), FNFeConsultaCadastro.get(), FNFeEnvEvento.get(),
        FNFeConsNFeDest.get(),    FNFeDownloadNFe.get(),  FAdministrarCSC.get(),      FDistribuicaoDFe.get(),
        FNFeEnvioWebService.get()};
    const std::string_view Nome(FileName);
    for (const TDFeWebService* Servico : Servicos)
        for (const AnsiString& Parte : Servico->CopyNameParts())
            for (const char* Fim : {"-soap.xml", ".xml"}) {
                const AnsiString Final = "-" + Parte + Fim;
                if (Nome.size() > Final.size() && Nome.ends_with(Final) &&
                    CopyPrefix(Nome.substr(0, Nome.size() - Final.size())))
                    return true;
            }
    return false;
}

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
