/*
 * Writes the fields of the enviNFe batch and reads the receipt number and tMed from its answer.
 */
#include "documents/dcxEnviNFe.h"

#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TEnviNFe::GerarCampos(TGerador& Gerador) {
    constexpr std::size_t kMaximoDeNFe = 50;
    EscreverNumero(Gerador, "AP03", "idLote", 1, 15, idLote, A("Identificação do Lote"));
    // The version is compared as a number: "4.00" writes indSinc and "3.00" leaves it out.
    if (TextoParaNumeroPadrao(Versao, 0) >= 3.1)
        Gerador.EscreverCampo(fcTexto, "AP03a", "indSinc", 1, 1, 1, AnsiString(Sincrono ? "1" : "0"),
                              A("Indicador de processamento síncrono"));
    // XML allows a declaration only at the very start of a document, so each NF-e loses its own
    // before it is nested.
    for (const AnsiString& documento : NFe)
        Gerador.EscreverTexto(SemDeclaracaoXML(documento));
    // All documents are already written; 51 of them only form an alert.
    if (NFe.size() > kMaximoDeNFe)
        Gerador.RegistrarAlerta("AP04", "NFe", "NF-e",
                                A("Número de ocorrências maior que o máximo permitido - Máximo 50"));
    if (NFe.empty())
        Gerador.RegistrarAlerta("AP04", "NFe", "NF-e",
                                A("Número de ocorrências menor que o mínimo permitido - Mínimo 1"));
}

void TRetEnviNFe::LerCampos(TLeitor& Leitor) {
    nRec = LerTexto(Leitor, "nRec");
    tMed = LerInteiro(Leitor, "tMed");
}
