#pragma once

#include <vector>

#include "documents/dcxServicoNFe.h"

// The batch of NF-e enviNFe: the signed NF-e documents go in as they are.
class TEnviNFe : public TPedidoServico {
public:
    AnsiString idLote;
    bool Sincrono = false;  // indSinc, written from layout 3.10 on
    std::vector<AnsiString> NFe;

protected:
    AnsiString Raiz() const override { return "enviNFe"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The batch answer retEnviNFe: a receipt (infRec), or the protocol when processed at once.
class TRetEnviNFe : public TRetornoServico {
public:
    TRetEnviNFe() : TRetornoServico("retEnviNFe") {}

    AnsiString nRec;
    int tMed = 0;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
