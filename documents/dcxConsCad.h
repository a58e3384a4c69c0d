#pragma once

#include "documents/dcxServicoNFe.h"

// The registry query ConsCad of a taxpayer of one state, by IE, CNPJ or CPF (the first one given).
class TConsCad : public TPedidoServico {
public:
    AnsiString UF;
    AnsiString IE;
    AnsiString CNPJ;
    AnsiString CPF;

protected:
    AnsiString Raiz() const override { return "ConsCad"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The registry answer retConsCad.
class TRetConsCad : public TRetornoServico {
public:
    TRetConsCad() : TRetornoServico("retConsCad", "infCons") {}

    AnsiString UF;
    TDateTime dhCons;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
