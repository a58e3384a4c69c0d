#pragma once

#include <memory>
#include <vector>

#include "documents/dcxEnviNFe.h"
#include "platform/Text.h"
#include "webservices/NFeServicoDoLote.h"

// Sends the loaded NF-e as one batch; asynchronously the answer is a receipt to query later.
class TNFeRecepcao : public TNFeServicoDoLote {
public:
    TNFeRecepcao(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeRecepcao() override;
    AnsiString ClassName() const override { return "TNFeRecepcao"; }
    void Limpar() override;
    std::vector<AnsiString> CopyNameParts() const override;

    AnsiString Lote;  // the batch number, digits
    bool Sincrono = false;
    AnsiString Recibo;  // the receipt of the last answer
    TRetEnviNFe& RetEnviNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TRetEnviNFe> FRetorno;
};
