/*
 * Holds one request and one answer for the query of NF-e addressed to a taxpayer. Pedido() and
 * RetConsNFeDest() return references to objects owned here, to be filled before the call and read
 * after it. Limpar exchanges the answer object, so a reference to it must be fetched again
 * afterwards.
 */
#pragma once

#include <memory>

#include "documents/dcxConsNFeDest.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Query of the NF-e addressed to a CNPJ, at the national environment; the caller fills Pedido().
class TNFeConsNFeDest : public TNFeWebService {
public:
    explicit TNFeConsNFeDest(NFeServiceHost& AOwner);
    ~TNFeConsNFeDest() override;
    AnsiString ClassName() const override { return "TNFeConsNFeDest"; }
    void Limpar() override;

    TConsNFeDest& Pedido() { return *FPedido; }
    TRetConsNFeDest& RetConsNFeDest() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TConsNFeDest> FPedido;
    std::unique_ptr<TRetConsNFeDest> FRetorno;
};
