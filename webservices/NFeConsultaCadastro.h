/*
 * Sends a registry query and keeps its answer, both owned by the service object. The caller fills
 * Pedido() first and reads RetConsCad() after the call. Limpar replaces only the answer, so the
 * request can be reused but old answer references cannot.
 */
#pragma once

#include <memory>

#include "documents/dcxConsCad.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Registry query of a taxpayer; an empty UF in Pedido() queries the configured state.
class TNFeConsultaCadastro : public TNFeWebService {
public:
    explicit TNFeConsultaCadastro(NFeServiceHost& AOwner);
    ~TNFeConsultaCadastro() override;
    AnsiString ClassName() const override { return "TNFeConsultaCadastro"; }
    void Limpar() override;

    TConsCad& Pedido() { return *FPedido; }
    TRetConsCad& RetConsCad() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;

private:
    std::unique_ptr<TConsCad> FPedido;
    std::unique_ptr<TRetConsCad> FRetorno;

    AnsiString UFConsultada() const;
};
