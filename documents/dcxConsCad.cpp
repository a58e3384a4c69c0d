/*
 * Writes the registry query for one taxpayer and reads the state and the query time from the
 * answer.
 */
#include "documents/dcxConsCad.h"

#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"
#include "platform/StrUtils.h"

void TConsCad::GerarCampos(TGerador& Gerador) {
    Gerador.EscreverGrupo("infCons", "GP03");
    Gerador.EscreverCampo(fcTexto, "GP04", "xServ", 8, 8, 1, AnsiString("CONS-CAD"),
                          A("Descrição do serviço"));
    Gerador.EscreverCampo(fcTexto, "GP05", "UF", 2, 2, 1, UF, A("Sigla da UF consultada"));
    // One identifier is chosen, in the order IE, CNPJ, CPF. Blanks count as not given; when all
    // three are blank, the CPF branch still runs with the blank value.
    if (!Trim(IE).empty())
        Gerador.EscreverCampo(fcTexto, "GP06", "IE", 2, 14, 1, Trim(IE), A("Inscrição Estadual"));
    else if (!Trim(CNPJ).empty())
        Gerador.EscreverCampoCNPJCPF("GP07", "GP08", CNPJ, 1, false);
    else
        Gerador.EscreverCampoCNPJCPF("GP07", "GP08", CPF, 1, false);
    Gerador.EscreverGrupo("/infCons", "");
}

void TRetConsCad::LerCampos(TLeitor& Leitor) {
    UF = LerTexto(Leitor, "UF");
    dhCons = LerDataHora(Leitor, "dhCons");
}
