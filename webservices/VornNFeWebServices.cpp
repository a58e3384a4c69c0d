#include "webservices/VornNFeWebServices.h"

#include "dfe/VornNFe.h"
#include "documents/dcxDownloadNFe.h"
#include "documents/dcxEnvEventoNFe.h"

TNFeStatusServico::TNFeStatusServico(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

TNFeRecepcao::TNFeRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TDFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeRetRecepcao::TNFeRetRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TDFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeRecibo::TNFeRecibo(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TDFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeConsulta::TNFeConsulta(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TDFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {}

TNFeInutilizacao::TNFeInutilizacao(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

TNFeConsultaCadastro::TNFeConsultaCadastro(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

TNFeEnvEvento::TNFeEnvEvento(TVornNFe& AOwner, TEventoNFe& AEvento)
    : TDFeWebService(AOwner), LoteEvento(AEvento) {}

TNFeConsNFeDest::TNFeConsNFeDest(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

TNFeDownloadNFe::TNFeDownloadNFe(TVornNFe& AOwner, TDownloadNFe& ADownload)
    : TDFeWebService(AOwner), PedidoDownload(ADownload) {}

TAdministrarCSCNFCe::TAdministrarCSCNFCe(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

TDistribuicaoDFe::TDistribuicaoDFe(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

TNFeEnvioWebService::TNFeEnvioWebService(TVornNFe& AOwner) : TDFeWebService(AOwner) {}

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
