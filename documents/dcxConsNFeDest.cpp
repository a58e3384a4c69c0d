/*
 * Writes the query for NF-e addressed to a CNPJ, with both filters turned into their codes, and
 * reads indCont and ultNSU from the answer.
 */
#include "documents/dcxConsNFeDest.h"

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TConsNFeDest::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "IP03", tpAmb);
    Gerador.EscreverCampo(fcTexto, "IP04", "xServ", 18, 18, 1, AnsiString("CONSULTAR NFE DEST"),
                          A("Descrição do serviço"));
    EscreverCNPJ(Gerador, "IP05", CNPJ);
    Gerador.EscreverCampo(fcTexto, "IP06", "indNFe", 1, 1, 1, IndicadorNFeParaTexto(indNFe),
                          "Indicador de NF-e consultada");
    Gerador.EscreverCampo(fcTexto, "IP07", "indEmi", 1, 1, 1, IndicadorEmissorParaTexto(indEmi),
                          "Indicador do Emissor da NF-e");
    EscreverNumero(Gerador, "IP08", "ultNSU", 1, 15, ultNSU, A("Último NSU recebido"));
}

void TRetConsNFeDest::LerCampos(TLeitor& Leitor) {
    indCont = LerTexto(Leitor, "indCont");
    // Held as text here and in the request, so the value can be handed to the next query without
    // conversion.
    ultNSU = LerTexto(Leitor, "ultNSU");
}
