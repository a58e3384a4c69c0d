/*
 * Sends a TAdmCscNFCe request and keeps the TRetAdmCscNFCe answer. Both objects are owned here and
 * handed out by reference, so the caller fills Pedido() before the call and reads RetAdmCscNFCe()
 * after it. Limpar replaces the answer object, which leaves references taken earlier dangling.
 */
#pragma once

#include <memory>

#include "documents/dcxAdmCscNFCe.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Administration of the taxpayer's security codes for NFC-e; the caller fills Pedido().
class TAdministrarCSCNFCe : public TNFeWebService {
public:
    explicit TAdministrarCSCNFCe(NFeServiceHost& AOwner);
    ~TAdministrarCSCNFCe() override;
    AnsiString ClassName() const override { return "TAdministrarCSCNFCe"; }
    void Limpar() override;

    TAdmCscNFCe& Pedido() { return *FPedido; }
    TRetAdmCscNFCe& RetAdmCscNFCe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TAdmCscNFCe> FPedido;
    std::unique_ptr<TRetAdmCscNFCe> FRetorno;
};
