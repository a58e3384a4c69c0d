#pragma once

#include "documents/dcxServicoNFe.h"

// The service status request consStatServ.
class TConsStatServ : public TPedidoServico {
public:
    TdcxTipoAmbiente tpAmb = taProducao;
    int cUF = 0;

protected:
    AnsiString Raiz() const override { return "consStatServ"; }
    void GerarCampos(TGerador& Gerador) override;
};

// The service status answer retConsStatServ.
class TRetConsStatServ : public TRetornoServico {
public:
    TRetConsStatServ() : TRetornoServico("retConsStatServ") {}

    int tMed = 0;  // average answer time, in seconds
    TDateTime dhRetorno;
    AnsiString xObs;

protected:
    void LerCampos(TLeitor& Leitor) override;
};
