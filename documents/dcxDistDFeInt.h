#pragma once

#include "documents/dcxServicoNFe.h"

// The distribution request distDFeInt of the documents of interest to a CNPJ or CPF: one access
// key, one sequence number, or everything after the last one received, in this order of choice.
class TDistDFeInt : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    int cUFAutor = 0;  // not written when 0
    AnsiString CNPJCPF;
    AnsiString ultNSU;
    AnsiString NSU;
    AnsiString chNFe;

protected:
    AnsiString Raiz() const override { return "distDFeInt"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The distribution answer retDistDFeInt.
class TRetDistDFeInt : public TRetornoServico {
public:
    TRetDistDFeInt() : TRetornoServico("retDistDFeInt") {}

    AnsiString ultNSU;
    AnsiString maxNSU;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
