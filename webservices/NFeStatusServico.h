/*
 * Declares the status query as overrides of the steps that TDFeWebService::Executar runs, together
 * with the parsed answer it owns.
 */
#pragma once

#include <memory>

#include "documents/dcxConsStatServ.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Service status of the authority; optionally tunes the wait before the first receipt query.
class TNFeStatusServico : public TNFeWebService {
public:
    explicit TNFeStatusServico(NFeServiceHost& AOwner);
    ~TNFeStatusServico() override;
    AnsiString ClassName() const override { return "TNFeStatusServico"; }
    void Limpar() override;

    // The reference ends with the next Limpar, which Executar also runs, because FRetorno is
    // replaced there.
    TRetConsStatServ& RetConsStatServ() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TRetConsStatServ> FRetorno;
};
