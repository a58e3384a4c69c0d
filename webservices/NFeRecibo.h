/*
 * Declares the single receipt query: the caller sets Recibo, runs the call and then reads the
 * parsed answer.
 */
#pragma once

#include <memory>

#include "documents/dcxConsReciNFe.h"
#include "platform/Text.h"
#include "webservices/NFeServicoDoLote.h"

// One query of a batch's receipt, without waiting.
class TNFeRecibo : public TNFeServicoDoLote {
public:
    TNFeRecibo(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeRecibo() override;
    AnsiString ClassName() const override { return "TNFeRecibo"; }
    void Limpar() override;

    AnsiString Recibo;
    // Limpar replaces the object, so a reference taken before it must not be used afterwards.
    TRetConsReciNFe& RetConsReciNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;

private:
    std::unique_ptr<TRetConsReciNFe> FRetorno;
};
