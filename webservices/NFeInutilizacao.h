#pragma once

#include <memory>

#include "documents/dcxInutNFe.h"
#include "platform/Text.h"
#include "webservices/NFeWebService.h"

// Voiding of a range of numbers; the caller fills Pedido() (the service sets environment and state).
class TNFeInutilizacao : public TNFeWebService {
public:
    explicit TNFeInutilizacao(NFeServiceHost& AOwner);
    ~TNFeInutilizacao() override;
    AnsiString ClassName() const override { return "TNFeInutilizacao"; }
    void Limpar() override;

    TInutNFe& Pedido() { return *FPedido; }
    TRetInutNFe& RetInutNFe() { return *FRetorno; }

protected:
    void DefinirServicoEAction() override;
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    void GravarPedido() override;
    void GravarResposta() override;
    AnsiString MontarTextoLog() override;
    AnsiString MontarPrefixoArquivo() override;

private:
    std::unique_ptr<TInutNFe> FPedido;
    std::unique_ptr<TRetInutNFe> FRetorno;

    // The voiding folder keeps its own copy of what was sent and received.
    void GravarCopia(const AnsiString& NomeArq, const AnsiString& Conteudo);
};
