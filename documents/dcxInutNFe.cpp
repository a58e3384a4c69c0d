/*
 * Writes the infInut group that asks for a range of invoice numbers to be voided. The Id is
 * composed first, from the same fields that are then written one by one, and kept in FID; ID() is
 * therefore current only after the fields have been generated.
 */
#include "documents/dcxInutNFe.h"

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxGerador.h"

void TInutNFe::GerarCampos(TGerador& Gerador) {
    const AnsiString cnpj = SoDigitos(CNPJ);
    // The widths 2, 2, 14, 2, 3, 9 and 9 give 41 digits after "ID".
    FID = "ID" + NumeroComZeros(cUF, 2) + NumeroComZeros(ano, 2) + ZerosEsquerda(cnpj, 14) +
          NumeroComZeros(modelo, 2) + NumeroComZeros(serie, 3) + NumeroComZeros(nNFIni, 9) +
          NumeroComZeros(nNFFin, 9);
    Gerador.EscreverGrupo("infInut Id=\"" + FID + "\"", "DP03");
    EscreverAmbiente(Gerador, "DP05", tpAmb);
    Gerador.EscreverCampo(fcTexto, "DP06", "xServ", 10, 10, 1, AnsiString("INUTILIZAR"),
                          A("Descrição do serviço"));
    Gerador.EscreverCampo(fcInteiro, "DP07", "cUF", 2, 2, 1, cUF, A("Código da UF"));
    // Passed as two-digit text to match the Id; an integer field would write 2024 in full.
    Gerador.EscreverCampo(fcTexto, "DP08", "ano", 2, 2, 1, NumeroComZeros(ano, 2), "Ano");
    EscreverCNPJ(Gerador, "DP09", cnpj);
    Gerador.EscreverCampo(fcInteiro, "DP10", "mod", 2, 2, 1, modelo, "Modelo");
    Gerador.EscreverCampo(fcInteiro, "DP11", "serie", 1, 3, 1, serie, A("Série"));
    Gerador.EscreverCampo(fcInteiro, "DP12", "nNFIni", 1, 9, 1, nNFIni, A("Número inicial"));
    Gerador.EscreverCampo(fcInteiro, "DP13", "nNFFin", 1, 9, 1, nNFFin, A("Número final"));
    Gerador.EscreverCampo(fcTexto, "DP14", "xJust", 15, 255, 1, xJust, A("Justificativa"));
    Gerador.EscreverGrupo("/infInut", "");
}
