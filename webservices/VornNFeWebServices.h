#pragma once

#include <memory>

#include "platform/Text.h"
#include "webservices/AdministrarCSCNFCe.h"
#include "webservices/DistribuicaoDFe.h"
#include "webservices/NFeConsNFeDest.h"
#include "webservices/NFeConsulta.h"
#include "webservices/NFeConsultaCadastro.h"
#include "webservices/NFeDownloadNFe.h"
#include "webservices/NFeEnvEvento.h"
#include "webservices/NFeEnvioWebService.h"
#include "webservices/NFeInutilizacao.h"
#include "webservices/NFeRecepcao.h"
#include "webservices/NFeRecibo.h"
#include "webservices/NFeRetRecepcao.h"
#include "webservices/NFeServicoDoLote.h"
#include "webservices/NFeStatusServico.h"
#include "webservices/NFeWebService.h"
#include "webservices/ServiceHost.h"

class TNotasFiscais;
class TEventoNFe;
class TDownloadNFe;

// One object of each NF-e service, created with the component and reused for every call.
class TWebServices {
public:
    // The services of the batch, of events and of download work on the owner's documents.
    TWebServices(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais, TEventoNFe& AEvento,
                 TDownloadNFe& ADownload);
    ~TWebServices();
    TWebServices(const TWebServices&) = delete;
    TWebServices& operator=(const TWebServices&) = delete;

    TNFeStatusServico& NFeStatusServico() { return *FNFeStatusServico; }
    TNFeRecepcao& NFeRecepcao() { return *FNFeRecepcao; }
    TNFeRetRecepcao& NFeRetRecepcao() { return *FNFeRetRecepcao; }
    TNFeRecibo& NFeRecibo() { return *FNFeRecibo; }
    TNFeConsulta& NFeConsulta() { return *FNFeConsulta; }
    TNFeInutilizacao& NFeInutilizacao() { return *FNFeInutilizacao; }
    TNFeConsultaCadastro& NFeConsultaCadastro() { return *FNFeConsultaCadastro; }
    TNFeEnvEvento& NFeEnvEvento() { return *FNFeEnvEvento; }
    TNFeConsNFeDest& NFeConsNFeDest() { return *FNFeConsNFeDest; }
    TNFeDownloadNFe& NFeDownloadNFe() { return *FNFeDownloadNFe; }
    TAdministrarCSCNFCe& AdministrarCSC() { return *FAdministrarCSC; }
    TDistribuicaoDFe& DistribuicaoDFe() { return *FDistribuicaoDFe; }
    TNFeEnvioWebService& NFeEnvioWebService() { return *FNFeEnvioWebService; }

    // Whether a file name (without folder) is a request or answer copy that these services save: a
    // prefix of digits (with the sequence number of a repeated prefix), "-", a name part of one of the
    // services, then ".xml" or "-soap.xml". Documents (key + "-nfe.xml", "-procEventoNFe.xml", ...)
    // never are.
    bool IsServiceCopy(const AnsiString& FileName) const;

private:
    std::unique_ptr<TNFeStatusServico> FNFeStatusServico;
    std::unique_ptr<TNFeRecepcao> FNFeRecepcao;
    std::unique_ptr<TNFeRetRecepcao> FNFeRetRecepcao;
    std::unique_ptr<TNFeRecibo> FNFeRecibo;
    std::unique_ptr<TNFeConsulta> FNFeConsulta;
    std::unique_ptr<TNFeInutilizacao> FNFeInutilizacao;
    std::unique_ptr<TNFeConsultaCadastro> FNFeConsultaCadastro;
    std::unique_ptr<TNFeEnvEvento> FNFeEnvEvento;
    std::unique_ptr<TNFeConsNFeDest> FNFeConsNFeDest;
    std::unique_ptr<TNFeDownloadNFe> FNFeDownloadNFe;
    std::unique_ptr<TAdministrarCSCNFCe> FAdministrarCSC;
    std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
    std::unique_ptr<TNFeEnvioWebService> FNFeEnvioWebService;
};
