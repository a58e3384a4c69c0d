#pragma once

#include <memory>

#include "documents/dcxDistDFeInt.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Distribution of the documents of interest to a CNPJ or CPF, at the national environment; the
// envelope has no header. The caller fills Pedido(). With UseCurrentServices it goes to today's address.
class TDistribuicaoDFe : public TNFeWebService {
public:
    explicit TDistribuicaoDFe(NFeServiceHost& AOwner);
    ~TDistribuicaoDFe() override;
    AnsiString ClassName() const override { return "TDistribuicaoDFe"; }
    void Limpar() override;

    TDistDFeInt& Pedido() { return *FPedido; }
    TRetDistDFeInt& RetDistDFeInt() { return *FRetorno; }

protected:
    void Preparar() override;
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    // Also saves every document delivered (DistributionDocuments).
    bool TratarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarTextoErro(const std::exception& E) override;

private:
    std::unique_ptr<TDistDFeInt> FPedido;
    std::unique_ptr<TRetDistDFeInt> FRetorno;
};
