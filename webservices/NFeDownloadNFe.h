#pragma once

#include <memory>

#include "documents/dcxRetDownloadNFe.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

class TDownloadNFe;

// Download of authorised NF-e by access key; every delivered NF-e is saved as key + "-nfe.xml".
class TNFeDownloadNFe : public TNFeWebService {
public:
    TNFeDownloadNFe(NFeServiceHost& AOwner, TDownloadNFe& ADownload);
    ~TNFeDownloadNFe() override;
    AnsiString ClassName() const override { return "TNFeDownloadNFe"; }
    void Limpar() override;

    // The folder of one delivered NF-e: the download folder for the issuer's CNPJ and the issue date
    // (with EmissaoPathNFe) or today.
    AnsiString PastaDownload(const TRetNFeCollectionItem& Item);

    TDownloadNFe& PedidoDownload;
    TRetDownloadNFe& RetornoDownload() { return *FRetornoDownload; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TRetDownloadNFe> FRetornoDownload;

    void GravarNFe(const TRetNFeCollectionItem& Item);
};
