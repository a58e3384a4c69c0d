#pragma once

#include <memory>

#include "documents/dcxConsSitNFe.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

class TNotasFiscais;

// Protocol query of one access key, at the authority of the key's state.
class TNFeConsulta : public TNFeWebService {
public:
    TNFeConsulta(NFeServiceHost& AOwner, TNotasFiscais& ANotasFiscais);
    ~TNFeConsulta() override;
    AnsiString ClassName() const override { return "TNFeConsulta"; }
    void Limpar() override;

    AnsiString chNFe;  // the key to query
    AnsiString nProt;  // the protocol number the answer gave
    TRetConsSitNFe& RetConsSitNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

    TNotasFiscais& FNotasFiscais;

private:
    std::unique_ptr<TRetConsSitNFe> FRetorno;
};
