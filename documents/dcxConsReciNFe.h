#pragma once

#include "documents/dcxServicoNFe.h"

// The receipt query consReciNFe of a batch.
class TConsReciNFe : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString nRec;

protected:
    AnsiString Raiz() const override { return "consReciNFe"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The receipt answer retConsReciNFe: the batch's state and one protocol per processed NF-e.
class TRetConsReciNFe : public TRetornoServico {
public:
    TRetConsReciNFe() : TRetornoServico("retConsReciNFe") {}

    AnsiString nRec;
    AnsiString cMsg;
    AnsiString xMsg;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
