#include "documents/dcxDistDFeInt.h"

#include "documents/VornUtil.h"
#include "documents/dcxCamposLidos.h"
#include "documents/dcxGerador.h"
#include "platform/StrUtils.h"

void TDistDFeInt::GerarCampos(TGerador& Gerador) {
    // Sequence numbers travel with all their fifteen digits.
    const auto EscreverNSU = [&Gerador](const AnsiString& ID, const AnsiString& Grupo, const AnsiString& Tag,
                                        const AnsiString& Valor) {
        Gerador.EscreverGrupo(Grupo, ID);
        EscreverNumero(Gerador, ID + "a", Tag, 15, 15, ZerosEsquerda(Trim(Valor), 15), "NSU");
        Gerador.EscreverGrupo("/" + Grupo, "");
    };
    EscreverAmbiente(Gerador, "A03", tpAmb);
    Gerador.EscreverCampo(fcInteiro, "A04", "cUFAutor", 2, 2, 0, cUFAutor, A("Código da UF do Autor"));
    Gerador.EscreverCampoCNPJCPF("A05", "A06", CNPJCPF, 1, false);
    if (!Trim(chNFe).empty()) {
        Gerador.EscreverGrupo("consChNFe", "A11");
        Gerador.EscreverCampo(fcTexto, "A12", "chNFe", 44, 44, 1, Trim(chNFe), "Chave da NF-e");
        Gerador.EscreverGrupo("/consChNFe", "");
    } else if (!Trim(NSU).empty()) {
        EscreverNSU("A09", "consNSU", "NSU", NSU);
    } else {
        EscreverNSU("A07", "distNSU", "ultNSU", ultNSU);
    }
}

void TRetDistDFeInt::LerCampos(TLeitor& Leitor) {
    ultNSU = LerTexto(Leitor, "ultNSU");
    maxNSU = LerTexto(Leitor, "maxNSU");
}
