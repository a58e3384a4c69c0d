#pragma once

#include "documents/dcxServicoNFe.h"

// The query consNFeDest of the NF-e addressed to a CNPJ, from a sequence number on.
class TConsNFeDest : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    AnsiString CNPJ;
    TdcxIndicadorNFe indNFe = inTodas;
    TdcxIndicadorEmissor indEmi = ieTodos;
    AnsiString ultNSU = "0";

protected:
    AnsiString Raiz() const override { return "consNFeDest"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The answer retConsNFeDest.
class TRetConsNFeDest : public TRetornoServico {
public:
    TRetConsNFeDest() : TRetornoServico("retConsNFeDest") {}

    AnsiString indCont;
    AnsiString ultNSU;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
