#include "dfe/CurrentServices.h"

#include "dfe/VornDFeConfiguracoes.h"
#include "platform/IniFile.h"

AnsiString CurrentServiceKey(TCurrentService Service) {
    return Service == csEventReception ? "NFeRecepcaoEvento_4.00" : "NFeDistribuicaoDFe_1.01";
}

AnsiString PublishedCurrentServiceUrl(TCurrentService Service, TdcxTipoAmbiente Ambiente) {
    const bool Producao = Ambiente == taProducao;
    if (Service == csEventReception)
        return Producao ? "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"
                        : "https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx";
    return Producao ? "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"
                    : "https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
}

AnsiString CurrentServiceUrl(TWebServicesConf& WebServices, TCurrentService Service,
                             TdcxTipoAmbiente Ambiente) {
    const platform::TIniFile Arquivo(WebServices.LerParamsIniServicos());
    const AnsiString Secao = Ambiente == taProducao ? "NFe_AN_P" : "NFe_AN_H";
    const AnsiString URL = Arquivo.ReadString(Secao, CurrentServiceKey(Service), "");
    return URL.empty() ? PublishedCurrentServiceUrl(Service, Ambiente) : URL;
}
