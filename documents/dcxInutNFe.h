#pragma once

#include "documents/dcxServicoNFe.h"

// The request inutNFe that voids a range of NF-e numbers; it is signed on infInut.
class TInutNFe : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    int cUF = 0;
    int ano = 0;  // only the last two digits are written
    AnsiString CNPJ;
    int modelo = 55;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    AnsiString xJust;

    // The Id that MontarXML wrote into infInut.
    const AnsiString& ID() const { return FID; }

protected:
    AnsiString Raiz() const override { return "inutNFe"; }
    void GerarCampos(TGerador& Gerador) override;

private:
    AnsiString FID;
};

// The voiding answer retInutNFe.
class TRetInutNFe : public TRetornoServico {
public:
    TRetInutNFe() : TRetornoServico("retInutNFe", "infInut") {}
};
