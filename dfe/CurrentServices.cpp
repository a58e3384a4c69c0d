/*
 * Picks the address of a national service: the user's address book is asked first, and the
 * constants here answer when it has no entry.
 */
#include "dfe/CurrentServices.h"

#include "dfe/VornDFeConfiguracoes.h"
#include "platform/IniFile.h"

AnsiString CurrentServiceKey(TCurrentService Service) {
    return Service == csEventReception ? "NFeRecepcaoEvento_4.00" : "NFeDistribuicaoDFe_1.01";
}

AnsiString PublishedCurrentServiceUrl(TCurrentService Service, TdcxTipoAmbiente Environment) {
    const bool Production = Environment == taProducao;
    // Whatever is not csEventReception counts as distribution, so a new enumerator needs its own
    // branch here and in CurrentServiceKey.
    if (Service == csEventReception)
        return Production ? "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"
                          : "https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx";
    return Production ? "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"
                      : "https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
}

AnsiString CurrentServiceUrl(TWebServicesConf& WebServices, TCurrentService Service,
                             TdcxTipoAmbiente Environment) {
    // The file is read and parsed again at each call. Without one the text is empty, so the lookup
    // yields its empty default and the published address is returned.
    const platform::TIniFile AddressBook(WebServices.LerParamsIniServicos());
    const AnsiString Section = Environment == taProducao ? "NFe_AN_P" : "NFe_AN_H";
    const AnsiString URL = AddressBook.ReadString(Section, CurrentServiceKey(Service), "");
    return URL.empty() ? PublishedCurrentServiceUrl(Service, Environment) : URL;
}
