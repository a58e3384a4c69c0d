/*
 * Writes the receipt query from the environment and a receipt number of 15 positions, and reads
 * the receipt number and message fields as text.
 */
#include "documents/dcxConsReciNFe.h"

#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TConsReciNFe::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "BP03", tpAmb);
    EscreverNumero(Gerador, "BP04", "nRec", 15, 15, nRec, A("Número do Recibo"));
}

void TRetConsReciNFe::LerCampos(TLeitor& Leitor) {
    nRec = LerTexto(Leitor, "nRec");
    cMsg = LerTexto(Leitor, "cMsg");
    xMsg = LerTexto(Leitor, "xMsg");
}
