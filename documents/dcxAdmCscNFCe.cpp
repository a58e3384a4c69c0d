/*
 * Writes the fields of the CSC request: environment, operation code, CNPJ root and, for a
 * revocation alone, the group that names the code to revoke.
 */
#include "documents/dcxAdmCscNFCe.h"

#include "documents/VornUtil.h"
#include "documents/dcxGerador.h"

void TAdmCscNFCe::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "AP03", tpAmb);
    Gerador.EscreverCampo(fcInteiro, "AP04", "indOp", 1, 1, 1, static_cast<std::int64_t>(indOp),
                          A("Identificador do tipo de operação"));
    // A full CNPJ may be given, since it is reduced to digits and cut to the first eight.
    Gerador.EscreverCampo(fcTexto, "AP05", "raizCNPJ", 8, 8, 1, SoDigitos(raizCNPJ).substr(0, 8),
                          "Raiz do CNPJ");
    if (indOp != opRevogarCSC)
        return;
    Gerador.EscreverGrupo("dadosCsc", "AP06");
    Gerador.EscreverCampo(fcTexto, "AP07", "idCsc", 6, 6, 1, idCsc, "Identificador do CSC");
    Gerador.EscreverCampo(fcTexto, "AP08", "codigoCsc", 16, 36, 1, codigoCsc, A("Código do CSC"));
    Gerador.EscreverGrupo("/dadosCsc", "");
}
