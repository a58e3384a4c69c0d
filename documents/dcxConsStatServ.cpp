/*
 * Writes the status request for one state code and reads the answer's time, note and return date.
 */
#include "documents/dcxConsStatServ.h"

#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TConsStatServ::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "FP03", tpAmb);
    Gerador.EscreverCampo(fcInteiro, "FP04", "cUF", 2, 2, 1, cUF, A("Código da UF"));
    Gerador.EscreverCampo(fcTexto, "FP05", "xServ", 6, 6, 1, AnsiString("STATUS"), A("Descrição do serviço"));
}

void TRetConsStatServ::LerCampos(TLeitor& Leitor) {
    tMed = LerInteiro(Leitor, "tMed");
    xObs = LerTexto(Leitor, "xObs");
    // A malformed date-time raises here, after tMed and xObs have been set.
    dhRetorno = LerDataHora(Leitor, "dhRetorno");
}
