/*
 * Asks the national environment for the documents of interest to a taxpayer and has the host save
 * what comes back. The configuration chooses between the usual address lookup and the current
 * service's address; Preparar and DefinirURL both test that same switch and must agree. The
 * request survives Limpar, while the answer object is replaced by it.
 */
#include "webservices/DistribuicaoDFe.h"

#include "dfe/CurrentServices.h"
#include "documents/VornDFeException.h"
#include "webservices/NFeServiceTexts.h"

TDistribuicaoDFe::TDistribuicaoDFe(NFeServiceHost& AOwner)
    : TNFeWebService(AOwner), FPedido(std::make_unique<TDistDFeInt>()) {
    TDistribuicaoDFe::Limpar();
}

TDistribuicaoDFe::~TDistribuicaoDFe() = default;

void TDistribuicaoDFe::Limpar() {
    TNFeWebService::Limpar();
    Identificar(stDistDFeInt, loDistribuicaoDFe, "con-dist-dfe", "dist-dfe");
    // These two are set after the base Limpar and Identificar, so that neither can replace them.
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
    // The lookup is skipped on this path, so the address and the data version are both set here.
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
    // An answer that reports a reading error raises before anything is saved or its cStat is
    // judged.
    if (!FRetorno->Error.empty())
        throw EVornDFeException(FRetorno->Error);
    // Saving comes before the success test, so documents are handed over whatever cStat says.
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
