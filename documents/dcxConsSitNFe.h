#pragma once

#include "documents/dcxServicoNFe.h"

// The protocol query consSitNFe of one access key.
class TConsSitNFe : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString chNFe;

protected:
    AnsiString Raiz() const override { return "consSitNFe"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The protocol query answer retConsSitNFe; the NF-e's protocol, when it has one, is protNFe()[0].
class TRetConsSitNFe : public TRetornoServico {
public:
    TRetConsSitNFe() : TRetornoServico("retConsSitNFe") {}

    AnsiString chNFe;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
