/*
 * Builds the downloadNFe request in a generator that the object owns. The whole element is written
 * even when a value is wrong; problems are gathered as alerts, and their absence is the result.
 */
#include "documents/dcxDownloadNFe.h"

#include "documents/VornUtil.h"
#include "documents/VornValidador.h"
#include "documents/dcxConsts.h"
#include "documents/dcxGerador.h"

TDownloadNFe::TDownloadNFe() : Gerador_(std::make_unique<TGerador>()) {}

// Defined here because the header only declares TGerador, and the unique_ptr needs the complete
// type to delete it.
TDownloadNFe::~TDownloadNFe() = default;

bool TDownloadNFe::MontarXML() {
    constexpr std::size_t kMaximoDeChaves = 10;
    TGerador& gerador = Gerador();
    gerador.ArquivoFormatoXML.clear();
    gerador.EscreverGrupo(TagComNameSpace("downloadNFe", Versao), "");
    gerador.EscreverCampo(fcTexto, "JP03", "tpAmb", 1, 1, 1, TipoAmbienteParaTexto(tpAmb),
                          A("Identificação do Ambiente"));
    gerador.EscreverCampo(fcTexto, "JP04", "xServ", 12, 12, 1, AnsiString("DOWNLOAD NFE"),
                          A("Descrição do serviço"));
    const AnsiString cnpj = SoDigitos(CNPJ);
    gerador.EscreverCampo(fcTexto, "JP05", "CNPJ", 14, 14, 1, cnpj, "CNPJ(MF)");
    // The check works on the same bare digits that were just written, so punctuation in CNPJ
    // causes no alert.
    if (!CNPJValido(cnpj))
        gerador.RegistrarAlerta("JP05", "CNPJ", "CNPJ(MF)", A("Conteúdo inválido"));
    for (const auto& chave : Chaves())
        gerador.EscreverCampo(fcTexto, "JP06", "chNFe", 44, 44, 1, chave->chNFe);
    // An eleventh key is still written; the count only forms an alert.
    if (Chaves().Count() > kMaximoDeChaves)
        gerador.RegistrarAlerta("JP06", "chNFe", "Numero do item",
                                A("Número de ocorrências maior que o máximo permitido - Máximo 10"));
    if (Chaves().Count() == 0)
        gerador.RegistrarAlerta("JP06", "chNFe", "Numero do item",
                                A("Número de ocorrências menor que o mínimo permitido - Mínimo 1"));
    gerador.EscreverGrupo("/downloadNFe", "");
    return gerador.ListaDeAlertas.empty();
}
