#pragma once

#include <memory>

#include "platform/Text.h"
#include "webservices/VornDFeWebService.h"

class TVornNFe;
class TNotasFiscais;
class TEventoNFe;
class TDownloadNFe;

// What the NF-e component is doing; the ordinals are stored and compared, 5 and 10 are never used.
enum TStatusNFe {
    stOcioso = 0,
    stStatusServico = 1,
    stRecepcao = 2,
    stRetRecepcao = 3,
    stConsulta = 4,
    stInutilizacao = 6,
    stRecibo = 7,
    stCadastro = 8,
    stEmail = 9,
    stEventoNFe = 11,
    stConsNFeDest = 12,
    stDownloadNFe = 13,
    stAdmCSCNFCe = 14,
    stDistDFeInt = 15,
    stEnvioWebService = 16
};

class TNFeStatusServico : public TDFeWebService {
public:
    explicit TNFeStatusServico(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeStatusServico"; }
};

// Services that work on the component's loaded NF-e list.
class TNFeRecepcao : public TDFeWebService {
public:
    TNFeRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeRecepcao"; }

protected:
    TNotasFiscais& FNotasFiscais;
};

class TNFeRetRecepcao : public TDFeWebService {
public:
    TNFeRetRecepcao(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeRetRecepcao"; }

protected:
    TNotasFiscais& FNotasFiscais;
};

class TNFeRecibo : public TDFeWebService {
public:
    TNFeRecibo(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeRecibo"; }

protected:
    TNotasFiscais& FNotasFiscais;
};

// Protocol query of one access key.
class TNFeConsulta : public TDFeWebService {
public:
    TNFeConsulta(TVornNFe& AOwner, TNotasFiscais& ANotasFiscais);
    AnsiString ClassName() const override { return "TNFeConsulta"; }

    AnsiString chNFe;  // the key to query
    AnsiString nProt;  // the protocol number the answer gave

protected:
    TNotasFiscais& FNotasFiscais;
};

class TNFeInutilizacao : public TDFeWebService {
public:
    explicit TNFeInutilizacao(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeInutilizacao"; }
};

class TNFeConsultaCadastro : public TDFeWebService {
public:
    explicit TNFeConsultaCadastro(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeConsultaCadastro"; }
};

// Event reception: sends the component's event batch.
class TNFeEnvEvento : public TDFeWebService {
public:
    TNFeEnvEvento(TVornNFe& AOwner, TEventoNFe& AEvento);
    AnsiString ClassName() const override { return "TNFeEnvEvento"; }

    int idLote = 0;  // set by the component before each call
    TEventoNFe& LoteEvento;
};

class TNFeConsNFeDest : public TDFeWebService {
public:
    explicit TNFeConsNFeDest(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeConsNFeDest"; }
};

// Download of authorised NF-e by access key.
class TNFeDownloadNFe : public TDFeWebService {
public:
    TNFeDownloadNFe(TVornNFe& AOwner, TDownloadNFe& ADownload);
    AnsiString ClassName() const override { return "TNFeDownloadNFe"; }

    TDownloadNFe& PedidoDownload;
};

class TAdministrarCSCNFCe : public TDFeWebService {
public:
    explicit TAdministrarCSCNFCe(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TAdministrarCSCNFCe"; }
};

class TDistribuicaoDFe : public TDFeWebService {
public:
    explicit TDistribuicaoDFe(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TDistribuicaoDFe"; }
};

class TNFeEnvioWebService : public TDFeWebService {
public:
    explicit TNFeEnvioWebService(TVornNFe& AOwner);
    AnsiString ClassName() const override { return "TNFeEnvioWebService"; }
};

// One object of each NF-e service, created with the component and reused for every call.
class TWebServices {
public:
    explicit TWebServices(TVornNFe& AOwner);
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
