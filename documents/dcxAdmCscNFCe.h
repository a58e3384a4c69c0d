#pragma once

#include "documents/dcxServicoNFe.h"

// What the CSC administration asks for (indOp).
enum TIndOpCSC : int { opConsultarCSC = 1, opSolicitarNovoCSC = 2, opRevogarCSC = 3 };

// The request admCscNFCe about the taxpayer's security codes for NFC-e; the code to revoke goes in
// dadosCsc.
class TAdmCscNFCe : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    TIndOpCSC indOp = opConsultarCSC;
    AnsiString raizCNPJ;  // the first eight digits of the CNPJ
    AnsiString idCsc;
    AnsiString codigoCsc;

protected:
    AnsiString Raiz() const override { return "admCscNFCe"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The answer retAdmCscNFCe.
class TRetAdmCscNFCe : public TRetornoServico {
public:
    TRetAdmCscNFCe() : TRetornoServico("retAdmCscNFCe") {}
};
