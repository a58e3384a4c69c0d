#pragma once

#include "platform/Text.h"
#include "webservices/NFeWebService.h"

class TNotasFiscais;

// Services of a batch of the loaded NF-e: the first loaded NF-e (or the configuration, when none is
// loaded) chooses the layout, the authority and the model, and must be of the configured environment.
class TNFeServicoDoLote : public TNFeWebService {
protected:
    TNFeServicoDoLote(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);

    // `Autorizacao` when the authorisation service serves that NF-e, else `Recepcao`.
    TLayoutServico LayoutDoLote(TLayoutServico Autorizacao, TLayoutServico Recepcao) const;
    void DefinirURL() override;
    // The query of a batch's receipt.
    AnsiString PedidoDoRecibo(const AnsiString& Recibo);

    TNotasFiscais& FNotasFiscais;
};
