#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "documents/dcxConsReciNFe.h"
#include "platform/Text.h"
#include "webservices/NFeServicoDoLote.h"

// Waits in milliseconds between the receipt queries.
using TAguardar = std::function<void(std::uint32_t Milissegundos)>;

// Asks for the result of a batch by its receipt until the authority has processed it, then gives
// every authorised loaded NF-e its protocol.
class TNFeRetRecepcao : public TNFeServicoDoLote {
public:
    TNFeRetRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeRetRecepcao() override;
    AnsiString ClassName() const override { return "TNFeRetRecepcao"; }
    void Limpar() override;
    // True when the batch was processed and every NF-e in it authorised.
    bool Executar() override;

    AnsiString Recibo;
    TAguardar Aguardar;  // a real sleep unless replaced
    TRetConsReciNFe& RetConsReciNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TRetConsReciNFe> FRetorno;

    bool ProcessarProtocolos();
};
