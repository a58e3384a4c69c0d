#pragma once

#include "documents/dcxConversao.h"
#include "platform/Text.h"

class TWebServicesConf;

// The national environment's services as the authority serves them today (addresses of the 4.00
// era). They stay apart from the address book, whose sections describe the older services.
enum TCurrentService { csEventReception, csDistribution };

// The address-book key of the service ("NFeRecepcaoEvento_4.00", "NFeDistribuicaoDFe_1.01").
AnsiString CurrentServiceKey(TCurrentService Service);

// The published address of the service in that environment.
AnsiString PublishedCurrentServiceUrl(TCurrentService Service, TdcxTipoAmbiente Environment);

// The address in use: an address-book file of the user's (Arquivos.IniServicos) that names the service
// under its key in NFe_AN_P or NFe_AN_H wins over the published one.
AnsiString CurrentServiceUrl(TWebServicesConf& WebServices, TCurrentService Service,
                             TdcxTipoAmbiente Environment);
