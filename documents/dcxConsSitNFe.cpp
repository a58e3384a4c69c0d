/*
 * Writes the protocol query for one access key and reads the key from the answer.
 */
#include "documents/dcxConsSitNFe.h"

#include "documents/VornValidador.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TConsSitNFe::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "EP03", tpAmb);
    Gerador.EscreverCampo(fcTexto, "EP04", "xServ", 9, 9, 1, AnsiString("CONSULTAR"),
                          A("Descrição do serviço"));
    Gerador.EscreverCampo(fcTexto, "EP05", "chNFe", 44, 44, 1, chNFe, "Chave da NF-e");
    // The field is already written when this test runs, so an invalid key adds an alert rather
    // than being left out.
    if (!ChaveAcessoValida(chNFe))
        Gerador.RegistrarAlerta("EP05", "chNFe", "Chave da NF-e", A("Conteúdo inválido"));
}

void TRetConsSitNFe::LerCampos(TLeitor& Leitor) {
    chNFe = LerTexto(Leitor, "chNFe");
}
