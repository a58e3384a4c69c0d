#include "documents/dcxConsNFeDest.h"

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"

void TConsNFeDest::GerarCampos(TGerador& Gerador) {
    EscreverAmbiente(Gerador, "IP03", tpAmb);
    Gerador.EscreverCampo(fcTexto, "IP04", "xServ", 18, 18, 1, AnsiString("CONSULTAR NFE DEST"),
                          A("Descrição do serviço"));
    const AnsiString cnpj = SoDigitos(CNPJ);
    Gerador.EscreverCampo(fcTexto, "IP05", "CNPJ", 14, 14, 1, cnpj, "CNPJ(MF)");
    if (!CNPJValido(cnpj))
        Gerador.RegistrarAlerta("IP05", "CNPJ", "CNPJ(MF)", A("Conteúdo inválido"));
    Gerador.EscreverCampo(fcTexto, "IP06", "indNFe", 1, 1, 1, IndicadorNFeParaTexto(indNFe),
                          "Indicador de NF-e consultada");
    Gerador.EscreverCampo(fcTexto, "IP07", "indEmi", 1, 1, 1, IndicadorEmissorParaTexto(indEmi),
                          "Indicador do Emissor da NF-e");
    Gerador.EscreverCampo(fcTexto, "IP08", "ultNSU", 1, 15, 1, ultNSU, A("Último NSU recebido"));
    if (!TextoNumerico(ultNSU))
        Gerador.RegistrarAlerta("IP08", "ultNSU", A("Último NSU recebido"), A("Conteúdo inválido"));
}

void TRetConsNFeDest::LerCampos(TLeitor& Leitor) {
    indCont = LerTexto(Leitor, "indCont");
    ultNSU = LerTexto(Leitor, "ultNSU");
}
