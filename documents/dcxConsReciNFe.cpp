#include "documents/dcxConsReciNFe.h"

#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TConsReciNFe::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "BP03", tpAmb);
    Gerador.EscreverCampo(fcTexto, "BP04", "nRec", 15, 15, 1, nRec, A("Número do Recibo"));
    if (!TextoNumerico(nRec))
        Gerador.RegistrarAlerta("BP04", "nRec", A("Número do Recibo"), A("Conteúdo inválido"));
}

void TRetConsReciNFe::LerCampos(TLeitor& Leitor) {
    nRec = LerTexto(Leitor, "nRec");
    cMsg = LerTexto(Leitor, "cMsg");
    xMsg = LerTexto(Leitor, "xMsg");
}
